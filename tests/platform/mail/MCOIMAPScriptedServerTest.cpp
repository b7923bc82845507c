// The IMAP session against a scripted loopback server, for what Dovecot will not do on demand:
// a keep-alive "OK" during IDLE, and an answer far larger than any real one.
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace skylark;
using skylark::testing::ScriptedServer;
using skylark::testing::tagOf;

namespace {

const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1 IDLE] scripted\r\n";

// Log-in and SELECT answered the same way in every script.
bool common(const std::string& line, ScriptedServer& s) {
  const std::string tag = tagOf(line);
  if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
  if (line.find(" NOOP") != std::string::npos) return s.send(tag + " OK nothing new\r\n");
  if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1 IDLE\r\n" + tag + " OK caps\r\n");
  if (line.find(" SELECT ") != std::string::npos)
    return s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 4] n\r\n" + tag + " OK [READ-WRITE] done\r\n");
  if (line.find(" LOGOUT") != std::string::npos) {
    s.send("* BYE bye\r\n" + tag + " OK out\r\n");
    return false;
  }
  return s.send(tag + " BAD unexpected\r\n");
}

std::unique_ptr<MCOIMAPSession> sessionFor(const ScriptedServer& server) {
  auto s = skylark::testing::scriptedImapSession(server.port());
  s->setMaximumIdleDelay(30);
  return s;
}

TEST(MCOIMAPScriptedServer, KeepAliveDoesNotEndTheIdle) {
  std::atomic<bool> doneBeforeNews{false}, newsSent{false};
  std::string idleTag;
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" IDLE") != std::string::npos) {
      idleTag = tagOf(line);
      // The keep-alive first, the news only later and in a packet of its own.
      if (!s.send("+ idling\r\n") || !s.send("* OK Still here\r\n")) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      newsSent = true;
      return s.send("* 4 EXISTS\r\n");
    }
    if (line == "DONE") {
      if (!newsSent) doneBeforeNews = true;
      return s.send(idleTag + " OK idle done\r\n");
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  Error e = s->idle(QStringLiteral("INBOX"), 0);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(doneBeforeNews.load());
  uint32_t count = 0;
  EXPECT_TRUE(s->messageCount(QStringLiteral("INBOX"), &count).ok());
  EXPECT_EQ(count, 4u);  // the EXISTS read during the IDLE counts
}

TEST(MCOIMAPScriptedServer, OversizedAnswerIsRefusedNotBuffered) {
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos) {
      // A literal announcing 4 GB, then data without end.
      if (!s.send("* 1 FETCH (UID 1 BODY[HEADER.FIELDS (References)] {4000000000}\r\n")) return false;
      const std::string junk(1 << 20, 'x');
      while (s.bytesSent() < (size_t(200) << 20))
        if (!s.send(junk)) return false;
      return false;
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 15, MCOIndexSet::indexSetWithIndex(1), &list);
  EXPECT_EQ(e.code, MailErrorParse);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(s->isDisconnected());
  EXPECT_LT(server.bytesSent(), size_t(200) << 20);  // the session stopped reading first
}

}  // namespace

