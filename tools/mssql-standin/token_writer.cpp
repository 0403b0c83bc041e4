// Token encodings of the tabular-result stream (TDS 7.1 to 7.4).
//
// Before 7.2 (as SQL Server answers such clients): user types in COLMETADATA and
// RETURNVALUE are u16, DONE row counts u32; (max) types travel as ntext, text and
// image (TYPE_INFO u32 maximum length, collation for ntext/text, then the table
// name as US_VARCHAR; a value is u8 text-pointer length (0 = NULL), 16 bytes text
// pointer, 8 bytes timestamp, u32 length, data); no transaction ENVCHANGEs.
// Before 7.3 date, time, datetime2 and datetimeoffset travel as nvarchar texts
// of their ISO form, as SQL Server sends them to down-level clients.
//
// ERROR 0xAA / INFO 0xAB: u16 length, i32 number, u8 state, u8 class, US_VARCHAR
//   message, B_VARCHAR server name, B_VARCHAR procedure name, u32 line number.
// LOGINACK 0xAD: u16 length, u8 interface (1 = T-SQL), u32 TDS version (sent
//   big-endian: 74 00 00 04), B_VARCHAR program name, 4 bytes program version.
// ENVCHANGE 0xE3: u16 length, u8 type, new value, old value; B_VARCHAR texts for
//   database (1), language (2) and packet size (4); B_VARBYTE for collation (7).
// DONE 0xFD / DONEPROC 0xFE / DONEINPROC 0xFF: u16 status, u16 current command, u64 row count.
// RETURNSTATUS 0x79: i32.
// RETURNVALUE 0xAC: u16 parameter ordinal, B_VARCHAR name, u8 status (1 = output
//   parameter), u32 user type, u16 flags, TYPE_INFO, value.
// COLMETADATA 0x81: u16 column count, then per column u32 user type, u16 flags,
//   TYPE_INFO, B_VARCHAR name. ROW 0xD1: one value per column in TYPE_INFO form.
// MONEYN 0x6E: TYPE_INFO u8 8 (money) or 4 (smallmoney); a value is u8 length
//   (0 for NULL), then the amount in units of 1/10,000: money as i64 sent high
//   u32 first, then low u32, both little-endian; smallmoney as i32.
// DECIMALN 0x6A: TYPE_INFO u8 size, u8 precision, u8 scale; a value is u8 length,
//   u8 sign (1 positive), then the magnitude scaled by 10^scale, little-endian.
// TIMEN 0x29, DATETIME2N 0x2A, DATETIMEOFFSETN 0x2B: TYPE_INFO u8 scale; a value is
//   u8 length, the time of day in 10^-scale seconds (3, 4 or 5 bytes by scale), then
//   for datetime2 three bytes of days since 0001-01-01, for datetimeoffset those of
//   the UTC date-time followed by the i16 offset in minutes.
// GUID 0x24: TYPE_INFO u8 16; a value is u8 length (0 or 16) and the bytes.
// BIGVARBINARY 0xA5 / BIGBINARY 0xAD: TYPE_INFO u16 maximum length (0xFFFF: max, PLP values).
#include "token_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sql_datetime.h"
#include "sql_decimal.h"
#include "sql_guid.h"
#include "text.h"

