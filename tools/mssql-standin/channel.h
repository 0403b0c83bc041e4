// The bytes of one client connection: plain TCP, or TLS over it.
#pragma once
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql_error.h"

namespace standin {

// The client did not log in in time.
class LoginTimeout : public ProtocolError {
 public:
  using ProtocolError::ProtocolError;
};

// The TLS handshake or a TLS record failed; nothing readable can reach the client any more.
class TlsFailure : public ProtocolError {
 public:
  using ProtocolError::ProtocolError;
};

// TLS as TDS carries it:
//  - TDS 7.x: the handshake travels inside PRELOGIN (0x12) packets, then TLS
//    records go straight over the socket with the TDS packets inside them;
//    after a login-only encryption the connection drops back to plain TCP.
//  - TDS 8.0 ("strict"): TLS from the first byte, everything inside it.
// The TLS session works on memory buffers, so this class decides what goes to the socket.
// One thread at a time may use a channel.
class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  // The caller owns fd and closes it after the channel is gone.
  explicit Channel(int fd);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int fd() const { return fd_; }
  // Reads waiting past this moment fail with ProtocolError; nullopt waits without end.
  void setDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

  // Fills out with n bytes. false when the peer ended the stream cleanly before the
  // first byte and allowEof is set; throws ProtocolError for anything else.
  bool readExact(char* out, std::size_t n, bool allowEof);
  // false if the peer is gone.
  bool writeAll(std::string_view bytes);
  // Bytes already received and decrypted or buffered, which poll() on fd would not show.
  bool hasBufferedInput() const;
  // The first byte the client sent, left unread; nullopt if it closed without sending one.
  std::optional<std::uint8_t> peekFirstByte();

  // Takes ownership of ssl and runs the server side of the handshake. Throws
  // ProtocolError naming the TLS failure (the connection is then unusable).
  void acceptWrapped(SSL* ssl);  // TDS 7.x: handshake inside PRELOGIN packets
  void acceptDirect(SSL* ssl);   // TDS 8.0: handshake straight on the socket
  // Back to plain TCP after a login-only encryption.
  void dropTls();
  bool encrypted() const { return ssl_ != nullptr; }

 private:
  std::size_t receive(char* out, std::size_t n, bool allowEof);  // raw socket bytes; 0 at end of stream
  bool sendRaw(std::string_view bytes);
  void waitReadable();
  std::string drainTlsOutput();
  void feedTls(bool allowEof);  // moves socket bytes into the TLS input; false at end of stream
  [[noreturn]] void tlsFailure(const char* what);

  int fd_;
  std::optional<Clock::time_point> deadline_;
  std::string peeked_;  // bytes received and not yet read (read ahead, or ahead of the TLS decision)
  SSL* ssl_ = nullptr;
  BIO* input_ = nullptr;   // owned by ssl_
  BIO* output_ = nullptr;  // owned by ssl_
  bool peerClosed_ = false;
};

}  // namespace standin
