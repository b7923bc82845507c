// The account's real sync path (first poll, then checks of the INBOX) against a server made
// hostile by the fault proxy's rewrites of Dovecot's answers: one row per hostile answer, each
// ending in its error (or none), nothing stored that the server does not hold, nothing lost of
// what was stored, and a check that succeeds once the server is sane again.
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <future>

#include "ImapLiveAccount.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapRecordBuilder.h"
#include "core/LogSink.h"
#include "store/MessageIndex.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// A message with nothing to make an id of: no Message-ID, date, sender or subject.
const QByteArray kBareMessage = "X-Nothing: here\r\n\r\nA message that names nothing.\r\n";

struct HostileRow {
  const char* name;
  int user;                    // the test user whose mailbox the row uses, its own
  QStringList firstRules;      // active during the account's first poll
  QString firstError;          // what the first poll's error says ("" for none)
  int storedAfterFirst = 6;    // INBOX records after the first poll
  int newBeforeCheck = 0;      // messages appended before the hostile check
  QStringList checkRules;      // active during one check of the INBOX after it
  QString checkError;          // what that check's error says ("" for none)
  int storedAfterCheck = -1;   // INBOX records after that check (-1: the server's count)
  int maxCheckCommands = 0;    // the most commands that check may send (0: not counted)
  QList<QByteArray> extra;     // appended besides the six numbered messages
  QString logLine;             // a pattern some log line must match
  // What else holds once the server is sane; `uids` are the appended messages' UIDs in order.
  std::function<void(const FolderPtr&, const QList<uint32_t>& uids)> after;
};

void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

class ImapHostileServerTest : public ::testing::TestWithParam<HostileRow> {};

QSet<qint64> serverUids(MCOIMAPSession& admin) {
  MCOIndexSet all;
  EXPECT_TRUE(admin.searchNotDeleted(kInbox, 1, UINT32_MAX, &all).ok());
  QSet<qint64> out;
  all.enumerateIndexes([&](uint64_t u) {
    out.insert(qint64(u));
    return true;
  });
  return out;
}

QSet<qint64> storedUids(const FolderPtr& f) {
  QSet<qint64> out;
  for (qint64 u : f->Uids())
    if (u > 0) out.insert(u);
  return out;
}

// The rules as the proxy takes them, "%N" standing for the UID of the N-th appended message.
void writeRules(const QString& path, QStringList rules, const QList<uint32_t>& uids) {
  for (QString& r : rules)
    for (qsizetype n = uids.size(); n >= 1; --n) r.replace(QStringLiteral("%%1").arg(n), QString::number(uids[n - 1]));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(rules.join(QLatin1Char('\n')).toUtf8() + "\n");
}

// Every record of the account lies in a folder (none was left in no folder).
void expectEveryRecordInAFolder(const LiveAccount& live) {
  for (const LightModelPtr& r : live.account->store()->index().LightMessages())
    EXPECT_FALSE(r->AllFolders().isEmpty()) << "record " << r->rowid() << " lies in no folder";
}

