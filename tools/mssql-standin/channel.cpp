// Plain and TLS byte transport of one connection.
#include "channel.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "packet.h"
#include "sql_error.h"

namespace standin {
namespace {

constexpr std::uint8_t kPreLoginType = static_cast<std::uint8_t>(PacketType::PreLogin);
// Before login the server sends packets of the default size.
constexpr std::size_t kHandshakePacketSize = 4096;

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

std::string openSslReason() {
  std::string out;
  while (const unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    out += (out.empty() ? "" : "; ") + std::string(text);
  }
  return out.empty() ? "no reason given" : out;
}

}  // namespace

Channel::Channel(int fd) : fd_(fd) {}

Channel::~Channel() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

// Without a deadline this returns at once and recv blocks as usual. With one, it polls for the
// time still left, capped at INT_MAX ms, and recomputes that time after each interruption or empty
// poll. For example, a deadline 250 ms away polls 250 ms; if a signal cuts it off after 100 ms,
// the next poll waits 150 ms. Once nothing is left, it throws LoginTimeout.
void Channel::waitReadable() {
  if (!deadline_) return;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
    if (left <= 0) throw LoginTimeout("the client did not log in within the login time-out");
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (rc > 0) return;
    if (rc < 0 && errno != EINTR) throw ProtocolError(std::string("poll failed: ") + std::strerror(errno));
  }
}

