// The selected folder's message count as the server tells it to the session: the SELECT's, then
// every EXISTS and EXPUNGE that comes with later answers, so a command never names a message
// number past what the server last said.
#include "platform/mail/MCOIMAPSession.h"

#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace skylark;
using skylark::testing::ScriptedServer;
using skylark::testing::tagOf;

namespace {

TEST(MCOIMAPMessageCount, TheCountFollowsTheServersExistsAndExpunges) {
  int searches = 0;
  ScriptedServer server("* OK [CAPABILITY IMAP4rev1] scripted\r\n", [&](const std::string& line, ScriptedServer& s) {
    const std::string tag = tagOf(line);
    if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
    if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK caps\r\n");
    if (line.find(" SELECT ") != std::string::npos)
      return s.send("* 6 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 7] n\r\n" + tag + " OK [READ-WRITE] done\r\n");
    if (line.find(" UID SEARCH") != std::string::npos) {
      ++searches;
      // Another client expunged the last message, then two messages arrived.
      if (searches == 1) return s.send("* SEARCH 1 2 3 4 5\r\n* 6 EXPUNGE\r\n" + tag + " OK done\r\n");
      return s.send("* SEARCH 1 2\r\n* 7 EXISTS\r\n" + tag + " OK done\r\n");
    }
    if (line.find(" LOGOUT") != std::string::npos) {
      s.send("* BYE bye\r\n" + tag + " OK out\r\n");
      return false;
    }
    return s.send(tag + " BAD unexpected\r\n");
  });
  MCOIMAPSession session;
  session.setHostname(QStringLiteral("127.0.0.1"));
  session.setPort(server.port());
  session.setUsername(QStringLiteral("u"));
  session.setPassword(QStringLiteral("p"));
  session.setTimeout(10);
  EXPECT_EQ(session.selectedMessageCount(), 0u) << "nothing selected";
  MCOIMAPFolderInfo info;
  ASSERT_TRUE(session.folderInfo(QStringLiteral("INBOX"), &info).ok());
  EXPECT_EQ(info.messageCount, 6);
  EXPECT_EQ(session.selectedMessageCount(), 6u);
  MCOIndexSet uids;
  ASSERT_TRUE(session.searchNotDeleted(QStringLiteral("INBOX"), 1, 0, &uids).ok());
  EXPECT_EQ(session.selectedMessageCount(), 5u);
  ASSERT_TRUE(session.searchUnseen(QStringLiteral("INBOX"), 1, 5, &uids).ok());
  EXPECT_EQ(session.selectedMessageCount(), 7u);
}

}  // namespace