// A check of the folder through the account's pool, whose pauses between tries pass on its clock.
Error refresh(const LiveAccount& live, const FolderPtr& f) {
  auto done = std::async(std::launch::async, [&] { return live.account->backend()->RefreshMails(f); });
  EXPECT_TRUE(live.waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return done.get();
}

TEST_P(ImapHostileServerTest, EndsInItsErrorAndRecoversOnceSane) {
  SKYLARK_REQUIRE_SERVERS();
  const HostileRow& row = GetParam();
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink logs(sink);
  auto admin = freshMailbox(row.user);
  QList<uint32_t> uids = appendNumbered(*admin, kInbox, 6, QStringLiteral("hostile"));
  for (const QByteArray& m : row.extra) {
    uint32_t uid = 0;
    ASSERT_TRUE(admin->appendMessage(kInbox, m, 0, &uid).ok());
    uids << uid;
  }
  FaultProxy proxy;
  const QString rules = proxy.logDir.filePath(QStringLiteral("rules"));
  writeRules(rules, row.firstRules, uids);
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--rules-file"), rules}));

  LiveAccount live;
  Error first;
  ASSERT_TRUE(live.start(row.user, proxy.port, false, &first));
  if (QString(row.firstError).isEmpty()) {
    EXPECT_TRUE(first.ok()) << first.description.toStdString();
  } else {
    EXPECT_TRUE(first.description.contains(row.firstError)) << first.description.toStdString();
  }
  const FolderPtr inbox = live.folder(kInbox);
  ASSERT_TRUE(inbox);
  EXPECT_EQ(int(inbox->Countx()), row.storedAfterFirst);
  EXPECT_TRUE(serverUids(*admin).contains(storedUids(inbox))) << "nothing stored that the server does not hold";
  expectEveryRecordInAFolder(live);
  const QSet<qint64> before = storedUids(inbox);

  if (!row.checkRules.isEmpty()) {
    appendNumbered(*admin, kInbox, row.newBeforeCheck, QStringLiteral("arrived"));
    writeRules(rules, row.checkRules, uids);
    const qsizetype sentBefore = proxy.commands("").size();
    const Error e = refresh(live, inbox);
    const qsizetype sent = proxy.commands("").size() - sentBefore;
    if (row.checkError.isEmpty()) {
      EXPECT_TRUE(e.ok()) << e.description.toStdString();
    } else {
      EXPECT_TRUE(e.description.contains(row.checkError)) << e.description.toStdString();
    }
    if (row.maxCheckCommands) EXPECT_LE(sent, row.maxCheckCommands);
    const qsizetype expected = row.storedAfterCheck >= 0 ? row.storedAfterCheck : serverUids(*admin).size();
    EXPECT_EQ(qsizetype(inbox->Countx()), expected);
    EXPECT_TRUE(serverUids(*admin).contains(storedUids(inbox)));
    EXPECT_TRUE(storedUids(inbox).contains(before)) << "nothing lost of what was stored";
    expectEveryRecordInAFolder(live);
  }

  // Sane again: the next check succeeds and the folder is the server's.
  writeRules(rules, {}, uids);
  const Error sane = refresh(live, inbox);
  EXPECT_TRUE(sane.ok()) << sane.description.toStdString();
  EXPECT_EQ(storedUids(inbox), serverUids(*admin));
  expectEveryRecordInAFolder(live);
  if (!row.logLine.isEmpty()) {
    const QRegularExpression pattern(row.logLine);
    bool found = false;
    for (const QString& line : sink->lines()) found = found || pattern.match(line).hasMatch();
    EXPECT_TRUE(found) << "no log line matches " << row.logLine.toStdString() << " in "
                       << sink->lines().filter(QStringLiteral("ERROR")).join(QLatin1Char('\n')).left(3000).toStdString();
  }
  if (row.after) row.after(inbox, uids);
  if (::testing::Test::HasFailure()) {
    for (const QByteArray& c : proxy.commands("")) std::cerr << c.left(200).toStdString() << "\n";
    std::cerr << "log lines: " << sink->lines().size() << "\n";
  }
}

QString subjectAt(const FolderPtr& f, qint64 uid) {
  const LightModelPtr r = f->MessageForUid(uid);
  return r ? r->subjectString() : QStringLiteral("(none)");
}

const HostileRow kRows[] = {
    // A count far beyond UIDNEXT: the passes stay within the folder, the new message still comes.
    {.name = "ExistsBeyondUidNext",
     .user = 218,
     .newBeforeCheck = 1,
     .checkRules = {QStringLiteral("SELECT:*:EXISTS=4294967295"), QStringLiteral("NOOP:*:EXISTS=4294967295")},
     .checkError = QStringLiteral("more than its UIDNEXT"),
     .maxCheckCommands = 20},
    // A million UIDs the folder cannot hold beside its own: the real new UID is still fetched.
    {.name = "SearchListsAMillionUidsBeyondUidNext",
     .user = 36,
     .newBeforeCheck = 1,
     .checkRules = {QStringLiteral("UID SEARCH:*:SEARCH_ADD=1000000-1999999")},
     .checkError = QStringLiteral("cannot hold"),
     .maxCheckCommands = 20},
    {.name = "SearchListsUidZero",
     .user = 37,
     .newBeforeCheck = 1,
     .checkRules = {QStringLiteral("UID SEARCH:*:SEARCH_ADD=0")},
     .checkError = QStringLiteral("UID 0"),
     .maxCheckCommands = 20},
    // Two messages under UID 4 on the first sync: the first kept, the second logged, and fetched
    // under its own UID once the server is sane.
    {.name = "DuplicateUidsOnTheFirstSync",
     .user = 47,
     .firstRules = {QStringLiteral("FETCH:*:UID=%5>%4")},
     .logLine = QStringLiteral("UID \\d+ twice in one answer"),
     .after = [](const FolderPtr& f, const QList<uint32_t>& u) { EXPECT_EQ(subjectAt(f, u[3]), QStringLiteral("hostile 4")); }},
    // One unreadable answer of six (the first poll checks the INBOX twice): the other five
    // stored, the message passed over and tried again at each check, never stored in its
    // place, and stored as it is once the server answers it well.
    {.name = "OneUnreadableMessageInSix",
     .user = 49,
     .firstRules = {QStringLiteral("FETCH:*:BREAK_UID=%3"), QStringLiteral("UID FETCH:*:BREAK_UID=%3")},
     .storedAfterFirst = 5,
     .logLine = QStringLiteral("UID \\d+ could not be read .*tried again at the next check"),
     .after = [](const FolderPtr& f, const QList<uint32_t>& u) { EXPECT_EQ(subjectAt(f, u[2]), QStringLiteral("hostile 3")); }},
    // The same, with the server sane at the next check: the message comes in as it is.
    {.name = "OneUnreadableMessageThenSane",
     .user = 102,
     .firstRules = {QStringLiteral("FETCH:*:BREAK_UID=%3")},
     .logLine = QStringLiteral("UID \\d+ could not be read .*tried again at the next check"),
     .after = [](const FolderPtr& f, const QList<uint32_t>& u) { EXPECT_EQ(subjectAt(f, u[2]), QStringLiteral("hostile 3")); }},
    // Nothing to make an id of: stored under an id made from its place, never fetched again.
    {.name = "NoMessageIdNoDate",
     .user = 103,
     .storedAfterFirst = 7,
     .newBeforeCheck = 1,
     .checkRules = {QStringLiteral("UID FETCH %7:*:NO")},
     .extra = {kBareMessage},
     .logLine = QStringLiteral("has no Message-ID, date or sender: stored as"),
     .after = [](const FolderPtr& f, const QList<uint32_t>& u) {
       const LightModelPtr bare = f->MessageForUid(u[6]);
       ASSERT_TRUE(bare);
       EXPECT_TRUE(ImapRecordBuilder::isPlaceMessageId(bare->messageId())) << bare->messageId().toStdString();
     }},
    // SELECT answered under a tag never sent: said so, and no folder is taken for missing.
    {.name = "SelectOkUnderAnotherTag",
     .user = 9,
     .newBeforeCheck = 1,
     .checkRules = {QStringLiteral("SELECT:1:TAG=X999")},
     .checkError = QStringLiteral("The server answered a command it was not sent."),
     .storedAfterCheck = 6},
};

INSTANTIATE_TEST_SUITE_P(Rows, ImapHostileServerTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

}  // namespace
