// The IMAP session against the loopback Dovecot: log-in, reconnects, folders, flags, copy,
// move, append, searches and fetches. Each test has a mailbox of its own.
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

#include "ImapTestSupport.h"
#include "SessionTestSupport.h"

#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// Returns the UID the session reported for the appended message. A failed append is only a
// non-fatal expectation, so the caller goes on with whatever uid then holds. The result is also 0
// for a server that reports no UID, so tests that need a real one assert that it is greater than
// 0.
uint32_t appendOne(MCOIMAPSession& s, const QString& folder, const QByteArray& data, uint32_t flags = 0) {
  uint32_t uid = 0;
  Error e = s.appendMessage(folder, data, flags, &uid);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  return uid;
}

// Reads the flags back through a fetch for a single UID. The result 0xFFFFFFFF means that not
// exactly one message came back; it keeps a missing message apart from one without flags, which
// gives 0.
uint32_t flagsOf(MCOIMAPSession& s, const QString& folder, uint32_t uid) {
  MCOIMAPMessageList list;
  Error e = s.fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindFlags, MCOIndexSet::indexSetWithIndex(uid), &list);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  return list.size() == 1 ? list[0]->flags() : 0xFFFFFFFF;
}

MCOIndexSet uidsOf(std::initializer_list<uint32_t> uids) {
  MCOIndexSet set;
  for (uint32_t u : uids) set.addIndex(u);
  return set;
}

// Runs 3 securities times 4 methods, 12 log-ins, each with a session of its own. No log-in is
// asked for by name: messageCount is the first call, so connecting and logging in have to happen
// inside it.
TEST(MCOIMAPSession, LogInWithEverySecurityAndMethod) {
  SKYLARK_REQUIRE_SERVERS();
  const TestServers& srv = TestServers::get();
  // The clear and the starttls rows share one port, so the type alone (1 or 2) makes the
  // difference between them; only tls has a port of its own.
  struct Security {
    const char* name;
    int port, type;
  } securities[] = {{"clear", srv.imap, 1}, {"starttls", srv.imap, 2}, {"tls", srv.imaps, 4}};
  struct Method {
    const char* name;
    int auth;
  } methods[] = {{"LOGIN", MailAuthTypeLogin}, {"PLAIN", MailAuthTypePlain}, {"CRAM-MD5", MailAuthTypeCRAMMD5},
                 {"auto", MailAuthTypeAuto}};
  for (const Security& sec : securities) {
    for (const Method& m : methods) {
      LogRecorder log;  // outlives the session, which logs its LOGOUT
      auto s = imapSession(20, sec.port, sec.type, m.auth);
      s->setConnectionLogger(log.logger());
      // Any value but the expected 0 would do: a call that reports success without writing the
      // count leaves 99 and fails the check below.
      uint32_t count = 99;
      Error e = s->messageCount(kInbox, &count);
      EXPECT_TRUE(e.ok()) << sec.name << "/" << m.name << ": " << e.description.toStdString();
      EXPECT_EQ(count, 0u) << sec.name << "/" << m.name;
      const QByteArray user = TestServers::userAt(20).toUtf8();
      // The recorder looks for the user name and password in what the session logged and must find
      // neither. The private record demanded next keeps a log in which no log-in was heard from
      // passing this check.
      EXPECT_TRUE(log.leaks(user, TestServers::passwordFor(TestServers::userAt(20)).toUtf8()).isEmpty())
          << sec.name << "/" << m.name;
      EXPECT_TRUE(log.hasPrivateRecord()) << sec.name << "/" << m.name;
    }
  }
}

TEST(MCOIMAPSession, RefusedLogInCarriesTheServerText) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(21);
  // The wrong password has to be in place before loginIfNeeded, the call that uses it.
  s->setPassword(QStringLiteral("wrong"));
  Error e = s->loginIfNeeded();
  EXPECT_EQ(e.code, MailErrorAuthentication);
  // The refusal has to carry the server's own words under serverText, beside the general error
  // code, and the session must not stay connected after it.
  EXPECT_FALSE(e.userInfo.value(QStringLiteral("serverText")).toString().isEmpty());
  EXPECT_TRUE(s->isDisconnected());
}

