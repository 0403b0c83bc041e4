// Unit tests of the message readers: packet framing, PRELOGIN, LOGIN7, RPC parameters, and the login outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "byte_io.h"
#include "catalog.h"
#include "login7.h"
#include "packet.h"
#include "prelogin.h"
#include "rpc_reader.h"
#include "session.h"
#include "sql_error.h"
#include "test_messages.h"

namespace standin {
namespace {

using namespace standin::testing;

TEST(PacketFraming, JoinsPacketsUpToEndOfMessage) {
  const std::string payload(10000, 'x');
  // Framed with 4096-byte packets, the 10000-byte payload needs several packets, and only the last
  // is marked EOM. It is followed by an empty Attention message.
  std::string wire = packets(0x01, payload, 4096) + packets(0x06, "");
  // parseMessage joins packets up to EOM and erases them from wire, so a second call returns the
  // next message, and wire ends up empty.
  auto first = parseMessage(wire, 4096);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, 0x01);
  EXPECT_EQ(first->payload, payload);
  auto second = parseMessage(wire, 4096);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, 0x06);
  EXPECT_TRUE(wire.empty());
}

TEST(PacketFraming, WaitsForMissingBytesAndRejectsBadHeaders) {
  // Nine bytes are the header plus part of the body. parseMessage returns nullopt rather than
  // throwing, waiting for more bytes.
  std::string partial = packets(0x01, "abc").substr(0, 9);
  EXPECT_FALSE(parseMessage(partial, 4096));
  struct Case {
    const char* what;
    std::string wire;
  } cases[] = {
      {"length below header", std::string("\x01\x01\x00\x04\x00\x00\x01\x00", 8)},
      {"length above packet size", std::string("\x01\x01\x7F\xFF\x00\x00\x01\x00", 8)},
      {"type change inside a message", std::string("\x01\x00\x00\x09\x00\x00\x01\x00x\x03\x01\x00\x09\x00\x00\x01\x00y", 18)},
  };
  // parseHeader checks the big-endian length against the 8-byte header and the 4096 limit. In the
  // third case, the first 9-byte packet lacks EOM, so the second packet's different type byte is
  // compared and refused.
  for (Case& c : cases) EXPECT_THROW(parseMessage(c.wire, 4096), ProtocolError) << c.what;
}

// Before login a message is refused once it grows past its type's limit, as its packets arrive.
TEST(PacketFraming, MessagesBeforeLoginHaveTheProtocolsLimits) {
  const MessageLimits beforeLogin{.packetSize = 4096, .beforeLogin = true};
  struct Case {
    std::uint8_t type;
    std::size_t fits;
  } cases[] = {{0x12, kMaxPreLoginBytes}, {0x10, kMaxLogin7Bytes}};
  for (const Case& c : cases) {
    std::string fits = packets(c.type, std::string(c.fits, 'x'));
    EXPECT_NO_THROW(parseMessage(fits, beforeLogin)) << static_cast<int>(c.type);
    // A message one byte too long, its last packet not all there: refused on that packet's header.
    std::string tooLong = packets(c.type, std::string(c.fits + 1, 'x'));
    // Dropping the last byte leaves the final packet incomplete. The throw therefore shows the
    // size is judged from headers before the whole body has arrived.
    tooLong.pop_back();
    EXPECT_THROW(parseMessage(tooLong, beforeLogin), ProtocolError) << static_cast<int>(c.type);
  }
}

// SQL Server's table: the client's ENCRYPTION option against the server's setting.
TEST(PreLogin, EncryptionIsAgreedAsSqlServerAgreesIt) {
  struct Case {
    EncryptMode server;
    std::uint8_t client;
    std::uint8_t answer;
    Encryption use;
  } cases[] = {
      {EncryptMode::Off, kEncryptOff, kEncryptNotSupported, Encryption::None},
      {EncryptMode::Off, kEncryptOn, kEncryptNotSupported, Encryption::None},
      {EncryptMode::On, kEncryptOff, kEncryptOff, Encryption::LoginOnly},
      {EncryptMode::On, kEncryptOn, kEncryptOn, Encryption::Session},
      {EncryptMode::On, kEncryptRequired, kEncryptOn, Encryption::Session},
      {EncryptMode::On, kEncryptNotSupported, kEncryptNotSupported, Encryption::None},
      {EncryptMode::On, 0x81, kEncryptOn, Encryption::Session},  // ON with the client-certificate bit
      {EncryptMode::Required, kEncryptOff, kEncryptRequired, Encryption::Session},
      {EncryptMode::Required, kEncryptOn, kEncryptRequired, Encryption::Session},
      {EncryptMode::Required, kEncryptNotSupported, kEncryptRequired, Encryption::Refused},
  };
  for (const Case& c : cases) {
    const Negotiated n = negotiateEncryption(c.server, c.client);
    EXPECT_EQ(n.answer, c.answer) << static_cast<int>(c.server) << "/" << static_cast<int>(c.client);
    EXPECT_EQ(n.use, c.use) << static_cast<int>(c.server) << "/" << static_cast<int>(c.client);
  }
  // 7 & 0x7F is 7, which is above kEncryptRequired, so it is refused as unknown.
  EXPECT_THROW(negotiateEncryption(EncryptMode::On, 7), ProtocolError);
  // A round trip: the ENCRYPTION byte written into an answer is read back by the request parser.
  EXPECT_EQ(parsePreLogin(preLoginResponse(kEncryptRequired)).encryption, kEncryptRequired);
}

