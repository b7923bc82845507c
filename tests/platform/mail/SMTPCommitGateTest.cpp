// The commit point of an SMTP send against a scripted server: a gate that refuses keeps the
// data's terminator back (the server never sees CR LF "." CR LF, so it discards the data); a gate
// that passes lets it out exactly once; no answer after it is "outcome unknown", never a plain
// connection failure, but an answer later than the link's read time-out is waited for (the final
// reply has its own time); and MAIL FROM carries the size when the server takes SIZE.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScriptedServer.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SMTPSession.h"

namespace skylark {
namespace {

enum class After { Answer250, Answer554, Silence, Late250 };

// A server that takes one message and answers the terminator as told.
testing::ScriptedServer::Script script(After after) {
  auto inData = std::make_shared<bool>(false);
  return [inData, after](const std::string& line, testing::ScriptedServer& s) {
    if (*inData) {
      if (line != ".") return true;
      *inData = false;
      if (after == After::Silence) return false;  // the answer never comes
      // A server that scans what it takes: its answer comes after the client's read time-out.
      if (after == After::Late250) std::this_thread::sleep_for(std::chrono::seconds(3));
      return s.send(after == After::Answer554 ? "554 5.6.0 refused\r\n" : "250 2.0.0 queued\r\n");
    }
    if (line.rfind("EHLO", 0) == 0) return s.send("250-scripted\r\n250 SIZE 100000\r\n");
    if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0 || line.rfind("RSET", 0) == 0) return s.send("250 ok\r\n");
    if (line == "DATA") {
      *inData = true;
      return s.send("354 go ahead\r\n");
    }
    if (line == "QUIT") {
      s.send("221 bye\r\n");
      return false;
    }
    return s.send("500 what\r\n");
  };
}

const QByteArray kMessage = "From: a@example.org\r\nTo: b@example.org\r\nSubject: gate\r\nMessage-ID: <gate@example.org>\r\n\r\n"
                            "Line one.\r\n.\r\nA line that was a lone dot.\r\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct GateCase {
  const char* what;
  bool gateAnswer;
  After after;
  int expected;        // the send's error code
  size_t terminators;  // CR LF "." CR LF the server saw
  int finalReplyWaitMs = 2000;  // 0: the program's own
};

class SMTPCommitGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(SMTPCommitGateTest, TheTerminatorLeavesOnlyPastTheGate) {
  const GateCase& c = GetParam();
  testing::ScriptedServer server("220 scripted\r\n", script(c.after));
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  smtp.setTimeout(2);
  smtp.setTimeLimitsForTesting(0, 0, c.finalReplyWaitMs);
  int gateCalls = 0;
  smtp.setCommitGate([&] {
    ++gateCalls;
    return c.gateAnswer;
  });
  const Error e = smtp.sendMessage(kMessage);
  EXPECT_EQ(e.code, c.expected) << c.what << ": " << e.description.toStdString();
  EXPECT_EQ(gateCalls, 1) << c.what;
  const std::string seen = server.received();
  EXPECT_EQ(count(seen, "\r\n.\r\n"), c.terminators) << c.what;
  if (c.terminators > 0) {
    EXPECT_NE(seen.find("\r\n..\r\nA line"), std::string::npos) << "the lone dot went out stuffed";
  }
  EXPECT_NE(seen.find("MAIL FROM:<a@example.org> SIZE="), std::string::npos) << "the size goes with MAIL FROM";
  if (c.expected == MailErrorSendMessage) {
    EXPECT_EQ(e.userInfo.value(QStringLiteral("smtpCode")).toInt(), 554);
    EXPECT_EQ(e.userInfo.value(QStringLiteral("smtpClass")).toInt(), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SMTPCommitGateTest,
    ::testing::Values(GateCase{"a refusing gate", false, After::Answer250, MailErrorCommitRefused, 0},
                      GateCase{"a passing gate and a 250", true, After::Answer250, MailErrorNone, 1},
                      GateCase{"a passing gate and a refusal", true, After::Answer554, MailErrorSendMessage, 1},
                      GateCase{"a passing gate and no answer", true, After::Silence, MailErrorOutcomeUnknown, 1},
                      GateCase{"a passing gate and a 250 past the read time-out", true, After::Late250, MailErrorNone, 1, 0}));

TEST(SMTPCommitGateSizeTest, TheServersLimitIsKnownAfterTheSend) {
  testing::ScriptedServer server("220 scripted\r\n", script(After::Answer250));
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  smtp.setTimeout(2);
  ASSERT_TRUE(smtp.sendMessage(kMessage).ok());
  EXPECT_EQ(smtp.maxMessageSize(), 100000u);
}

}  // namespace
}  // namespace skylark
