// TdsRequestLog: a relay whose watchers read the TDS batch and RPC requests and the prepared handles.
#include "tests/support/tds_request_log.h"

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>

namespace dorvik::test {
namespace {

// TDS packet types a client sends (the first byte of the 8-byte packet header).
constexpr unsigned char kSqlBatch = 0x01, kRpc = 0x03, kTransactionManager = 0x0E, kLogin7 = 0x10, kPrelogin = 0x12;

// Little-endian reads that stop at the end of the message instead of running past it.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool has(std::size_t n) const { return at_ + n <= bytes_.size(); }
  std::uint64_t number(std::size_t width) {
    if (!has(width)) throw std::out_of_range("short message");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += width;
    return v;
  }
  std::string bytes(std::size_t n) {
    if (!has(n)) throw std::out_of_range("short message");
    std::string out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  void skip(std::size_t n) { bytes(n); }
  std::string rest() { return bytes(bytes_.size() - at_); }
  bool atEnd() const { return at_ >= bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

std::string utf8(const std::string& utf16le) {
  std::string out;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    char32_t c = static_cast<unsigned char>(utf16le[i]) | (static_cast<unsigned char>(utf16le[i + 1]) << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < utf16le.size()) {
      const char32_t low = static_cast<unsigned char>(utf16le[i + 2]) | (static_cast<unsigned char>(utf16le[i + 3]) << 8);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// One RPC parameter: its TYPE_INFO and value (MS-TDS 2.2.5.4 and 2.2.6.6), decoded where a test needs it.
std::string readParameterValue(Reader& in) {
  const auto type = static_cast<unsigned char>(in.number(1));
  switch (type) {
    case 0x30: return std::to_string(in.number(1));                                  // tinyint
    case 0x34: return std::to_string(static_cast<std::int16_t>(in.number(2)));       // smallint
    case 0x38: return std::to_string(static_cast<std::int32_t>(in.number(4)));       // int
    case 0x7F: return std::to_string(static_cast<std::int64_t>(in.number(8)));       // bigint
    case 0x32: return std::to_string(in.number(1));                                  // bit
    case 0x3B: case 0x3A: case 0x7A: in.skip(4); return "?";                         // real, smalldatetime, smallmoney
    case 0x3E: case 0x3D: case 0x3C: in.skip(8); return "?";                         // float, datetime, money
    case 0x26: {                                                                     // intn
      in.skip(1);
      const auto length = in.number(1);
      if (length == 0) return "NULL";
      const std::uint64_t raw = in.number(length);
      const int shift = static_cast<int>(64 - 8 * length);
      return std::to_string(static_cast<std::int64_t>(raw << shift) >> shift);
    }
    case 0x68: case 0x6D: case 0x6F: case 0x6E: case 0x24: {                         // bitn, floatn, datetimen, moneyn, guid
      in.skip(1);
      const auto length = in.number(1);
      if (length == 0) return "NULL";
      in.skip(length);
      return "?";
    }
    case 0x6A: case 0x6C: {                                                          // decimal, numeric
      in.skip(3);
      const auto length = in.number(1);
      in.skip(length);
      return length == 0 ? "NULL" : "?";
    }
    case 0x28: {                                                                     // date
      const auto length = in.number(1);
      in.skip(length);
      return length == 0 ? "NULL" : "?";
    }
    case 0x29: case 0x2A: case 0x2B: {                                               // time, datetime2, datetimeoffset
      in.skip(1);
      const auto length = in.number(1);
      in.skip(length);
      return length == 0 ? "NULL" : "?";
    }
    case 0xE7: case 0xEF: case 0xA7: case 0xAF: case 0xA5: case 0xAD: {              // (n)varchar, (n)char, (var)binary
      const auto maxLength = in.number(2);
      const bool text = type != 0xA5 && type != 0xAD;
      if (text) in.skip(5);  // collation
      std::string value;
      if (maxLength == 0xFFFF) {  // (max): partially length-prefixed chunks
        if (in.number(8) == 0xFFFFFFFFFFFFFFFFull) return "NULL";
        for (auto chunk = in.number(4); chunk != 0; chunk = in.number(4)) value += in.bytes(chunk);
      } else {
        const auto length = in.number(2);
        if (length == 0xFFFF) return "NULL";
        value = in.bytes(length);
      }
      return type == 0xE7 || type == 0xEF ? utf8(value) : text ? value : "?";
    }
    case 0x63: case 0x23: case 0x22: {                                               // ntext, text, image
      in.skip(4);
      if (type != 0x22) in.skip(5);
      const auto length = in.number(4);
      if (length == 0xFFFFFFFF) return "NULL";
      const std::string value = in.bytes(length);
      return type == 0x63 ? utf8(value) : type == 0x23 ? value : "?";
    }
    default: throw std::out_of_range("a type not decoded here");
  }
}

std::string procedureName(std::uint64_t id) {
  switch (id) {
    case 10: return "sp_executesql";
    case 11: return "sp_prepare";
    case 12: return "sp_execute";
    case 13: return "sp_prepexec";
    case 15: return "sp_unprepare";
    default: return "procedure " + std::to_string(id);
  }
}

void readRpc(Reader& in, TdsRequest& request) {
  const auto nameLength = in.number(2);
  request.procedure = nameLength == 0xFFFF ? procedureName(in.number(2)) : utf8(in.bytes(2 * nameLength));
  in.skip(2);  // option flags
  std::vector<std::string> parameters;
  try {
    while (!in.atEnd()) {
      in.skip(2 * in.number(1));  // the parameter's name
      in.skip(1);                 // status flags
      parameters.push_back(readParameterValue(in));
    }
  } catch (const std::out_of_range&) {
    // What was read so far stands; the rest is not needed by any test.
  }
  // Leading parameters that are not the statement's own values.
  std::size_t statement = std::string::npos, leading = 0;
  if (request.procedure == "sp_executesql") statement = 0, leading = 2;
  else if (request.procedure == "sp_prepexec" || request.procedure == "sp_prepare") statement = 2, leading = 3;
  else if (request.procedure == "sp_execute") leading = 1;
  if (statement < parameters.size()) request.sql = parameters[statement], request.textSent = true;
  if (request.procedure == "sp_execute" && !parameters.empty()) {
    try {
      request.handle = std::stoll(parameters[0]);
    } catch (const std::exception&) {
    }
  }
  if (request.procedure == "sp_prepare") leading = parameters.size();
  for (std::size_t i = leading; i < parameters.size(); ++i) request.values.push_back(parameters[i]);
}

// Splits a byte stream into TDS packets (type, status with 0x01 ending a message, big-endian length
// including the 8-byte header) and joins their payloads into messages.
struct MessageReader {
  std::string pending;  // bytes not yet read as whole packets
  std::string message;  // payloads of the current message's packets so far

  // Calls `whole(type, payload)` for every message completed by `bytes`.
  template <class F>
  void add(const char* bytes, std::size_t n, F&& whole) {
    pending.append(bytes, n);
    while (pending.size() >= 8) {
      const std::size_t length = (static_cast<unsigned char>(pending[2]) << 8) | static_cast<unsigned char>(pending[3]);
      if (length < 8 || pending.size() < length) return;
      const auto type = static_cast<unsigned char>(pending[0]);
      const bool last = (pending[1] & 0x01) != 0;
      message.append(pending, 8, length - 8);
      pending.erase(0, length);
      if (!last) continue;
      whole(type, message);
      message.clear();
    }
  }
};

// The handle in the server's answer to sp_prepexec or sp_prepare: the RETURNVALUE of parameter 0
// (0xAC, ordinal, name, status, user type, flags, INTN 4, length 4, value) just before the final
// 13-byte DONEPROC. -1 when the answer has none (the statement failed to prepare).
long long preparedHandle(const std::string& answer) {
  for (std::size_t nameLength = 0; nameLength < 64; ++nameLength) {
    const std::size_t size = 18 + 2 * nameLength;
    if (answer.size() < size + 13) break;
    const std::size_t at = answer.size() - 13 - size;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(answer[at + i]); };
    if (byte(0) != 0xAC || byte(1) != 0 || byte(2) != 0 || byte(3) != nameLength) continue;
    const std::size_t type = 4 + 2 * nameLength + 1 + 4 + 2;
    if (byte(type) != 0x26 || byte(type + 2) != 4) continue;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte(type + 3 + static_cast<std::size_t>(i))} << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  return -1;
}


// One client message (the payloads of its packets joined) of TDS packet type `type`.
TdsRequest readTdsRequest(unsigned char type, const std::string& payload) {
  TdsRequest request;
  Reader in(payload);
  try {
    if (type == kSqlBatch || type == kRpc || type == kTransactionManager) in.skip(in.number(4) - 4);  // ALL_HEADERS
    if (type == kSqlBatch) {
      request.kind = TdsRequest::Kind::Batch;
      request.sql = utf8(in.rest());
      request.textSent = true;
    } else if (type == kRpc) {
      request.kind = TdsRequest::Kind::Rpc;
      readRpc(in, request);
    } else if (type == kTransactionManager) {
      request.kind = TdsRequest::Kind::Transaction;
    }
  } catch (const std::out_of_range&) {
    // A message cut short: what was read stands.
  }
  return request;
}

}  // namespace

// One connection's requests and answers, read as TDS messages.
class TdsRequestLog::Watcher : public LoopbackRelay::Watcher {
 public:
  explicit Watcher(TdsRequestLog& log) : log_(log) {}

  void fromClient(const char* data, std::size_t size) override {
    fromClient_.add(data, size, [&](unsigned char type, const std::string& payload) {
      if (type == kLogin7 || type == kPrelogin) {
        awaiting_.push_back(std::string::npos);
        return;
      }
      TdsRequest request = readTdsRequest(type, payload);
      if (request.procedure == "sp_execute") {
        const auto known = prepared_.find(request.handle);
        if (known != prepared_.end()) request.sql = known->second;
      }
      std::lock_guard lock(log_.mutex_);
      awaiting_.push_back(log_.requests_.size());
      log_.requests_.push_back(std::move(request));
    });
  }

  bool fromServer(const char* data, std::size_t size) override {
    fromServer_.add(data, size, [&](unsigned char, const std::string& answer) {
      if (awaiting_.empty()) return;
      const std::size_t index = awaiting_.front();
      awaiting_.pop_front();
      if (index == std::string::npos) return;
      std::lock_guard lock(log_.mutex_);
      TdsRequest& request = log_.requests_[index];
      if (request.procedure != "sp_prepexec" && request.procedure != "sp_prepare") return;
      request.handle = preparedHandle(answer);
      if (request.handle >= 0) prepared_[request.handle] = request.sql;
    });
    return true;
  }

 private:
  TdsRequestLog& log_;
  MessageReader fromClient_, fromServer_;
  std::deque<std::size_t> awaiting_;          // requests_ indices (or npos) whose answers are still to come
  std::map<long long, std::string> prepared_;  // handle -> statement, per connection as the server keeps them
};

TdsRequestLog::TdsRequestLog(int targetPort)
    : relay_(targetPort, [this] { return std::make_unique<Watcher>(*this); }, "the request log") {}

std::vector<TdsRequest> TdsRequestLog::requests() const {
  std::lock_guard lock(mutex_);
  return std::vector<TdsRequest>(requests_.begin() + static_cast<long>(shownFrom_), requests_.end());
}

void TdsRequestLog::clear() {
  std::lock_guard lock(mutex_);
  shownFrom_ = requests_.size();  // kept: answers still to come refer to them
}

}  // namespace dorvik::test
