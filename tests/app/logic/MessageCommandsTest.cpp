#include "app/logic/MessageCommands.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QFile>
#include <QTemporaryDir>

#include "RecordingExportProgress.h"
#include "support/FakeControllerPorts.h"
#include "support/WaitFor.h"
#include "app/logic/ImapMessageRefetch.h"
#include "backends/imap/ImapBackendFixture.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapMessageIntake.h"
#include "core/LogController.h"
#include "core/Logic.h"
#include "model/LightModelExtension.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIndexSet.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

constexpr int kRefetchUser = 54, kRfcUser = 55, kPlaceholderUser = 76;

// A stored INBOX message of the fixture's account, made from what the server has, with the
// header changed first when `staleSubject` is given (as a record stored from an older fetch).
LightModelPtr storeFromServer(testing::ImapBackendTest& t, MCOIMAPSession& s, uint32_t uid, const FolderPtr& inbox,
                              const QString& staleSubject = {}) {
  MCOIMAPMessageList list;
  EXPECT_TRUE(s.fetchMessagesByUID("INBOX", ImapFolderCheck::baseRequest(), MCOIndexSet::indexSetWithIndex(uid), &list).ok());
  EXPECT_EQ(list.size(), 1u);
  if (list.empty()) return nullptr;
  if (!staleSubject.isEmpty()) list.front()->header()->setSubject(staleSubject);
  const QList<LightModelPtr> stored = ImapMessageIntake(t.sync, t.neighbours).ProcessMsg(list, inbox, OpFetch, 1);
  EXPECT_EQ(stored.size(), 1);
  return stored.isEmpty() ? nullptr : stored.first();
}

class MessageRefetchTest : public testing::ImapBackendTest {};

TEST_F(MessageRefetchTest, DownloadMessageReplacesStoredHeaderFieldsAndFlags) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = testing::freshMailbox(kRefetchUser);
  uint32_t uid = 0;
  ASSERT_TRUE(s->appendMessage("INBOX", testing::imapTestMessage("Fresh subject"), 0, &uid).ok());
  const FolderPtr inbox = folder("INBOX", kFolderInbox);
  const LightModelPtr lm = storeFromServer(*this, *s, uid, inbox, "Stale subject");
  ASSERT_TRUE(lm);
  ASSERT_TRUE(s->storeFlags("INBOX", MCOIndexSet::indexSetWithIndex(uid), MCOIMAPStoreFlagsRequestKind::Add,
                            MCOMessageFlagSeen | MCOMessageFlagFlagged).ok());

  ASSERT_TRUE(ImapMessageRefetch::DownloadMessage(*s, sync, neighbours, lm).ok());

  const UidFlagsPtr flags = lm->UidFlagsFolderId(inbox->rowid());
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->flags() & (MCOMessageFlagSeen | MCOMessageFlagFlagged), MCOMessageFlagSeen | MCOMessageFlagFlagged);
  // What the store holds now, read back from its row.
  const auto partial = sync.account->ExtendPartialMessageForRowid(*lm);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->subject.value_or(QString()), QStringLiteral("Fresh subject"));
}

TEST_F(MessageRefetchTest, NoFolderOrPlaceholderUidFetchesNothing) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = testing::freshMailbox(kPlaceholderUser);  // a mailbox of its own: tests run side by side
  const LightModelPtr loose = LightModel::initWithAccount(sync.account);
  EXPECT_TRUE(ImapMessageRefetch::DownloadMessage(*s, sync, neighbours, loose).ok());
  EXPECT_FALSE(ImapMessageRefetch::locate(loose, false));
  const FolderPtr inbox = folder("INBOX", kFolderInbox);
  loose->AddForcingFolder(inbox, -5);
  EXPECT_FALSE(ImapMessageRefetch::locate(loose, false));
}

