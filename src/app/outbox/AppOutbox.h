// The program's outbox as the composition root wires it: the store over Local.db and its message
// folders, the scheduler sending through each identity's SMTP server with the copy in Sent made
// on the account's connection pool, and the faces the rest of the program sees: the list's local
// copies, the quick reply's sending, the start-up's interrupted sends, the records' outbox port,
// and the sending strip, the row and the desktop notification for what the user must know.
// The faces exist from the start and answer "nothing yet" until the store is open; the store's
// loading and every statement run off the main thread.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/logic/CleanExit.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "send/DraftSnapshot.h"
#include "send/ImapOutboxCopies.h"
#include "send/OutboxScheduler.h"
#include "ui/list/ListPorts.h"
#include "ui/reader/QuickReplySession.h"

namespace skylark {

struct AccountServices;

class AccountModel;
class AppLogic;
class DbQuill;
class OutboxSendPass;
class SerialQueue;
class SentAwaitingRules;

class SmtpOutboxRoutes;

class AppOutbox : public std::enable_shared_from_this<AppOutbox> {
 public:
  struct Hooks {
    // A row changed (any thread): the list and the sidebar's counts follow.
    std::function<void(const LightModelPtr&)> changed;
    // Every row was read at the start (off the main thread): what counts them is counted again.
    std::function<void()> loaded;
    // The user must know (any thread): a permanent failure, an unknown outcome.
    std::function<void(const LightModelPtr&, const QString& text)> notify;
    // The identity's delay before a message leaves, in seconds.
    std::function<double()> sendDelay;
    // A message reached "sent" (once a row, whichever way: the server's answer, found in Sent,
    // Mark as Sent), with the local record; any thread.
    std::function<void(const LightModelPtr&)> sent;
    // A sent reply's mark on the message it answers (any thread): `recorded` is called once that
    // mark is recorded (or there is nothing to mark); until then the reply's row stays "sent",
    // and a start that finds it asks again, so the mark must skip a message that has it.
    std::function<void(const LightModelPtr& reply, std::function<void()> recorded)> markAnswered;
    // The account of a row; empty: the registry's.
    std::function<std::shared_ptr<AccountModel>(qint64 accRowId)> account;
    // The copies in Sent and the search there; empty: over each IMAP account's connection pool.
    std::shared_ptr<OutboxCopies> copies;
    // The way to a draft's account's Drafts (its ImapSentDrafts and a session of its pool);
    // empty: the same route as the copies in Sent take. No route: the draft is kept here only.
    ImapOutboxCopies::RouteFor drafts;
    // The scheduler's clock (due times, the Undo bar's countdown); empty: the system's.
    std::shared_ptr<Clock> clock;
    // The operation history's count of entries filed so far, read when an Undo offer is made:
    // Edit ▸ Undo takes a send back only while no change to messages was filed after it.
    std::function<quint64()> historyMark;
    // The outgoing rules over stored copies in Sent of messages sent from here, each copy once
    // (any thread but the main one); answers the copies a folder-changing action was prepared
    // for. Empty: no rules.
    std::function<QList<LightModelPtr>(const QList<LightModelPtr>& copies, const FolderPtr& sent)> outgoingRules;
    // Local.db's outbox could not be read at the start (any thread): the window shows the text
    // ("The outbox could not be read: …"); the file is left as it is for the next start.
    std::function<void(const QString& text)> unreadable;
  };
  static std::shared_ptr<AppOutbox> create(Hooks hooks);
  ~AppOutbox();

  // Puts the outbox's parts into the accounts' services the root is building, before any account
  // is made: the redo sink over the one set before (the 120-s timer wakes the scheduler, the
  // network's return sends what failed on the way), and the intake's match of Sent copies to
  // their messages.
  void joinAccounts(AccountServices& services);
  // The send plug-ins' pass each message goes through before it leaves; set before `open`.
  void setSendPass(std::shared_ptr<OutboxSendPass> pass) { sendPass_ = std::move(pass); }
  const std::shared_ptr<OutboxSendPass>& sendPass() const { return sendPass_; }
  // Opens the store on Local.db, loads it and starts the scheduler, on the outbox's own queue.
  void open(std::shared_ptr<DbQuill> local, const QString& folder);
  // The quit's first step: no new transfer; one before its gate goes back to the queue, one past
  // it gets `wait` for the server's answer. `done` on the main thread when none is left.
  void finishTransfers(std::chrono::milliseconds wait, std::function<void()> done);
  // Ends what is still on the wire and waits for the outbox's work to end, so that Local.db can
  // close behind it: at most kDrainLimit for all of it, and within the quit's allowance less the
  // room kept for the closing of Local.db itself.
  void close();
  static constexpr std::chrono::milliseconds kDrainLimit{5000};
  static constexpr std::chrono::milliseconds kCloseRoom{1500};
  // The messages whose transfer is under way (the quit question's count); `committed`: past
  // their gate, awaiting the server's answer.
  int transfers(bool committed = false) const;

