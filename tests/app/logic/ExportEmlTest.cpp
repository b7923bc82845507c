// Export as .eml on a live IMAP account, the program's way: the message fetched from Dovecot
// through the account's pool, the file asked for and written as the bytes are here, and the
// progress port hearing the wait for the server, the bytes written as n of N and the end; Cancel
// stops either step with nothing written.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "LogicImapAccount.h"
#include "RecordingExportProgress.h"
#include "app/logic/MessageCommands.h"
#include "backends/imap/ImapBackendFixture.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

constexpr int kUser = 118;

bool waitFor(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60)); }

// A message of several slices, so the writing is told more than once.
QByteArray bigMessage() {
  QByteArray raw = "From: a@example.org\r\nTo: b@example.org\r\nSubject: Quarterly report\r\n"
                   "Message-ID: <export-1@skylark.test>\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  const QByteArray line = QByteArray(76, 'x') + "\r\n";
  while (raw.size() < 2 * MessageCommands::kExportSlice + 1000) raw += line;
  return raw;
}

TEST(ExportEml, TheProgressPortHearsTheWaitTheBytesAsNOfNAndTheEnd) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = testing::freshMailbox(kUser);
  const QByteArray raw = bigMessage();
  uint32_t uid = 0;
  ASSERT_TRUE(admin->appendMessage(QStringLiteral("INBOX"), raw, 0, &uid).ok());

  auto progress = std::make_shared<logictest::RecordingExportProgress>();
  logictest::Bench bench(progress);
  logictest::LiveImapAccount live(bench, kUser);
  ASSERT_TRUE(live.started);
  const LightModelPtr lm = live.inboxMessage(uid);
  ASSERT_TRUE(lm);
  QTemporaryDir out;
  bench.dialogs->saveAnswer = out.filePath(QStringLiteral("report"));
  MessageCommands& commands = bench.logic->messageCommands();

  // The wait for the server, with no size known; then the writing, slice by slice.
  commands.ExportEmlMessage(lm);
  ASSERT_TRUE(waitFor([&] { return progress->views.size() == 2 && progress->views[1]->ended; }));
  const auto& wait = *progress->views[0];
  EXPECT_EQ(wait.title, QStringLiteral("Exporting Message"));
  ASSERT_EQ(wait.steps.size(), 1);
  EXPECT_EQ(wait.steps[0].done, 0);
  EXPECT_EQ(wait.steps[0].total, 0);
  EXPECT_EQ(wait.steps[0].text, QStringLiteral("Exporting \"Quarterly report\"..."));
  EXPECT_FALSE(wait.ended) << "the wait goes without a word once the bytes are here";
  EXPECT_TRUE(wait.gone);

  const auto& writing = *progress->views[1];
  const qint64 total = raw.size();
  const qint64 slices = (total + MessageCommands::kExportSlice - 1) / MessageCommands::kExportSlice;
  ASSERT_EQ(writing.steps.size(), slices + 1);
  for (qsizetype i = 0; i < writing.steps.size(); ++i) {
    EXPECT_EQ(writing.steps[i].total, total);
    EXPECT_EQ(writing.steps[i].done, std::min<qint64>(i * MessageCommands::kExportSlice, total)) << i;
    EXPECT_TRUE(writing.steps[i].text.startsWith(QStringLiteral("Writing \"report.eml\": "))) << writing.steps[i].text.toStdString();
  }
  EXPECT_FALSE(writing.failed);
  EXPECT_EQ(writing.end, QStringLiteral("Exported \"report.eml\""));
  QFile file(out.filePath(QStringLiteral("report.eml")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), raw);
  EXPECT_EQ(bench.dialogs->log->lines().filter(QStringLiteral("saveFile")).size(), 1);

  // Cancelled while the server is asked: no save panel comes, and the end says so.
  progress->onBegin = [](int index, const std::function<void()>& cancel) {
    if (index == 2) cancel();
  };
  commands.ExportEmlMessage(lm);
  ASSERT_TRUE(waitFor([&] { return progress->views.size() == 3 && progress->views[2]->ended; }));
  EXPECT_EQ(progress->views[2]->end, QStringLiteral("The export of \"Quarterly report\" was cancelled"));
  EXPECT_FALSE(progress->views[2]->failed);
  EXPECT_EQ(bench.dialogs->log->lines().filter(QStringLiteral("saveFile")).size(), 1);

  // Cancelled once the writing has begun: the file is not made, nor anything beside it.
  bench.dialogs->saveAnswer = out.filePath(QStringLiteral("again"));
  progress->onBegin = [](int index, const std::function<void()>& cancel) {
    if (index == 4) cancel();
  };
  commands.ExportEmlMessage(lm);
  ASSERT_TRUE(waitFor([&] { return progress->views.size() == 5 && progress->views[4]->ended; }));
  EXPECT_EQ(progress->views[4]->end, QStringLiteral("The export of \"again.eml\" was cancelled"));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("report.eml")}));
}

// A controller without a window has no panel: its exports tell the log, once for each step and
// once at the end, never a line for each slice.
TEST(ExportEml, WithoutAWindowTheProgressGoesToTheLog) {
  logictest::Bench bench;
  QTemporaryDir out;
  bench.dialogs->saveAnswer = out.filePath(QStringLiteral("report"));
  auto sink = std::make_shared<MemoryLogSink>();
  {
    ScopedLogSink scoped(sink);
    bench.logic->messageCommands().exportRaw(QStringLiteral("Quarterly report"), bigMessage());
    ASSERT_TRUE(waitFor([&] { return !sink->lines().filter(QStringLiteral("Exported")).isEmpty(); }));
  }
  const QStringList lines = sink->lines().filter(QStringLiteral("report.eml"));
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("Writing \"report.eml\": 0 bytes of "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("Exported \"report.eml\""))) << lines[1].toStdString();
  EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("report.eml"))));
}

}  // namespace
}  // namespace skylark
