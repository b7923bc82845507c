// The reading pane's conversation controller over the application controller: the list's
// selection as its selection, the preferences and the selected folder as its settings, display
// HTML from the stores, the sender image permissions, and "selectedMessage" to reload it. The
// commands of its buttons and clicks are a named null object until the message commands exist.
// The composition root makes one and installs it as the controller's conversation rows.
#pragma once

#include <memory>

class QThreadPool;

#include "platform/foundation/NotificationCenter.h"
#include "ui/reader/BodyLayoutController.h"

namespace skylark {

class LogicCore;
class LoadImagesStore;
class MessageListController;
class StoreConversationContent;
class RenderPluginPort;
class RemoteImagePermissions;
class ImagePermissions;
class QuickReplyDrafts;
class QuickReplySending;
class MailWebProfile;
class SafeBrowsing;
class ExchangeMeetingPort;

class LogicConversation {
 public:
  // `web`: the profile the message pages are of (the root's one).
  // `sending` sends the quick replies; none: its named stand-in says they cannot be sent yet.
  // `permissions` are the address store's image permissions; none: kept in memory only.
  // `detectorPool`: where the pages' data detectors cut large batches (the root's one).
  // `plugins` render messages after they are shown; none: the display HTML stays.
  LogicConversation(const std::shared_ptr<LogicCore>& logic, std::shared_ptr<MessageListController> list,
                    std::shared_ptr<MailWebProfile> web, std::shared_ptr<ConversationActions> actions = nullptr, std::unique_ptr<QuickReplySending> sending = nullptr,
                    std::shared_ptr<ImagePermissions> permissions = nullptr, std::shared_ptr<QThreadPool> detectorPool = nullptr,
                    std::shared_ptr<RenderPluginPort> plugins = nullptr);
  ~LogicConversation();

  const std::shared_ptr<BodyLayoutController>& controller() const { return controller_; }
  // Which senders' remote content the user allowed.
  const RemoteImagePermissions* imagePermissions() const;
  const std::shared_ptr<RenderPluginPort>& renderPlugins() const { return plugins_; }
  // The meeting bars' answers to Exchange invitations.
  ExchangeMeetingPort& meetings() const { return *meetings_; }
  // A message window's own conversation controller, over the same content and permissions, with
  // no list selection of its own.
  std::shared_ptr<BodyLayoutController> documentController() const;

 private:
  BodyLayoutController::Ports ports(std::shared_ptr<ConversationList> list) const;

  std::weak_ptr<LogicCore> logic_;
  std::shared_ptr<ConversationActions> actions_;
  std::unique_ptr<StoreConversationContent> content_;
  // Shared by the pane's controller and every message window's.
  std::shared_ptr<RecentCellTexts> recentTexts_ = std::make_shared<RecentCellTexts>();
  std::unique_ptr<LoadImagesStore> permissions_;
  std::shared_ptr<RenderPluginPort> plugins_;
  std::unique_ptr<QuickReplyDrafts> drafts_;
  std::unique_ptr<QuickReplySending> sending_;
  // The link reputation checker of every hovered-link bar; it lives until quit.
  std::unique_ptr<SafeBrowsing> linkChecker_;
  std::unique_ptr<ExchangeMeetingPort> meetings_;
  std::shared_ptr<QThreadPool> detectorPool_;
  std::shared_ptr<MailWebProfile> web_;
  std::shared_ptr<BodyLayoutController> controller_;
  NotificationCenter::Token selected_;
};

}  // namespace skylark