TEST(PreLogin, AnswersEncryptionNotSupported) {
  // The default answer carries ENCRYPTION 2 (not supported) and a zero MARS byte, so mars reads
  // false.
  const PreLoginRequest req = parsePreLogin(preLoginResponse());
  EXPECT_EQ(req.encryption, 2);
  EXPECT_FALSE(req.mars);
  // The single entry's 6 bytes at offset 0x40 lie past the end of a 6-byte payload, so the bounds
  // check throws.
  EXPECT_THROW(parsePreLogin(std::string("\x00\x00\x40\x00\x06\xFF", 6)), ProtocolError);
  // The table ends inside the first entry's offset field. The test expects this to surface as
  // ProtocolError.
  EXPECT_THROW(parsePreLogin(std::string("\x01\x00", 2)), ProtocolError);
}

TEST(Login7, ReadsFieldsAndUnscramblesThePassword) {
  // Non-ASCII text checks that the scrambled UTF-16 password is restored exactly, and the packet
  // size of 8192 must come back unchanged.
  const Login7 l = parseLogin7(login7("sa", "Heslo čř1", "vorlak", 8192));
  EXPECT_EQ(l.userName, "sa");
  EXPECT_EQ(l.password, "Heslo čř1");
  EXPECT_EQ(l.database, "vorlak");
  EXPECT_EQ(l.packetSize, 8192u);
  std::string broken = login7("sa", "x", "vorlak");
  broken[36 + 4 * 8 + 1] = '\x7F';  // database offset far outside the record
  EXPECT_THROW(parseLogin7(broken), ProtocolError);
  // A 50-byte prefix cuts the fixed part of the record.
  EXPECT_THROW(parseLogin7(broken.substr(0, 50)), ProtocolError);
}

TEST(Rpc, DecodesExecuteSqlWithTypedParameters) {
  // executeSql builds an sp_executesql call whose first two parameters are the statement and the
  // declaration list, so @P1 to @P4 are at indexes 2 to 5.
  const auto requests = parseRpc(executeSql("select :a", "@P1 int,@P2 int,@P3 datetime,@P4 nvarchar(4000)",
                                            {intParam("@P1", -7), intParam("@P2", 0, true), datetimeParam("@P3", 45417, 25920000 / 2),
                                             nvarcharParam("@P4", "žluťoučký")}));
  ASSERT_EQ(requests.size(), 1u);
  const RpcRequest& r = requests[0];
  EXPECT_EQ(r.procedure, "sp_executesql");
  ASSERT_EQ(r.parameters.size(), 6u);
  EXPECT_EQ(r.parameters[0].value.text, "select :a");
  EXPECT_EQ(r.parameters[2].name, "@P1");
  EXPECT_EQ(r.parameters[2].value.integer, -7);
  EXPECT_EQ(r.parameters[2].type.base, SqlType::Base::Int);
  EXPECT_EQ(r.parameters[3].value.kind, Cell::Kind::Null);
  // The datetime time part counts 1/300-second ticks; a day is 86400 × 300 = 25920000 ticks, so
  // half of it adds .5 to day 45417.
  EXPECT_DOUBLE_EQ(r.parameters[4].value.real, 45417.5);
  EXPECT_EQ(r.parameters[5].value.text, "žluťoučký");
  EXPECT_EQ(r.parameters[5].type.length, 4000);
}

