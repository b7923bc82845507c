// The outbox's Undo Send: the offers, Undo, Dismiss and the quick reply's message.
#include "app/outbox/AppOutbox.h"
#include "app/outbox/AppOutboxWords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <future>

#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "accounts/ProviderModel.h"
#include "accounts/SLQueue.h"
#include "app/logic/ImapContentCommands.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/imap/ImapPoolOperation.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "platform/mail/SLProxy.h"
#include "accounts/AccountServices.h"
#include "send/ImapOutboxCopies.h"
#include "send/PopSentCopies.h"
#include "send/OutboxRedoSink.h"
#include "send/ReplyRules.h"
#include "send/SmtpOutboxRoutes.h"
#include "store/DbQuill.h"
#include "store/SentAwaitingRules.h"

namespace skylark {

using namespace outbox_words;

QString AppOutbox::alreadySendingText() { return QStringLiteral("Already sending"); }

// The same clock the due times are compared with in AppUndoSend::menuOffer. Without a scheduler it
// answers 0, so any positive sendAfter then counts as still ahead.
double AppOutbox::now() const {
  const auto scheduler = this->scheduler();
  return scheduler ? scheduler->now() : 0;
}

void AppOutbox::postOffersChanged() {
  NotificationCenter::defaultCenter().postAsync(Notification(kUndoOffersChanged), MainQueue::shared());
}

// Only a row that was stored (a positive rowid), has no error and is waiting out its delay gets an
// offer; a message that went straight to the queue gets none. The offer carries all a later Undo
// needs, so nothing has to be looked up again for it.
void AppOutbox::offerUndo(const Queued& q, const std::optional<QuickReplyOutgoing>& reply) {
  if (q.error || q.rowid <= 0 || q.state != OutboxState::kDelayed) return;
  UndoOffer offer;
  offer.rowid = q.rowid;
  offer.model = q.model;
  offer.sendAfter = q.sendAfter;
  offer.quickReply = reply.has_value();
  // The history count at the moment of sending. AppUndoSend::menuOffer compares it with the count
  // at the time of the menu: a mark of 4 against a count of 5 means something was filed since.
  // Without the hook the mark is 0, so any filed change outranks this offer.
  offer.historyMark = hooks_.historyMark ? hooks_.historyMark() : 0;
  if (reply) {
    offer.answered = reply->message;
    offer.replyType = reply->type;
    offer.replyText = reply->text;
  }
  {
    // The block ends the lock before the announcement goes out, since a listener is likely to call
    // undoOffers, which takes the same mutex.
    std::lock_guard lock(mutex_);
    offers_.append(offer);
    // Only the newest few are ever shown or taken back.
    while (offers_.size() > 32) offers_.removeFirst();
  }
  postOffersChanged();
}

// Drops the offer of a message that can no longer be stopped and returns true only when one was
// removed. It announces nothing itself, so telling the listeners is left to the caller. A row that
// is missing, or a store that is not there, counts as ended too.
bool AppOutbox::settleOffer(const LightModelPtr& lm) {
  if (!lm) return false;
  const auto store = this->store();
  const auto row = store ? store->row(lm->rowid()) : std::nullopt;
  // In its delay, queued or on the wire it can still be stopped; anything else ends the offer.
  if (row && row->state >= OutboxState::kDelayed && row->state <= OutboxState::kProgress) return false;
  // The row was read before this lock is taken, so the offers are not held up by a store read.
  std::lock_guard lock(mutex_);
  return offers_.removeIf([&](const UndoOffer& o) { return o.rowid == lm->rowid(); }) > 0;
}

// Returns a copy, so the caller can walk it without the lock while offers come and go.
QList<AppOutbox::UndoOffer> AppOutbox::undoOffers() const {
  std::lock_guard lock(mutex_);
  return offers_;
}

// Takes away the offer only: the row is not touched and still goes out when its delay ends. A
// second call for the same rowid removes nothing and so announces nothing.
void AppOutbox::dismissUndo(qint64 rowid) {
  bool removed;
  {
    std::lock_guard lock(mutex_);
    removed = offers_.removeIf([rowid](const UndoOffer& o) { return o.rowid == rowid; }) > 0;
  }
  if (removed) postOffersChanged();
}

// Turns a delayed row back into a draft. The string the command returns is what the answer
// receives: empty for success, else the reason for the refusal. The outbox is held weakly, since
// it may be gone by the time the command runs.
void AppOutbox::undoSend(qint64 rowid, Answer done) {
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  command([rowid, weak](OutboxScheduler& scheduler, LocalController& store) {
    using namespace OutboxState;
    const auto row = store.row(rowid);
    if (!row) return gone();
    // A quick refusal by the state just read: queued to in progress is already sending, and any
    // other state has left the outbox as far as Undo is concerned.
    if (row->state != kDelayed) {
      if (row->state >= kQueued && row->state <= kProgress) return alreadySendingText();
      return gone();
    }
    // The compare-and-set decides against the due time's 10 → 11: whichever comes first wins.
    if (!scheduler.edit(rowid)) {
      // The edit was refused, so the state read above is out of date. The row is read again to
      // name the right reason: one that was 10 then and is 11 now answers "Already sending".
      const auto now = store.row(rowid);
      return now && now->state >= kQueued && now->state <= kProgress ? alreadySendingText() : gone();
    }
    // The offer goes only once the row is a draft again; a refusal leaves it in the list for
    // settleOffer or Dismiss.
    if (const auto self = weak.lock()) self->dismissUndo(rowid);
    return QString();
  }, std::move(done));
}

// Builds the message for a quick reply without storing or sending it. It returns nothing when the
// answered message has no account, no identity is found or no recipient is left; the reason goes
// into why, which may be null.
std::optional<OutgoingMessage> AppOutbox::quickReplyMessage(const QuickReplyOutgoing& reply, QString* why) {
  const LightModelPtr& answered = reply.message;
  const AccountModelPtr account = std::dynamic_pointer_cast<AccountModel>(answered ? answered->acc() : nullptr);
  if (!answered || !account) {
    if (why) *why = QStringLiteral("No account sends from this address");
    return std::nullopt;
  }
  // The answering identity: an alias that always answers, else the address the message came to,
  // else the alias that answers by default, else the account.
  const QList<AliasPtr> aliases = account->aliascontrollerx().GetArray();
  std::optional<AccountNameMail> identity;
  // This loop has no break, so among several aliases with policy 1 the last one decides, while the
  // policy 2 loop further down stops at its first.
  for (const AliasPtr& a : aliases)
    if (a && a->defaultReplierPolicy == 1) identity = AccountNameMail::AccountNameMailForObj(a, account);
  const QStringList own = reply_rules::Mails(account);
  if (!identity) {
    // To is searched before Cc, so an own address in To wins over one in Cc. An address that
    // yields no identity does not end the search.
    for (const QString& m : mails(answered->to()) + mails(answered->cc())) {
      if (own.contains(m.toLower())) {
        identity = GetAccountNameModelForMail(account, m);
        if (identity) break;
      }
    }
  }
  if (!identity)
    for (const AliasPtr& a : aliases)
      if (a && a->defaultReplierPolicy == 2) {
        identity = AccountNameMail::AccountNameMailForObj(a, account);
        break;
      }
  if (!identity) identity = AccountNameMail::AccountNameMailForObj(account);
  if (!identity) {
    if (why) *why = QStringLiteral("No account sends from this address");
    return std::nullopt;
  }

  QuickReplyAddressing addressing;
  const AddressPtr from = answered->addr();
  addressing.sender = from && from->mail() ? *from->mail() : QString();
  addressing.replyTo = mails(answered->replyTo());
  addressing.to = mails(answered->to());
  addressing.cc = mails(answered->cc());
  // The answered message's Bcc list is never copied: its hidden recipients stay hidden.
  addressing.own = own;
  const FolderPtr sentFolder = account->GetStandardFolder(kFolderSentMail);
  addressing.inSentFolder = sentFolder && answered->ExistForFolder(sentFolder);
  addressing.automatic = account->settings().autoCcBcc;
  addressing.automaticSel = int(account->settings().autoCcBccSel);
  const QuickReplyAddresses to = addressing.recipients(reply.type);
  // Bcc alone is not enough: with To and Cc both empty the reply is refused.
  if (to.to.isEmpty() && to.cc.isEmpty()) {
    if (why) *why = QStringLiteral("The message has no one to answer");
    return std::nullopt;
  }

  OutgoingMessage m;
  m.accRowId = account->rowid();
  m.identityName = identity->name;
  m.identityAddress = identity->mail;
  m.to = addresses(to.to);
  m.cc = addresses(to.cc);
  m.bcc = addresses(to.bcc);
  m.subject = QuickReplyAddressing::subject(answered->subjectString());
  m.text = reply.text;  // the typed text is the plain body as it stands
  if (!reply.html.isEmpty()) m.html = reply.html;
  // Without a Message-ID there is nothing to refer to, so both threading headers stay unset; the
  // thread id below is copied either way.
  const QString parent = answered->messageId();
  if (!parent.isEmpty()) {
    m.inReplyTo = {parent};
    m.references = referencesForAnswer(answered->reference(), answered->inReplyTo(), parent);
  }
  m.composerType = 7;
  // Marked in the account's store by its numbering: an outbox row (another store's) gets no mark.
  m.repliedByRowid = answered->isLocal() ? 0 : answered->rowid();
  m.threadid = answered->threadid();
  return m;
}

}  // namespace skylark
