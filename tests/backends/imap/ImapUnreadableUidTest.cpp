// A server whose header answer for one message of six names a UID that cannot be read, or a
// message not asked for (the fault proxy's rewrite of Dovecot's answers): the message is logged
// with why, asked for again at each check, after its tries said where the account's errors show
// ("1 message could not be read"), and stored as it is once the server answers it well.
#include <QFile>
#include <QRegularExpression>

#include <future>

#include "ImapLiveAccount.h"
#include "accounts/InternetCheck.h"
#include "backends/imap/ImapFolderCheck.h"
#include "core/LogSink.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

struct UnreadableRow {
  const char* name;
  int user;         // the row's own mailbox: rows run side by side
  const char* uid;  // what the third message's answers say in place of its UID
  const char* why;  // part of the line the session gives for the answer passed over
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
  const QList<uint32_t> uids = appendNumbered(*admin, kInbox, 6, QStringLiteral("unreadable"));
  const QByteArray third = QByteArray::number(uids[2]);
  FaultProxy proxy;
  const QString rules = proxy.logDir.filePath(QStringLiteral("rules"));
  const QString rewrite = QStringLiteral("UID=%1>%2").arg(uids[2]).arg(QLatin1String(row.uid));
  writeRules(rules, {QStringLiteral("FETCH:*:") + rewrite, QStringLiteral("UID FETCH:*:") + rewrite});
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--rules-file"), rules}));

  LiveAccount live;
  Error first;
  ASSERT_TRUE(live.start(row.user, proxy.port, false, &first));
  const FolderPtr inbox = live.folder(kInbox);
  ASSERT_TRUE(inbox);
  EXPECT_FALSE(inbox->MessageForUid(uids[2])) << "nothing stored for the answer that could not be read";

  // Each check asks for it again; after the tries the check's error, and the account's, say so.
  Error error;
  int checks = 0;
  for (; checks < ImapFolderCheck::kUnreadTries + 1 && error.ok(); ++checks) {
    const qsizetype sentBefore = proxy.commands("UID FETCH").size();
    error = refresh(live, inbox);
    bool asked = false;
    for (const QByteArray& c : proxy.commands("UID FETCH").mid(sentBefore))
      asked = asked || c.contains(" UID FETCH " + third + " ") || c.contains(" UID FETCH " + third + ":");
    EXPECT_TRUE(asked) << "check " << checks + 1 << " did not ask for UID " << third.toStdString();
    EXPECT_EQ(inbox->Countx(), 5u);
  }
  EXPECT_EQ(error.description, QStringLiteral("1 message could not be read in INBOX")) << error.description.toStdString();
  EXPECT_LE(checks, ImapFolderCheck::kUnreadTries);
  EXPECT_TRUE(live.account->isInError());
  EXPECT_EQ(live.account->errorText(), QStringLiteral("1 message could not be read in INBOX"));
  EXPECT_TRUE(logged(*sink, QStringLiteral("INBOX UID %1 passed over: no readable answer came for it").arg(uids[2])));
  EXPECT_TRUE(logged(*sink, QStringLiteral("INBOX passed over the answer for message 3 .*%1")
                                .arg(QRegularExpression::escape(QLatin1String(row.why)))))
      << sink->lines().filter(QStringLiteral("passed over")).join(QLatin1Char('\n')).left(3000).toStdString();

  // Sane again: the next check stores the message as it is, and the account's error goes.
  writeRules(rules, {});
  const Error sane = refresh(live, inbox);
  EXPECT_TRUE(sane.ok()) << sane.description.toStdString();
  EXPECT_EQ(inbox->Countx(), 6u);
  const LightModelPtr stored = inbox->MessageForUid(uids[2]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->subjectString(), QStringLiteral("unreadable 3"));
  EXPECT_FALSE(live.account->isInError());
  if (::testing::Test::HasFailure()) {
    for (const QByteArray& c : proxy.commands("")) std::cerr << c.left(200).toStdString() << "\n";
  }
}

const UnreadableRow kRows[] = {
    {"UidZero", 125, "0", "UID 0"},
    {"UidNegative", 126, "-1", "bad UID"},
    {"UidNotNumeric", 128, "abc", "bad UID"},
    {"UidPast2To32", 129, "4294967296", "bad UID"},
    {"UidNotAskedFor", 106, "99", "UID 99, which was not asked for"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ImapUnreadableUidTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<UnreadableRow>& info) { return std::string(info.param.name); });

}  // namespace