  std::shared_ptr<LocalController> store() const;
  std::shared_ptr<OutboxScheduler> scheduler() const;
  // The way out of Exchange accounts' own identities.
  std::shared_ptr<OutboxRoutes> exchangeRoutes() const;
  // The largest message the identity's outgoing server said it takes at its last greeting; 0
  // when not known (never met since the start, or no SIZE said). Any thread.
  quint64 maxMessageSize(qint64 accRowId, const QString& identityKey) const;

  std::shared_ptr<LocalCopies> localCopies() const { return copies_; }
  // The records' outbox port (their local rows), the store's once it is open.
  std::shared_ptr<OutboxStore> records() const { return records_; }
  // Trash in Sending: each message cancelled and taken out of the outbox, unless it is on the wire
  // (then only cancelled); while the store is not open, the named stand-in's refusal.
  std::shared_ptr<SendingQueuePart> sendingQueue() const { return sending_; }
  // The intake's match of Sent copies arriving by sync to their messages.
  std::shared_ptr<StoreOutbox> intake() const { return intake_; }
  // The quick reply's sending, for the conversation that owns it.
  std::unique_ptr<QuickReplySending> makeQuickReplySending();
  InterruptedSends::Outbox* interruptedSends() const { return interrupted_.get(); }

  // The quick reply's message, by the rules of the reply and its identity (what Send hands over).
  static std::optional<OutgoingMessage> quickReplyMessage(const QuickReplyOutgoing& reply, QString* why);
  // What an enqueue answers: the row as it entered the outbox (10 in its delay, 11 queued), or
  // the refusal.
  struct Queued {
    Error error;
    qint64 rowid = 0;
    LightModelPtr model;
    qint64 state = 0;
    double sendAfter = 0;  // its due time, seconds since 1970 on the outbox's clock
  };
  // Enqueues off the main thread; `done` on the main thread once the message is in the outbox.
  // A message that waits out a send delay is offered for Undo until it leaves its server's queue.
  void send(OutgoingMessage message, std::function<void(const Queued&)> done);
  void send(OutgoingMessage message, std::function<void(Error)> done);
  // The same without the send delay, and so without an Undo offer: queued for its server at once.
  void sendNow(OutgoingMessage message, std::function<void(Error)> done);
  // The notification's answer: the same message and enqueue as the editor's quick reply.
  // `done(sent)` on the main thread once it is sent, or when it cannot be or was cancelled.
  void sendQuickReply(const LightModelPtr& answered, const QString& text, qint64 type, std::function<void(bool sent)> done);

