// The session's APPEND against a scripted loopback server that announces chosen capabilities:
// the literal goes at once, unasked, only where the server takes non-synchronising literals
// (LITERAL+, or LITERAL- up to 4096 bytes), and otherwise after the server's go-ahead; the
// bytes arrive as they were, the answer's UID, refusal and folder news are read.
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

#include "ScriptedServer.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

using namespace skylark;
using skylark::testing::ScriptedServer;
using skylark::testing::tagOf;

namespace {

// A message of about `bytes` bytes, in lines ending with CRLF.
QByteArray messageOf(int bytes) {
  QByteArray m = "From: a@example.org\r\nSubject: sized\r\n\r\n";
  for (int i = 0; m.size() < bytes; ++i) m += "line " + QByteArray::number(i) + " of the body\r\n";
  return m;
}

// A server announcing `capabilities` that stores APPENDs: a synchronising literal gets its
// go-ahead, a non-synchronising one none; the literal's bytes are kept, and the command is
// answered by `answer` (the tag put before it), once `hold` (when set) is raised.
class AppendServer {
 public:
  AppendServer(const std::string& capabilities, std::string answer = "OK [APPENDUID 7 42] stored",
               std::string news = {})
      : server_("* OK [CAPABILITY " + capabilities + "] scripted\r\n",
                [this, capabilities, answer = std::move(answer), news = std::move(news)](const std::string& line,
                                                                                         ScriptedServer& s) {
                  if (remaining_ > 0) {  // a line of the literal
                    literal_ += line + "\r\n";
                    remaining_ -= long(line.size()) + 2;
                    return true;
                  }
                  if (!appendTag_.empty()) {  // the command's end after its literal
                    const std::string tag = appendTag_;
                    appendTag_.clear();
                    ended_ = line;
                    if (hold && !hold->wait()) return s.send(tag + " NO held answer never released\r\n");
                    answered = true;
                    return s.send(news + tag + " " + answer + "\r\n");
                  }
                  const std::string tag = tagOf(line);
                  long size = 0;
                  char plus = 0;
                  const size_t open = line.rfind('{');
                  if (line.find(" APPEND ") != std::string::npos && open != std::string::npos &&
                      std::sscanf(line.c_str() + open, "{%ld%c", &size, &plus) == 2) {
                    appendTag_ = tag;
                    remaining_ = size;
                    ++appends_;
                    if (plus != '+') return s.send("+ go ahead\r\n");
                    return true;
                  }
                  if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
                  if (line.find(" CAPABILITY") != std::string::npos)
                    return s.send("* CAPABILITY " + capabilities + "\r\n" + tag + " OK caps\r\n");
                  if (line.find(" SELECT ") != std::string::npos)
                    return s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 4] n\r\n" + tag +
                                  " OK [READ-WRITE] done\r\n");
                  if (line.find(" NOOP") != std::string::npos) return s.send(tag + " OK nothing new\r\n");
                  if (line.find(" LOGOUT") != std::string::npos) {
                    s.send("* BYE bye\r\n" + tag + " OK out\r\n");
                    return false;
                  }
                  return s.send(tag + " BAD unexpected\r\n");
                }) {}

  std::unique_ptr<MCOIMAPSession> session() const { return skylark::testing::scriptedImapSession(server_.port()); }
  // The APPEND command lines the client sent, without their tags and quotes (a folder name may go
  // as an atom or quoted), each with its CRLF.
  std::string appendLines() const {
    std::string out;
    const std::string all = server_.received();
    for (size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::string line = all.substr(at, end - at);
      std::erase(line, '"');
      if (line.find(" APPEND ") != std::string::npos) out += line.substr(line.find(' ') + 1) + "\r\n";
    }
    return out;
  }
  // Set before the client's call: the answer waits until it is raised.
  const skylark::testing::Latch* hold = nullptr;
  std::atomic<bool> answered{false};
  const std::string& literal() const { return literal_; }
  const std::string& ended() const { return ended_; }
  int appends() const { return appends_; }

 private:
  // Written and read by the server's thread alone until the client's call returned.
  long remaining_ = 0;
  std::string appendTag_, literal_, ended_;
  int appends_ = 0;
  ScriptedServer server_;
};

