// The controller's message and attachment commands with their ports: the controller's own
// ports and state, and the IMAP back ends the parts reach.
#include "app/logic/LogicCore.h"

#include "app/logic/AttachmentCommands.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/MessageCommands.h"
#include "core/PreferenceModel.h"

namespace skylark {

void LogicCore::makeCommands() {
  std::call_once(commandsOnce_, [this] {
    std::weak_ptr<LogicCore> weak = weak_from_this();
    auto announce = [weak](void (LogicCore::*call)(const QList<std::shared_ptr<LightModel>>&)) {
      return [weak, call](const QList<LightModelPtr>& messages) {
        if (const auto self = weak.lock()) (self.get()->*call)(messages);
      };
    };
    ImapContentCommands::Announce heard;
    heard.tableLayoutChanged = [weak] {
      if (const auto self = weak.lock()) self->ChangedMessageTableLayout();
    };
    heard.reloadMessages = announce(&LogicCore::ReloadMessages);
    heard.reloadBody = announce(&LogicCore::ReloadMessagesBody);
    heard.reloadAttachments = announce(&LogicCore::ReloadMessagesAttachment);
    const std::shared_ptr<LogicParts> parts = parts_;
    imapContent_ = std::make_unique<ImapContentCommands>(
        std::move(heard), [parts](const AccountModelPtr& account) { return parts->imapBackend(account); });

    MessageCommandPorts messages;
    messages.dialogs = ports_.dialogs;
    messages.desktop = ports_.desktop;
    messages.spam = sharedSpam();
    messages.focusedMessages = [this] { return GetSelectedMessagesFuzzy(); };
    messages.selectedFolder = [this] { return selectedFolderx(); };
    imapContent_->connect(messages);
    messageCommands_ = std::make_unique<MessageCommands>(std::move(messages));

    AttachmentCommandPorts attachments;
    attachments.desktop = ports_.desktop;
    attachments.dialogs = ports_.dialogs;
    attachments.windows = ports_.windows;
    attachments.tmpFolder = [this] { return basexTmp(); };
    attachments.downloadFolder = [this] {
      const auto p = prefs();
      return p ? p->PrefCustomDownloadPath() : QString();
    };
    attachments.saveDownloadFolder = [this](const QString& path) {
      if (const auto p = prefs()) p->SaveCustomDownloadPath(path);
    };
    imapContent_->connect(attachments);
    attachmentCommands_ = std::make_unique<AttachmentCommands>(std::move(attachments));
  });
}

MessageCommands& LogicCore::messageCommands() {
  makeCommands();
  return *messageCommands_;
}

AttachmentCommands& LogicCore::attachmentCommands() {
  makeCommands();
  return *attachmentCommands_;
}

ImapContentCommands& LogicCore::imapContent() {
  makeCommands();
  return *imapContent_;
}

}  // namespace skylark