namespace {

// One FETCH answer for a UID: number and UID alike, a subject naming it.
std::string answerFor(uint32_t uid) {
  return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS (\\Seen) ENVELOPE (NIL \"m" +
         std::to_string(uid) + "\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n";
}

// "<tag> UID FETCH a:b ..." -> a, b.
bool rangeOf(const std::string& line, uint32_t* first, uint32_t* last) {
  const size_t at = line.find(" UID FETCH ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at + 11, "%u:%u", first, last) == 2;
}

const std::string kItems = " (UID FLAGS ENVELOPE BODY.PEEK[HEADER.FIELDS (References In-Reply-To X-Priority)])";

TEST(MCOIMAPScriptedServer, ChunksArePipelinedAndDeliveredInOrder) {
  // The server answers a chunk only once the next chunk's command has come: a client that
  // waited for each answer before sending the next command would stall here.
  std::vector<std::string> pending;
  int fetches = 0;
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    uint32_t first = 0, last = 0;
    if (rangeOf(line, &first, &last)) {
      ++fetches;
      std::string answer;
      for (uint32_t u = last; u >= first; --u) answer += answerFor(u);
      // An unsolicited flag change of another message rides along.
      answer += "* 1 FETCH (UID 1 FLAGS ())\r\n" + tagOf(line) + " OK done\r\n";
      pending.push_back(answer);
      if (fetches == 1) return true;
      if (!s.send(pending[pending.size() - 2])) return false;
      if (fetches == 3) return s.send(pending.back());
      return true;
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  std::vector<MCOIndexSet> chunks = {MCOIndexSet::indexSetWithRange(RangeMake(21, 9)),
                                     MCOIndexSet::indexSetWithRange(RangeMake(11, 9)),
                                     MCOIndexSet::indexSetWithRange(RangeMake(6, 4))};
  std::vector<std::pair<size_t, std::vector<uint32_t>>> delivered;
  Error e = s->fetchMessagesByUIDInChunks(QStringLiteral("INBOX"), 3, chunks, [&](size_t i, MCOIMAPMessageList&& list) {
    std::vector<uint32_t> uids;
    for (const auto& m : list) uids.push_back(m->uid());
    delivered.push_back({i, uids});
    return true;
  });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].first, 0u);
  EXPECT_EQ(delivered[0].second, (std::vector<uint32_t>{30, 29, 28, 27, 26, 25, 24, 23, 22, 21}));
  EXPECT_EQ(delivered[1].second.size(), 10u);
  EXPECT_EQ(delivered[2].first, 2u);
  EXPECT_EQ(delivered[2].second, (std::vector<uint32_t>{10, 9, 8, 7, 6}));
  // The session is still in step with the server: the next command is answered normally.
  uint32_t count = 0;
  EXPECT_TRUE(s->messageCount(QStringLiteral("INBOX"), &count).ok());
  s->disconnect();
  const std::string sent = server.received();
  // Exactly these lines, and nothing else.
  EXPECT_EQ(sent, "1 LOGIN u p\r\n2 CAPABILITY\r\n3 SELECT INBOX\r\n"
                  "4 UID FETCH 21:30" + kItems + "\r\n"
                  "5 UID FETCH 11:20" + kItems + "\r\n"
                  "6 UID FETCH 6:10" + kItems + "\r\n"
                  "7 NOOP\r\n8 LOGOUT\r\n");
}

// Servers may work on pipelined commands at once: answers of the next chunk can come before the
// current chunk has ended, and must reach the next chunk, not be taken for unsolicited news.
TEST(MCOIMAPScriptedServer, InterleavedAnswersOfPipelinedChunksAreKept) {
  std::string firstTag;
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    uint32_t first = 0, last = 0;
    if (rangeOf(line, &first, &last)) {
      if (firstTag.empty()) {
        firstTag = tagOf(line);
        return true;
      }
      return s.send(answerFor(4) + answerFor(1) + answerFor(2) + firstTag + " OK done\r\n" + answerFor(3) + tagOf(line) +
                    " OK done\r\n");
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  std::vector<MCOIndexSet> chunks = {MCOIndexSet::indexSetWithRange(RangeMake(1, 1)),
                                     MCOIndexSet::indexSetWithRange(RangeMake(3, 1))};
  std::vector<std::vector<uint32_t>> delivered;
  Error e = s->fetchMessagesByUIDInChunks(QStringLiteral("INBOX"), 3, chunks, [&](size_t, MCOIMAPMessageList&& list) {
    std::vector<uint32_t> uids;
    for (const auto& m : list) uids.push_back(m->uid());
    delivered.push_back(uids);
    return true;
  });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(delivered[1], (std::vector<uint32_t>{4, 3}));
}

TEST(MCOIMAPScriptedServer, AFailedPieceKeepsThePiecesBeforeIt) {
  // A set too long for one line goes in pieces; the second one is refused.
  int fetches = 0;
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos) {
      if (++fetches == 1) return s.send(answerFor(1) + answerFor(3) + tagOf(line) + " OK done\r\n");
      return s.send(tagOf(line) + " NO [UNAVAILABLE] try later\r\n");
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIndexSet uids;
  for (uint32_t u = 1; u < 8000; u += 2) uids.addIndex(u);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 3, uids, &list);
  EXPECT_EQ(e.code, MailErrorFetch);
  EXPECT_TRUE(e.description.contains(QStringLiteral("try later"))) << e.description.toStdString();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->uid(), 1u);
  EXPECT_EQ(list[1]->uid(), 3u);
  EXPECT_FALSE(s->isDisconnected());  // a refusal leaves the session usable
  // The third piece had been sent before the refusal came; its answer was read and dropped.
  EXPECT_EQ(fetches, 3);
}

TEST(MCOIMAPScriptedServer, MalformedAnswerDropsTheLink) {
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos)
      return s.send("* 1 FETCH (UID 1 FLAGS (\\Seen) BODY[HEADER] {4000000000}\r\nxx\r\n" + tagOf(line) + " OK done\r\n");
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 3, MCOIndexSet::indexSetWithIndex(1), &list);
  EXPECT_EQ(e.code, MailErrorParse);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(s->isDisconnected());
}