namespace standin {
namespace {

using Base = SqlType::Base;

std::uint8_t intSize(Base b) {
  switch (b) {
    case Base::TinyInt: return 1;
    case Base::SmallInt: return 2;
    case Base::Int: return 4;
    default: return 8;
  }
}

std::uint8_t decimalBytes(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

std::uint8_t timeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// A decimal or money cell brought to the scale: exact from integers and exact texts.
DecimalValue asDecimal(const Cell& c, int scale) {
  std::optional<DecimalValue> d;
  switch (c.kind) {
    case Cell::Kind::Integer: d = decimalFromInteger(c.integer); break;
    case Cell::Kind::Real: d = decimalFromDouble(c.real, scale); break;
    case Cell::Kind::Text: d = parseDecimal(c.text); break;
    default: break;
  }
  if (!d || !rescale(*d, scale)) return DecimalValue{};
  return *d;
}

std::int64_t asInteger(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Integer: return c.integer;
    case Cell::Kind::Real: return static_cast<std::int64_t>(c.real);
    case Cell::Kind::Text: return std::strtoll(c.text.c_str(), nullptr, 10);
    default: return 0;
  }
}

double asReal(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Integer: return static_cast<double>(c.integer);
    case Cell::Kind::Real: return c.real;
    case Cell::Kind::Text: {
      if (auto d = parseDateTime(c.text)) return *d;
      return std::strtod(c.text.c_str(), nullptr);
    }
    default: return 0;
  }
}

std::string asText(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Integer: return std::to_string(c.integer);
    case Cell::Kind::Real: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", c.real);
      return buf;
    }
    default: return c.text;
  }
}

}  // namespace

TdsVersion TdsVersion::negotiate(std::uint32_t requested, std::uint8_t highest) {
  // TDS 8.0 clients log in as 7.4; anything unknown gets the newest form. 7.0 is not
  // served: its client gets the oldest form served, 7.1 (which adds collations to it).
  std::uint8_t major = static_cast<std::uint8_t>(requested >> 24);
  if (major == 0x70) major = 0x71;
  if (major < 0x71 || major > 0x74) major = 0x74;
  if (major > highest) major = highest;
  switch (major) {
    case 0x71: return TdsVersion{0x71, 0x71000001};
    case 0x72: return TdsVersion{0x72, 0x72090002};
    case 0x73:
      // 7.3A and 7.3B differ only in what the client accepts; echo the one it asked for.
      return TdsVersion{0x73, requested >> 24 == 0x73 && ((requested >> 16) & 0xFF) == 0x0B ? 0x730B0003u : 0x730A0003u};
    default: return TdsVersion{};
  }
}

void TokenWriter::bVarchar(const std::string& utf8) {
  std::string u = utf8ToUtf16le(utf8);
  if (u.size() > 510) u.resize(510);
  w_.u8(static_cast<std::uint8_t>(u.size() / 2));
  w_.raw(u);
}

void TokenWriter::usVarchar(const std::string& utf8) {
  std::string u = utf8ToUtf16le(utf8);
  if (u.size() > 65534) u.resize(65534);
  w_.u16le(static_cast<std::uint16_t>(u.size() / 2));
  w_.raw(u);
}

void TokenWriter::loginAck(const std::string& programName) {
  w_.u8(0xAD);
  const std::size_t lengthAt = w_.bytes().size();
  w_.u16le(0);
  w_.u8(1);
  for (int shift = 24; shift >= 0; shift -= 8) w_.u8(static_cast<std::uint8_t>(tds_.ack >> shift));  // big-endian
  bVarchar(programName);
  w_.raw(std::string("\x10\x00\x03\xE8", 4));
  w_.patch16le(lengthAt, static_cast<std::uint16_t>(w_.bytes().size() - lengthAt - 2));
}

void TokenWriter::envChange(std::uint8_t type, const std::string& newValue, const std::string& oldValue) {
  w_.u8(0xE3);
  const std::size_t lengthAt = w_.bytes().size();
  w_.u16le(0);
  w_.u8(type);
  bVarchar(newValue);
  bVarchar(oldValue);
  w_.patch16le(lengthAt, static_cast<std::uint16_t>(w_.bytes().size() - lengthAt - 2));
}

