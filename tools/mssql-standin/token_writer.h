// Builds the tokens of a tabular-result message: LOGINACK, ENVCHANGE, ERROR/INFO, COLMETADATA, ROW, DONE.
#pragma once
#include <cstdint>
#include <string>

#include "byte_io.h"
#include "result_set.h"
#include "sql_error.h"

namespace standin {

// The collation of the server and its databases: Latin1_General, case-insensitive,
// accent-sensitive, sort order 52 (code page 1252): LCID 0x0409 with flags, then sort id.
inline constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};

// The TDS version a session speaks, by its major byte (0x71 = 7.1 ... 0x74 = 7.4), and
// the LOGINACK value that tells the client so (7.3 comes as 7.3A or 7.3B, as the client asked).
struct TdsVersion {
  std::uint8_t major = 0x74;
  std::uint32_t ack = 0x74000004;
  // ALL_HEADERS, (max) types, 4-byte user types, 8-byte DONE counts and transaction ENVCHANGEs came with 7.2.
  bool has72() const { return major >= 0x72; }
  // date, time, datetime2 and datetimeoffset travel as their own types from 7.3 on.
  bool has73() const { return major >= 0x73; }
  // The version served to a client that asked for requested (LOGIN7), at most highest.
  static TdsVersion negotiate(std::uint32_t requested, std::uint8_t highest);
};

enum DoneStatus : std::uint16_t { kDoneFinal = 0x00, kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttention = 0x20 };
enum DoneToken : std::uint8_t { kDone = 0xFD, kDoneProc = 0xFE, kDoneInProc = 0xFF };

class TokenWriter {
 public:
  explicit TokenWriter(std::string serverName, TdsVersion tds = {}) : serverName_(std::move(serverName)), tds_(tds) {}
  const TdsVersion& tds() const { return tds_; }
  std::string& bytes() { return w_.bytes(); }
  bool empty() const { return w_.bytes().empty(); }
  std::string take() {
    std::string out = std::move(w_.bytes());
    w_.bytes().clear();
    lastDone_ = std::string::npos;
    return out;
  }

  void loginAck(const std::string& programName);  // announces tds().ack
  void envChange(std::uint8_t type, const std::string& newValue, const std::string& oldValue);
  void envChangeCollation();
  // ENVCHANGE whose values are B_VARBYTE (transaction descriptors, reset acknowledgement).
  void envChangeBytes(std::uint8_t type, const std::string& newValue, const std::string& oldValue);
  void error(const SqlError& e) { message(0xAA, e.number(), e.state(), e.severity(), e.what(), e.line()); }
  void info(std::int32_t number, std::uint8_t state, const std::string& text, int line = 1) { message(0xAB, number, state, 0, text, line); }
  void done(std::uint8_t token, std::uint16_t status, std::uint16_t command, std::uint64_t rows);
  void returnStatus(std::int32_t value);
  // RETURNVALUE: an output parameter of a procedure call with its type and value.
  void returnValue(std::uint16_t ordinal, const std::string& name, const SqlType& type, const Cell& value);
  // Ends a SQL batch: the last DONE loses its MORE flag, or a final DONE is written if there was none.
  void finishBatch();
  void resultSet(const ResultSet& rs);

 private:
  // line: the line of the batch the message is about (1 when none is known).
  void message(std::uint8_t token, std::int32_t number, std::uint8_t state, std::uint8_t severity, const std::string& text, int line);
  void bVarchar(const std::string& utf8);   // u8 length in characters + UTF-16LE
  void usVarchar(const std::string& utf8);  // u16 length in characters + UTF-16LE
  void typeInfo(const SqlType& t);
  void value(const SqlType& t, const Cell& c);
  // The type a value travels as in this session's TDS version (see wireType in token_writer.cpp).
  SqlType wire(const SqlType& t) const;
  void userType();

  std::string serverName_;
  TdsVersion tds_;
  ByteWriter w_;
  std::size_t lastDone_ = std::string::npos;
};

}  // namespace standin