TEST(MCOIMAPSession, StartTlsNotOfferedIsAnError) {
  SKYLARK_REQUIRE_SERVERS();
  // Type 2 is the STARTTLS row of the log-in table above. When the server does not offer it, the
  // log-in has to fail with its own error code instead of going on in the clear.
  auto s = imapSession(21, TestServers::get().imapTrim, 2);
  EXPECT_EQ(s->loginIfNeeded().code, MailErrorStartTLSNotAvailable);
}

TEST(MCOIMAPSession, ReconnectsAfterTheServerEndedTheSession) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(22);
  uint32_t count = 0;
  // This first count opens the connection that the kick then ends. Both steps are ASSERTs because
  // without a live session and a real kick the reconnect below would prove nothing.
  ASSERT_TRUE(s->messageCount(kInbox, &count).ok());
  ASSERT_TRUE(kickImapUser(QStringLiteral("main"), TestServers::userAt(22)));
  Error e;
  // The goodbye may still be on its way when the next call starts; the call after it reconnects.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // At most one failure is forgiven: e is overwritten on each attempt, so the check after the
    // loop judges the last call only. A session that fails twice running does not pass.
    e = s->messageCount(kInbox, &count);
    if (e.ok()) break;
  }
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(s->isDisconnected());
}

// Both sessions belong to the same user. The reader has already counted INBOX when the writer
// delivers, so an answer kept from the first count would show up as a missing message.
TEST(MCOIMAPSession, CountsAreFreshAfterAnotherSessionAppends) {
  SKYLARK_REQUIRE_SERVERS();
  auto reader = imapSession(23);
  auto writer = imapSession(23);
  // The count before is read and not taken to be 0, so messages already in the mailbox do not
  // matter; only the difference of 1 does.
  uint32_t before = 0, after = 0;
  ASSERT_TRUE(reader->messageCount(kInbox, &before).ok());
  appendOne(*writer, kInbox, imapTestMessage(QStringLiteral("fresh")));
  ASSERT_TRUE(reader->messageCount(kInbox, &after).ok());
  EXPECT_EQ(after, before + 1);
  MCOIMAPFolderInfo info;
  ASSERT_TRUE(reader->folderInfo(kInbox, &info).ok());
  EXPECT_EQ(info.messageCount, after);
  // UIDs start at 1, so with at least one message delivered the next UID is 2 or more.
  EXPECT_GT(info.uidNext, 1u);
  EXPECT_GT(info.uidValidity, 0u);
  EXPECT_GT(info.modSequenceValue, 0u);  // the main server has CONDSTORE
}

