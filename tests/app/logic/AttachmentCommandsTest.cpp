/*
 * Runs AttachmentCommands against fake dialogs, desktop and windows but with real files in
 * temporary folders. Copies are made on a background queue and followed by steps on the main
 * queue, so most tests let both run before they look at files or at the log. The fakes share one
 * log, which shows whether a question came before an opening. A dialog's answer has to be set
 * before the command that asks for it is called.
 */
#include "support/InstallKeyForTesting.h"
#include "app/logic/AttachmentCommands.h"

#include <atomic>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FakeControllerPorts.h"
#include "LogicTestData.h"
#include "app/logic/DocumentTypes.h"
#include "core/LogController.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// An empty mode leaves the permissions the file was created with. The function returns nothing
// because ASSERT_TRUE can only be used in a void function.
void writeFile(const QString& path, const QByteArray& data, QFile::Permissions mode = {}) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  if (mode) QFile::setPermissions(path, mode);
}

// A file that cannot be opened reads as empty, so the tests compare with contents that are not
// empty.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the record of a message read from RFC 822 data without the detail subsystem.
class RecordingDetails : public DetailBuilder {
 public:
  QList<QByteArray> built;
  std::atomic<bool> builtOnMain{false};
  // Notes the bytes and the thread, then returns a record that already counts as fully loaded, so
  // it can be shown without fetching anything. builtOnMain is atomic because this may run on
  // another thread than the test that reads it.
  DetailPtr initWitCore2Message(const QByteArray& data, const QString& uidl, const LightModelPtr& lm, bool) override {
    built << data;
    if (MainQueue::isMainThread()) builtOnMain = true;
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    d->fullLoaded.store(true);
    d->messageId.set(uidl);
    return d;
  }
  DetailPtr initWithMCOImapMessage(const MCOIMAPMessage&, const FolderPtr&, const LightModelPtr&) override { return {}; }
  DetailPtr initWitExMessage(const EXItem&, const LightModelPtr&) override { return {}; }
  bool Extend(const QByteArray&, const LightModelPtr&, qint64, const QStringList&) override { return false; }
  QString Contentx(const std::optional<QString>&, const QString&, const QList<AttachmentPtr>&, bool,
                   const QList<AddressPtr>&, const QStringList&) override { return {}; }
  QString ContentBase(const std::optional<QString>&, const QString&) override { return {}; }
  QString Contentx(const LightModelExtension&) override { return {}; }
  QString ContentBase(const LightModelExtension&) override { return {}; }
};

// The order of the members matters: the log comes before the fakes that are built with it, and
// commands comes last, so it is destroyed before the queue, the fakes and the temporary folders it
// works with.
class AttachmentCommandsTest : public ::testing::Test {
 protected:
  QTemporaryDir stored, tmp, downloads, chosen;
  std::shared_ptr<testing::PortLog> log = std::make_shared<testing::PortLog>();
  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>(log);
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>(log);
  std::shared_ptr<testing::FakeWindowService> windows = std::make_shared<testing::FakeWindowService>(log);
  std::shared_ptr<SerialQueue> background = SerialQueue::create(QStringLiteral("test.attachments"));
  QString savedDownloadFolder;
  std::unique_ptr<AttachmentCommands> commands;

  void SetUp() override {
    // LogController is shared by the whole process. Errors reported through it land in this
    // fixture's dialogs, where errors() finds them.
    LogController::sharedcontroller().setAlertPresenter(dialogs);
    AttachmentCommandPorts ports;
    ports.desktop = desktop;
    ports.dialogs = dialogs;
    ports.windows = windows;
    ports.tmpFolder = [this] { return tmp.path(); };
    ports.downloadFolder = [this] { return downloads.path(); };
    ports.saveDownloadFolder = [this](const QString& p) { savedDownloadFolder = p; };
    ports.background = background;
    commands = std::make_unique<AttachmentCommands>(std::move(ports));
  }
  void TearDown() override {
    // Outstanding copies finish before the temporary folders are removed, and their errors still
    // reach the presenter, which is taken away only afterwards.
    settle();
    LogController::sharedcontroller().setAlertPresenter(nullptr);
  }

  // Lets the background copies and the main-queue steps after them run.
  void settle() {
    // On a serial queue an empty synchronous task returns only after the tasks queued before it.
    // The main queue comes second because those tasks post their follow-up steps to it; the
    // condition is always false, so it is pumped for the full 50 ms.
    background->sync([] {});
    MainQueue::shared()->pumpUntil([] { return false; }, 50ms);
  }

