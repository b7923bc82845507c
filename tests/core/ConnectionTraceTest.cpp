// Protocol traces never print credentials.
#include "CoreTestSupport.h"
#include "core/ConnectionTrace.h"

namespace skylark {
namespace {

// The base fixture captures the log and puts loggyConn back after each test, so the tests can flip
// that switch on the shared Const without affecting later ones.
class ConnectionTraceTest : public testing::CapturedLogTest {};

TEST_F(ConnectionTraceTest, NothingWhileTheSwitchIsOff) {
  Const::sharedConst().setLoggyConn(false);
  EXPECT_FALSE(ConnectionTraceLine("Smtp", 1, "a@b", "EHLO x"));
}

TEST_F(ConnectionTraceTest, LinesByType) {
  Const::sharedConst().setLoggyConn(true);
  // A null line means the type must yield no value even with the switch on: 2 lies between
  // accepted types, 6 and -1 outside them.
  const struct { int type; const char* line; } cases[] = {
      {0, "[DEBUG] Smtp Rcv:           a@b] 250 OK"},
      {1, "[DEBUG] Smtp Sent:          a@b] 250 OK"},
      {2, nullptr},
      {3, "[***ERROR***] Smtp ErrorParse:    a@b] 250 OK"},
      {4, "[***ERROR***] Smtp ErrorReceived: a@b] 250 OK"},
      {5, "[***ERROR***] Smtp ErrorSent:     a@b] 250 OK"},
      {6, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    const auto line = ConnectionTraceLine("Smtp", c.type, "a@b", "250 OK");
    if (c.line) {
      // Stops the test before the next line dereferences an empty optional.
      ASSERT_TRUE(line) << c.type;
      EXPECT_EQ(*line, c.line);
    } else {
      EXPECT_FALSE(line) << c.type;
    }
  }
}

TEST_F(ConnectionTraceTest, CredentialCommandsAreMasked) {
  // IMAP commands keep their tag and verb and lose the mechanism too, while AUTH PLAIN keeps it. A
  // bare AUTH LOGIN has nothing to hide, but each line after it is masked. Empty and undecodable
  // data both read VOID.
  const struct { const char* data; const char* text; } cases[] = {
      {"a1 LOGIN alice hunter2", "a1 LOGIN <masked>"},
      {"A7 authenticate XOAUTH2 dXNlcj1h", "A7 authenticate <masked>"},
      {"AUTH PLAIN AGFsaWNlAGh1bnRlcjI=", "AUTH PLAIN <masked>"},
      {"AUTH LOGIN", "AUTH LOGIN"},
      {"PASS hunter2", "PASS <masked>"},
      {"AUTH LOGIN\r\nYWxpY2U=\r\naHVudGVyMg==", "AUTH LOGIN\r\n<masked>\r\n<masked>"},
      {"a2 SELECT INBOX", "a2 SELECT INBOX"},
      {"USER alice", "USER alice"},
      {"", "VOID"},
      {"\xff\xfe", "VOID"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionTraceText(QByteArray(c.data)), c.text) << c.data;
}

}  // namespace
}  // namespace skylark