TEST_F(MessageRefetchTest, FetchRfcGivesTheServerBytesAsTheyAre) {
  SKYLARK_REQUIRE_SERVERS();
  auto s = testing::freshMailbox(kRfcUser);
  // 8-bit Latin-1 text that is no valid UTF-8: an export must not re-encode it.
  const QByteArray raw = "From: a@example.org\r\nTo: b@example.org\r\nSubject: Re: a/b\r\nMessage-ID: <raw-1@skylark.test>\r\n"
                         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                         "Caf\xe9 cr\xe8me\r\n";
  uint32_t uid = 0;
  ASSERT_TRUE(s->appendMessage("INBOX", raw, 0, &uid).ok());
  const FolderPtr inbox = folder("INBOX", kFolderInbox);
  const LightModelPtr lm = storeFromServer(*this, *s, uid, inbox);
  ASSERT_TRUE(lm);
  Error err;
  const auto fetched = ImapMessageRefetch::FetchRfc(*s, lm, &err);
  ASSERT_TRUE(fetched) << err.description.toStdString();
  EXPECT_EQ(*fetched, raw);

  // Exported, the same bytes reach the file, under the subject's name.
  QTemporaryDir out;
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  dialogs->saveAnswer = out.filePath("chosen");
  MessageCommandPorts ports;
  ports.dialogs = dialogs;
  auto progress = std::make_shared<logictest::RecordingExportProgress>();
  ports.exportProgress = progress;
  QList<std::pair<QString, Error>> written;
  ports.exportWritten = [&written](const QString& path, const Error& e) { written.append({path, e}); };
  MessageCommands commands(ports);
  commands.exportRaw(QStringLiteral("Re: a/b"), *fetched);
  EXPECT_EQ(dialogs->log->lines(), QStringList({"saveFile Export \"Re: a_b.eml\""}));
  // Written on a worker and told on the main queue: the file is there whole once it is told.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !written.isEmpty(); }, testing::kWaitBound));
  EXPECT_EQ(written.first().first, out.filePath("chosen.eml"));
  EXPECT_TRUE(written.first().second.ok());
  // One view for the writing: n of N bytes from none to all, then its end, and let go.
  ASSERT_EQ(progress->views.size(), 1);
  const auto& view = *progress->views.first();
  EXPECT_EQ(view.title, MessageCommands::exportTitle());
  EXPECT_TRUE(view.cancellable);
  ASSERT_EQ(view.steps.size(), 2);
  EXPECT_EQ(view.steps.first().done, 0);
  EXPECT_EQ(view.steps.last().done, raw.size());
  EXPECT_EQ(view.steps.last().total, raw.size());
  EXPECT_TRUE(view.steps.first().text.startsWith(QStringLiteral("Writing \"chosen.eml\": 0 bytes of ")))
      << view.steps.first().text.toStdString();
  EXPECT_TRUE(view.ended);
  EXPECT_FALSE(view.failed);
  EXPECT_EQ(view.end, QStringLiteral("Exported \"chosen.eml\""));
  EXPECT_TRUE(view.gone);
  QFile file(out.filePath("chosen.eml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), raw);
  // A file that cannot be written is told with its error and leaves nothing behind.
  dialogs->saveAnswer = out.filePath("gone/chosen");
  commands.exportRaw(QStringLiteral("Re: a/b"), *fetched);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return written.size() == 2; }, testing::kWaitBound));
  EXPECT_FALSE(written.last().second.ok());
  EXPECT_TRUE(written.last().second.description.contains(out.filePath("gone/chosen.eml")));
  ASSERT_EQ(progress->views.size(), 2);
  EXPECT_TRUE(progress->views.last()->failed);
  EXPECT_EQ(progress->views.last()->end, written.last().second.description);
  EXPECT_FALSE(QFile::exists(out.filePath("gone")));
  // A message the server no longer has gives nothing.
  ASSERT_TRUE(s->storeFlags("INBOX", MCOIndexSet::indexSetWithIndex(uid), MCOIMAPStoreFlagsRequestKind::Add,
                            MCOMessageFlagDeleted).ok());
  ASSERT_TRUE(s->expunge("INBOX").ok());
  EXPECT_FALSE(ImapMessageRefetch::FetchRfc(*s, lm, &err));
}

TEST(MessageCommands, ExportNames) {
  EXPECT_EQ(MessageCommands::exportFileName("Re: a/b"), "Re: a_b.eml");
  EXPECT_EQ(MessageCommands::exportFileName("../../x"), ".._.._x.eml");
  EXPECT_EQ(MessageCommands::exportFileName(""), ".eml");
}