void TokenWriter::envChangeBytes(std::uint8_t type, const std::string& newValue, const std::string& oldValue) {
  // Transaction descriptors and the reset acknowledgement came with TDS 7.2; older clients get none.
  if (!tds_.has72() && type != 7) return;
  w_.u8(0xE3);
  w_.u16le(static_cast<std::uint16_t>(1 + 1 + newValue.size() + 1 + oldValue.size()));
  w_.u8(type);
  w_.u8(static_cast<std::uint8_t>(newValue.size()));
  w_.raw(newValue);
  w_.u8(static_cast<std::uint8_t>(oldValue.size()));
  w_.raw(oldValue);
}

void TokenWriter::envChangeCollation() {
  w_.u8(0xE3);
  w_.u16le(1 + 1 + 5 + 1);
  w_.u8(7);
  w_.u8(5);
  w_.raw(std::string_view(kCollation, 5));
  w_.u8(0);
}

void TokenWriter::message(std::uint8_t token, std::int32_t number, std::uint8_t state, std::uint8_t severity,
                          const std::string& text, int line) {
  w_.u8(token);
  const std::size_t lengthAt = w_.bytes().size();
  w_.u16le(0);
  w_.u32le(static_cast<std::uint32_t>(number));
  w_.u8(state);
  w_.u8(severity);
  usVarchar(text.size() > 4000 ? text.substr(0, 4000) : text);
  bVarchar(serverName_);
  bVarchar("");
  // The line number is u16 before TDS 7.2, u32 from it on.
  if (tds_.has72()) w_.u32le(static_cast<std::uint32_t>(line > 0 ? line : 1));
  else w_.u16le(static_cast<std::uint16_t>(std::clamp(line, 1, 65535)));
  w_.patch16le(lengthAt, static_cast<std::uint16_t>(w_.bytes().size() - lengthAt - 2));
}

void TokenWriter::done(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows) {
  lastDone_ = w_.bytes().size();
  w_.u8(token);
  w_.u16le(status);
  w_.u16le(command);
  if (tds_.has72()) w_.u64le(rows);
  else w_.u32le(static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, UINT32_MAX)));
}

void TokenWriter::userType() {
  if (tds_.has72()) w_.u32le(0);
  else w_.u16le(0);
}

SqlType TokenWriter::wire(const SqlType& t) const {
  if (!tds_.has73()) {
    // SQL Server sends these as nvarchar of their ISO text to clients before TDS 7.3.
    const int fraction = t.scale > 0 ? t.scale + 1 : 0;
    switch (t.base) {
      case Base::Date: return SqlType::text(Base::NVarChar, 10);
      case Base::Time: return SqlType::text(Base::NVarChar, 8 + fraction);
      case Base::DateTime2: return SqlType::text(Base::NVarChar, 19 + fraction);
      case Base::DateTimeOffset: return SqlType::text(Base::NVarChar, 26 + fraction);
      default: break;
    }
  }
  return t;
}

void TokenWriter::finishBatch() {
  if (lastDone_ == std::string::npos) return done(kDone, kDoneFinal, 0, 0);
  w_.bytes()[lastDone_ + 1] = static_cast<char>(static_cast<std::uint8_t>(w_.bytes()[lastDone_ + 1]) & ~kDoneMore);
}

void TokenWriter::returnStatus(std::int32_t value) {
  w_.u8(0x79);
  w_.u32le(static_cast<std::uint32_t>(value));
}

void TokenWriter::returnValue(std::uint16_t ordinal, const std::string& name, const SqlType& type, const Cell& v) {
  w_.u8(0xAC);
  w_.u16le(ordinal);
  bVarchar(name);
  w_.u8(1);
  userType();
  w_.u16le(0x0009);  // nullable, read-write
  SqlType t = type;
  // Before TDS 7.2 an output parameter cannot be a text/ntext/image: it goes back as the longest short type.
  if (!tds_.has72() && t.length < 0 && (t.isText() || t.isBinary())) t.length = t.isUnicode() ? 4000 : 8000;
  typeInfo(t);
  value(t, v);
}

