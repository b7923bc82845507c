// The new-mail notification's actions over the running controller: the click shows the message
// in the main window, the action button and the typed answer act on it, the answer going out
// through the outbox exactly as the reading pane's quick reply does.
#pragma once

#include <memory>

#include "app/life/NotificationActions.h"

namespace skylark {

class AppLogic;
class AppOutbox;

class AppNotificationTargets final : public NotificationTargets {
 public:
  // `outbox` empty: the controller's.
  explicit AppNotificationTargets(std::weak_ptr<AppLogic> logic, std::function<std::shared_ptr<AppOutbox>()> outbox = {})
      : logic_(std::move(logic)), outbox_(std::move(outbox)) {}

  bool hasAccount(qint64 accountRowid) override;
  Message LightMessageForRowId(qint64 accountRowid, qint64 rowid) override;
  QString messageIdOf(const Message& message) override;
  qint64 PrefNotificationAction() override;
  bool PrefUseBodyView() override;
  void Show(std::function<void()> completion) override;
  Selection selection(qint64 accountRowid) override;
  void setToSelect(const Message& message) override;
  void removeFilters() override;
  void FinalSelection() override;
  void SelectInbox() override;
  void selectOnlyAccount(qint64 accountRowid) override;
  void ReadWindowMessageFromMessage(const Message& message) override;
  void ReplyMessages(const Message& message) override;
  void ArchiveMessages(const Message& message) override;
  void TrashMessages(const Message& message) override;
  void MarkAsReadMessagesOneWay(const Message& message) override;
  void QuickReplyMessageSendFast(const Message& message, const QString& text, std::function<void(bool sent)> done) override;
  void XRemoveUserNotification(uint notificationId) override;

 private:
  // The background calls reach the controller on the main thread.
  void onMain(std::function<void(AppLogic&)> work);
  std::weak_ptr<AppLogic> logic_;
  std::function<std::shared_ptr<AppOutbox>()> outbox_;
};

}  // namespace skylark
