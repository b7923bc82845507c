// The conversation view's commands.
#include "app/window/AppConversationActions.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "ops/AccountOperations.h"

#include "app/logic/ComposerCommands.h"
#include "app/logic/Desktop.h"
#include "app/menus/MessageContextMenu.h"
#include "app/logic/LogicCore.h"
#include "app/logic/MessageOpsCommands.h"
#include "core/LogController.h"

#include <QCoreApplication>

namespace skylark {

// `what` is both the lookup key in the "MainMenu" translation context and the fallback text, so it
// has to match that context's source string exactly; a string without a translation is shown as
// written.
void AppConversationActions::notYet(const char* what) {
  const QString title = QCoreApplication::translate("MainMenu", what);
  if (notAvailable_) notAvailable_(title);
  else LogController::sharedcontroller().LogInfo(QStringLiteral("conversation: %1 is not available yet").arg(title), nullptr);
}

// An empty list ends here without even the notice. `what` is used only when no hook is set:
// ReplyAllMessages then reports the translated "Reply All", while with a hook only the type and
// the messages are passed on.
void AppConversationActions::compose(qint64 type, const QList<LightModelPtr>& messages, const char* what) {
  if (messages.isEmpty()) return;
  if (compose_) compose_(type, messages);
  else notYet(what);
}

void AppConversationActions::ReplyMessages(const QList<LightModelPtr>& messages) {
  compose(ComposerType::Reply, messages, "Reply");
}

void AppConversationActions::ReplyAllMessages(const QList<LightModelPtr>& messages) {
  compose(ComposerType::ReplyAll, messages, "Reply All");
}

void AppConversationActions::ForwardMessages(const QList<LightModelPtr>& messages) {
  compose(ComposerType::Forward, messages, "Forward");
}

// The controller is held weakly and locked for the length of the call; once it is gone the command
// does nothing and gives no notice.
void AppConversationActions::MarkAsReadMessagesOneWay(const QList<LightModelPtr>& messages) {
  if (const auto logic = logic_.lock()) logic->messageOps().MarkAsReadMessagesOneWay(messages);
}

void AppConversationActions::MarkMessagesProxy(const QList<LightModelPtr>& messages, int mark) {
  if (const auto logic = logic_.lock()) logic->messageOps().MarkMessagesProxy(messages, mark);
}

void AppConversationActions::BodyMenu(const LightModelPtr& message, QPoint globalPosition) {
  // Calling an empty std::function throws, so the hook is tested first.
  if (bodyMenu_) bodyMenu_(message, globalPosition);
  else notYet("Message Menu");
}

void AppConversationActions::LabelMenu(const LightModelPtr& message, QPoint globalPosition) {
  if (labelMenu_) labelMenu_(message, globalPosition);
  else notYet("Labels");
}

// Resolves message, account, account model and label in turn; a null at any step leaves everything
// unchanged.
void AppConversationActions::RemoveMessageFromLabel(const LightModelPtr& message, qint64 folderRowid) {
  const auto logic = logic_.lock();
  const AccountPtr account = message ? message->acc() : nullptr;
  if (!logic || !account) return;
  const auto registry = logic->accounts();
  const AccountModelPtr model = registry ? registry->GetModelForId(account->rowid()) : nullptr;
  // The rowid is looked up in the message's own account only.
  const FolderPtr label = model ? model->isFolderPresentId(folderRowid) : nullptr;
  if (!label) return;
  // The lambda captures nothing and takes the folder from its `from` argument, so it holds no
  // reference to this call's locals.
  logic->messageOps().ChangeFolderStatusForMessages(
      logic->ThreadCheck({message}, true), label,
      [](AccountOperations& ops, const FolderPtr& from, const QList<LightModelPtr>& m) { ops.DeleteMessages(m, from); });
}

void AppConversationActions::AddressesMenu(const LightModelPtr& message, QPoint globalPosition) {
  MessageContextMenu::popUp(MessageContextMenu::AddressesMenu(message), nullptr, globalPosition);
}

void AppConversationActions::OpenURL(const QUrl& url) {
  const auto logic = logic_.lock();
  // The desktop port may be unset, and the link is then ignored; false asks for a foreground
  // opening.
  if (logic && logic->ports().desktop) logic->ports().desktop->openUrl(url, false);
}

}  // namespace skylark
