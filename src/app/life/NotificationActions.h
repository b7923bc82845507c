// What happens when the user acts on a new-mail notification: a click shows the message in the
// main window (or in a window of its own when the reading pane is off), the one action button
// does what the notification-action setting says, and an answer typed into the notification is
// sent as a quick reply. The notification names its message by row id and Message-ID; row ids
// start again after a rebuild, so a message is acted on only when both still agree.
#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace skylark {

class LightModel;

// What the actions need of the application controller. Calls come on the main thread unless
// marked "background".
class NotificationTargets {
 public:
  virtual ~NotificationTargets() = default;
  using Message = std::shared_ptr<LightModel>;

  virtual bool hasAccount(qint64 accountRowid) = 0;
  // The message in the account's in-memory index; null when it is not there (any thread).
  virtual Message LightMessageForRowId(qint64 accountRowid, qint64 rowid) = 0;
  // The message's Message-ID (any thread).
  virtual QString messageIdOf(const Message& message) = 0;
  virtual qint64 PrefNotificationAction() = 0;  // 0 Reply, 1 Archive, 2 Trash, 3 Mark as Read, 4 Reply and Archive
  virtual bool PrefUseBodyView() = 0;

  // The main window to the front, then `completion` (not run when there is no account).
  virtual void Show(std::function<void()> completion) = 0;
  // What the account bar and the folder column show.
  struct Selection {
    qint64 accountRowid = -1;     // the selected account; -1 none
    bool allAccounts = false;     // the All Accounts aggregate is selected
    bool partOfAllAccounts = false;  // the notification's account takes part in All Accounts
    bool inboxSelected = false;   // the selected folder is the Inbox (standard code 1)
    bool filtering = false;       // the message list has a filter on
  };
  virtual Selection selection(qint64 accountRowid) = 0;
  virtual void setToSelect(const Message& message) = 0;  // null: nothing to select
  virtual void removeFilters() = 0;       // reloads the list, then selects
  virtual void FinalSelection() = 0;      // selects now
  virtual void SelectInbox() = 0;         // the selected account's Inbox; selects once loaded
  virtual void selectOnlyAccount(qint64 accountRowid) = 0;
  virtual void ReadWindowMessageFromMessage(const Message& message) = 0;

  // The message operations on a list of one (background).
  virtual void ReplyMessages(const Message& message) = 0;
  virtual void ArchiveMessages(const Message& message) = 0;
  virtual void TrashMessages(const Message& message) = 0;
  virtual void MarkAsReadMessagesOneWay(const Message& message) = 0;
  // Sends `text` as a quick reply from the account's answering identity, without a window;
  // `done(sent)` is called on the queue the send ends on.
  virtual void QuickReplyMessageSendFast(const Message& message, const QString& text, std::function<void(bool sent)> done) = 0;

  // Takes the notification off the screen (any thread).
  virtual void XRemoveUserNotification(uint notificationId) = 0;
};

class NotificationActions : public std::enable_shared_from_this<NotificationActions> {
 public:
  enum class Kind { Clicked = 1, ActionButton = 2, Replied = 3 };
  // The pause before an action button's work, so the notification has gone before a window opens.
  static constexpr auto kActionPause = std::chrono::milliseconds(800);

  explicit NotificationActions(std::shared_ptr<NotificationTargets> targets) : targets_(std::move(targets)) {}

  // One activation (main thread). Without "idx" and "accid", or for an account that no longer
  // exists, nothing happens at all.
  void didActivate(uint notificationId, const QVariantMap& userInfo, Kind kind, const QString& response = {});

 private:
  // The message the notification names, or null when its row id now names another message.
  NotificationTargets::Message find(qint64 accid, qint64 idx, const QString& messageId);
  // `then` on the main thread with what find answers, looked up on a worker: the account's index
  // may be busy with a sync, and the main thread never waits for it.
  void findThen(qint64 accid, qint64 idx, const QString& messageId, std::function<void(NotificationTargets::Message)> then);
  void clicked(uint id, qint64 accid, qint64 idx, const QString& messageId);
  void actionButton(uint id, qint64 accid, qint64 idx, const QString& messageId);
  void replied(qint64 accid, qint64 idx, const QString& messageId, const QString& response);

  std::shared_ptr<NotificationTargets> targets_;
};

}  // namespace skylark