  // The name may contain a folder, which must exist already; "one/report.pdf" is stored there, but
  // the attachment's file name is only "report.pdf".
  AttachmentPtr attachment(const QString& name, const QByteArray& data, QFile::Permissions mode = {}) {
    const QString path = stored.filePath(name);
    writeFile(path, data, mode);
    AttachmentPtr a = AttachmentModel::init();
    a->setPath(path);
    a->setFileName(QFileInfo(name).fileName());
    a->setInternalx(0);
    return a;
  }

  // Links both ways: the message's record lists the attachments, and each attachment points back
  // to the message. The record counts as fully loaded, so the list can be used as it is.
  LightModelPtr messageWith(const QList<AttachmentPtr>& list) {
    LightModelPtr lm = LightModel::init();
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    d->fullLoaded.store(true);
    d->attachments.set(list);
    lm->set_realExt(d);
    for (const AttachmentPtr& a : list) a->setLm(lm);
    return lm;
  }

  QStringList errors() const {
    QStringList out;
    for (const AlertRequest& r : dialogs->errors) out << r.messageText;
    return out;
  }
};

TEST_F(AttachmentCommandsTest, OpeningTwiceMakesTwoReadOnlyCopies) {
  const AttachmentPtr a = attachment("report.pdf", "%PDF");
  commands->OpenAttachment(a);
  commands->OpenAttachment(a);
  settle();
  // The first copy still lies in the folder, so the second one gets the free name report_1.pdf.
  EXPECT_EQ(log->lines(), QStringList({"openFile " + tmp.filePath("report.pdf"), "openFile " + tmp.filePath("report_1.pdf")}));
  for (const char* name : {"report.pdf", "report_1.pdf"}) {
    const QFileInfo copy(tmp.filePath(QString::fromLatin1(name)));
    EXPECT_FALSE(copy.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) << name;
  }
  // Write permission is taken from the copies only; the stored file keeps its own.
  EXPECT_TRUE(QFileInfo(*a->path()).isWritable());
}

TEST_F(AttachmentCommandsTest, OpenAllOpensReadOnlyCopiesNotTheStoredFiles) {
  const AttachmentPtr a = attachment("a.txt", "a"), b = attachment("b.txt", "b");
  AttachmentPtr missing = AttachmentModel::init();
  // This attachment has a path but no file. It is passed over, and the one after it still opens.
  missing->setPath(stored.filePath("gone.txt"));
  commands->OpenAllAttachmentInPreviewMessage(messageWith({a, missing, b}));
  settle();
  EXPECT_EQ(log->lines(), QStringList({"openFile " + tmp.filePath("a.txt"), "openFile " + tmp.filePath("b.txt")}));
}

TEST_F(AttachmentCommandsTest, RunnableFilesAskFirst) {
  // Each row carries one sign of a program: the .desktop name, a "#!" first line, the ELF header,
  // or the execute permission on otherwise plain data. The ELF string is written in two pieces
  // because the E would otherwise be read as another digit of the hex escape.
  const struct {
    const char* name;
    QByteArray data;
    QFile::Permissions mode;
  } cases[] = {
      {"launch.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", {}},
      {"notes.txt", "#!/bin/sh\necho hi\n", {}},
      {"program", "\x7f" "ELF\x02\x01\x01", {}},
      {"tool.dat", "data", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner},
  };
  for (const auto& c : cases) {
    log->clear();
    dialogs->answers = {0};  // Cancel
    const AttachmentPtr a = attachment(QString::fromLatin1(c.name), c.data, c.mode);
    commands->OpenAttachment(a);
    settle();
    // After Cancel the question is the only line, so nothing was opened.
    EXPECT_EQ(log->lines(), QStringList({"alert " + QStringLiteral("Open \"%1\"?").arg(c.name)})) << c.name;
    log->clear();
    dialogs->answers = {1};  // Open
    commands->OpenAttachment(a);
    settle();
    ASSERT_EQ(log->lines().size(), 2) << c.name;
    // After Open the question comes first and the opening second, and what opens is the copy in
    // the temporary folder.
    EXPECT_TRUE(log->lines()[1].startsWith("openFile " + tmp.path())) << c.name;
  }
  // A declared type counts too; a plain document does not ask.
  const AttachmentPtr script = attachment("run.dat", "x");
  // Neither the name run.dat nor the content "x" gives the file away, so the declared type alone
  // decides.
  script->setContentype("application/x-shellscript");
  EXPECT_TRUE(AttachmentCommands::isRunnable(script));
  EXPECT_FALSE(AttachmentCommands::isRunnable(attachment("letter.pdf", "%PDF-1.4")));
}