void TokenWriter::typeInfo(const SqlType& declared) {
  const SqlType t = wire(declared);
  if (!tds_.has72() && t.length < 0 && (t.isText() || t.isBinary())) {
    // ntext 0x63, text 0x23, image 0x22 with SQL Server's maximum lengths, the collation, an empty table name.
    w_.u8(t.isBinary() ? 0x22 : t.isUnicode() ? 0x63 : 0x23);
    w_.u32le(t.isUnicode() ? 0x7FFFFFFE : 0x7FFFFFFF);
    if (t.isText()) w_.raw(std::string_view(kCollation, 5));
    w_.u16le(0);
    return;
  }
  switch (t.base) {
    case Base::TinyInt:
    case Base::SmallInt:
    case Base::Int:
    case Base::BigInt:
      w_.u8(0x26);
      w_.u8(intSize(t.base));
      return;
    case Base::Bit:
      w_.u8(0x68);
      w_.u8(1);
      return;
    case Base::Float:
    case Base::Real:
      w_.u8(0x6D);
      w_.u8(t.base == Base::Float ? 8 : 4);
      return;
    case Base::Decimal:
      w_.u8(0x6A);
      w_.u8(decimalBytes(t.precision));
      w_.u8(static_cast<std::uint8_t>(t.precision));
      w_.u8(static_cast<std::uint8_t>(t.scale));
      return;
    case Base::Money:
    case Base::SmallMoney:
      w_.u8(0x6E);
      w_.u8(t.base == Base::Money ? 8 : 4);
      return;
    case Base::DateTime:
      w_.u8(0x6F);
      w_.u8(8);
      return;
    case Base::Date:
      w_.u8(0x28);
      return;
    case Base::Time:
    case Base::DateTime2:
    case Base::DateTimeOffset:
      w_.u8(t.base == Base::Time ? 0x29 : t.base == Base::DateTime2 ? 0x2A : 0x2B);
      w_.u8(static_cast<std::uint8_t>(t.scale));
      return;
    case Base::UniqueIdentifier:
      w_.u8(0x24);
      w_.u8(16);
      return;
    case Base::Binary:
    case Base::VarBinary:
      w_.u8(t.base == Base::Binary ? 0xAD : 0xA5);
      w_.u16le(t.length < 0 ? 0xFFFF : static_cast<std::uint16_t>(std::max(1, t.length)));
      return;
    case Base::NVarChar:
    case Base::NChar:
      w_.u8(t.base == Base::NVarChar ? 0xE7 : 0xEF);
      w_.u16le(t.length < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.length * 2));
      w_.raw(std::string_view(kCollation, 5));
      return;
    case Base::VarChar:
    case Base::Char:
    case Base::Unknown:
      w_.u8(t.base == Base::Char ? 0xAF : 0xA7);
      w_.u16le(t.length < 0 ? 0xFFFF : static_cast<std::uint16_t>(std::max(1, t.length)));
      w_.raw(std::string_view(kCollation, 5));
      return;
  }
}

