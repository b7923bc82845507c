// The outbox under the user's control, in the launched program on its shipped defaults (a send
// delay of 10 s for the Undo), against the benchmark's own loopback SMTP server:
//   undo_to_composer_ms       the bar's Undo pressed until the composer window shows the message's
//                             text again (the anchor: the same composer opened by File ▸ New
//                             Message, `new_composer_ms`, in the same run);
//   cancel_latency_ms         Cancel during the data phase of a 10 MB message (its progress seen)
//                             until the link is closed and "cancelled" is stored;
//   progress_main_thread_us   the main thread's time for one progress update of the message on
//                             the wire, with the Sending folder shown (at most 10 a second come);
//   sending_folder_1000_ms    the Sending folder with 1,000 outbox rows selected until the list
//                             has shown them (the anchor: the account's Inbox of 1,000 stored
//                             messages, one row each, selected the same way, `inbox_1000_ms`,
//                             alternating in the same run; their quotient `sending_folder_1000_ratio`).
#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include "BenchCorpus.h"
#include "BenchSend.h"
#include "BenchStats.h"
#include "app/AppTestHome.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "accounts/AccountsController.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "composer/view/ComposerWindow.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/web/MailWebProfile.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "ui/list/MessageListController.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/list/view/MessagesView.h"
#include "ui/list/view/UndoSendBar.h"
#include "ui/main/MainView.h"
#include "support/ComposerBody.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kOutbox);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);

bool pump(const std::function<bool()>& done, int seconds = 60) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

ComposerWindow* composerWith(const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->isVisible() && c->controller()->initialized() &&
                                                    (text.isNull() || skylark::testing::composerBodyIs(c, text)))
      return c;
  return nullptr;
}

void closeComposers() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->isVisible()) c->controller()->discard();
  pump([] { return !composerWith(QString()); }, 10);
}

// The time from selecting `folder` until the list has shown its `rows` rows (0 when it did not).
double shownMs(AppLogic& logic, const FolderPtr& folder, qint64 rows) {
  const auto list = logic.messageList();
  const quint64 before = list->generation();
  QElapsedTimer t;
  t.start();
  bool settled = false;
  if (!logic.SelectFolder(folder) || !pump([&] { return list->generation() > before; }, 60)) {
    std::fprintf(stderr, "%s was not loaded\n", qPrintable(folder->name()));
    return 0;
  }
  list->whenSettled([&] { settled = true; });
  if (!pump([&] { return settled; }, 60)) return 0;
  QApplication::processEvents();  // the table's rows drawn
  const double ms = double(t.nsecsElapsed()) / 1e6;
  if (list->DataCount() == rows) return ms;
  std::fprintf(stderr, "%s shows %lld rows, not %lld\n", qPrintable(folder->name()), list->DataCount(), rows);
  return 0;
}