// A folder's state asked again while it stays selected: a NOOP proves the SELECT's values while
// nothing changed; another session's delivery, flag change or removal, or any other command of
// this session in between, makes it SELECT afresh.
TEST(MCOIMAPSession, FolderInfoAgainIsOneNoopUntilSomethingChanged) {
  SKYLARK_REQUIRE_SERVERS();
  QList<QByteArray> sent;  // outlives the session whose log-out it hears
  auto reader = imapSession(98), writer = imapSession(98);
  // Both messages are there before the reader's first folderInfo, so they are part of the known
  // state. The cases below flag the first and remove the second.
  const uint32_t first = appendOne(*writer, kInbox, imapTestMessage(QStringLiteral("first")));
  const uint32_t second = appendOne(*writer, kInbox, imapTestMessage(QStringLiteral("second")));
  // Keeps the command word of each line sent: "A7 SELECT INBOX" gives "SELECT". The trim takes the
  // line end off a command without arguments, such as NOOP. The logger is set after the appends,
  // and on the reader only, so the writer's commands are not recorded.
  reader->setConnectionLogger([&](void*, int type, const QByteArray& data) {
    if (type == ConnectionLogTypeSent) sent << data.split(' ').value(1).trimmed();
  });
  MCOIMAPFolderInfo known;
  ASSERT_TRUE(reader->folderInfo(kInbox, &known).ok());
  // Clears the record first, so the returned list holds just the commands this one folderInfo
  // caused.
  auto ask = [&](MCOIMAPFolderInfo* info) {
    sent.clear();
    EXPECT_TRUE(reader->folderInfo(kInbox, info).ok());
    return sent;
  };
  auto same = [](const MCOIMAPFolderInfo& a, const MCOIMAPFolderInfo& b) {
    return a.messageCount == b.messageCount && a.uidNext == b.uidNext && a.uidValidity == b.uidValidity &&
           a.modSequenceValue == b.modSequenceValue;
  };
  MCOIMAPFolderInfo now;
  // The whole list is compared: a SELECT in addition to the NOOP would fail as well.
  EXPECT_EQ(ask(&now), QList<QByteArray>{"NOOP"});
  EXPECT_TRUE(same(now, known));

  // The cases run in order and build on each other. The lambdas hold known by reference, and the
  // loop moves it forward after each case, so "one more" or "one less" is measured against the
  // state just before the change. The last case changes nothing in the folder: the values must
  // stay the same, yet a SELECT is expected, because another command of the reader came in
  // between.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(const MCOIMAPFolderInfo&)> seen;
  } cases[] = {
      {"delivery", [&] { appendOne(*writer, kInbox, imapTestMessage(QStringLiteral("third"))); },
       [&](const MCOIMAPFolderInfo& i) { return i.messageCount == known.messageCount + 1 && i.uidNext > known.uidNext; }},
      {"flag change",
       [&] { EXPECT_TRUE(writer->storeFlags(kInbox, uidsOf({first}), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagFlagged).ok()); },
       [&](const MCOIMAPFolderInfo& i) { return i.modSequenceValue > known.modSequenceValue; }},
      {"removal",
       [&] {
         // The expunge names no UIDs and takes what is marked deleted. The flag change before this
         // case set only the flagged bit on the first message, so exactly one message goes.
         EXPECT_TRUE(writer->storeFlags(kInbox, uidsOf({second}), MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
         EXPECT_TRUE(writer->expunge(kInbox).ok());
       },
       [&](const MCOIMAPFolderInfo& i) { return i.messageCount == known.messageCount - 1; }},
      {"a search of this session", [&] { MCOIndexSet unseen; EXPECT_TRUE(reader->searchUnseen(kInbox, 1, 1, &unseen).ok()); },
       [&](const MCOIMAPFolderInfo& i) { return same(i, known); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const QList<QByteArray> commands = ask(&now);
    ASSERT_FALSE(commands.isEmpty());
    // Only the last command is checked, since a NOOP may go ahead of the SELECT when it is the
    // NOOP that reveals the change.
    EXPECT_EQ(commands.last(), "SELECT");
    EXPECT_TRUE(c.seen(now));
    // The fresh values become the new baseline. The next ask must be a lone NOOP again, which
    // shows that the SELECT renewed the remembered state and did not just switch the short way
    // off.
    known = now;
    EXPECT_EQ(ask(&now), QList<QByteArray>{"NOOP"}) << "settled again";
    EXPECT_TRUE(same(now, known));
  }
}

TEST(MCOIMAPSession, FoldersUnderEitherNamespace) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    // The same steps run against two namespaces: names at the top with '/' between levels, and
    // names below "INBOX." with '.' between them. All paths are built from the prefix and
    // delimiter the server reported, after these were checked against the row.
    const char* name;
    int port;
    QString prefix;
    QChar delimiter;
  } cases[] = {{"main", TestServers::get().imap, QString(), QChar('/')},
               {"trim", TestServers::get().imapTrim, QStringLiteral("INBOX."), QChar('.')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = imapSession(24, c.port);
    QString prefix;
    QChar delimiter;
    ASSERT_TRUE(s->defaultNamespacePrefix(&prefix, &delimiter).ok());
    EXPECT_EQ(prefix, c.prefix);
    EXPECT_EQ(delimiter, c.delimiter);
    // Besides non-ASCII letters the name has an '&', the character that opens an encoded run in
    // IMAP's modified UTF-7 and has to be escaped itself. The listing below must give the name
    // back exactly as written here.
    const QString parent = prefix + QStringLiteral("Ünïcødé & 日本");
    const QString child = parent + delimiter + QStringLiteral("Kind");
    const QString renamed = prefix + QStringLiteral("Umbenannt – ß");
    // These creates need a mailbox without the folders. The deletes at the end of the loop body
    // leave it that way for the next run.
    ASSERT_TRUE(s->createFolder(parent).ok());
    ASSERT_TRUE(s->createFolder(child).ok());
    EXPECT_EQ(s->createFolder(parent).code, MailErrorCreate);
    std::vector<MCOIMAPFolder> folders;
    ASSERT_TRUE(s->fetchAllFolders(prefix, &folders).ok());
    QStringList paths;
    for (const MCOIMAPFolder& f : folders) {
      paths << f.path;
      EXPECT_EQ(f.delimiter, delimiter);
    }
    EXPECT_TRUE(paths.contains(parent)) << paths.join(u'|').toStdString();
    EXPECT_TRUE(paths.contains(child));
    // On the trim server the prefix is "INBOX.", which INBOX itself does not begin with, and still
    // the listing must hold it.
    EXPECT_TRUE(paths.contains(kInbox));
    appendOne(*s, child, imapTestMessage(QStringLiteral("in child")));
    uint32_t count = 0;
    ASSERT_TRUE(s->messageCount(child, &count).ok());
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(s->renameFolder(child, renamed).ok());
    ASSERT_TRUE(s->messageCount(renamed, &count).ok());
    EXPECT_EQ(count, 1u);
    // The old name was counted successfully before the rename, so a remembered selection or count
    // must not answer for it now.
    EXPECT_EQ(s->messageCount(child, &count).code, MailErrorNonExistentFolder);
    EXPECT_EQ(s->renameFolder(child, renamed).code, MailErrorRename);
    ASSERT_TRUE(s->deleteFolder(renamed).ok());  // the selected folder, too
    EXPECT_EQ(s->deleteFolder(renamed).code, MailErrorDelete);
    // The parent has no child left at this point: the rename moved it to the top of the namespace,
    // and it was deleted there.
    ASSERT_TRUE(s->deleteFolder(parent).ok());
    ASSERT_TRUE(s->fetchAllFolders(prefix, &folders).ok());
    for (const MCOIMAPFolder& f : folders) EXPECT_NE(f.path, parent);
  }
}

TEST(MCOIMAPSession, UnencodableFolderNameSendsNothing) {
  SKYLARK_REQUIRE_SERVERS();
  LogRecorder log;
  auto s = imapSession(24);
  s->setConnectionLogger(log.logger());
  const QString broken = QStringLiteral("Bad") + QChar(0xD800);  // a lone surrogate
  // A line break inside a name would end the command line and turn the rest into a command of its
  // own.
  const QString newline = QStringLiteral("Two\r\nLines");
  for (const QString& name : {broken, newline}) {
    EXPECT_EQ(s->createFolder(name).code, MailErrorInvalidFolderName);
    EXPECT_EQ(s->selectIfNeeded(name).code, MailErrorInvalidFolderName);
    uint32_t count = 0;
    EXPECT_EQ(s->messageCount(name, &count).code, MailErrorInvalidFolderName);
  }
  // All three calls must refuse both names, and the record then shows that no CREATE went out for
  // either.
  for (const LogRecorder::Record& r : log.records()) EXPECT_FALSE(r.data.contains("CREATE"));
}

TEST(MCOIMAPSession, FlagChangesReadBackInSystemBits) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(25);
  const uint32_t uid = appendOne(*s, kInbox, imapTestMessage(QStringLiteral("flags")));
  // The later steps address the message by this UID, so a missing one stops the test here and not
  // in each step.
  ASSERT_GT(uid, 0u);
  // The steps form a chain on one message, and expected is the full set of flags after each. Code
  // 2 gives Seen, 3 adds Flagged, and 1 later takes Seen away while Flagged, Answered and
  // Forwarded stay. Moving a step changes what the following ones must expect.
  struct Step {
    int markCode;
    uint32_t expected;
  } steps[] = {
      {2, MCOMessageFlagSeen},
      {3, MCOMessageFlagSeen | MCOMessageFlagFlagged},
      {11, MCOMessageFlagSeen | MCOMessageFlagFlagged | MCOMessageFlagAnswered},
      {13, MCOMessageFlagSeen | MCOMessageFlagFlagged | MCOMessageFlagAnswered | MCOMessageFlagForwarded},
      {1, MCOMessageFlagFlagged | MCOMessageFlagAnswered | MCOMessageFlagForwarded},
      {4, MCOMessageFlagAnswered | MCOMessageFlagForwarded},
      {12, MCOMessageFlagForwarded},
      {14, 0},
      {9, MCOMessageFlagDeleted},
      {7, MCOMessageFlagDeleted},  // names no flag: a store is sent and changes nothing
      {10, 0},
  };
  for (const Step& step : steps) {
    // The mark code is turned into a kind and a set of flags, which storeFlags then sends. The
    // result is read back by a separate fetch, so the check rests on what the server holds.
    const MCOIMAPMarkRequest r = IMAPMarkRequestForCode(step.markCode);
    ASSERT_TRUE(s->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uid), r.kind, r.flags).ok()) << step.markCode;
    EXPECT_EQ(flagsOf(*s, kInbox, uid), step.expected) << "after mark code " << step.markCode;
  }
}

