// Drags out of the list and files dropped on it: what the pasteboard carries, which drops are
// taken, that only message files are imported, and the one notice naming the files that failed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <mutex>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelFakes.h"
#include "model/UidFlags.h"
#include "platform/ui/KPasteboard.h"
#include "platform/ui/KTableViewDataSource.h"
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/ManualTime.h"
#include "support/WaitFor.h"
#include "ui/list/MessageDragPayload.h"
#include "ui/list/view/ExportProgressPanel.h"
#include "ui/list/view/MessageListTransfer.h"

namespace skylark {
namespace {

struct Fixture {
  std::shared_ptr<testing::FakeAccount> account = std::make_shared<testing::FakeAccount>(4);
  FolderPtr folder = FolderModel::init();
  QList<LightModelPtr> selection;
  std::mutex mutex;
  QStringList imported;
  std::atomic<int> refreshed{0};
  QList<std::pair<QString, QString>> notices;
  std::shared_ptr<MessageListTransfer> transfer;

  Fixture() {
    folder->setStandardFolderid(1);
    folder->setAcc(account);
    MessageListTransfer::Ports ports;
    ports.selection = [this] { return selection; };
    ports.messagesForRows = [this](const QList<qint64>&) { return selection; };
    ports.selectedFolder = [this] { return folder; };
    ports.raw = [](const LightModelPtr& m) -> std::optional<QByteArray> {
      return QByteArray("Subject: ") + m->subjectString().toUtf8() + "\r\n\r\n\xe9\r\n";
    };
    ports.importFile = [this](const QString& path, const FolderPtr&) {
      std::lock_guard lock(mutex);
      imported.append(QUrl::fromLocalFile(path).fileName());
      return !path.contains(QStringLiteral("broken"));
    };
    ports.refresh = [this](const FolderPtr&) { ++refreshed; };
    ports.notice = [this](const QString& title, const QString& text) { notices.append({title, text}); };
    transfer = std::make_shared<MessageListTransfer>(std::move(ports));
  }
  LightModelPtr message(qint64 rowid, const QString& subject) {
    LightModelPtr m = LightModel::initVoid();
    m->setRowid(rowid);
    m->setAcc(account);
    m->_realExt()->_subject.set(subject);
    m->_folderUids().setObject(UidFlags::make(40 + rowid, 1), 3);
    return m;
  }
};

KDraggingInfo filesDrop(QMimeData& data, const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data.setUrls(urls);
  KDraggingInfo info;
  info.data = &data;
  return info;
}

TEST(MessageListTransfer, DragCarriesTheMessagesTheTokenAndFilesOnRequest) {
  Fixture f;
  f.selection = {f.message(1, QStringLiteral("Plans / ideas")), f.message(2, QStringLiteral("Plans / ideas"))};
  auto pasteboard = KPasteboard::make();
  ASSERT_TRUE(f.transfer->writeDrag(*pasteboard));
  EXPECT_EQ(pasteboard->types().first(), MessageDragPayload::type());
  const auto entries = MessageDragPayload::decode(pasteboard->dataForType(MessageDragPayload::type()));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2);
  EXPECT_EQ(entries->at(0).idx, 1);
  EXPECT_EQ(entries->at(0).accid, 4);
  EXPECT_EQ(entries->at(0).folderuids.at(3), (DraggedMessage::Place{41, 1}));
  // The files are made only when a target reads the list: two, the second with a number.
  const QList<QByteArray> lines = pasteboard->dataForType(KPasteboard::kURL).split('\n');
  QStringList names;
  for (const QByteArray& line : lines)
    if (!line.trimmed().isEmpty()) names.append(QUrl::fromEncoded(line.trimmed()).fileName());
  EXPECT_EQ(names, (QStringList{QStringLiteral("Plans _ ideas.eml"), QStringLiteral("Plans _ ideas_1.eml")}));
  // Each file appears, complete, once its bytes are written.
  QFile first(QUrl::fromEncoded(lines.first().trimmed()).toLocalFile());
  ASSERT_TRUE(testing::waitFor([&] { return first.exists(); }));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), QByteArray("Subject: Plans / ideas\r\n\r\n\xe9\r\n"));
  EXPECT_FALSE(MessageListTransfer::rtfLink(QStringLiteral("a{b}"), QStringLiteral("x:y")).contains("a{b}"));
}

// What the user is shown while a target waits: told how far the export is, last of all that it ended.
struct RecordedWait final : ExportWait {
  std::shared_ptr<QList<std::pair<qint64, qint64>>> heard;
  explicit RecordedWait(std::shared_ptr<QList<std::pair<qint64, qint64>>> h) : heard(std::move(h)) {}
  void progressed(qint64 done, qint64 total) override { heard->append({done, total}); }
};