TEST_F(AttachmentCommandsTest, SavingOntoTheSourceLosesNothing) {
  const AttachmentPtr a = attachment("report.pdf", "original");
  // Source and target are the same file here; replacing the target before reading the source would
  // destroy the only copy.
  dialogs->saveAnswer = *a->path();
  commands->SaveAttachment(a);
  settle();
  EXPECT_EQ(readFile(*a->path()), QByteArray("original"));
  EXPECT_TRUE(errors().isEmpty());
  // Elsewhere, an older file is replaced by the whole copy.
  dialogs->saveAnswer = chosen.filePath("old.pdf");
  writeFile(dialogs->saveAnswer, "old");
  commands->SaveAttachment(a);
  settle();
  EXPECT_EQ(readFile(chosen.filePath("old.pdf")), QByteArray("original"));
  EXPECT_EQ(readFile(*a->path()), QByteArray("original"));
}

TEST_F(AttachmentCommandsTest, SavingAMissingFileSaysSo) {
  AttachmentPtr a = AttachmentModel::init();
  a->setPath(stored.filePath("gone.pdf"));
  dialogs->saveAnswer = chosen.filePath("gone.pdf");
  commands->SaveAttachment(a);
  settle();
  // The message names the stored path that is missing, not the chosen target.
  EXPECT_EQ(errors(), QStringList({"File " + stored.filePath("gone.pdf") + " does not exist"}));
  // Cancel does nothing at all.
  dialogs->saveAnswer.clear();
  // An empty saveAnswer stands for Cancel. The error from the first half is cleared so that only a
  // new one would show.
  dialogs->errors.clear();
  commands->SaveAttachment(a);
  settle();
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(AttachmentCommandsTest, SaveAllGivesFreeNamesInTheChosenFolder) {
  // Two folders allow two stored files with the same name, which then collide in the chosen
  // folder.
  QDir(stored.path()).mkpath("one");
  QDir(stored.path()).mkpath("two");
  const AttachmentPtr a = attachment("one/report.pdf", "1"), b = attachment("two/report.pdf", "2");
  dialogs->folderAnswer = chosen.path();
  commands->SaveAllAttachmentMessage(messageWith({a, b}));
  settle();
  EXPECT_EQ(readFile(chosen.filePath("report.pdf")), QByteArray("1"));
  EXPECT_EQ(readFile(chosen.filePath("report_1.pdf")), QByteArray("2"));
  EXPECT_EQ(log->lines(), QStringList({"chooseFolder Save all attachment files"}));
  // The folder was chosen for this one save and does not become the download folder.
  EXPECT_TRUE(savedDownloadFolder.isEmpty());
}

TEST_F(AttachmentCommandsTest, SaveToDownloadsUsesTheMailNameSafelyAndRevealsTheFirst) {
  const AttachmentPtr inline1 = attachment("cid-1234", "image");
  // The stored file is called cid-1234, but the saved one is named after the mail's file name. Of
  // "../../escape.png" only the last part is used, so the file lands in the download folder.
  inline1->setInternalx(1);
  inline1->setFileName("../../escape.png");
  const AttachmentPtr plain = attachment("notes.txt", "text");
  commands->SaveAllAttachmentstoDownload({inline1, plain});
  settle();
  EXPECT_EQ(readFile(downloads.filePath("escape.png")), QByteArray("image"));
  EXPECT_EQ(readFile(downloads.filePath("notes.txt")), QByteArray("text"));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(downloads.path()).dir().filePath("escape.png")));
  // The reveal comes some time after the copies, so the first wait allows up to 3 seconds for it.
  // The extra 200 ms would let a second reveal show up, since two files must still give just one.
  MainQueue::shared()->pumpUntil([&] { return !log->lines().isEmpty(); }, 3000ms);
  MainQueue::shared()->pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(log->lines(), QStringList({"reveal " + downloads.filePath("escape.png")}));
}

