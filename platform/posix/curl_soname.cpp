// The file name under which libcurl is loaded; a test links its own to play a computer without it.
namespace dorvik::platform {

extern const char* const kCurlSoname;
const char* const kCurlSoname = "libcurl.so.4";

}  // namespace dorvik::platform
