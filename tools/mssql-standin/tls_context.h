// The server's TLS identity: a certificate and key from files, or a self-signed pair made when a client first asks.
#pragma once
#include <openssl/ssl.h>

#include <mutex>
#include <string>

namespace standin {

class TlsContext {
 public:
  // With both files given they are loaded at once; with neither, a self-signed
  // certificate (EC P-256, cheap to make) is made on first use. Throws
  // std::runtime_error naming the file and OpenSSL's reason.
  TlsContext(const std::string& certFile, const std::string& keyFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A new server-side session. TDS 7.x carries its handshake in PRELOGIN
  // packets and stays at TLS 1.2 as SQL Server does there; TDS 8.0 may use 1.3.
  // Throws std::runtime_error.
  SSL* newSession(bool tds8);

 private:
  SSL_CTX* context();
  void makeSelfSigned();

  std::mutex mutex_;
  SSL_CTX* ctx_ = nullptr;
  bool ready_ = false;
};

}  // namespace standin
