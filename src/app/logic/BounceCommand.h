// Messages ▸ Bounce: after a window-modal confirmation, a delivery-failure report goes back to the
// sender of each selected message, from the user's address that received it, over an SMTP
// connection of its own; nothing enters the outbox. Each message goes to the Trash once its own
// report was accepted; one that is refused (an automatic message, a list, the user's own) or
// fails is left where it is and the others go on; one summary at the end names what was not
// bounced. Commands on the main thread; the reports are built and sent on a background queue.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/ProviderModel.h"
#include "app/logic/Dialogs.h"
#include "model/LightModel.h"
#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"

namespace skylark {

class AccountModel;
class DispatchQueue;

class BounceCommand : public std::enable_shared_from_this<BounceCommand> {
 public:
  struct Ports {
    // The confirmation, window-modal on the main window; `done` gets the button's index.
    std::function<void(const AlertSpec&, std::function<void(int)>)> ask;
    // The message's raw source (the stored file, or the server); background queue.
    std::function<std::optional<QByteArray>(const LightModelPtr&)> raw;
    // One report over a new connection to `provider`, enveloped from `from` to `to`; background queue.
    std::function<Error(const std::shared_ptr<AccountModel>&, const ProviderPtr&, const MCOAddress& from,
                        const MCOAddress& to, const QByteArray& data)> send;
    // Main thread: the message to the Trash (its report went).
    std::function<void(const QList<LightModelPtr>&)> trash;
    // Main thread: what was not bounced, and why.
    std::function<void(const QString& text, const QString& informative)> tell;
    // Every address of the user's accounts and aliases, lowercased (any thread).
    std::function<QSet<QString>()> ownAddresses;
    // Where the reports are made and sent; the global background queue when null.
    std::shared_ptr<DispatchQueue> background;
    // The console line of a message that was not bounced.
    std::function<void(const QString&)> log;
  };
  explicit BounceCommand(Ports ports) : ports_(std::move(ports)) {}

  // Asks, then bounces; nothing for an empty list.
  void BounceMessages(const QList<LightModelPtr>& messages);

  // The real `send`: a connection of its own (number 4000, "SendBounce", ten minutes' bound).
  static Error sendOverSmtp(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider, const MCOAddress& from,
                            const MCOAddress& to, const QByteArray& data);

  static QString confirmationText(qsizetype count);
  static QString confirmationInformative();
  // "2 of 3 messages were bounced." and the reasons, one line per message left.
  static QString summaryText(qsizetype bounced, qsizetype total);

 private:
  // One message: its report sent, or why not.
  QString bounceOne(const LightModelPtr& message);
  void run(QList<LightModelPtr> messages);

  Ports ports_;
};

}  // namespace skylark