TEST_F(AttachmentCommandsTest, AnUnreadableDownloadFolderAsksForAnother) {
  const AttachmentPtr a = attachment("notes.txt", "text");
  dialogs->folderAnswer = chosen.path();
  // The folder passed in does not exist, so the dialog's folder takes its place, for this save
  // only and without an error.
  commands->SaveAllAttachmentstoDownload({a}, stored.filePath("no-such-folder"));
  MainQueue::shared()->pumpUntil([&] { return QFileInfo::exists(chosen.filePath("notes.txt")); }, 2000ms);
  EXPECT_EQ(readFile(chosen.filePath("notes.txt")), QByteArray("text"));
  EXPECT_TRUE(savedDownloadFolder.isEmpty());
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(AttachmentCommandsTest, ChoosingTheDownloadFolderStoresItOnlyOnOk) {
  int called = 0;
  dialogs->folderAnswer.clear();
  commands->ChooseCustomDownloadPath([&] { ++called; });
  // The callback runs within the call itself, so the counter can be checked without pumping a
  // queue. After Cancel it does not run at all.
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(savedDownloadFolder.isEmpty());
  dialogs->folderAnswer = chosen.path();
  commands->ChooseCustomDownloadPath([&] { ++called; });
  EXPECT_EQ(called, 1);
  EXPECT_EQ(savedDownloadFolder, chosen.path());
}

TEST_F(AttachmentCommandsTest, TnefOpensAsAMessageAndBrokenOnesShowNothing) {
  auto details = std::make_shared<RecordingDetails>();
  ModelServices services;
  services.details = details;
  // The services are shared by the whole process; the recording builder takes their place until
  // the empty set is installed further down.
  ModelServices::install(skylark::testing::installKeyForTesting(), services);
  int answered = 0, shown = 0;
  // Every call gets an answer, also a failed one; shown grows only when the answer is true.
  const auto count = [&](bool ok) {
    ++answered;
    shown += ok;
  };
  for (const char* name : {"tnef-truncated.dat", "not-tnef.dat", "plain.rtf"}) {
    AttachmentPtr a = AttachmentModel::init();
    a->setPath(testing::logicTestDataPath(QString::fromLatin1(name)));
    commands->ShowDatFile(a, count);
  }
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return answered == 3; }, 5000ms));
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(log->lines().isEmpty());
  // The damaged files are rejected before any message data reaches the builder.
  EXPECT_TRUE(details->built.isEmpty());

  AttachmentPtr dat = AttachmentModel::init();
  dat->setPath(testing::logicTestDataPath("tnef-rtf-only.dat"));
  commands->ShowDatFile(dat, count);
  // The count goes on from the three files before, so the fourth answer belongs to this one.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return answered == 4; }, 5000ms));
  EXPECT_EQ(shown, 1);
  ModelServices::install(skylark::testing::installKeyForTesting(), {});
  ASSERT_EQ(details->built.size(), 1);
  EXPECT_TRUE(details->built[0].contains("Subject: Quarterly figures"));
  EXPECT_FALSE(details->builtOnMain) << "the sender's file is parsed off the main thread";
  // The message opens in one reader window, which gets the message object itself with its excerpt
  // already loaded.
  ASSERT_EQ(windows->open.size(), 1);
  EXPECT_EQ(windows->open[0].typeId, kDocumentTypeReader);
  ASSERT_TRUE(windows->open[0].message);
  EXPECT_EQ(windows->open[0].message->excerptLoaded(), 1);
}

TEST_F(AttachmentCommandsTest, DownloadsGoToTheBackEndOnlyWhenNeeded) {
  int fetched = 0;
  AttachmentCommandPorts ports;
  // Only the fetch port is filled in, so the counter shows exactly when the back end is asked.
  ports.fetchAttachment = [&](const LightModelPtr&, const AttachmentPtr&) { ++fetched; };
  AttachmentCommands withBackEnd(ports);
  const AttachmentPtr onDisk = attachment("here.txt", "x");
  messageWith({onDisk});
  withBackEnd.DownloadAttachment(onDisk);
  AttachmentPtr remote = AttachmentModel::init();
  remote->setPath(stored.filePath("not-yet.txt"));
  const LightModelPtr owner = messageWith({remote});
  withBackEnd.DownloadAttachment(remote);
  // Two downloads give one fetch: here.txt is already on disk, while not-yet.txt has a path but no
  // file.
  EXPECT_EQ(fetched, 1);
}

}  // namespace
}  // namespace skylark
