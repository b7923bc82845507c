/*
 * Wraps the main window's dialogs and the app's logic into the set of callbacks the bounce command
 * works through, then hands that command out in a struct. The callbacks hold the logic weakly and
 * lock it at each call, so the command does not keep it alive; the dialogs are held shared. With
 * the logic gone, reading a message gives nothing, trashing does nothing and the set of own
 * addresses is empty.
 */
#include "app/root/CommandsBuilder.h"

#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/BounceCommand.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "core/LogSink.h"
#include "accounts/AccountModel.h"

namespace skylark {

namespace {

// The bounce's ports: its questions and summary on the main window, each report over an SMTP
// connection of its own (never the outbox's), the Trash through the operations.
BounceCommand::Ports bounceCommandPorts(std::weak_ptr<AppLogic> weak, std::shared_ptr<Dialogs> dialogs) {
  BounceCommand::Ports p;
  p.ask = [dialogs](const AlertSpec& alert, std::function<void(int)> done) {
    dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, std::move(done));
  };
  p.tell = [dialogs](const QString& text, const QString& informative) {
    AlertSpec alert;
    alert.messageText = text;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, [](int) {});
  };
  p.raw = [weak](const LightModelPtr& message) -> std::optional<QByteArray> {
    const auto self = weak.lock();
    return self ? self->messageCommands().rawMessage(message) : std::nullopt;
  };
  p.send = &BounceCommand::sendOverSmtp;
  p.trash = [weak](const QList<LightModelPtr>& messages) {
    if (const auto self = weak.lock()) self->messageOps().TrashMessages(messages);
  };
  p.ownAddresses = [weak] {
    QSet<QString> own;
    const auto self = weak.lock();
    const auto registry = self ? self->accounts() : nullptr;
    if (!registry) return own;
    // Disabled accounts count too, so an address stays the user's own while its account is
    // switched off.
    for (const auto& account : registry->RealAccountsWithDisabled()) {
      const auto a = std::dynamic_pointer_cast<AccountModel>(account);
      if (!a) continue;
      own.insert(a->mail().trimmed().toLower());
      for (const AliasPtr& alias : a->aliascontrollerx().GetArray())
        if (alias) own.insert(alias->mail.trimmed().toLower());
    }
    return own;
  };
  p.log = [](const QString& line) { SystemLog(kLogWordError, line); };
  return p;
}

}  // namespace

CommandParts buildCommands(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<Dialogs>& dialogs) {
  return CommandParts{std::make_shared<BounceCommand>(bounceCommandPorts(logic, dialogs))};
}

}  // namespace skylark