TEST(MCOIMAPSession, AppendGivesTheUidAndKeepsTheBytes) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* name;
    int port;
    bool reportsUid;
  } cases[] = {{"main", TestServers::get().imap, true}, {"trim", TestServers::get().imapTrim, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = imapSession(27, c.port);
    // The bytes are chosen to show any tidying up: doubled and trailing blanks in a header, and a
    // body line with a single dot, which SMTP-style dot handling would alter.
    const QByteArray data = imapTestMessage(QStringLiteral("bytes"), "X-Odd:  two  blanks \r\n", "line\r\n.\r\nend\r\n");
    const uint32_t uid = appendOne(*s, kInbox, data);
    // Without a reported UID there is no way to address the message below, so this server's case
    // ends once the 0 is confirmed.
    if (!c.reportsUid) {
      EXPECT_EQ(uid, 0u);
      continue;
    }
    ASSERT_GT(uid, 0u);
    EXPECT_EQ(flagsOf(*s, kInbox, uid), 0u);
    QByteArray back;
    ASSERT_TRUE(s->fetchMessageByUID(kInbox, uid, &back).ok());
    EXPECT_EQ(back, data);
    EXPECT_EQ(flagsOf(*s, kInbox, uid), 0u);  // reading the body marked nothing seen
  }
}

