// PRELOGIN: the client's options, the encryption both sides agree on, and the server's answer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Values of the ENCRYPTION option.
enum EncryptionOption : std::uint8_t { kEncryptOff = 0, kEncryptOn = 1, kEncryptNotSupported = 2, kEncryptRequired = 3 };

struct PreLoginRequest {
  std::uint8_t encryption = kEncryptOff;
  bool mars = false;
};

// Throws ProtocolError for a malformed option table.
PreLoginRequest parsePreLogin(std::string_view payload);

// The server's encryption setting (--encrypt).
enum class EncryptMode {
  Off,       // no certificate: encryption is not supported
  On,        // SQL Server's default: the login is always encrypted, the session when the client asks
  Required,  // every session is encrypted; a client that cannot encrypt is refused
};

// What the connection does after PRELOGIN.
enum class Encryption {
  None,       // plain TCP throughout
  LoginOnly,  // TLS for LOGIN7 only, then plain again
  Session,    // TLS from here on
  Refused,    // the server requires encryption the client does not support: its login is refused
};

struct Negotiated {
  std::uint8_t answer = kEncryptNotSupported;  // the ENCRYPTION option of our answer
  Encryption use = Encryption::None;
};

// SQL Server's rules: the client's option against the server's setting. Throws ProtocolError for an unknown option.
Negotiated negotiateEncryption(EncryptMode server, std::uint8_t client);

// The answer: our version, the agreed encryption, no MARS.
std::string preLoginResponse(std::uint8_t encryption = kEncryptNotSupported);

}  // namespace standin
