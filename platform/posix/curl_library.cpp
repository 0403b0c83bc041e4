// libcurl loaded on first use: the libcurl functions the programs call, forwarded to libcurl.so.4.
//
// Linked directly, libcurl and the thirty-odd libraries it depends on would be
// loaded at every start of the runner, also by runs that send no mail. So no
// program links it: these definitions stand in for libcurl's own, and the first
// call opens the library with dlopen and forwards to it. Without the library a
// call fails the way libcurl reports failures (an error code, a null handle),
// and curlLibraryError() says why.
#define CURL_DISABLE_TYPECHECK  // the option-type checking macros would hide the functions defined here
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "platform/curl_library.h"

namespace dorvik::platform {

extern const char* const kCurlSoname;

namespace {

// libcurl's entry points, taken from the loaded library.
struct Entries {
  std::string error;  // empty once every entry point was found
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_send) easy_send = nullptr;
  decltype(&::curl_easy_recv) easy_recv = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_mime_init) mime_init = nullptr;
  decltype(&::curl_mime_free) mime_free = nullptr;
  decltype(&::curl_mime_addpart) mime_addpart = nullptr;
  decltype(&::curl_mime_data) mime_data = nullptr;
  decltype(&::curl_mime_type) mime_type = nullptr;
  decltype(&::curl_mime_headers) mime_headers = nullptr;
  decltype(&::curl_mime_subparts) mime_subparts = nullptr;
  decltype(&::curl_mime_filedata) mime_filedata = nullptr;
  decltype(&::curl_mime_encoder) mime_encoder = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_wait) multi_wait = nullptr;
};

std::string loadFailure(const std::string& why) {
  return std::string("The mail and download library ") + kCurlSoname + " cannot be loaded: " + why;
}

template <typename F>
void take(void* library, const char* name, F& entry, std::string& error) {
  entry = reinterpret_cast<F>(::dlsym(library, name));
  if (entry == nullptr && error.empty()) error = loadFailure(std::string("it has no ") + name);
}

Entries load() {
  Entries e;
  // Never closed: libcurl stays for the rest of the program once a transfer needed it.
  void* library = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    e.error = loadFailure(why != nullptr ? why : "unknown reason");
    return e;
  }
  take(library, "curl_global_init", e.global_init, e.error);
  take(library, "curl_easy_init", e.easy_init, e.error);
  take(library, "curl_easy_cleanup", e.easy_cleanup, e.error);
  take(library, "curl_easy_reset", e.easy_reset, e.error);
  take(library, "curl_easy_setopt", e.easy_setopt, e.error);
  take(library, "curl_easy_getinfo", e.easy_getinfo, e.error);
  take(library, "curl_easy_perform", e.easy_perform, e.error);
  take(library, "curl_easy_strerror", e.easy_strerror, e.error);
  take(library, "curl_easy_send", e.easy_send, e.error);
  take(library, "curl_easy_recv", e.easy_recv, e.error);
  take(library, "curl_free", e.free, e.error);
  take(library, "curl_slist_append", e.slist_append, e.error);
  take(library, "curl_slist_free_all", e.slist_free_all, e.error);
  take(library, "curl_mime_init", e.mime_init, e.error);
  take(library, "curl_mime_free", e.mime_free, e.error);
  take(library, "curl_mime_addpart", e.mime_addpart, e.error);
  take(library, "curl_mime_data", e.mime_data, e.error);
  take(library, "curl_mime_type", e.mime_type, e.error);
  take(library, "curl_mime_headers", e.mime_headers, e.error);
  take(library, "curl_mime_subparts", e.mime_subparts, e.error);
  take(library, "curl_mime_filedata", e.mime_filedata, e.error);
  take(library, "curl_mime_encoder", e.mime_encoder, e.error);
  take(library, "curl_url", e.url, e.error);
  take(library, "curl_url_cleanup", e.url_cleanup, e.error);
  take(library, "curl_url_set", e.url_set, e.error);
  take(library, "curl_url_get", e.url_get, e.error);
  take(library, "curl_multi_init", e.multi_init, e.error);
  take(library, "curl_multi_cleanup", e.multi_cleanup, e.error);
  take(library, "curl_multi_wait", e.multi_wait, e.error);
  return e;
}

const Entries& entries() {
  static const Entries loaded = load();  // once, thread-safe
  return loaded;
}

}  // namespace

// The entry points, or null when the library cannot be used.
static const Entries* curl() { return entries().error.empty() ? &entries() : nullptr; }

std::string curlLibraryError() { return entries().error; }

}  // namespace dorvik::platform

using dorvik::platform::curl;

// The definitions the programs link instead of libcurl's; each forwards, or fails as libcurl would.
extern "C" {

CURLcode curl_global_init(long flags) { return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT; }
CURL* curl_easy_init() { return curl() ? curl()->easy_init() : nullptr; }
void curl_easy_cleanup(CURL* handle) {
  if (curl()) curl()->easy_cleanup(handle);
}
void curl_easy_reset(CURL* handle) {
  if (curl()) curl()->easy_reset(handle);
}

// The option's number tells the type of its value (libcurl numbers its options in
// blocks: longs, object pointers, function pointers, curl_off_t, blobs), so the
// value is read from the arguments as that type and passed on as such.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = curl()->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = curl()->easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = curl()->easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = curl()->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = curl()->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode rc = curl()->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT; }
const char* curl_easy_strerror(CURLcode code) {
  return curl() ? curl()->easy_strerror(code) : "libcurl is not available";
}
CURLcode curl_easy_send(CURL* handle, const void* buffer, size_t length, size_t* sent) {
  return curl() ? curl()->easy_send(handle, buffer, length, sent) : CURLE_FAILED_INIT;
}
CURLcode curl_easy_recv(CURL* handle, void* buffer, size_t length, size_t* received) {
  return curl() ? curl()->easy_recv(handle, buffer, length, received) : CURLE_FAILED_INIT;
}
void curl_free(void* p) {
  if (curl()) curl()->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl() ? curl()->slist_append(list, text) : nullptr;
}
void curl_slist_free_all(curl_slist* list) {
  if (curl()) curl()->slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* handle) { return curl() ? curl()->mime_init(handle) : nullptr; }
void curl_mime_free(curl_mime* mime) {
  if (curl()) curl()->mime_free(mime);
}
curl_mimepart* curl_mime_addpart(curl_mime* mime) { return curl() ? curl()->mime_addpart(mime) : nullptr; }
CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return curl() ? curl()->mime_data(part, data, size) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  return curl() ? curl()->mime_type(part, type) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_headers(curl_mimepart* part, curl_slist* headers, int takeOwnership) {
  return curl() ? curl()->mime_headers(part, headers, takeOwnership) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_subparts(curl_mimepart* part, curl_mime* subparts) {
  return curl() ? curl()->mime_subparts(part, subparts) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  return curl() ? curl()->mime_filedata(part, filename) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
  return curl() ? curl()->mime_encoder(part, encoding) : CURLE_FAILED_INIT;
}

CURLU* curl_url() { return curl() ? curl()->url() : nullptr; }
void curl_url_cleanup(CURLU* url) {
  if (curl()) curl()->url_cleanup(url);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return curl() ? curl()->url_set(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return curl() ? curl()->url_get(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM* curl_multi_init() { return curl() ? curl()->multi_init() : nullptr; }
CURLMcode curl_multi_cleanup(CURLM* multi) {
  return curl() ? curl()->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
  return curl() ? curl()->multi_wait(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