void TokenWriter::value(const SqlType& declared, const Cell& original) {
  const SqlType t = wire(declared);
  Cell converted;
  if (t.base != declared.base && original.kind != Cell::Kind::Null) {
    // A date or time sent as its text (before TDS 7.3).
    converted.kind = Cell::Kind::Text;
    if (declared.base == Base::DateTimeOffset) {
      auto exact = original.kind == Cell::Kind::Text ? parseExactDateTime(original.text) : std::nullopt;
      converted.text = exact ? formatExactDateTimeOffset(*exact, declared.scale) : formatDateTimeOffset(DateTimeOffset{asReal(original), 0}, declared.scale);
    } else {
      const double days = original.kind == Cell::Kind::Text ? parseDateTime2(original.text).value_or(asReal(original)) : asReal(original);
      converted.text = formatDateTime2(days, declared.scale, declared.base != Base::Time, declared.base != Base::Date);
    }
  }
  const Cell& c = t.base != declared.base ? converted : original;
  const bool null = c.kind == Cell::Kind::Null;
  switch (t.base) {
    case Base::TinyInt:
    case Base::SmallInt:
    case Base::Int:
    case Base::BigInt:
      if (null) return w_.u8(0);
      w_.u8(intSize(t.base));
      w_.le(static_cast<std::uint64_t>(asInteger(c)), intSize(t.base));
      return;
    case Base::Bit:
      if (null) return w_.u8(0);
      w_.u8(1);
      w_.u8(asReal(c) != 0 ? 1 : 0);
      return;
    case Base::Float:
    case Base::Real: {
      if (null) return w_.u8(0);
      const double d = asReal(c);
      if (t.base == Base::Float) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        w_.u8(8);
        w_.u64le(bits);
      } else {
        const auto f = static_cast<float>(d);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        w_.u8(4);
        w_.u32le(bits);
      }
      return;
    }
    case Base::Decimal: {
      if (null) return w_.u8(0);
      const std::uint8_t size = decimalBytes(t.precision);
      const DecimalValue d = asDecimal(c, t.scale);
      w_.u8(size);
      w_.u8(d.negative ? 0 : 1);
      for (std::uint8_t i = 0; i + 1 < size; ++i) w_.u8(static_cast<std::uint8_t>((d.magnitude >> (8 * i)) & 0xFF));
      return;
    }
    case Base::Money:
    case Base::SmallMoney: {
      if (null) return w_.u8(0);
      const DecimalValue d = asDecimal(c, 4);
      // Clamped: a double next to money's limit may round beyond it.
      const DecimalDigits limit = d.negative ? DecimalDigits{1} << 63 : (DecimalDigits{1} << 63) - 1;
      const DecimalDigits m = d.magnitude > limit ? limit : d.magnitude;
      const auto units = d.negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
      if (t.base == Base::Money) {
        w_.u8(8);
        w_.u32le(static_cast<std::uint32_t>(units >> 32));
        w_.u32le(static_cast<std::uint32_t>(units));
      } else {
        w_.u8(4);
        w_.u32le(static_cast<std::uint32_t>(units));
      }
      return;
    }
    case Base::Time:
    case Base::DateTime2:
    case Base::DateTimeOffset: {
      if (null) return w_.u8(0);
      const std::uint8_t tb = timeBytes(t.scale);
      if (t.base == Base::DateTimeOffset && c.kind == Cell::Kind::Text) {
        if (auto local = parseExactDateTime(c.text)) {
          // Whole 100 ns units all the way, so that all seven digits survive; rounded to the scale as SQL Server rounds.
          std::int64_t tenths = 1;
          for (int i = t.scale; i < 7; ++i) tenths *= 10;
          ExactDateTime utc = shiftedExact(*local, -local->offsetMinutes);
          utc.units = (utc.units + tenths / 2) / tenths * tenths;
          utc = shiftedExact(utc, 0);
          w_.u8(static_cast<std::uint8_t>(tb + 5));
          w_.le(static_cast<std::uint64_t>(utc.units / tenths), tb);
          w_.le(static_cast<std::uint64_t>(utc.day + 693595), 3);
          w_.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(local->offsetMinutes)));
          return;
        }
      }
      double days = 0;
      int offset = 0;
      if (c.kind == Cell::Kind::Text) {
        if (auto v = parseDateTimeOffset(c.text)) {
          days = v->localDays;
          offset = v->offsetMinutes;
        } else {
          days = parseDateTime2(c.text).value_or(0);
        }
      } else {
        days = asReal(c);
      }
      if (t.base == Base::DateTimeOffset) days -= offset / 1440.0;  // sent as UTC
      std::int64_t day = 0;
      std::uint64_t units = 0;
      toDayAndUnits(days, t.scale, day, units);
      w_.u8(static_cast<std::uint8_t>(tb + (t.base == Base::Time ? 0 : t.base == Base::DateTime2 ? 3 : 5)));
      w_.le(units, tb);
      if (t.base == Base::Time) return;
      w_.le(static_cast<std::uint64_t>(day + 693595), 3);  // days since 0001-01-01
      if (t.base == Base::DateTimeOffset) w_.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(offset)));
      return;
    }
    case Base::UniqueIdentifier: {
      auto g = null ? std::nullopt : normaliseGuid(asText(c));
      if (!g) return w_.u8(0);
      w_.u8(16);
      w_.raw(guidToBytes(*g));
      return;
    }
    case Base::DateTime: {
      if (null) return w_.u8(0);
      std::int32_t days = 0;
      std::uint32_t ticks = 0;
      toDaysAndTicks(asReal(c), days, ticks);
      w_.u8(8);
      w_.u32le(static_cast<std::uint32_t>(days));
      w_.u32le(ticks);
      return;
    }
    case Base::Date: {
      if (null) return w_.u8(0);
      std::int32_t days = 0;
      std::uint32_t ticks = 0;
      toDaysAndTicks(asReal(c), days, ticks);
      w_.u8(3);
      w_.le(static_cast<std::uint64_t>(days + 693595), 3);  // days since 0001-01-01
      return;
    }
    default: break;
  }
  // Character and binary types.
  std::string bytes;
  if (!null && t.isBinary()) bytes = c.kind == Cell::Kind::Blob || c.kind == Cell::Kind::Text ? c.text : asText(c);
  else if (!null) bytes = t.isUnicode() ? utf8ToUtf16le(asText(c)) : utf8ToCp1252(asText(c));
  if (t.length < 0 && !tds_.has72()) {  // text, ntext, image: text pointer, timestamp, u32 length, data
    if (null) return w_.u8(0);
    w_.u8(16);
    w_.raw(std::string(16, '\0'));
    w_.raw(std::string(8, '\0'));
    w_.u32le(static_cast<std::uint32_t>(bytes.size()));
    w_.raw(bytes);
    return;
  }
  if (t.length < 0) {  // PLP: u64 total length, chunks of u32 length + data, u32 0 terminator
    if (null) return w_.u64le(~std::uint64_t{0});
    w_.u64le(bytes.size());
    if (!bytes.empty()) {
      w_.u32le(static_cast<std::uint32_t>(bytes.size()));
      w_.raw(bytes);
    }
    w_.u32le(0);
    return;
  }
  if (null) return w_.u16le(0xFFFF);
  if ((t.base == Base::NChar || t.base == Base::Char)) {
    const std::size_t width = static_cast<std::size_t>(t.length) * (t.isUnicode() ? 2 : 1);
    while (bytes.size() < width) bytes += t.isUnicode() ? std::string(" \0", 2) : std::string(" ");
  }
  if (t.base == Base::Binary && bytes.size() < static_cast<std::size_t>(t.length)) bytes.resize(static_cast<std::size_t>(t.length), '\0');
  w_.u16le(static_cast<std::uint16_t>(bytes.size()));
  w_.raw(bytes);
}

void TokenWriter::resultSet(const ResultSet& rs) {
  w_.u8(0x81);
  w_.u16le(static_cast<std::uint16_t>(rs.columns.size()));
  for (const ResultColumn& c : rs.columns) {
    userType();
    // Flags: 0x01 NULL allowed, 0x08 updatable (unknown), 0x10 identity, as SQL Server marks table columns.
    w_.u16le(static_cast<std::uint16_t>((c.nullable ? 0x0001 : 0) | 0x0008 | (c.identity ? 0x0010 : 0)));
    typeInfo(c.type);
    bVarchar(c.name);
  }
  for (const auto& row : rs.rows) {
    w_.u8(0xD1);
    for (std::size_t i = 0; i < rs.columns.size(); ++i) value(rs.columns[i].type, row[i]);
  }
}

}  // namespace standin
