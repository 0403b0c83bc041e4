// Test helpers that build client messages (LOGIN7, SQL batch, sp_executesql) as FreeTDS sends them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "byte_io.h"
#include "login7.h"
#include "text.h"

namespace standin::testing {

inline std::string allHeaders(std::uint64_t transaction = 0) {
  // ALL_HEADERS with one transaction-descriptor header, as clients send it.
  ByteWriter w;
  w.u32le(22);
  w.u32le(18);
  w.u16le(2);
  w.u64le(transaction);
  w.u32le(1);
  return w.bytes();
}

// tdsVersion as the client asks for it: 0x71000001 (7.1), 0x72090002 (7.2), 0x730B0003 (7.3B), 0x74000004 (7.4).
inline std::string login7(const std::string& user, const std::string& password, const std::string& database,
                          std::uint32_t packetSize = 4096, std::uint32_t tdsVersion = 0x74000004) {
  const std::vector<std::string> fields = {"host", user, password, "app", "server", "", "lib", "", database};
  std::string data;
  ByteWriter pairs;
  const std::size_t fixed = 36 + 9 * 4 + 6 + 3 * 4 + 4;  // header, pairs, client id, SSPI/attach/change pairs, long SSPI
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string u = utf8ToUtf16le(fields[i]);
    if (i == 2) u = scramblePassword(u);
    pairs.u16le(static_cast<std::uint16_t>(fixed + data.size()));
    pairs.u16le(static_cast<std::uint16_t>(i == 5 ? 0 : u.size() / 2));
    if (i != 5) data += u;
  }
  ByteWriter w;
  w.u32le(static_cast<std::uint32_t>(fixed + data.size()));
  w.u32le(tdsVersion);
  w.u32le(packetSize);
  w.u32le(7);
  w.u32le(1234);
  w.u32le(0);
  w.u8(0xE0);
  w.u8(0x03);
  w.u8(0);
  w.u8(0);
  w.u32le(0);
  w.u32le(0x0409);
  w.raw(pairs.bytes());
  w.raw(std::string(6, '\0'));
  for (int i = 0; i < 3; ++i) w.u32le(0);
  w.u32le(0);
  w.raw(data);
  return w.bytes();
}

inline std::string sqlBatch(const std::string& sql, std::uint64_t transaction = 0) { return allHeaders(transaction) + utf8ToUtf16le(sql); }

// A transaction-manager request: request type, then its payload (see transactionName).
inline std::string transactionRequest(std::uint16_t request, const std::string& body, std::uint64_t transaction = 0) {
  ByteWriter w;
  w.raw(allHeaders(transaction));
  w.u16le(request);
  w.raw(body);
  return w.bytes();
}

// A transaction name as transaction-manager requests carry it: u8 byte length, UTF-16LE.
inline std::string transactionName(const std::string& name) {
  const std::string u = utf8ToUtf16le(name);
  return std::string(1, static_cast<char>(u.size())) + u;
}

// Marks an encoded parameter as an output parameter (the status byte after its name).
inline std::string asOutput(std::string param) {
  param[1 + 2 * static_cast<std::size_t>(static_cast<std::uint8_t>(param[0]))] = 1;
  return param;
}

// One parameter already encoded as name, status, TYPE_INFO and value.
inline std::string nvarcharParam(const std::string& name, const std::string& value) {
  ByteWriter w;
  const std::string n = utf8ToUtf16le(name), v = utf8ToUtf16le(value);
  w.u8(static_cast<std::uint8_t>(n.size() / 2));
  w.raw(n);
  w.u8(0);
  w.u8(0xE7);
  w.u16le(8000);
  w.raw(std::string("\x09\x04\xD0\x00\x34", 5));
  w.u16le(static_cast<std::uint16_t>(v.size()));
  w.raw(v);
  return w.bytes();
}

// A varchar parameter (code page 1252), as a client sends a non-Unicode text.
inline std::string varcharParam(const std::string& name, const std::string& value) {
  ByteWriter w;
  const std::string n = utf8ToUtf16le(name);
  w.u8(static_cast<std::uint8_t>(n.size() / 2));
  w.raw(n);
  w.u8(0);
  w.u8(0xA7);
  w.u16le(8000);
  w.raw(std::string("\x09\x04\xD0\x00\x34", 5));
  w.u16le(static_cast<std::uint16_t>(value.size()));
  w.raw(value);
  return w.bytes();
}

