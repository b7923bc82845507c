// The program's announcements, delivered one at a time on the layout queue in the order posted;
// the send path's sounds; the Dock badge and the status item's badge.
#include "app/logic/LogicCore.h"

#include "accounts/AccountsController.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {
constexpr qint64 kInboxCode = 1;
// Applies to the exit sound alone; SoundExitError passes no volume.
constexpr double kExitSoundVolume = 0.3;
}  // namespace

// Both PostNotification overloads here and the header's template end in this method. It only
// queues the work, so a caller cannot assume that observers have run when it returns; what must
// follow them goes in `block`.
void LogicCore::postOnLayout(Notification notification, std::function<void()> block) {
  // Announcements carry their object only.
  notification.userInfo.clear();
  // InitVars creates queueLayout_, so an announcement posted before that goes to the layoutQueue()
  // fallback instead of a null queue.
  auto queue = queueLayout_ ? queueLayout_ : layoutQueue();
  // The closure owns the notification and the block and does not capture the controller, so a
  // queued delivery does not depend on the controller's lifetime.
  queue->async([notification = std::move(notification), block = std::move(block)] {
    NotificationCenter::defaultCenter().post(notification);
    if (block) block();
  });
}

void LogicCore::PostNotification(const QString& name, std::shared_ptr<void> object, std::function<void()> block) {
  postOnLayout(object ? Notification(name, std::move(object)) : Notification(name), std::move(block));
}

void LogicCore::PostNotification(Notification notification) { postOnLayout(std::move(notification), {}); }

void LogicCore::ChangedMessageTableLayout() { PostNotification(QStringLiteral("messageTableLayout")); }

// The bare {} gives the template overload no type to deduce, so the shared_ptr<void> overload is
// chosen and the notification carries no object.
void LogicCore::ChangedThemeLayout() {
  std::weak_ptr<LogicCore> weak = weak_from_this();
  // The folder lists lay themselves out first; the message list follows.
  PostNotification(kStandardFolderTableLayoutNotification, {}, [weak] {
    // The block may wait behind earlier announcements; the weak pointer lets the controller go
    // meanwhile, and the refresh is then skipped.
    const auto self = weak.lock();
    if (!self) return;
    if (auto list = self->messageLayoutControllerx()) list->RefreshMessageTableForSelectedFolder();
  });
}

void LogicCore::HideShowAccountBar(bool visible) {
  PostNotification(kHideShowAccountBarNotification, std::make_shared<bool>(visible));
}
void LogicCore::HideShowFolderView() { PostNotification(kHideShowFolderViewNotification); }
void LogicCore::HideShowBodyView() { PostNotification(kHideShowBodyViewNotification); }
void LogicCore::FilterShow(bool flag) { PostNotification(QStringLiteral("filterShow"), std::make_shared<bool>(flag)); }
void LogicCore::FaviconArrived() { PostNotification(QStringLiteral("faviconArrived")); }

// Observers get their own copy of the list, so the caller may change its list after the call. An
// empty list announces nothing.
void LogicCore::reloadNamed(const QString& name, const QList<std::shared_ptr<LightModel>>& messages) {
  if (messages.isEmpty()) return;
  PostNotification(name, std::make_shared<QList<std::shared_ptr<LightModel>>>(messages));
}
// The announcement is queued, while reloadRows calls the message list directly on the caller's
// thread, so the rows may be asked to reload before observers hear of it.
void LogicCore::ReloadMessages(const QList<std::shared_ptr<LightModel>>& m) {
  reloadNamed(QStringLiteral("reloadMessage"), m);
  reloadRows(m);
}
void LogicCore::ReloadMessagesBody(const QList<std::shared_ptr<LightModel>>& m) {
  reloadNamed(QStringLiteral("reloadBodyMessage"), m);
  reloadRows(m);  // the preview
}
void LogicCore::ReloadMessagesAttachment(const QList<std::shared_ptr<LightModel>>& m) {
  reloadNamed(QStringLiteral("reloadAttachMessage"), m);
  reloadRows(m);  // the attachment mark
}

void LogicCore::reloadRows(const QList<std::shared_ptr<LightModel>>& messages) {
  // The rows on screen follow through the list's merge path, which coalesces them per frame.
  if (messages.isEmpty()) return;
  if (const auto list = messageLayoutControllerx()) list->ReloadMessages(messages);
}

// Silent without preferences, a sound port or a saved sound name, or with interaction sounds
// switched off.
void LogicCore::SoundExit() {
  const auto p = prefs();
  if (!p || !ports_.sounds) return;
  const QString name = p->SavedExitSoundName();
  if (name.isEmpty() || !p->PrefUseInteractionSound()) return;
  ports_.sounds->playSound(name, kExitSoundVolume);
}

void LogicCore::SoundExitError() {
  const auto p = prefs();
  if (!p || !ports_.sounds || !p->PrefUseInteractionSound()) return;
  ports_.sounds->playSound(QStringLiteral("error.wav"), std::nullopt);
}

// The text is worked out on the calling thread and applied on the main queue, where docStr_ is
// compared and set, so badge changes take effect one after another.
void LogicCore::Dock() {
  const auto p = prefs();
  if (!p) return;
  std::weak_ptr<LogicCore> weak = weak_from_this();
  if (!p->PrefUseShowDockIconNumber()) {
    // Both badges go: a status item left with an old count would tell what the Dock no longer shows.
    MainQueue::shared()->async([weak] {
      const auto self = weak.lock();
      // An empty docStr_ means the badges are already clear, so repeated calls with the preference
      // off touch the shell once at most.
      if (!self || self->docStr_.get().isEmpty()) return;
      self->docStr_.set(QString());
      const auto shell = self->app();
      shell->SetDockBadge(QString());
      shell->AssignBadge(QString());
    });
    return;
  }
  // Stays empty when no account or no inbox is found, which clears a badge shown earlier.
  QString text;
  AccountModelPtr account;
  const auto registry = accounts();
  // The total count uses the special all-accounts entry; with that preference off, or no such
  // entry, the last selected account counts. With A then B selected, B's inbox gives the text.
  if (registry && p->PrefUseTotalUnreadCount()) account = registry->GetSpecialAllAccount();
  if (!account && registry) {
    const auto selection = registry->selectedObjects();
    if (!selection.isEmpty()) account = selection.last();
  }
  if (account) {
    if (const FolderPtr inbox = account->GetStandardFolder(kInboxCode)) text = inbox->unreadOrCountName();
  }
  MainQueue::shared()->async([weak, text] {
    const auto self = weak.lock();
    // If the badge shows "3" and two calls both bring "4", the first updates both badges and the
    // second stops here.
    if (!self || self->docStr_.get() == text) return;
    self->docStr_.set(text);
    const auto shell = self->app();
    shell->SetDockBadge(text);
    shell->AssignBadge(text);
  });
}

}  // namespace skylark
