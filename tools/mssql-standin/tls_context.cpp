// TLS set-up: the context, the certificate and the TDS 8.0 protocol name.
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace standin {
namespace {

std::string openSslReason() {
  // Only the oldest queued error is read; clearing the queue afterwards keeps stale reasons out of
  // the next message.
  const unsigned long e = ERR_get_error();
  if (e == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return text;
}

// TDS 8.0 clients offer the protocol name "tds/8.0"; others offer none.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned int inLength, void*) {
  // This is the ALPN list format: a length byte followed by the name.
  static const unsigned char kTds8[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
  unsigned char* chosen = nullptr;
  // When the client offers no matching name, NOACK lets the handshake continue without ALPN
  // instead of failing it, so TDS 7.x clients still connect.
  if (SSL_select_next_proto(&chosen, outLength, kTds8, sizeof kTds8, in, inLength) != OPENSSL_NPN_NEGOTIATED) return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

SSL_CTX* newContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) throw std::runtime_error("cannot create a TLS context: " + openSslReason());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Every connection is new: no session tickets (a TLS 1.3 ticket sent after the
  // handshake would land where a TDS 7.x client no longer expects PRELOGIN packets).
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  // With TLS 1.3, tickets are counted separately from SSL_OP_NO_TICKET; a count of zero keeps them
  // from being sent at all.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_alpn_select_cb(ctx, selectProtocol, nullptr);
  return ctx;
}

}  // namespace

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile) {
  // With neither file given, ready_ stays false and context() makes the self-signed pair on first
  // use.
  if (certFile.empty() && keyFile.empty()) return;
  if (certFile.empty() || keyFile.empty()) throw std::runtime_error("--tls-cert and --tls-key go together");
  ctx_ = newContext();
  // The file is read as a PEM chain: the server certificate first, then any intermediates.
  if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1)
    throw std::runtime_error("cannot read the certificate " + certFile + ": " + openSslReason());
  if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot read the private key " + keyFile + ": " + openSslReason());
  if (SSL_CTX_check_private_key(ctx_) != 1)
    throw std::runtime_error("the key " + keyFile + " does not belong to the certificate " + certFile + ": " + openSslReason());
  ready_ = true;
}

TlsContext::~TlsContext() {
  // ctx_ is still null when no file was given and no session was ever requested.
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

void TlsContext::makeSelfSigned() {
  // The deleters free the key and certificate on every throw; SSL_CTX_use_certificate and
  // SSL_CTX_use_PrivateKey take their own references, so both are freed at return.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a key for the self-signed certificate: " + openSslReason());
  // The version is zero-based, so 2 means an X.509 v3 certificate, which carries the extension
  // added below.
  X509_set_version(cert.get(), 2);
  std::uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The serial is masked to 31 bits so it stays positive as a long.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial & 0x7FFFFFFF));
  // Starting an hour back tolerates clients whose clocks run behind; the certificate then stays
  // valid for ten years.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("mssql-standin"), -1, -1, 0);
  // A self-signed certificate names itself as its issuer.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients that check the host name accept localhost and both loopback addresses; if the
  // extension cannot be built, the certificate goes out without it.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1")) {
    X509_add_ext(cert.get(), san, -1);
    X509_EXTENSION_free(san);
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the self-signed certificate: " + openSslReason());
  // The context is created only after signing succeeds.
  ctx_ = newContext();
  if (SSL_CTX_use_certificate(ctx_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx_, key.get()) != 1)
    throw std::runtime_error("cannot use the self-signed certificate: " + openSslReason());
}

SSL_CTX* TlsContext::context() {
  // The mutex ensures that concurrent first sessions produce a single certificate. ready_ is set
  // only after makeSelfSigned returns, so after a throw the next call tries again.
  std::lock_guard lock(mutex_);
  if (!ready_) {
    makeSelfSigned();
    ready_ = true;
  }
  return ctx_;
}

SSL* TlsContext::newSession(bool tds8) {
  SSL* ssl = SSL_new(context());
  if (ssl == nullptr) throw std::runtime_error("cannot start a TLS session: " + openSslReason());
  // The cap is set per session, so the same context also serves TDS 8.0 sessions that use TLS 1.3.
  if (!tds8) SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
  return ssl;
}

}  // namespace standin
