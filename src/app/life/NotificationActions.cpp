// The three kinds of notification activation.
#include "app/life/NotificationActions.h"

#include "accounts/NewMailNotifier.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

// Turns one notification activation into calls on the shared targets, after checking that the user
// info holds two numeric ids and a known account. Clicks and typed answers go through findThen,
// which looks the message up on a worker queue and continues on the main queue. The action button
// instead waits out a pause and does its lookup and work on a background queue. Each path captures
// a shared pointer to this object, so it must be owned by a shared_ptr before the first
// activation.
void NotificationActions::didActivate(uint notificationId, const QVariantMap& userInfo, Kind kind, const QString& response) {
  const QString idxKey = QStringLiteral("idx"), accKey = QStringLiteral("accid");
  if (!userInfo.contains(idxKey) || !userInfo.contains(accKey)) return;
  bool okIdx = false, okAcc = false;
  // A failed conversion also yields 0, so the flags, not the values, tell a bad id from a real
  // one.
  const qint64 idx = userInfo.value(idxKey).toLongLong(&okIdx);
  const qint64 accid = userInfo.value(accKey).toLongLong(&okAcc);
  if (!okIdx || !okAcc || !targets_->hasAccount(accid)) return;
  const QString messageId = userInfo.value(UserNotification::kMessageIdKey).toString();
  switch (kind) {
    case Kind::Clicked: clicked(notificationId, accid, idx, messageId); break;
    case Kind::ActionButton: actionButton(notificationId, accid, idx, messageId); break;
    case Kind::Replied: replied(accid, idx, messageId, response); break;
  }
}

NotificationTargets::Message NotificationActions::find(qint64 accid, qint64 idx, const QString& messageId) {
  auto message = targets_->LightMessageForRowId(accid, idx);
  if (!message) return nullptr;
  // A rebuilt store gives the same row id to another message.
  if (targets_->messageIdOf(message) != messageId) return nullptr;
  return message;
}

void NotificationActions::findThen(qint64 accid, qint64 idx, const QString& messageId,
                                   std::function<void(NotificationTargets::Message)> then) {
  auto self = shared_from_this();
  // The lambda is mutable so that `then` can be moved on into the main-queue block.
  ConcurrentQueue::global(QueuePriority::High)->async([self, accid, idx, messageId, then = std::move(then)]() mutable {
    auto message = self->find(accid, idx, messageId);
    // `then` runs even when the lookup gave null, so each caller has to handle a missing message.
    MainQueue::shared()->async([message = std::move(message), then = std::move(then)] { then(message); });
  });
}

void NotificationActions::clicked(uint id, qint64 accid, qint64 idx, const QString& messageId) {
  auto self = shared_from_this();
  findThen(accid, idx, messageId, [self, id, accid](NotificationTargets::Message message) {
    self->targets_->Show([self, id, accid, message] {
      NotificationTargets& t = *self->targets_;
      // Set before the branches below, because each of them ends in a selection that may come only
      // after a list has loaded.
      t.setToSelect(message);
      const NotificationTargets::Selection s = t.selection(accid);
      // With accid 7, the view stays if account 7 is selected, or if All Accounts is and 7 takes
      // part in it; otherwise the selection switches to account 7.
      const bool stays = s.accountRowid == accid || (s.allAccounts && s.partOfAllAccounts);
      if (stays) {
        if (!s.inboxSelected) t.SelectInbox();
        else if (s.filtering) t.removeFilters();
        else t.FinalSelection();
      } else {
        t.selectOnlyAccount(accid);
      }
      if (!t.PrefUseBodyView() && message) t.ReadWindowMessageFromMessage(message);
      t.XRemoveUserNotification(id);
    });
  });
}

void NotificationActions::actionButton(uint id, qint64 accid, qint64 idx, const QString& messageId) {
  auto self = shared_from_this();
  KScheduler::shared().after(kActionPause, KScheduler::globalQueue(QueuePriority::Background), [self, id, accid, idx, messageId] {
    NotificationTargets& t = *self->targets_;
    if (auto message = self->find(accid, idx, messageId)) {
      switch (t.PrefNotificationAction()) {
        case 0:
        case 4: t.ReplyMessages(message); break;  // "Reply and Archive" archives only after a sent reply
        case 1: t.ArchiveMessages(message); break;
        case 2: t.TrashMessages(message); break;
        case 3: t.MarkAsReadMessagesOneWay(message); break;
        default: break;
      }
    }
    // Runs even when the message was not found or the setting is unknown.
    t.XRemoveUserNotification(id);
  });
}

void NotificationActions::replied(qint64 accid, qint64 idx, const QString& messageId, const QString& response) {
  if (response.isEmpty()) return;
  auto self = shared_from_this();
  findThen(accid, idx, messageId, [self, response](NotificationTargets::Message message) {
    if (!message) return;
    self->targets_->QuickReplyMessageSendFast(message, response, [self, message](bool sent) {
      // The setting is read when the send ends, so a change made meanwhile counts; a failed send
      // leaves the message unarchived.
      if (sent && self->targets_->PrefNotificationAction() == 4) self->targets_->ArchiveMessages(message);
    });
  });
}

}  // namespace skylark