TEST(MessageListTransfer, ATargetWaitingForTheFilesIsShownHowFarTheyAre) {
  Fixture f;
  auto heard = std::make_shared<QList<std::pair<qint64, qint64>>>();
  MessageListTransfer::Ports ports = f.transfer->ports();
  ports.exportWait = [heard] { return std::make_unique<RecordedWait>(heard); };
  auto transfer = std::make_shared<MessageListTransfer>(std::move(ports));
  f.selection = {f.message(1, QStringLiteral("one")), f.message(2, QStringLiteral("two")), f.message(3, QStringLiteral("three"))};
  QTemporaryDir into;
  EXPECT_EQ(transfer->writePromisedFiles(into.path(), {0, 1, 2}).size(), 3);
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return !heard->isEmpty() && heard->last() == std::make_pair(qint64(3), qint64(3));
  }));
  EXPECT_EQ(heard->last(), std::make_pair(qint64(3), qint64(3)));
  for (const auto& [done, total] : *heard) EXPECT_EQ(total, 3);

  // The panel itself comes only once the wait lasts half a second, and goes when it ends.
  testing::ManualTime time;
  ExportProgressPanel panel;
  panel.progressed(1, 40);
  EXPECT_EQ(panel.dialog(), nullptr);
  time.advance(std::chrono::milliseconds(499));
  panel.progressed(2, 40);
  EXPECT_EQ(panel.dialog(), nullptr);
  time.advance(std::chrono::milliseconds(1));
  panel.progressed(12, 40);
  ASSERT_NE(panel.dialog(), nullptr);
  EXPECT_TRUE(panel.dialog()->isVisible());
  EXPECT_EQ(panel.dialog()->windowTitle(), QStringLiteral("Preparing Messages"));
  EXPECT_EQ(panel.dialog()->labelText(), QStringLiteral("Writing messages for the drop: 12 of 40"));
  EXPECT_EQ(panel.dialog()->value(), 12);
  EXPECT_EQ(panel.dialog()->maximum(), 40);
  panel.progressed(40, 40);
  EXPECT_EQ(panel.dialog(), nullptr);
}

// The panel as Export as .eml uses it: its own title, a busy bar while how much is not known,
// Cancel running the work's own stop, and an end that stays on screen, with its text and Close,
// after the one who told it has let go.
TEST(ExportProgressPanel, ACancellableStepShowsItsTextAndItsEndUntilClosed) {
  testing::ManualTime time;
  int cancelled = 0;
  auto panel = std::make_unique<ExportProgressPanel>(QStringLiteral("Exporting Message"), [&cancelled] { ++cancelled; });
  panel->progressed(0, 0, QStringLiteral("Exporting \"Report\"..."));
  EXPECT_EQ(panel->dialog(), nullptr);
  time.advance(ExportProgressPanel::kShowAfter);
  panel->progressed(0, 0, QStringLiteral("Exporting \"Report\"..."));
  ASSERT_NE(panel->dialog(), nullptr);
  EXPECT_EQ(panel->dialog()->windowTitle(), QStringLiteral("Exporting Message"));
  EXPECT_EQ(panel->dialog()->maximum(), 0) << "a busy bar";
  panel->progressed(300, 1200, QStringLiteral("Writing \"Report.eml\": 300 bytes of 1.2 KB"));
  EXPECT_EQ(panel->dialog()->labelText(), QStringLiteral("Writing \"Report.eml\": 300 bytes of 1.2 KB"));
  EXPECT_EQ(panel->dialog()->value(), 300);
  EXPECT_EQ(panel->dialog()->maximum(), 1200);
  QPushButton* button = panel->dialog()->findChild<QPushButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Cancel"));

  QPointer<QProgressDialog> shown = panel->dialog();
  panel->ended(QStringLiteral("Exported \"Report.eml\""));
  panel.reset();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->labelText(), QStringLiteral("Exported \"Report.eml\""));
  EXPECT_EQ(button->text(), QStringLiteral("Close"));
  button->click();
  EXPECT_EQ(cancelled, 0) << "Close after the end stops nothing";
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown.isNull();
  }, testing::kWaitBound));

  // Cancel while it runs: the work is told, the panel goes at once and its end shows nothing.
  panel = std::make_unique<ExportProgressPanel>(QStringLiteral("Exporting Message"), [&cancelled] { ++cancelled; });
  time.advance(ExportProgressPanel::kShowAfter);
  panel->progressed(1, 4, QStringLiteral("Writing"));
  ASSERT_NE(panel->dialog(), nullptr);
  panel->dialog()->findChild<QPushButton*>()->click();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(panel->dialog()->isVisible());
  panel->ended(QStringLiteral("The export of \"Report.eml\" was cancelled"));
  EXPECT_EQ(panel->dialog(), nullptr);
}