// 1,000 messages waiting in the outbox (due in a day: none leaves) against 1,000 stored in the
// account's Inbox, each folder selected in turn.
std::pair<double, double> sendingFolder(AppLogic& logic, const AccountModelPtr& account, AppOutbox& outbox,
                                        const std::function<OutgoingMessage(const QString&, const QString&)>& message) {
  constexpr int kRows = 1000;
  const FolderPtr inbox = benchcorpus::makeInbox(account);
  QList<LightModelPtr> records;
  for (int i = 0; i < kRows; ++i) {
    benchcorpus::Synthetic m = benchcorpus::synthetic(i);
    m.subject = QStringLiteral("Ordinary row %1").arg(i);  // one row each, as the outbox's
    m.references.clear();
    m.inReplyTo.clear();
    records << benchcorpus::recordOf(m, account, i + 1);
  }
  std::atomic<int> queued{0}, refused{0};
  {
    // The disk work off the main thread, as the program does it.
    std::thread writer([&] {
      (void)account->messages()->intake().AddMessagesDb(records, inbox, true);
      const double due = outbox.now() + 86400;
      for (int i = 0; i < kRows; ++i) {
        const auto e = outbox.store()->Enqueue(message(QStringLiteral("row%1@example.org").arg(i),
                                                       QStringLiteral("Waiting row %1.").arg(i)),
                                               OutboxState::kDelayed, due);
        ++(e.error ? refused : queued);
      }
    });
    pump([&] { return queued + refused == kRows; }, 600);
    writer.join();
  }
  if (refused > 0) {
    std::fprintf(stderr, "%d of the outbox's rows were refused\n", int(refused));
    return {0, 0};
  }
  const FolderPtr sending = account->GetStandardFolder(kFolderSending);
  // The cancelled message of the run before stays in the folder beside them.
  const qint64 sendingRows = outbox.store()->sendingCount(account->rowid());
  std::vector<double> inboxMs, sendingMs;
  for (int round = 0; round < 31; ++round) {
    inboxMs.push_back(shownMs(logic, inbox, kRows));
    sendingMs.push_back(shownMs(logic, sending, sendingRows));
    if (inboxMs.back() == 0 || sendingMs.back() == 0) return {0, 0};
  }
  return {median(sendingMs), median(inboxMs)};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The program's own web set-up, as its main makes it: the composer's body is a web page.
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "the benchmark's servers did not start\n");
    return 2;
  }
  int status = 0;
  {
    skylark::testing::Home home;
    AppDelegate delegate({});
    int code = 0;
    if (!delegate.launch(&code)) {
      std::fprintf(stderr, "the program did not start: %d\n", code);
      runScript("stop", kDir, kPortBase);
      return 1;
    }
    const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
    const AccountModelPtr account = benchSmtpAccount(kPortBase, QStringLiteral("bench"));
    logic->accounts()->AddModel(account);
    (void)account->CreateAccount();
    // Loaded as a start loads it (the store, its folders, the message index): the list shows
    // only the messages of loaded accounts.
    std::atomic<bool> loaded{false};
    account->LoadAccount(false, [&loaded] { loaded = true; });
    if (!pump([&] { return loaded.load(); })) {
      std::fprintf(stderr, "the account did not load\n");
      status = 1;
    }
    logic->prefs()->SaveSendDelay(10);
    const auto outbox = logic->outbox();
    UndoSendBar* bar = logic->mainViewx()->mv()->findChild<UndoSendBar*>();
    const auto composer = logic->entryPoints()->composer();
    auto message = [&](const QString& to, const QString& text) {
      OutgoingMessage m;
      m.accRowId = account->rowid();
      m.identityName = QStringLiteral("Bench");
      m.identityAddress = account->mail();
      m.to = {MCOAddress::addressWithMailbox(to)};
      m.subject = QStringLiteral("Bench outbox");
      m.text = text;
      return m;
    };

    // ---- Undo until the composer shows the text, against a new composer opened ----
    std::vector<double> undoMs, newMs;
    for (int run = 0; status == 0 && run < 7; ++run) {
      QElapsedTimer t;
      t.start();
      composer->NewWindowMessage();
      if (!pump([] { return composerWith(QString()) != nullptr; })) status = 1;
      newMs.push_back(double(t.nsecsElapsed()) / 1e6);
      closeComposers();

      const QString text = QStringLiteral("Taken back, run %1.").arg(run);
      bool queued = false;
      outbox->send(message(QStringLiteral("undo@example.org"), text), [&](Error e) { queued = e.ok(); });
      if (!pump([&] { return queued && !bar->isHidden(); })) {
        std::fprintf(stderr, "no Undo bar after the send\n");
        status = 1;
        break;
      }
      t.restart();
      bar->button()->performClick();
      if (!pump([&] { return composerWith(text) != nullptr; })) {
        std::fprintf(stderr, "the composer did not come back\n");
        status = 1;
        break;
      }
      undoMs.push_back(double(t.nsecsElapsed()) / 1e6);
      closeComposers();
    }
    logic->prefs()->SaveSendDelay(0);

    // ---- Cancel in the data phase of a 10 MB message; its progress updates on the main thread ----
    double cancelMs = 0, progressUs = 0;
    int progressCount = 0;
    if (status == 0) {
      logic->SelectStandardFolder(kFolderSending);
      OutgoingMessage big = message(QStringLiteral("cancel-big@example.org"), QStringLiteral("A large file."));
      big.attachments = {MCOAttachment::attachmentWithData(randomBytes(10 << 20), QStringLiteral("data.bin"))};
      LightModelPtr onWire;
      qint64 spentNs = 0;
      auto first = NotificationCenter::defaultCenter().addObserver(QStringLiteral("CURRENTSENDINGMESSAGE"), MainQueue::shared(),
                                                                   [&](const Notification& n) {
                                                                     if (!onWire) onWire = n.objectAs<LightModel>();
                                                                   });
      outbox->send(big, [](Error) {});
      if (!pump([&] { return onWire && onWire->sendingProgress() >= 5; }, 120)) {
        std::fprintf(stderr, "the large message's data never started\n");
        status = 1;
      } else {
        // The program's own observers of one update, posted as the worker posts it and run on
        // the main thread at once: their time is what the main thread spends per update.
        for (int i = 0; i < 50; ++i) {
          QElapsedTimer one;
          one.start();
          NotificationCenter::defaultCenter().post(Notification(QStringLiteral("CURRENTSENDINGMESSAGE"), onWire));
          MainQueue::shared()->pump();
          spentNs += one.nsecsElapsed();
          ++progressCount;
        }
        progressUs = double(spentNs) / 1e3 / progressCount;
        QElapsedTimer t;
        t.start();
        bool answered = false;
        outbox->cancel({onWire}, [&](const QString&) { answered = true; });
        const qint64 rowid = onWire->rowid();
        if (!pump([&] {
              const auto r = outbox->store()->row(rowid);
              return answered && r && r->state == OutboxState::kCancelled && outbox->transfers() == 0;
            }, 60)) {
          std::fprintf(stderr, "the cancel did not stop the transfer\n");
          status = 1;
        }
        cancelMs = double(t.nsecsElapsed()) / 1e6;
      }
      first = NotificationCenter::Token();
    }
    std::pair<double, double> sendingMs{0, 0};
    if (status == 0) {
      sendingMs = sendingFolder(*logic, account, *outbox, message);
      if (sendingMs.first == 0) {
        std::fprintf(stderr, "the Sending folder or the Inbox did not show its 1,000 rows\n");
        status = 1;
      }
    }
    delegate.applicationWillTerminate();
    const double undo = median(undoMs), opened = median(newMs);
    std::printf("undo_to_composer_ms: %.1f\nnew_composer_ms: %.1f\nundo_to_composer_ratio: %.2f\n", undo, opened,
                opened > 0 ? undo / opened : 0);
    std::printf("cancel_latency_ms: %.1f\n", cancelMs);
    std::printf("progress_main_thread_us: %.1f\n", progressUs);
    std::printf("sending_folder_1000_ms: %.1f\ninbox_1000_ms: %.1f\nsending_folder_1000_ratio: %.2f\n", sendingMs.first,
                sendingMs.second, sendingMs.second > 0 ? sendingMs.first / sendingMs.second : 0);
  }
  runScript("stop", kDir, kPortBase);
  return status;
}
