// The conversation view's buttons and clicks over the application controller: the marks, the
// links, the replies and forward of a shown message, and its message menu, which the message
// menus connect once they exist.
#pragma once

#include "ui/reader/ConversationPorts.h"

#include <functional>
#include <memory>

namespace skylark {

class LogicCore;

class AppConversationActions final : public ConversationActions {
 public:
  using MenuHook = std::function<void(const LightModelPtr& message, QPoint globalPosition)>;
  // Opens a composer of a type (the composer's Reply, Reply All, Forward) for the messages.
  using ComposeHook = std::function<void(qint64 type, const QList<LightModelPtr>& messages)>;
  explicit AppConversationActions(std::weak_ptr<LogicCore> logic) : logic_(std::move(logic)) {}

  // Main thread; empty: the menu is not connected yet and says so.
  void setBodyMenu(MenuHook hook) { bodyMenu_ = std::move(hook); }
  void setLabelMenu(MenuHook hook) { labelMenu_ = std::move(hook); }
  void setCompose(ComposeHook hook) { compose_ = std::move(hook); }
  void setNotAvailable(std::function<void(const QString&)> notAvailable) { notAvailable_ = std::move(notAvailable); }

  void ReplyMessages(const QList<LightModelPtr>& messages) override;
  void ReplyAllMessages(const QList<LightModelPtr>& messages) override;
  void ForwardMessages(const QList<LightModelPtr>& messages) override;
  void MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages) override;
  void MarkMessagesProxy(const QList<LightModelPtr>& messages, int mark) override;
  void AddressesMenu(const LightModelPtr& message, QPoint globalPosition) override;
  void BodyMenu(const LightModelPtr& message, QPoint globalPosition) override;
  void LabelMenu(const LightModelPtr& message, QPoint globalPosition) override;
  // The message's conversation leaves the label folder, as a recorded operation.
  void RemoveMessageFromLabel(const LightModelPtr& message, qint64 folderRowid) override;
  void OpenURL(const QUrl& url) override;

 private:
  void notYet(const char* what);
  void compose(qint64 type, const QList<LightModelPtr>& messages, const char* what);

  std::weak_ptr<LogicCore> logic_;
  MenuHook bodyMenu_, labelMenu_;
  ComposeHook compose_;
  std::function<void(const QString&)> notAvailable_;
};

}  // namespace skylark