// Bytes that were read ahead come first, even when there are fewer than n, so a caller that wants
// exactly n bytes has to loop. For example, 3 bytes in peeked_ and n = 8 returns 3.
std::size_t Channel::receive(char* out, std::size_t n, bool allowEof) {
  if (!peeked_.empty()) {
    const std::size_t k = std::min(n, peeked_.size());
    std::memcpy(out, peeked_.data(), k);
    peeked_.erase(0, k);
    return k;
  }
  if (peerClosed_) return 0;
  // A small read (a packet header) takes what else has arrived too, so that a
  // request costs one recv rather than one for its header and one for its body.
  char ahead[16384];
  // Any read shorter than the 16 KiB buffer goes through it. For example, an 8-byte header read
  // whose recv brings in 500 bytes returns 8 and keeps 492 in peeked_ for the next call.
  const bool readAhead = n < sizeof ahead;
  for (;;) {
    waitReadable();
    const ssize_t r = ::recv(fd_, readAhead ? ahead : out, readAhead ? sizeof ahead : n, 0);
    if (r > 0 && readAhead) {
      const std::size_t k = std::min(n, static_cast<std::size_t>(r));
      std::memcpy(out, ahead, k);
      peeked_.append(ahead + k, static_cast<std::size_t>(r) - k);
      return k;
    }
    if (r > 0) return static_cast<std::size_t>(r);
    // peerClosed_ stays set, so later calls return 0 without another recv.
    if (r == 0) {
      peerClosed_ = true;
      return 0;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    // A reset between messages is the peer leaving; inside one it is an error.
    if (allowEof) return 0;
    throw ProtocolError(std::string("receive failed: ") + std::strerror(errno));
  }
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
// Partial sends are resumed until all bytes are out; an error or a zero-byte send gives false.
bool Channel::sendRaw(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t w = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    sent += static_cast<std::size_t>(w);
  }
  return true;
}

// Collects all the ciphertext OpenSSL has written into the output memory BIO. The caller decides
// how it reaches the socket: raw, or framed in PRELOGIN packets.
std::string Channel::drainTlsOutput() {
  std::string out;
  char buf[16384];
  for (int n; (n = BIO_read(output_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// At end of stream, receive returns 0 and sets peerClosed_, and nothing is handed to TLS. Callers
// check peerClosed_ so they do not feed an empty stream forever.
void Channel::feedTls(bool allowEof) {
  char buf[16384];
  const std::size_t n = receive(buf, sizeof buf, allowEof);
  if (n == 0) return;
  BIO_write(input_, buf, static_cast<int>(n));
}

void Channel::tlsFailure(const char* what) { throw TlsFailure(std::string(what) + ": " + openSslReason()); }

// allowEof only counts before the first byte of this read. A close after some bytes have arrived
// means the packet was cut short, and it throws.
bool Channel::readExact(char* out, std::size_t n, bool allowEof) {
  std::size_t got = 0;
  while (got < n) {
    std::size_t r = 0;
    if (ssl_ == nullptr) {
      r = receive(out + got, n - got, allowEof && got == 0);
    } else {
      ERR_clear_error();
      const int k = SSL_read(ssl_, out + got, static_cast<int>(std::min<std::size_t>(n - got, INT_MAX)));
      if (k > 0) {
        r = static_cast<std::size_t>(k);
      } else {
        const int e = SSL_get_error(ssl_, k);
        // A TLS read that needs more ciphertext pulls another socket read. If the peer is already
        // gone, r stays 0 and the check below treats it as a clean end or a truncated packet. A
        // close_notify (ZERO_RETURN) is handled the same way.
        if (e == SSL_ERROR_WANT_READ) {
          if (!peerClosed_) {
            feedTls(allowEof && got == 0);
            continue;
          }
        } else if (e != SSL_ERROR_ZERO_RETURN) {
          tlsFailure("TLS read failed");
        }
      }
      // Whatever TLS wants to say back (an alert, a key update) goes out at once.
      if (BIO_ctrl_pending(output_) > 0) sendRaw(drainTlsOutput());
    }
    if (r == 0) {
      if (got == 0 && allowEof) return false;
      throw ProtocolError("connection closed inside a packet");
    }
    got += r;
  }
  return true;
}

bool Channel::writeAll(std::string_view bytes) {
  if (ssl_ == nullptr) return sendRaw(bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ERR_clear_error();
    // Writes go in chunks of at most 1 MiB, and each chunk's records are flushed to the socket
    // before the next, so the output BIO never holds more than one chunk.
    const int w = SSL_write(ssl_, bytes.data() + done, static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1u << 20)));
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
    if (!sendRaw(drainTlsOutput())) return false;
  }
  return true;
}

bool Channel::hasBufferedInput() const {
  if (!peeked_.empty()) return true;
  // SSL_pending counts plaintext that has been decrypted and not yet read. BIO_ctrl_pending counts
  // ciphertext that has been received and not yet decrypted.
  return ssl_ != nullptr && (SSL_pending(ssl_) > 0 || BIO_ctrl_pending(input_) > 0);
}

std::optional<std::uint8_t> Channel::peekFirstByte() {
  if (peeked_.empty()) {
    char c = 0;
    // The one-byte receive reads ahead, so the rest of the first segment is already in peeked_.
    // The byte is put back in front of it, and the stream stays in order for readExact.
    if (receive(&c, 1, true) == 0) return std::nullopt;
    peeked_.insert(peeked_.begin(), c);  // before what was read with it
  }
  return static_cast<std::uint8_t>(peeked_[0]);
}

// The SSL works on two memory BIOs. Each PRELOGIN message from the client supplies handshake
// input, and each handshake step's output goes back framed as PRELOGIN packets of the handshake
// size. This repeats until SSL_do_handshake returns 1.
void Channel::acceptWrapped(SSL* raw) {
  std::unique_ptr<SSL, SslFree> ssl(raw);
  input_ = BIO_new(BIO_s_mem());
  output_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), input_, output_);
  SSL_set_accept_state(ssl.get());
  // The handshake is read as plain PRELOGIN packets: ssl_ stays empty until it is done.
  const MessageLimits limits{.packetSize = kLargestPacketBeforeLogin, .beforeLogin = true};
  for (;;) {
    const auto flight = readMessage(*this, limits);
    if (!flight) throw TlsFailure("the client left during the TLS handshake");
    if (flight->type != kPreLoginType) throw TlsFailure("TLS handshake expected inside PRELOGIN packets");
    BIO_write(input_, flight->payload.data(), static_cast<int>(flight->payload.size()));
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl.get());
    const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), rc);
    // Every client flight gets one message back when TLS has something to say (an alert included).
    if (const std::string reply = drainTlsOutput(); !reply.empty()) {
      if (!sendRaw(framePackets(kPreLoginType, reply, kHandshakePacketSize))) throw TlsFailure("the client left during the TLS handshake");
    }
    if (rc == 1) break;
    if (error != SSL_ERROR_WANT_READ) tlsFailure("TLS handshake failed");
  }
  // ssl_ is set only after a finished handshake, so readExact reads plain PRELOGIN packets during
  // it. If the handshake throws, the unique_ptr frees the SSL.
  ssl_ = ssl.release();
}

void Channel::acceptDirect(SSL* raw) {
  std::unique_ptr<SSL, SslFree> ssl(raw);
  input_ = BIO_new(BIO_s_mem());
  output_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), input_, output_);
  SSL_set_accept_state(ssl.get());
  // The handshake steps before any input, so the first pass sends nothing and asks for data. The
  // peerClosed_ check stops the loop once the client has gone.
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl.get());
    const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), rc);
    if (const std::string reply = drainTlsOutput(); !reply.empty() && !sendRaw(reply))
      throw TlsFailure("the client left during the TLS handshake");
    if (rc == 1) break;
    if (error != SSL_ERROR_WANT_READ) tlsFailure("TLS handshake failed");
    if (peerClosed_) throw TlsFailure("the client left during the TLS handshake");
    feedTls(true);
  }
  ssl_ = ssl.release();
}

void Channel::dropTls() {
  if (ssl_ == nullptr) return;
  // SSL_free also frees both BIOs attached by SSL_set_bio, which is why their pointers are
  // cleared. Any ciphertext still buffered in input_ is dropped with them.
  SSL_free(ssl_);
  ssl_ = nullptr;
  input_ = output_ = nullptr;
}

}  // namespace standin
