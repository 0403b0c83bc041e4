// Packet framing of TDS messages.
//
// Every packet starts with an 8-byte header:
//   byte 0     type (PacketType)
//   byte 1     status: bit 0 set on the last packet of a message (EOM), bits 3/4 reset the connection
//   bytes 2-3  length of the packet including the header, big-endian
//   bytes 4-5  server process id, big-endian (we send 0)
//   byte 6     packet number, wrapping at 256
//   byte 7     window, always 0
#include "packet.h"

#include "channel.h"
#include "sql_error.h"

namespace standin {
namespace {

constexpr std::size_t kHeader = 8;

struct Header {
  std::uint8_t type;
  std::uint8_t status;
  bool last;
  std::size_t length;
};

Header parseHeader(const char* h, std::size_t maxPacketSize) {
  const auto status = static_cast<std::uint8_t>(h[1]);
  Header out{static_cast<std::uint8_t>(h[0]), status, (status & 0x01) != 0,
             (static_cast<std::size_t>(static_cast<std::uint8_t>(h[2])) << 8) | static_cast<std::uint8_t>(h[3])};
  if (out.length < kHeader) throw ProtocolError("packet length below header size");
  if (out.length > maxPacketSize) throw ProtocolError("packet larger than the negotiated size");
  return out;
}

// Adds one packet's header to the message being read; throws when the message would grow past its limit.
void addPacket(Message& m, const Header& hd, bool first, const MessageLimits& limits) {
  if (first) {
    m.type = hd.type;
    m.status = hd.status;
  } else if (hd.type != m.type) {
    throw ProtocolError("packet type changed inside a message");
  }
  if (m.payload.size() + hd.length - kHeader > limits.limitFor(m.type)) throw ProtocolError("message too large");
}

}  // namespace

std::size_t MessageLimits::limitFor(std::uint8_t type) const {
  if (!beforeLogin) return messageBytes;
  if (type == static_cast<std::uint8_t>(PacketType::PreLogin)) return kMaxPreLoginBytes;
  return kMaxLogin7Bytes;
}

std::optional<Message> readMessage(Channel& channel, const MessageLimits& limits) {
  Message m;
  bool first = true;
  for (;;) {
    char h[kHeader];
    if (!channel.readExact(h, kHeader, first)) return std::nullopt;
    const Header hd = parseHeader(h, limits.packetSize);
    addPacket(m, hd, first, limits);
    first = false;
    const std::size_t body = hd.length - kHeader;
    const std::size_t at = m.payload.size();
    m.payload.resize(at + body);
    if (body > 0) channel.readExact(m.payload.data() + at, body, false);
    if (hd.last) return m;
  }
}

std::optional<Message> parseMessage(std::string& buffer, const MessageLimits& limits) {
  Message m;
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    if (buffer.size() - at < kHeader) return std::nullopt;
    const Header hd = parseHeader(buffer.data() + at, limits.packetSize);
    addPacket(m, hd, first, limits);
    first = false;
    if (buffer.size() - at < hd.length) return std::nullopt;
    m.payload.append(buffer, at + kHeader, hd.length - kHeader);
    at += hd.length;
    if (hd.last) {
      buffer.erase(0, at);
      return m;
    }
  }
}

std::string framePackets(std::uint8_t type, const std::string& payload, std::size_t packetSize) {
  const std::size_t chunk = packetSize - kHeader;
  std::size_t offset = 0;
  std::uint8_t number = 1;
  std::string out;
  do {
    const std::size_t n = std::min(chunk, payload.size() - offset);
    const bool last = offset + n == payload.size();
    const std::size_t len = n + kHeader;
    out.append({static_cast<char>(type), static_cast<char>(last ? 1 : 0), static_cast<char>(len >> 8), static_cast<char>(len & 0xFF), 0,
                0, static_cast<char>(number++), 0});
    out.append(payload, offset, n);
    offset += n;
  } while (offset < payload.size());
  return out;
}

bool writeMessage(Channel& channel, std::uint8_t type, const std::string& payload, std::size_t packetSize) {
  return channel.writeAll(framePackets(type, payload, packetSize));
}

}  // namespace standin
