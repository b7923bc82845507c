#include "app/root/OutboxBuilder.h"

#include <QHash>

#include <atomic>
#include <mutex>

#include "app/outbox/AppComposerPorts.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/outbox/AppOutbox.h"
#include "accounts/AccountsController.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/logic/RulesNeighbour.h"
#include "contacts/store/AddressStore.h"
#include "core/KScheduler.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/list/MessageListController.h"

namespace skylark {

namespace {

// Drafts counts the outbox's drafts among its rows: a changed row has its account's Drafts counted
// again, off the main thread (the count reads the folder's records through the folder's queue),
// once for a burst of changes.
class DraftsRecount : public std::enable_shared_from_this<DraftsRecount> {
 public:
  void account(const AccountPtr& account) {
    if (!account || account->isAll()) return;
    const qint64 rowid = account->rowid();
    {
      std::lock_guard lock(mutex_);
      if (pending_.contains(rowid)) return;
      pending_.insert(rowid, account);
    }
    KScheduler::globalQueue()->async([self = shared_from_this(), rowid] { self->run(rowid); });
  }

 private:
  void run(qint64 rowid) {
    std::weak_ptr<ModelAccount> weak;
    {
      // Taken before the count: a change during it asks for another.
      std::lock_guard lock(mutex_);
      weak = pending_.take(rowid);
    }
    const AccountPtr account = weak.lock();
    if (const FolderPtr drafts = account ? account->GetStandardFolder(kFolderDrafts) : nullptr) drafts->UpdateUnread();
  }

  std::mutex mutex_;
  QHash<qint64, std::weak_ptr<ModelAccount>> pending_;
};

// The outbox's hooks into the controller: the lists follow its rows (one refresh for a burst of
// changes), what the user must know becomes a desktop notification, and an outbox that could
// not be read a sheet on the main window.
std::shared_ptr<AppOutbox> makeOutbox(std::weak_ptr<AppLogic> weak, std::shared_ptr<SendAndArchive> archive,
                                      std::shared_ptr<AddressStore> addresses, std::shared_ptr<Dialogs> dialogs) {
  AppOutbox::Hooks hooks;
  // A Local.db the outbox could not read is said on the main window, which stays usable.
  hooks.unreadable = [dialogs](const QString& text) {
    MainQueue::shared()->async([dialogs, text] {
      AlertSpec alert;
      alert.messageText = text;
      alert.informativeText = QStringLiteral("The messages waiting to be sent stay in the file, untouched; it is read again at the next start.");
      alert.buttons = {QStringLiteral("OK")};
      if (dialogs) dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, [](int) {});
    });
  };
  // "Send and Archive": the answered conversation is archived once its reply was sent; its
  // recipients rank one higher in the address store.
  hooks.sent = [weak, archive, addresses](const LightModelPtr& local) {
    archive->sent(local, weak);
    if (addresses) addresses->recordSent(local);
  };
  auto pending = std::make_shared<std::atomic<bool>>(false);
  auto recount = std::make_shared<DraftsRecount>();
  hooks.changed = [weak, pending, recount](const LightModelPtr& row) {
    if (row) recount->account(row->acc());
    if (pending->exchange(true)) return;
    MainQueue::shared()->async([weak, pending] {
      pending->store(false);
      const auto self = weak.lock();
      if (!self) return;
      NotificationCenter::defaultCenter().post(Notification(QStringLiteral("localSendingUpdate")));
      const FolderPtr folder = self->selectedFolderx();
      const qint64 code = folder ? folder->standardFolderid() : 0;
      // Drafts lists the outbox's drafts too: one sent, or discarded, leaves it.
      if (const auto list = self->messageList(); list && (code == kFolderSending || code == kFolderSentMail || code == kFolderDrafts))
        list->RefreshMessageTableForSelectedFolder(false);
    });
  };
  // Drafts counted before the outbox's rows were read at the start did not count its drafts.
  hooks.loaded = [weak, recount] {
    const auto self = weak.lock();
    if (const auto registry = self ? self->accounts() : nullptr)
      for (const AccountModelPtr& account : registry->RealAccountsWithLocal()) recount->account(account);
  };
  hooks.notify = [weak](const LightModelPtr& message, const QString& text) {
    const QString subject = message ? message->subjectString() : QString();
    MainQueue::shared()->async([weak, subject, text] {
      const auto self = weak.lock();
      const auto center = self ? self->notificationCenter() : nullptr;
      if (!center) return;
      UserNotification n;
      n.title = subject.isEmpty() ? QStringLiteral("A message was not sent") : subject;
      n.informativeText = text;
      n.hasActionButton = false;
      center->deliver(n);
    });
  };
  // A reply's mark follows its sending: set once it is sent, never for a message still waiting;
  // its row stays until the mark is recorded.
  hooks.markAnswered = [weak](const LightModelPtr& local, std::function<void()> recorded) {
    const DetailPtr d = local ? local->_realExt() : nullptr;
    const qint64 answered = d ? d->repliedByRowid.load() : 0;
    if (answered <= 0 || !local->acc()) return recorded();
    // The answered message is read from its store off the main thread; the mark is given on it.
    KScheduler::globalQueue()->async([weak, account = local->acc(), answered, recorded = std::move(recorded)]() mutable {
      const LightModelPtr message = account->LightMessageForRowId(answered);
      if (!message) return recorded();  // gone meanwhile: nothing to mark
      MainQueue::shared()->async([weak, message, recorded = std::move(recorded)]() mutable {
        // A program that is ending leaves the row "sent": the next start gives the mark.
        if (const auto self = weak.lock()) self->messageOps().MarkAnswered(message, std::move(recorded));
      });
    });
  };
  hooks.sendDelay = [weak] {
    const auto self = weak.lock();
    const auto prefs = self ? self->prefs() : nullptr;
    return prefs ? double(std::max<qint64>(0, prefs->PrefSendDelay())) : 0.0;
  };
  hooks.historyMark = [weak]() -> quint64 {
    const auto self = weak.lock();
    return self ? self->messageOps().undoFiled() : 0;
  };
  // Copies in Sent of messages sent from here: the rules part's outgoing rules, over the folder.
  hooks.outgoingRules = [weak](const QList<LightModelPtr>& copies, const FolderPtr& sent) -> QList<LightModelPtr> {
    const auto self = weak.lock();
    const auto wiring = self ? self->accountWiring() : nullptr;
    const auto rules = wiring ? wiring->parts().rules : nullptr;
    return rules ? rules->InOutboundRules(copies, false, sent) : QList<LightModelPtr>{};
  };
  return AppOutbox::create(std::move(hooks));
}

}  // namespace

OutboxParts buildOutbox(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<AddressStore>& addresses,
                        const std::shared_ptr<Dialogs>& dialogs) {
  OutboxParts parts;
  parts.archive = std::make_shared<SendAndArchive>();
  parts.outbox = makeOutbox(logic, parts.archive, addresses, dialogs);
  return parts;
}

}  // namespace skylark
