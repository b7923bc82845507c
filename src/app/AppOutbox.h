// The program's outbox as the composition root wires it: the store over Local.db and its message
// folders, the scheduler sending through each identity's SMTP server with the copy in Sent made
// on the account's connection pool, and the faces the rest of the program sees: the list's local
// copies, the quick reply's sending, the start-up's interrupted sends, the records' outbox port,
// and the sending strip, the row and the desktop notification for what the user must know.
// The faces exist from the start and answer "nothing yet" until the store is open; the store's
// loading and every statement run off the main thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "app/logic/CleanExit.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "send/OutboxScheduler.h"
#include "ui/list/ListPorts.h"
#include "ui/reader/QuickReplySession.h"

namespace skylark {

class AppLogic;
class DbQuill;
class SerialQueue;

class AppOutbox : public std::enable_shared_from_this<AppOutbox> {
 public:
  struct Hooks {
    // A row changed (any thread): the list and the sidebar's counts follow.
    std::function<void(const LightModelPtr&)> changed;
    // The user must know (any thread): a permanent failure, an unknown outcome.
    std::function<void(const LightModelPtr&, const QString& text)> notify;
    // The identity's delay before a message leaves, in seconds.
    std::function<double()> sendDelay;
  };
  static std::shared_ptr<AppOutbox> create(Hooks hooks);
  ~AppOutbox();

  // Puts the outbox's parts into the accounts' services, before any account is made: the redo
  // sink over the one installed before (the 120-s timer wakes the scheduler, the network's return
  // sends what failed on the way), and the intake's match of Sent copies to their messages.
  void joinAccounts();
  // Opens the store on Local.db, loads it and starts the scheduler, on the outbox's own queue.
  void open(std::shared_ptr<DbQuill> local, const QString& folder);
  void close();

  std::shared_ptr<LocalController> store() const;
  std::shared_ptr<OutboxScheduler> scheduler() const;

  std::shared_ptr<LocalCopies> localCopies() const { return copies_; }
  // Trash in Sending: each message cancelled and taken out of the outbox, unless it is on the wire
  // (then only cancelled); while the store is not open, the named stand-in's refusal.
  std::shared_ptr<SendingQueuePart> sendingQueue() const { return sending_; }
  // The quick reply's sending, for the conversation that owns it.
  std::unique_ptr<QuickReplySending> makeQuickReplySending();
  InterruptedSends::Outbox* interruptedSends() const { return interrupted_.get(); }

  // The quick reply's message, by the rules of the reply and its identity (what Send hands over).
  static std::optional<OutgoingMessage> quickReplyMessage(const QuickReplyOutgoing& reply, QString* why);
  // Enqueues off the main thread; `done` on the main thread once the message is in the outbox.
  void send(OutgoingMessage message, std::function<void(Error)> done);

 private:
  class Copies;
  class QuickReply;
  class Interrupted;
  class Events;
  class Intake;
  class Sending;
  explicit AppOutbox(Hooks hooks);

  Hooks hooks_;
  std::shared_ptr<SerialQueue> queue_;
  mutable std::mutex mutex_;
  std::shared_ptr<LocalController> store_;
  std::shared_ptr<OutboxScheduler> scheduler_;
  std::shared_ptr<LocalCopies> copies_;
  std::unique_ptr<InterruptedSends::Outbox> interrupted_;
  std::shared_ptr<StoreOutbox> intake_;
  std::shared_ptr<SendingQueuePart> sending_;
};

}  // namespace skylark