// The files of a drop are written by a worker while the main thread goes on: the names come back
// at once, before any byte is here, no loop runs inside the call, each file appears complete, the
// progress is told, and a message whose bytes cannot be had gives one clear notice and no file.
TEST(MessageListTransfer, PromisedFilesAreWrittenFromAWorkerWithoutANestedLoop) {
  Fixture f;
  auto heard = std::make_shared<QList<std::pair<qint64, qint64>>>();
  auto release = std::make_shared<testing::Latch>();
  MessageListTransfer::Ports ports = f.transfer->ports();
  ports.exportWait = [heard] { return std::make_unique<RecordedWait>(heard); };
  ports.raw = [release](const LightModelPtr& m) -> std::optional<QByteArray> {
    if (!release->wait()) return std::nullopt;
    if (m->subjectString() == QStringLiteral("gone")) return std::nullopt;  // the server has it no more
    return QByteArray("Subject: ") + m->subjectString().toUtf8() + "\r\n\r\nbody\r\n";
  };
  QList<std::pair<QString, QString>> notices;
  ports.notice = [&notices](const QString& title, const QString& text) { notices.append({title, text}); };
  auto transfer = std::make_shared<MessageListTransfer>(std::move(ports));
  f.selection = {f.message(1, QStringLiteral("one")), f.message(2, QStringLiteral("gone")), f.message(3, QStringLiteral("one"))};
  QTemporaryDir into;

  bool inCall = false, markerRan = false, markerRanInCall = false;
  MainQueue::shared()->async([&] {
    markerRan = true;
    markerRanInCall = inCall;
  });
  inCall = true;
  const QStringList names = transfer->writePromisedFiles(into.path(), {0, 1, 2});
  inCall = false;
  EXPECT_EQ(names, (QStringList{QStringLiteral("one.eml"), QStringLiteral("gone.eml"), QStringLiteral("one_1.eml")}));
  const auto everything = QDir::Files | QDir::Hidden | QDir::System;
  EXPECT_TRUE(QDir(into.path()).entryList(everything).isEmpty());  // the bytes are not here yet
  release->raise();

  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return !notices.isEmpty();
  }));
  EXPECT_TRUE(markerRan);
  EXPECT_FALSE(markerRanInCall);
  EXPECT_EQ(QDir(into.path()).entryList(everything, QDir::Name), (QStringList{QStringLiteral("one.eml"), QStringLiteral("one_1.eml")}));
  QFile second(QDir(into.path()).filePath(QStringLiteral("one_1.eml")));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), QByteArray("Subject: one\r\n\r\nbody\r\n"));
  ASSERT_FALSE(heard->isEmpty());
  EXPECT_EQ(heard->last(), std::make_pair(qint64(3), qint64(3)));
  for (const auto& [done, total] : *heard) EXPECT_EQ(total, 3);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].first, QStringLiteral("A message could not be written as a file"));
  EXPECT_TRUE(notices[0].second.contains(QStringLiteral("gone.eml"))) << notices[0].second.toStdString();
  EXPECT_TRUE(notices[0].second.contains(QStringLiteral("could not be had"))) << notices[0].second.toStdString();
}

TEST(MessageListTransfer, WhichDropsAreTaken) {
  Fixture f;
  QTemporaryDir dir;
  const QString eml = dir.filePath(QStringLiteral("A.EML")), txt = dir.filePath(QStringLiteral("notes.txt"));
  {
    QMimeData data;
    EXPECT_TRUE(f.transfer->validateDrop(filesDrop(data, {eml, txt})));
  }
  {
    QMimeData data;
    EXPECT_FALSE(f.transfer->validateDrop(filesDrop(data, {txt})));  // plain text only
  }
  {
    QMimeData data;
    KDraggingInfo info = filesDrop(data, {eml});
    data.setData(MessageDragPayload::type(), "x");  // the list's own rows
    EXPECT_FALSE(f.transfer->validateDrop(info));
  }
  f.account->all_ = true;  // the All Accounts aggregate's folder
  QMimeData data;
  EXPECT_FALSE(f.transfer->validateDrop(filesDrop(data, {eml})));
  EXPECT_FALSE(f.transfer->acceptDrop(filesDrop(data, {eml})));
}

TEST(MessageListTransfer, OnlyMessageFilesAreImportedAndFailuresSummedUpOnce) {
  Fixture f;
  QTemporaryDir dir;
  QMimeData data;
  const KDraggingInfo info = filesDrop(data, {dir.filePath(QStringLiteral("A.EML")), dir.filePath(QStringLiteral("b.txt")),
                                              dir.filePath(QStringLiteral("broken1.eml")),
                                              dir.filePath(QStringLiteral("broken2.emlx"))});
  ASSERT_TRUE(f.transfer->acceptDrop(info));
  ASSERT_TRUE(testing::waitFor([&] {
    QApplication::processEvents();
    return !f.notices.isEmpty();
  }));
  {
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.imported, (QStringList{QStringLiteral("A.EML"), QStringLiteral("broken1.eml"), QStringLiteral("broken2.emlx")}));
  }
  EXPECT_EQ(f.refreshed.load(), 1);
  ASSERT_EQ(f.notices.size(), 1);
  EXPECT_EQ(f.notices[0].first, QStringLiteral("2 of 3 messages could not be imported"));
  EXPECT_EQ(f.notices[0].second, QStringLiteral("broken1.eml\nbroken2.emlx"));
  EXPECT_FALSE(MessageListTransfer::importSummary({}, 3));
}

}  // namespace
}  // namespace skylark