TEST(Rpc, RejectsTruncatedAndUnknownParameters) {
  const std::string good = executeSql("select 1", "@P1 int", {intParam("@P1", 5)});
  // A cut between two parameters leaves a valid, shorter request; any other cut must be refused.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    try {
      // Fewer than 3 parameters means @P1 was never complete, since no cut reaches the full
      // length.
      EXPECT_LT(parseRpc(good.substr(0, cut))[0].parameters.size(), 3u) << "cut at " << cut;
    } catch (const ProtocolError&) {
    }
  }
  std::string unknownType = good;
  unknownType[unknownType.size() - 7] = '\x99';  // the INTN type byte of @P1
  try {
    parseRpc(unknownType);
    ADD_FAILURE() << "unknown type accepted";
  } catch (const SqlError& e) {
    // The parameter number in the message counts from 1 over all parameters, so @P1 after the
    // statement and declarations is parameter 3.
    EXPECT_EQ(e.number(), 8009);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Parameter 3 (\"@P1\"): Data type 0x99 is unknown."));
  }
}

class LoginOutcome : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("standin-unit-" + std::to_string(::getpid()));
    catalog_ = std::make_unique<Catalog>(folder_);
    catalog_->create("vorlak");
    settings_.identity.serverName = "UNIT";
    settings_.logins = {{"sa", "Heslo1"}};
  }
  void TearDown() override {
    catalog_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::unique_ptr<Catalog> catalog_;
  ServerSettings settings_;
};

// The response's ERROR tokens are found by their message text in UTF-16.
bool mentions(const std::string& response, const std::string& text) { return response.find(utf8ToUtf16le(text)) != std::string::npos; }

TEST_F(LoginOutcome, AcceptsOrRefusesWithServerErrors) {
  struct Case {
    std::string user, password, database;
    bool accepted;
    std::vector<std::string> messages;
  } cases[] = {
      {"sa", "Heslo1", "vorlak", true, {"Changed database context to 'vorlak'."}},
      {"SA", "Heslo1", "", true, {"Changed database context to 'master'."}},
      {"sa", "heslo1", "vorlak", false, {"Login failed for user 'sa'."}},
      {"nikdo", "Heslo1", "vorlak", false, {"Login failed for user 'nikdo'."}},
      {"sa", "Heslo1", "neni", false, {"Cannot open database \"neni\" requested by the login. The login failed.", "Login failed for user 'sa'."}},
  };
  for (const Case& c : cases) {
    SessionCore core(*catalog_, settings_, 51);
    core.handle(static_cast<std::uint8_t>(PacketType::PreLogin), preLoginResponse());
    const std::string response = core.handle(static_cast<std::uint8_t>(PacketType::Login7), login7(c.user, c.password, c.database));
    EXPECT_EQ(core.loggedIn(), c.accepted) << c.user << "/" << c.password << "/" << c.database;
    // Every refused login also marks the session to be closed.
    EXPECT_EQ(core.closing(), !c.accepted);
    for (const std::string& m : c.messages) EXPECT_TRUE(mentions(response, m)) << m;
  }
}

TEST_F(LoginOutcome, AttentionIsAcknowledgedWithADoneToken) {
  SessionCore core(*catalog_, settings_, 51);
  core.handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "Heslo1", "vorlak"));
  // DONE, status ATTN (0x0020), command 0, row count 0.
  EXPECT_EQ(core.handle(static_cast<std::uint8_t>(PacketType::Attention), ""),
            std::string("\xFD\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13));
}

// A parameter type the server does not know or take is refused with an error; the session goes on.
TEST_F(LoginOutcome, RefusedParameterTypesLeaveTheSessionOpen) {
  SessionCore core(*catalog_, settings_, 51);
  core.handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "Heslo1", "vorlak"));
  std::string unknownType = executeSql("select 1", "@P1 int", {intParam("@P1", 5)});
  // Overwrites the same type byte of @P1 as in the Rpc test, here with 0xF4.
  unknownType[unknownType.size() - 7] = '\xF4';
  const std::string refused = core.handle(static_cast<std::uint8_t>(PacketType::Rpc), unknownType);
  EXPECT_TRUE(mentions(refused, "Data type 0xF4 is unknown.")) << "8009 expected";
  // A batch after the refused call still runs and returns its Unicode literal, showing the refusal
  // did not end the session.
  const std::string next = core.handle(static_cast<std::uint8_t>(PacketType::SqlBatch), sqlBatch("select N'dál'"));
  EXPECT_TRUE(next.find(utf8ToUtf16le("dál")) != std::string::npos);
}

TEST_F(LoginOutcome, NothingButLoginBeforeLogin) {
  SessionCore core(*catalog_, settings_, 51);
  // Before login a SQL batch is a protocol violation, not a SQL error.
  EXPECT_THROW(core.handle(static_cast<std::uint8_t>(PacketType::SqlBatch), sqlBatch("select 1")), ProtocolError);
}

}  // namespace
}  // namespace standin