class RecordingSpam : public SpamFilter {
 public:
  std::atomic<int> good = 0, bad = 0;
  std::atomic<bool> onMainThread = false;  // whether any training came on the main thread
  bool enabled() const override { return true; }
  void setEnabled(bool) override {}
  void ActivateSpamSieve() override {}
  void DeActivateSpamSieve() override {}
  void addToGoodMessages(const QList<QByteArray>&) override {
    if (MainQueue::isMainThread()) onMainThread = true;
    ++good;
  }
  void addToSpamMessages(const QList<QByteArray>&) override {
    if (MainQueue::isMainThread()) onMainThread = true;
    ++bad;
  }
};

class RecordingPrint : public PrintPort {
 public:
  QStringList lines;
  void Populate(const std::shared_ptr<LightModel>&) override { lines << "populate"; }
  void runPrint(const std::shared_ptr<void>&, const PrintSettings& s, const QString& title) override {
    lines << QStringLiteral("print %1 %2 %3 %4").arg(title).arg(s.scalingFactor).arg(s.verticallyCentered).arg(s.leftMargin);
  }
};

TEST_F(MessageRefetchTest, SpamTrainingTrainsAllAndMovesOnlyWhatIsElsewhere) {
  const FolderPtr inbox = folder("INBOX", kFolderInbox), spamFolder = folder("Junk", kFolderSpam);
  const LightModelPtr inInbox = LightModel::initWithAccount(sync.account), inSpam = LightModel::initWithAccount(sync.account);
  inInbox->AddForcingFolder(inbox, 1);
  inSpam->AddForcingFolder(spamFolder, 1);
  auto spam = std::make_shared<RecordingSpam>();
  FolderPtr selected = inbox;
  QList<QPair<int, qint64>> moves;
  MessageCommandPorts ports;
  ports.spam = spam;
  ports.selectedFolder = [&] { return selected; };
  ports.moveToStandardFolder = [&](const QList<LightModelPtr>& list, qint64 code) { moves.append({int(list.size()), code}); };
  MessageCommands commands(ports);

  commands.TrainSpamSieveAsGood({inInbox, inSpam});  // Inbox selected: trained, nothing moved
  EXPECT_TRUE(testing::waitFor([&] { return spam->good == 1; }));
  EXPECT_TRUE(moves.isEmpty());
  selected = spamFolder;
  commands.TrainSpamSieveAsGood({inInbox, inSpam});  // Spam selected: the one not in Inbox moves
  // The move comes once the texts are read (the server's copy is read where the message is).
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return !moves.isEmpty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(spam->good, 2);
  EXPECT_EQ(moves, (QList<QPair<int, qint64>>{{1, kFolderInbox}}));
  moves.clear();
  commands.TrainSpamSieveAsBad({inInbox, inSpam});
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return !moves.isEmpty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(spam->bad, 1);
  EXPECT_EQ(moves, (QList<QPair<int, qint64>>{{1, kFolderSpam}}));
  // The stores are read and the filter called on a worker, never on the main thread.
  EXPECT_TRUE(testing::waitFor([&] { return spam->good == 2; }));
  EXPECT_FALSE(spam->onMainThread);
}

TEST(MessageCommands, PrintingGoesThroughThePrintPort) {
  auto print = std::make_shared<RecordingPrint>();
  const LightModelPtr composed = LightModel::init(), focused = LightModel::init();
  LightModelPtr front;
  MessageCommandPorts ports;
  ports.print = print;
  ports.frontComposerMessage = [&] { return front; };
  ports.focusedMessages = [&] { return QList<LightModelPtr>{focused}; };
  MessageCommands commands(ports);
  commands.PrintMessageFuzzy();
  front = composed;
  commands.PrintMessageFuzzy();
  commands.PrintMessageViewDirectly(nullptr, "none");
  commands.PrintMessageViewDirectly(std::make_shared<int>(1), "Subject");
  EXPECT_EQ(print->lines, QStringList({"populate", "populate", "print Subject 0.7 0 0"}));
}

}  // namespace
}  // namespace skylark