// A datetimeoffset(7) parameter: the UTC date-time (days since 1900-01-01, 100 ns units of the day) and its offset.
inline std::string datetimeOffsetParam(const std::string& name, std::int32_t utcDays, std::uint64_t units, std::int16_t offsetMinutes) {
  ByteWriter w;
  const std::string n = utf8ToUtf16le(name);
  w.u8(static_cast<std::uint8_t>(n.size() / 2));
  w.raw(n);
  w.u8(0);
  w.u8(0x2B);
  w.u8(7);
  w.u8(10);
  w.le(units, 5);
  w.le(static_cast<std::uint64_t>(utcDays + 693595), 3);
  w.u16le(static_cast<std::uint16_t>(offsetMinutes));
  return w.bytes();
}

inline std::string intParam(const std::string& name, std::int32_t value, bool null = false) {
  ByteWriter w;
  const std::string n = utf8ToUtf16le(name);
  w.u8(static_cast<std::uint8_t>(n.size() / 2));
  w.raw(n);
  w.u8(0);
  w.u8(0x26);
  w.u8(4);
  if (null) {
    w.u8(0);
  } else {
    w.u8(4);
    w.u32le(static_cast<std::uint32_t>(value));
  }
  return w.bytes();
}

inline std::string datetimeParam(const std::string& name, std::int32_t days, std::uint32_t ticks) {
  ByteWriter w;
  const std::string n = utf8ToUtf16le(name);
  w.u8(static_cast<std::uint8_t>(n.size() / 2));
  w.raw(n);
  w.u8(0);
  w.u8(0x6F);
  w.u8(8);
  w.u8(8);
  w.u32le(static_cast<std::uint32_t>(days));
  w.u32le(ticks);
  return w.bytes();
}

// An RPC request for a procedure by its well-known id, with parameters already encoded.
inline std::string rpcCall(std::uint16_t procedureId, const std::vector<std::string>& params) {
  ByteWriter w;
  w.raw(allHeaders());
  w.u16le(0xFFFF);
  w.u16le(procedureId);
  w.u16le(0);
  for (const std::string& p : params) w.raw(p);
  return w.bytes();
}

inline std::string executeSql(const std::string& sql, const std::string& declarations, const std::vector<std::string>& params) {
  std::vector<std::string> all{nvarcharParam("", sql), nvarcharParam("", declarations)};
  all.insert(all.end(), params.begin(), params.end());
  return rpcCall(10, all);  // sp_executesql
}

// sp_prepexec: prepares the statement (the handle comes back as output parameter 0) and runs it.
inline std::string prepExec(const std::string& sql, const std::string& declarations, const std::vector<std::string>& params) {
  std::vector<std::string> all{asOutput(intParam("", 0, true)), nvarcharParam("", declarations), nvarcharParam("", sql)};
  all.insert(all.end(), params.begin(), params.end());
  return rpcCall(13, all);
}

// sp_execute: runs the statement prepared under handle again.
inline std::string executePrepared(std::int32_t handle, const std::vector<std::string>& params) {
  std::vector<std::string> all{intParam("", handle)};
  all.insert(all.end(), params.begin(), params.end());
  return rpcCall(12, all);
}

// Several procedure calls in one RPC request (each built by rpcCall), as drivers batch them.
inline std::string rpcBatch(const std::vector<std::string>& calls) {
  std::string out = allHeaders();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i > 0) out += '\xFF';
    out += calls[i].substr(allHeaders().size());
  }
  return out;
}

// The same request as a client before TDS 7.2 sends it: without ALL_HEADERS.
inline std::string withoutAllHeaders(const std::string& request) { return request.substr(allHeaders().size()); }

// Wraps a payload into packets of at most packetSize bytes.
inline std::string packets(std::uint8_t type, const std::string& payload, std::size_t packetSize = 4096) {
  std::string out;
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(packetSize - 8, payload.size() - offset);
    const bool last = offset + n == payload.size();
    const std::size_t len = n + 8;
    out += std::string{static_cast<char>(type), static_cast<char>(last ? 1 : 0), static_cast<char>(len >> 8),
                       static_cast<char>(len & 0xFF), 0, 0, 1, 0};
    out.append(payload, offset, n);
    offset += n;
  } while (offset < payload.size());
  return out;
}

}  // namespace standin::testing