TEST(MCOIMAPSession, CopyGivesTheUidMap) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(26);
  const uint32_t a = appendOne(*s, kInbox, imapTestMessage(QStringLiteral("copy a")));
  const uint32_t b = appendOne(*s, kInbox, imapTestMessage(QStringLiteral("copy b")));
  MCOIMAPUidMapping map;
  ASSERT_TRUE(s->copyMessages(kInbox, uidsOf({a, b}), QStringLiteral("Archive"), &map).ok());
  ASSERT_EQ(map.size(), 2u);
  // Each entry leads from a UID in INBOX to the UID of its copy in Archive. The two messages are
  // built from different texts, so a map with the targets swapped fails the comparison.
  for (const auto& [from, to] : map) {
    QByteArray original, copy;
    ASSERT_TRUE(s->fetchMessageByUID(kInbox, from, &original).ok());
    ASSERT_TRUE(s->fetchMessageByUID(QStringLiteral("Archive"), to, &copy).ok());
    EXPECT_EQ(original, copy);
  }
}

TEST(MCOIMAPSession, MoveLeavesOtherDeletedMessagesAlone) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(28);
  // This message is the trap: a move that ends in an EXPUNGE of the whole folder would take it
  // along. flagsOf would then give 0xFFFFFFFF and not the deleted flag alone.
  const uint32_t deleted = appendOne(*s, kInbox, imapTestMessage(QStringLiteral("marked deleted")), MCOMessageFlagDeleted);
  const uint32_t moved = appendOne(*s, kInbox, imapTestMessage(QStringLiteral("moved")));
  MCOIMAPUidMapping map;
  ASSERT_TRUE(s->moveMessages(kInbox, MCOIndexSet::indexSetWithIndex(moved), QStringLiteral("Trash"), &map).ok());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, moved);
  EXPECT_EQ(flagsOf(*s, kInbox, deleted), uint32_t(MCOMessageFlagDeleted));
  MCOIMAPMessageList list;
  // The moved UID must be gone from INBOX, which shows as an empty list and not as an error.
  ASSERT_TRUE(s->fetchMessagesByUID(kInbox, 0, MCOIndexSet::indexSetWithIndex(moved), &list).ok());
  EXPECT_TRUE(list.empty());
  QByteArray there;
  EXPECT_TRUE(s->fetchMessageByUID(QStringLiteral("Trash"), map.begin()->second, &there).ok());
}