  // ---- Drafts: the composer's rows in the same store, each call off the main thread, answering ----
  // ---- on it. ----
  // Autosave: writes the snapshot to its row (made when `rowid` is 0) in one transaction and
  // answers the generation committed (LocalController::SaveDraft says which and when).
  void saveDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done);
  // Save (Ctrl+S) and close with Save: the local row as saveDraft, then the copy in the account's
  // Drafts on its connection pool, replacing the previous copy once the new one is there. A failed
  // upload answers its error with the generation the row committed (kept here, uploaded by the
  // next Save); an account without a Drafts route keeps the draft here only.
  void uploadDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done);
  // Discard: the row and its folder go; `serverCopy`: its copy in Drafts as well.
  void discardDraft(qint64 rowid, bool serverCopy, std::function<void(Error)> done);
  // The account's redo (its 120-s timer, at once after it connects): an upload of a draft that
  // a kill interrupted is finished under its recorded Message-ID (found there when it arrived),
  // and the copy it replaces goes; a draft open in a composer waits for that composer's Save.
  void redoDrafts(qint64 accRowId);
  // A saved draft as the composer reopens it.
  void loadDraft(qint64 rowid, std::function<void(std::optional<DraftSnapshot>, Error)> done);
  // Send from a composer: the message replaces the draft row `draftRowid` (0: none) in the
  // outbox, and the draft's copy in Drafts goes once the message is sent.
  void sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(const Queued&)> done);
  void sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(Error)> done);

  // ---- What the user asks of messages in the outbox; each runs off the main thread and ----
  // ---- answers on it with what the user must read ("" when it was done). ----
  using Answer = std::function<void(const QString& why)>;
  // Cancel Sending: exact until the commit gate, then refused with the reason. A failed or held
  // message is cancelled as well.
  void cancel(const QList<LightModelPtr>& messages, Answer done);
  // The sending strip's Cancel: every message on the wire.
  void cancelTransfers(Answer done);
  // The three answers to a message whose outcome is unknown. Send Again first looks for the
  // message in Sent by its Message-ID: found, it counts as sent and is not sent twice.
  void sendAgain(const LightModelPtr& message, Answer done);
  void markAsSent(const LightModelPtr& message, Answer done);
  void edit(const LightModelPtr& message, Answer done);
  // Retry of a failed, cancelled or held message (14, 15, 16 → 11), with what Edit did not change.
  void retry(const QList<LightModelPtr>& messages, Answer done);
  // A transfer is under way (the main menu's Cancel Send); reads memory only.
  bool isSending() const;

  // ---- Undo Send: the user's messages just sent, while they wait out their delay or are ----
  // ---- on their way (then only Cancel can stop them). ----
  struct UndoOffer {
    qint64 rowid = 0;
    LightModelPtr model;
    double sendAfter = 0;
    bool quickReply = false;
    quint64 historyMark = 0;  // Hooks::historyMark when the offer was made
    // A quick reply's: the message answered and the text as typed, for its editor to take back.
    LightModelPtr answered;
    qint64 replyType = 1;
    QString replyText;
  };
  // Oldest first. An offer goes once its message left its server's queue (sent, failed,
  // cancelled, taken back) or was dismissed. Posted as kUndoOffersChanged (no object) when the
  // list changes.
  QList<UndoOffer> undoOffers() const;
  static inline const QString kUndoOffersChanged = QStringLiteral("undoSendOffers");
  // Takes the message back, 10 → 1: it is a draft again with what it held, and its offer goes.
  // Past its due time the answer is alreadySendingText() (Cancel can still stop it).
  void undoSend(qint64 rowid, Answer done);
  void dismissUndo(qint64 rowid);
  static QString alreadySendingText();
  // Seconds since 1970 on the outbox's clock (0 before the store is open).
  double now() const;

 private:
  class Copies;
  class Records;
  class QuickReply;
  class Interrupted;
  class Events;
  class Intake;
  class Sending;
  explicit AppOutbox(Hooks hooks);
  void rowChanged(const LightModelPtr& lm);
  // `reply`: the quick reply the message was made from; none for a composer's.
  void enqueue(OutgoingMessage message, std::optional<QuickReplyOutgoing> reply, bool delayed,
               std::function<void(const Queued&)> done);
  void offerUndo(const Queued& q, const std::optional<QuickReplyOutgoing>& reply);
  static void postOffersChanged();
  // Drops the offer of a row that left its delay and its queue; true when one went.
  bool settleOffer(const LightModelPtr& lm);
  // A row reached its end (sent, or cancelled): "sent" told once a row, and whoever waits for it.
  void settled(const LightModelPtr& lm, bool sent);
  // The sent row kept for the outgoing rules until its copy in Sent is stored.
  void noteSent(const LightModelPtr& lm);
  // Copies in Sent stored for the account: those whose row waits meet the outgoing rules.
  QList<LightModelPtr> sentCopiesStored(const QList<LightModelPtr>& records, const FolderPtr& folder, qint64 accId);
  ImapOutboxCopies::RouteFor draftRoute() const;
  // The account of a row id: the hooks' or the registry's.
  std::function<std::shared_ptr<AccountModel>(qint64)> accountFor() const;
  // Runs `work` on the outbox's queue with the scheduler, answering on the main thread.
  void command(std::function<QString(OutboxScheduler&, LocalController&)> work, Answer done);

  Hooks hooks_;
  std::shared_ptr<SerialQueue> queue_;
  // The drafts' server work, one after another and never on the outbox's queue, so that an
  // upload waiting for its server never holds up an autosave or a send.
  std::shared_ptr<SerialQueue> uploads_;
  ImapOutboxCopies::RouteFor draftRoute_;
  mutable std::mutex mutex_;
  std::shared_ptr<LocalController> store_;
  std::shared_ptr<OutboxScheduler> scheduler_;
  std::shared_ptr<SmtpOutboxRoutes> routes_;
  const std::shared_ptr<OutboxRoutes> exchangeRoutes_;
  std::shared_ptr<OutboxSendPass> sendPass_;
  std::shared_ptr<OutboxCopies> sentCopies_;
  std::shared_ptr<SentAwaitingRules> awaiting_;
  QSet<qint64> sentRows_;  // rows whose "sent" was told
  QHash<qint64, std::function<void(bool)>> outcomes_;  // who waits for a row's outcome
  QList<std::pair<qint64, bool>> settled_;             // the latest outcomes nobody waited for yet
  std::shared_ptr<LocalCopies> copies_;
  std::shared_ptr<OutboxStore> records_;
  std::unique_ptr<InterruptedSends::Outbox> interrupted_;
  std::shared_ptr<StoreOutbox> intake_;
  std::shared_ptr<SendingQueuePart> sending_;
  QList<UndoOffer> offers_;  // under mutex_
};

}  // namespace skylark
