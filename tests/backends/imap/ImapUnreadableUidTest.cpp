// A server whose header answer for one message names a UID that cannot be read, or a message not
// asked for, or that no reader can take (the fault proxy's rewrites of Dovecot's answers), among
// six or alone in a folder synced for the first time: the message is logged with why, asked for
// again at each check, after its tries said where the account's errors show ("1 message could not
// be read"), counted on across restarts, and stored as it is once the server answers it well.
#include <QFile>
#include <QRegularExpression>

#include <future>

#include "ImapLiveAccount.h"
#include "accounts/InternetCheck.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "core/LogSink.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

struct UnreadableRow {
  const char* name;
  int user;          // the row's own mailbox: rows run side by side
  const char* uid;   // what the broken message's answers say in place of its UID ("": BREAK_UID)
  const char* why;   // a pattern of the line the session or the intake gives for the answer
  int messages = 6;  // in the folder; the broken one is the third, or the only one
  // A pattern of the check's line ("%1": the broken message's UID).
  const char* checkLine = "INBOX UID %1 passed over: no readable answer came for it";
};

void PrintTo(const UnreadableRow& row, std::ostream* os) { *os << row.name; }

class ImapUnreadableUidTest : public ::testing::TestWithParam<UnreadableRow> {};

void writeRules(const QString& path, const QStringList& rules) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(rules.join(QLatin1Char('\n')).toUtf8() + "\n");
}

Error refresh(const LiveAccount& live, const FolderPtr& f) {
  auto done = std::async(std::launch::async, [&] { return live.account->backend()->RefreshMails(f); });
  EXPECT_TRUE(live.waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return done.get();
}

// The row's pattern with the broken message's UID where it names one.
QString withUid(const char* pattern, uint32_t uid) {
  const QString p = QString::fromLatin1(pattern);
  return p.contains(QLatin1String("%1")) ? p.arg(uid) : p;
}

bool logged(const MemoryLogSink& sink, const QString& pattern) {
  const QRegularExpression re(pattern);
  for (const QString& line : sink.lines())
    if (re.match(line).hasMatch()) return true;
  return false;
}

TEST_P(ImapUnreadableUidTest, LoggedAskedAgainThenShownAndStoredOnceReadable) {
  SKYLARK_REQUIRE_SERVERS();
  const UnreadableRow& row = GetParam();
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink logs(sink);
  auto admin = freshMailbox(row.user);
  const QList<uint32_t> uids = appendNumbered(*admin, kInbox, row.messages, QStringLiteral("unreadable"));
  const int broken = row.messages > 1 ? 2 : 0;
  const QByteArray third = QByteArray::number(uids[broken]);
  const quint64 readable = quint64(row.messages - 1);
  FaultProxy proxy;
  const QString rules = proxy.logDir.filePath(QStringLiteral("rules"));
  const QString rewrite = QString(row.uid).isEmpty() ? QStringLiteral("BREAK_UID=%1").arg(uids[broken])
                                                      : QStringLiteral("UID=%1>%2").arg(uids[broken]).arg(QLatin1String(row.uid));
  writeRules(rules, {QStringLiteral("FETCH:*:") + rewrite, QStringLiteral("UID FETCH:*:") + rewrite});
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--rules-file"), rules}));

  LiveAccount live;
  Error first;
  ASSERT_TRUE(live.start(row.user, proxy.port, false, &first));
  const FolderPtr inbox = live.folder(kInbox);
  ASSERT_TRUE(inbox);
  EXPECT_FALSE(inbox->MessageForUid(uids[broken])) << "nothing stored for the answer that could not be read";

  // Each check asks for it again (by UID, or by number while the folder holds nothing); after the
  // tries the check's error, and the account's, say so. Each check runs on a back end made
  // afresh, as after a restart: the tries counted so far come from the store.
  Error error;
  int checks = 0;
  for (; checks < ImapFolderCheck::kUnreadTries + 1 && error.ok(); ++checks) {
    const qsizetype sentBefore = proxy.commands("").size();
    ImapAccountBackend restarted(live.account, live.sync);
    auto done = std::async(std::launch::async, [&] { return restarted.RefreshMails(inbox); });
    EXPECT_TRUE(live.waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    error = done.get();
    bool asked = false;
    for (const QByteArray& c : proxy.commands("").mid(sentBefore)) {
      asked = asked || c.contains(" UID FETCH " + third + " ") || c.contains(" UID FETCH " + third + ":");
      asked = asked || (readable == 0 && c.contains(" FETCH 1"));
    }
    EXPECT_TRUE(asked) << "check " << checks + 1 << " did not ask for UID " << third.toStdString();
    EXPECT_EQ(inbox->Countx(), readable);
  }
  EXPECT_EQ(error.description, QStringLiteral("1 message could not be read in INBOX")) << error.description.toStdString();
  EXPECT_LE(checks, ImapFolderCheck::kUnreadTries);
  EXPECT_TRUE(live.account->isInError());
  EXPECT_EQ(live.account->errorText(), QStringLiteral("1 message could not be read in INBOX"));
  EXPECT_TRUE(logged(*sink, withUid(row.checkLine, uids[broken])))
      << sink->lines().filter(QStringLiteral("passed over")).join(QLatin1Char('\n')).left(3000).toStdString();
  EXPECT_TRUE(logged(*sink, withUid(row.why, uids[broken])))
      << sink->lines().filter(QStringLiteral("read")).join(QLatin1Char('\n')).left(3000).toStdString();

  // Sane again: the next check stores the message as it is, and the account's error goes.
  writeRules(rules, {});
  const Error sane = refresh(live, inbox);
  EXPECT_TRUE(sane.ok()) << sane.description.toStdString();
  EXPECT_EQ(inbox->Countx(), quint64(row.messages));
  const LightModelPtr stored = inbox->MessageForUid(uids[broken]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->subjectString(), QStringLiteral("unreadable %1").arg(broken + 1));
  EXPECT_FALSE(live.account->isInError());
  if (::testing::Test::HasFailure()) {
    for (const QByteArray& c : proxy.commands("")) std::cerr << c.left(200).toStdString() << "\n";
  }
}

const UnreadableRow kRows[] = {
    {"UidZero", 125, "0", "INBOX passed over the answer for message 3 .*UID 0"},
    {"UidNegative", 126, "-1", "INBOX passed over the answer for message 3 .*bad UID"},
    {"UidNotNumeric", 128, "abc", "INBOX passed over the answer for message 3 .*bad UID"},
    {"UidPast2To32", 129, "4294967296", "INBOX passed over the answer for message 3 .*bad UID"},
    {"UidNotAskedFor", 106, "99", "INBOX passed over the answer for message 3 .*UID 99, which was not asked for"},
    // The folder's first sync reads no UID at all: counted by the message's number.
    {"UidPast2To32InAFolderSyncedFirst", 244, "4294967296", "INBOX passed over the answer for message 1 .*bad UID", 1,
     "INBOX message 1 passed over: no answer with a readable UID came for it"},
    // A header answer refused for what it holds (an item no reader takes), with its UID readable.
    {"HeaderRefused", 246, "", "INBOX UID %1 could not be read \\(.+\\): tried again at the next check"},
    {"HeaderRefusedInAFolderSyncedFirst", 257, "", "INBOX UID %1 could not be read \\(.+\\): tried again at the next check",
     1, "INBOX UID %1 passed over: its answer could not be read \\(.+\\)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ImapUnreadableUidTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<UnreadableRow>& info) { return std::string(info.param.name); });

}  // namespace