TEST(MCOIMAPAppend, TheLiteralGoesAtOnceOnlyWhereTheServerTakesItUnasked) {
  struct Case {
    const char* what;
    std::string capabilities;
    int bytes;
    bool atOnce;
  } cases[] = {
      {"LITERAL+, a large message", "IMAP4rev1 LITERAL+ UIDPLUS", 64 * 1024, true},
      {"LITERAL-, up to its limit", "IMAP4rev1 LITERAL- UIDPLUS", 4000, true},
      {"LITERAL-, past its limit", "IMAP4rev1 LITERAL- UIDPLUS", 5000, false},
      {"neither", "IMAP4rev1 UIDPLUS", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppendServer server(c.capabilities);
    auto s = server.session();
    const QByteArray data = messageOf(c.bytes);
    uint32_t uid = 0;
    // A client that waited for a go-ahead the server never sends would time out here.
    const Error e = s->appendMessage(QStringLiteral("Kept"), data, MCOMessageFlagSeen, &uid);
    ASSERT_TRUE(e.ok()) << e.description.toStdString();
    EXPECT_EQ(uid, 42u);
    const std::string size = std::to_string(data.size());
    EXPECT_EQ(server.appendLines(), "APPEND Kept (\\Seen) {" + size + (c.atOnce ? "+}" : "}") + "\r\n");
    EXPECT_EQ(server.literal(), data.toStdString()) << "the bytes as they were";
    EXPECT_EQ(server.ended(), "");
  }
}

TEST(MCOIMAPAppend, ARefusalIsTheServersTextAndTheSessionGoesOn) {
  AppendServer server("IMAP4rev1 LITERAL+ UIDPLUS", "NO [OVERQUOTA] The mailbox is full");
  auto s = server.session();
  uint32_t uid = 7;
  Error e = s->appendMessage(QStringLiteral("Kept"), messageOf(2000), 0, &uid);
  EXPECT_EQ(e.code, MailErrorAppend);
  EXPECT_NE(e.description.indexOf(QStringLiteral("The mailbox is full")), -1) << e.description.toStdString();
  EXPECT_EQ(uid, 0u);
  EXPECT_FALSE(s->isDisconnected());
  e = s->appendMessage(QStringLiteral("Kept"), messageOf(2000), 0, &uid);
  EXPECT_EQ(e.code, MailErrorAppend);
  EXPECT_EQ(server.appends(), 2) << "the second APPEND went on the same link";
}

TEST(MCOIMAPAppend, NewsAboutTheSelectedFolderInTheAnswerIsKept) {
  AppendServer server("IMAP4rev1 LITERAL+ UIDPLUS", "OK [APPENDUID 7 4] stored", "* 4 EXISTS\r\n* 1 RECENT\r\n");
  auto s = server.session();
  uint32_t count = 0;
  ASSERT_TRUE(s->messageCount(QStringLiteral("INBOX"), &count).ok());
  ASSERT_EQ(count, 3u);
  uint32_t uid = 0;
  ASSERT_TRUE(s->appendMessage(QStringLiteral("INBOX"), messageOf(500), 0, &uid).ok());
  EXPECT_EQ(uid, 4u);
  EXPECT_EQ(s->selectedMessageCount(), 4u);
}

TEST(MCOIMAPAppend, WithoutUidplusNoUidIsTaken) {
  AppendServer server("IMAP4rev1 LITERAL+");
  auto s = server.session();
  uint32_t uid = 9;
  ASSERT_TRUE(s->appendMessage(QStringLiteral("Kept"), messageOf(500), 0, &uid).ok());
  EXPECT_EQ(uid, 0u);
}

TEST(MCOIMAPAppend, TheCallersWorkRunsOnceBesideTheStoreOrAfterIt) {
  struct Case {
    const char* what;
    std::string capabilities;
    QString folder;
    bool beforeTheAnswer;  // else after it, or with nothing sent
  } cases[] = {
      {"non-synchronising: while the server stores", "IMAP4rev1 LITERAL+ UIDPLUS", QStringLiteral("Kept"), true},
      {"synchronising: after the store", "IMAP4rev1 UIDPLUS", QStringLiteral("Kept"), false},
      {"nothing sent", "IMAP4rev1 LITERAL+ UIDPLUS", QStringLiteral("Bad\nName"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Where the work must come first, the server answers only once it ran.
    skylark::testing::Latch ran;
    AppendServer server(c.capabilities);
    if (c.beforeTheAnswer) server.hold = &ran;
    auto s = server.session();
    int runs = 0;
    bool answeredFirst = false;
    const Error e = s->appendMessage(c.folder, messageOf(3000), 0, nullptr, [&] {
      ++runs;
      answeredFirst = server.answered.load();
      ran.raise();
    });
    EXPECT_EQ(runs, 1);
    if (server.appends() == 0) {
      EXPECT_EQ(e.code, MailErrorInvalidFolderName);
      continue;
    }
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    EXPECT_EQ(answeredFirst, !c.beforeTheAnswer);
  }
}

}  // namespace
