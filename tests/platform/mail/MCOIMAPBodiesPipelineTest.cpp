// The session's bulk body fetch keeps several UID FETCH commands ahead of the one it reads, so a
// server that has answered one set already has the next ones: a scripted server that answers
// nothing until four commands have arrived still gets all of them and answers every message.
#include "platform/mail/MCOIMAPSession.h"

#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace skylark;
using skylark::testing::ScriptedServer;
using skylark::testing::tagOf;

namespace {

constexpr int kSets = 4;

std::string messageFor(uint32_t uid) {
  return "From: a@example.org\r\nSubject: number " + std::to_string(uid) + "\r\n\r\nbody " + std::to_string(uid) + "\r\n";
}

// Holds back the FETCH answers until kSets commands are in, then answers them in order.
class HoldingServer {
 public:
  HoldingServer()
      : server_("* OK [CAPABILITY IMAP4rev1] scripted\r\n", [this](const std::string& line, ScriptedServer& s) {
          const std::string tag = tagOf(line);
          if (line.find(" UID FETCH ") != std::string::npos) {
            const size_t at = line.find(" UID FETCH ") + 11;
            fetches_.push_back({tag, uint32_t(std::stoul(line.substr(at)))});
            if (fetches_.size() < size_t(kSets)) return true;
            for (const auto& [t, uid] : fetches_) {
              const std::string m = messageFor(uid);
              if (!s.send("* " + std::to_string(uid - 10) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
                          std::to_string(m.size()) + "}\r\n" + m + ")\r\n" + t + " OK done\r\n"))
                return false;
            }
            answeredAll = true;
            return true;
          }
          if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
          if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK caps\r\n");
          if (line.find(" SELECT ") != std::string::npos || line.find(" EXAMINE ") != std::string::npos)
            return s.send("* 4 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 15] n\r\n" + tag + " OK [READ-WRITE] done\r\n");
          if (line.find(" NOOP") != std::string::npos) return s.send(tag + " OK nothing new\r\n");
          if (line.find(" LOGOUT") != std::string::npos) {
            s.send("* BYE bye\r\n" + tag + " OK out\r\n");
            return false;
          }
          return s.send(tag + " BAD unexpected\r\n");
        }) {}

  // A client that waits for an answer before sending the rest meets the server's silence: the
  // short time limit ends that wait as an error instead of a hang.
  std::unique_ptr<MCOIMAPSession> session() const { return skylark::testing::scriptedImapSession(server_.port(), 3); }
  // Written by the server's thread alone until the client's call returned.
  std::atomic<bool> answeredAll{false};

 private:
  std::vector<std::pair<std::string, uint32_t>> fetches_;
  ScriptedServer server_;
};

TEST(MCOIMAPBodiesPipeline, TheServerHasSeveralSetsBeforeTheFirstIsAnswered) {
  HoldingServer server;
  auto s = server.session();
  std::vector<MCOIndexSet> sets;
  for (uint32_t uid = 11; uid < 11 + kSets; ++uid) sets.push_back(MCOIndexSet::indexSetWithIndex(uid));
  std::vector<uint32_t> got;
  std::vector<size_t> ended;
  const Error e = s->fetchMessageBodiesByUID(
      QStringLiteral("INBOX"), sets,
      [&](uint32_t uid, QByteArray data, qint64) {
        got.push_back(uid);
        EXPECT_EQ(std::string(data.data(), size_t(data.size())), messageFor(uid));
      },
      [&](size_t set) { ended.push_back(set); });
  EXPECT_TRUE(e.ok()) << qPrintable(e.description);
  EXPECT_TRUE(server.answeredAll);
  EXPECT_EQ(got, (std::vector<uint32_t>{11, 12, 13, 14}));
  EXPECT_EQ(ended, (std::vector<size_t>{0, 1, 2, 3}));
}

}  // namespace