TEST(MCOIMAPSession, SearchesAnswerUidsWhereNumbersDiffer) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(29);
  // Message numbers count from the folder's start: begin from an empty folder.
  const MCOIndexSet all = MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1));
  // A range length counts the further indexes, so start 1 with length kMCORangeMax - 1 ends
  // exactly at kMCORangeMax, which is written "*": the set means 1:*, every message. The expunge
  // then empties the folder.
  ASSERT_TRUE(s->storeFlags(kInbox, all, MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(s->expunge(kInbox).ok());
  std::vector<uint32_t> uids;
  const uint32_t flags[] = {0, 0, 0, MCOMessageFlagSeen, 0, MCOMessageFlagFlagged | MCOMessageFlagSeen};
  for (int i = 0; i < 6; ++i) uids.push_back(appendOne(*s, kInbox, imapTestMessage(QStringLiteral("s%1").arg(i)), flags[i]));
  // Removing the first three shifts the numbers but not the UIDs: message 1 is now uids[3], 2 is
  // uids[4], 3 is uids[5]. UIDs only grow, so each is at least 3 above its number, and a search
  // that answered numbers could not match.
  ASSERT_TRUE(s->storeFlags(kInbox, uidsOf({uids[0], uids[1], uids[2]}), MCOIMAPStoreFlagsRequestKind::Add,
                            MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(s->expunge(kInbox).ok());
  // Messages 1..3 now carry the UIDs of the 4th to 6th append.
  struct Case {
    const char* name;
    // The bounds are message numbers while expected holds UIDs. Unseen in 1..3 leaves uids[4]
    // only, since messages 1 and 3 were appended as seen. Flagged in 1..2 is empty, because the
    // flagged one is number 3. The bound 10000 lies far past the last message and must do no harm.
    uint32_t from, to;
    bool flagged;
    MCOIndexSet expected;
  } cases[] = {
      {"unseen 1..3", 1, 3, false, uidsOf({uids[4]})},
      {"flagged 1..3", 1, 3, true, uidsOf({uids[5]})},
      {"flagged 1..2", 1, 2, true, MCOIndexSet()},
      {"unseen 2..10000", 2, 10000, false, uidsOf({uids[4]})},
  };
  for (const Case& c : cases) {
    MCOIndexSet got;
    ASSERT_TRUE((c.flagged ? s->searchFlagged(kInbox, c.from, c.to, &got) : s->searchUnseen(kInbox, c.from, c.to, &got)).ok());
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.description().toStdString();
  }
  MCOIndexSet notDeleted;
  ASSERT_TRUE(s->storeFlags(kInbox, MCOIndexSet::indexSetWithIndex(uids[3]), MCOIMAPStoreFlagsRequestKind::Add,
                            MCOMessageFlagDeleted).ok());
  // Here the bounds are UIDs. uids[0] was expunged and serves only as the lower end; uids[3] is
  // still in the folder but marked deleted, so it must be left out.
  ASSERT_TRUE(s->searchNotDeleted(kInbox, uids[0], uids[0] + 1000000, &notDeleted).ok());
  EXPECT_EQ(notDeleted, uidsOf({uids[4], uids[5]}));
}

TEST(MCOIMAPSession, FetchKinds) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(30);
  // One message with a trap for each field checked below: encoded words in name and subject, a
  // comma inside a quoted name, two references, a header outside the usual set and a base64
  // attachment as second part.
  const QByteArray data =
      "From: =?utf-8?q?J=C3=B6rg?= <joerg@example.org>\r\nTo: a@example.org, \"B, Person\" <b@example.org>\r\n"
      "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nDate: Tue, 4 Jun 2024 08:30:00 +0000\r\n"
      "Message-ID: <kinds@example.org>\r\nIn-Reply-To: <parent@example.org>\r\n"
      "References: <root@example.org> <parent@example.org>\r\nX-Priority: 1 (Highest)\r\nX-Other: yes\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n";
  const uint32_t uid = appendOne(*s, kInbox, data);
  const MCOIndexSet one = MCOIndexSet::indexSetWithIndex(uid);

  MCOIMAPMessageList list;
  // Kind 0 asks for nothing extra: UID and message number are there, while the header stays empty
  // and there is no main part.
  ASSERT_TRUE(s->fetchMessagesByUID(kInbox, 0, one, &list).ok());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->uid(), uid);
  EXPECT_GT(list[0]->sequenceNumber(), 0u);
  EXPECT_TRUE(list[0]->header()->messageID().isEmpty());
  EXPECT_FALSE(list[0]->mainPart());

  // Both kinds must fill the same fields. They differ in the last check of the loop: X-Other is
  // null with 15 and present with 29.
  for (uint32_t kind : {15u, 29u}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(s->fetchMessagesByUID(kInbox, kind, one, &list).ok());
    ASSERT_EQ(list.size(), 1u);
    const MCOIMAPMessage& m = *list[0];
    EXPECT_EQ(m.header()->messageID(), QStringLiteral("kinds@example.org"));
    EXPECT_EQ(m.header()->subject(), QStringLiteral("Grüße"));
    ASSERT_TRUE(m.header()->from().has_value());
    EXPECT_EQ(m.header()->from()->displayName(), QStringLiteral("Jörg"));
    // Splitting at every comma would give three recipients; the one inside the quoted name does
    // not count.
    ASSERT_EQ(m.header()->to().size(), 2);
    EXPECT_EQ(m.header()->to()[1].displayName(), QStringLiteral("B, Person"));
    EXPECT_EQ(m.header()->references(), (QStringList{QStringLiteral("root@example.org"), QStringLiteral("parent@example.org")}));
    EXPECT_EQ(m.header()->inReplyTo(), QStringList{QStringLiteral("parent@example.org")});
    // The value goes on after the digit, "1 (Highest)", so only its first character is compared.
    EXPECT_EQ(m.header()->headerValueForName(QStringLiteral("X-Priority")).left(1), QStringLiteral("1"));
    EXPECT_EQ(m.header()->date().toUTC(), QDateTime(QDate(2024, 6, 4), QTime(8, 30), QTimeZone::utc()));
    EXPECT_TRUE(m.internalDate().isValid());
    EXPECT_TRUE(m.header()->receivedDate().isValid());
    EXPECT_EQ(m.flags(), 0u);
    ASSERT_EQ(m.attachments().size(), 1);
    EXPECT_EQ(m.attachments()[0]->filename(), QStringLiteral("r.pdf"));
    // IMAP numbers the parts of a multipart from 1, so the text is "1" and the PDF "2". The same
    // ID fetches the attachment below.
    EXPECT_EQ(m.attachments()[0]->partID(), QStringLiteral("2"));
    EXPECT_EQ(m.header()->headerValueForName(QStringLiteral("X-Other")).isNull(), kind == 15);
  }
  QByteArray part;
  // The caller names the transfer encoding and gets decoded bytes: JVBERi0= becomes the five
  // characters %PDF-.
  ASSERT_TRUE(s->fetchMessageAttachmentByUID(kInbox, uid, QStringLiteral("2"), MCOEncodingBase64, &part).ok());
  EXPECT_EQ(part, QByteArray("%PDF-"));

  // A UID that is gone answers an empty list, not an error.
  ASSERT_TRUE(s->fetchMessagesByUID(kInbox, 15, MCOIndexSet::indexSetWithIndex(uid + 100), &list).ok());
  EXPECT_TRUE(list.empty());
  // None of the fetches above, the attachment's included, may have marked the message seen.
  EXPECT_EQ(flagsOf(*s, kInbox, uid), 0u);
}


// Without MOVE and UIDPLUS a move is a copy, \Deleted and a plain EXPUNGE, which takes every
// message marked deleted: it is sent only when the moved messages are all there are; else the
// mark stays, and the caller hears so.
TEST(MCOIMAPSession, AMoveWithoutUidplusKeepsAnotherDeletedMessage) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = imapSession(243, TestServers::get().imapTrim);
  const QString src = QStringLiteral("INBOX.KeepSrc"), dst = QStringLiteral("INBOX.KeepDst");
  (void)s->deleteFolder(src);  // left by an earlier run, if any
  (void)s->deleteFolder(dst);
  ASSERT_TRUE(s->createFolder(src).ok());
  ASSERT_TRUE(s->createFolder(dst).ok());
  // The server names no new UIDs without UIDPLUS: the moved one is found by a search.
  ASSERT_TRUE(s->appendMessage(src, imapTestMessage(QStringLiteral("deleted elsewhere")), MCOMessageFlagDeleted, nullptr).ok());
  ASSERT_TRUE(s->appendMessage(src, imapTestMessage(QStringLiteral("moved")), 0, nullptr).ok());
  // The fallback is used only when both extensions are missing; if the server offered either, the
  // checks below would test another path.
  ASSERT_FALSE(s->hasCapability("UIDPLUS"));
  ASSERT_FALSE(s->hasCapability("MOVE"));
  uint32_t count = 0;
  ASSERT_TRUE(s->messageCount(src, &count).ok());
  MCOIndexSet all;
  // The other message is marked deleted, so exactly one UID can come back, and that is the one to
  // move.
  ASSERT_TRUE(s->searchNotDeleted(src, 1, UINT32_MAX, &all).ok());
  ASSERT_EQ(all.count(), 1u);
  const uint32_t movedUid = uint32_t(all.firstIndex());
  // The move reports success although the source message stays: it was copied and marked. So src
  // still counts 2 and dst 1.
  ASSERT_TRUE(s->moveMessages(src, MCOIndexSet::indexSetWithIndex(movedUid), dst, nullptr).ok());
  ASSERT_TRUE(s->messageCount(src, &count).ok());
  EXPECT_EQ(count, 2u) << "the plain EXPUNGE took the other message marked deleted";
  ASSERT_TRUE(s->messageCount(dst, &count).ok());
  EXPECT_EQ(count, 1u);
  bool left = false;
  // Asks again for the copied message to be removed. Another message marked deleted still stands
  // in the way, so left must come back true.
  ASSERT_TRUE(s->removeCopied(src, MCOIndexSet::indexSetWithIndex(movedUid), &left).ok());
  EXPECT_TRUE(left);
  // With no other message marked deleted, the folder is expunged as usual.
  ASSERT_TRUE(s->storeFlags(src, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                            MCOIMAPStoreFlagsRequestKind::Remove, MCOMessageFlagDeleted).ok());
  // The store above took the mark off both messages, the moved one included, so removeCopied has
  // to mark that one again before it expunges. Nothing else is marked now: left turns false and
  // src goes from 2 messages to 1.
  ASSERT_TRUE(s->removeCopied(src, MCOIndexSet::indexSetWithIndex(movedUid), &left).ok());
  EXPECT_FALSE(left);
  ASSERT_TRUE(s->messageCount(src, &count).ok());
  EXPECT_EQ(count, 1u);
  (void)s->deleteFolder(src);  // tidying: what is left goes with the folders
  (void)s->deleteFolder(dst);
}

}  // namespace