// An answer framed whole that cannot be read costs that message only: it stands in the list as
// unreadable, the rest is read and the link stays.
TEST(MCOIMAPScriptedServer, UnreadableAnswerCostsThatMessageOnly) {
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos)
      return s.send("* 1 FETCH (UID 1 FLAGS (\\Seen) ENVELOPE (\"x\"\r\n* 2 FETCH (UID 2 FLAGS ())\r\n" + tagOf(line) +
                    " OK done\r\n");
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 3, MCOIndexSet::indexSetWithRange(RangeMake(1, 1)), &list);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0]->isUnreadable());
  EXPECT_EQ(list[0]->uid(), 1u);
  EXPECT_FALSE(list[1]->isUnreadable());
  EXPECT_FALSE(s->isDisconnected());
}

TEST(MCOIMAPScriptedServer, LiteralArrivingInPiecesIsWaitedFor) {
  const std::string header = "References: <a@x>\r\n\r\n";
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" UID FETCH ") != std::string::npos) {
      const std::string answer = "* 4 FETCH (UID 4 BODY[HEADER.FIELDS (REFERENCES)] {" + std::to_string(header.size()) +
                                 "}\r\n" + header + ")\r\n" + tagOf(line) + " OK done\r\n";
      for (size_t at = 0; at < answer.size(); at += 7) {
        if (!s.send(answer.substr(at, 7))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return true;
    }
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPMessageList list;
  Error e = s->fetchMessagesByUID(QStringLiteral("INBOX"), 2, MCOIndexSet::indexSetWithIndex(4), &list);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->header()->references(), QStringList{QStringLiteral("a@x")});
}

}  // namespace

namespace {

// A SELECT whose tagged OK carries a tag that was never sent: the session says so, and does not
// take the folder for one the server lacks.
TEST(MCOIMAPScriptedServer, SelectAnsweredUnderAnotherTagIsNoMissingFolder) {
  ScriptedServer server(kGreeting, [&](const std::string& line, ScriptedServer& s) {
    if (line.find(" SELECT ") != std::string::npos)
      return s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 4] n\r\nX999 OK [READ-WRITE] done\r\n");
    return common(line, s);
  });
  auto s = sessionFor(server);
  MCOIMAPFolderInfo info;
  const Error e = s->folderInfo(QStringLiteral("INBOX"), &info);
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.code, int(MailErrorNonExistentFolder)) << e.description.toStdString();
  EXPECT_EQ(e.description, QStringLiteral("The server answered a command it was not sent."));
}

}  // namespace
