// TDS packet framing: reading a whole message from a connection and writing one as packets.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace standin {

class Channel;

// Packet types a client sends.
enum class PacketType : std::uint8_t {
  SqlBatch = 0x01,
  Rpc = 0x03,
  TabularResult = 0x04,
  Attention = 0x06,
  TransactionManager = 0x0E,
  Login7 = 0x10,
  PreLogin = 0x12,
};

struct Message {
  std::uint8_t type = 0;
  std::uint8_t status = 0;  // status byte of the first packet (its reset-connection bits)
  std::string payload;
};

// Status bits of a request's first packet: reset the session before it runs,
// with or without rolling back its open transaction.
inline constexpr std::uint8_t kStatusResetConnection = 0x08;
inline constexpr std::uint8_t kStatusResetConnectionSkipTran = 0x10;

// Largest packet accepted before login (the protocol says 4 KB; some clients send more).
constexpr std::size_t kLargestPacketBeforeLogin = 8192;
// Largest packet accepted after login (the largest packet size a client may negotiate).
constexpr std::size_t kLargestPacket = 32768;
// Largest message accepted after login; a client announcing more is cut off.
constexpr std::size_t kMaxMessageBytes = 64u * 1024u * 1024u;
// PRELOGIN options address their data with 16-bit offsets, so a PRELOGIN message
// (and a TLS handshake flight wrapped in one) has no reason to be longer.
constexpr std::size_t kMaxPreLoginBytes = 65535;
// A LOGIN7 record is at most 128 KB less one byte.
constexpr std::size_t kMaxLogin7Bytes = 128u * 1024u - 1u;

// What a reader accepts: packet size and message size, the latter per message type.
struct MessageLimits {
  std::size_t packetSize = 4096;
  std::size_t messageBytes = kMaxMessageBytes;
  // Before login only PRELOGIN and LOGIN7 are expected; their own limits apply.
  bool beforeLogin = false;
  std::size_t limitFor(std::uint8_t type) const;
};

// Reads packets up to the one marked end-of-message. nullopt when the peer
// closed the connection before a new message began. Throws ProtocolError for
// a malformed header, a type change inside a message or an oversized message
// (as soon as its size is over the limit, before its bytes are kept).
std::optional<Message> readMessage(Channel& channel, const MessageLimits& limits);

// Parses messages out of a byte buffer, for tests; same checks as readMessage.
// Consumes the bytes of one complete message; nullopt if more bytes are needed.
std::optional<Message> parseMessage(std::string& buffer, const MessageLimits& limits);
inline std::optional<Message> parseMessage(std::string& buffer, std::size_t maxPacketSize) {
  return parseMessage(buffer, MessageLimits{.packetSize = maxPacketSize});
}

// The packets of one message, each at most packetSize bytes.
std::string framePackets(std::uint8_t type, const std::string& payload, std::size_t packetSize);

// Writes payload as packets of at most packetSize bytes; false if the peer is gone.
bool writeMessage(Channel& channel, std::uint8_t type, const std::string& payload, std::size_t packetSize);

}  // namespace standin
