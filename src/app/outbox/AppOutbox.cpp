// The outbox wired into the program.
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
#include "backends/exchange/account/ExchangeSend.h"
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
#include "send/ExchangeOutbox.h"
#include "send/ImapOutboxCopies.h"
#include "send/PopSentCopies.h"
#include "send/OutboxRedoSink.h"
#include "send/ReplyRules.h"
#include "send/SmtpOutboxRoutes.h"
#include "store/DbQuill.h"
#include "store/SentAwaitingRules.h"

namespace skylark {

using namespace outbox_words;

namespace {

AccountModelPtr accountOf(qint64 accRowId) {
  const auto app = ModelServices::get().application;
  return std::dynamic_pointer_cast<AccountModel>(app && accRowId > 0 ? app->GetModelForIdAll(accRowId) : nullptr);
}

// The sent message leaves the lists; nothing else reacts here.
class ChangedNeighbours final : public ImapSendNeighbours {
 public:
  explicit ChangedNeighbours(std::function<void(const LightModelPtr&)> changed) : changed_(std::move(changed)) {}
  void RemoveLayoutMessages(const QList<LightModelPtr>& messages) override {
    if (changed_)
      for (const auto& m : messages) changed_(m);
  }

 private:
  std::function<void(const LightModelPtr&)> changed_;
};

}  // namespace

// ---- The faces ----

namespace {

// A face that answers from the outbox's store once it is open, and "nothing" before.
class OpenStoreFace {
 protected:
  explicit OpenStoreFace(std::weak_ptr<AppOutbox> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<LocalController> store() const {
    const auto o = owner_.lock();
    return o ? o->store() : nullptr;
  }
  std::shared_ptr<AppOutbox> owner() const { return owner_.lock(); }

 private:
  std::weak_ptr<AppOutbox> owner_;
};

}  // namespace

// The records' outbox port: the store once it is open; before that a write fails, logged, so the
// record's caller reports it instead of believing the message kept.
class AppOutbox::Records final : public OutboxStore, OpenStoreFace {
 public:
  explicit Records(std::weak_ptr<AppOutbox> outbox) : OpenStoreFace(std::move(outbox)) {}
  bool AddLocal(const LightModelPtr& lm) override {
    const auto s = store();
    return s ? s->AddLocal(lm) : refused("a local message");
  }
  bool UpdateLocal(const LightModelPtr& lm) override {
    const auto s = store();
    return s ? s->UpdateLocal(lm) : refused("a local message's change");
  }
  std::optional<QVariantMap> ExtendLocal(const LightModel& lm) override {
    const auto s = store();
    return s ? s->ExtendLocal(lm) : std::nullopt;
  }
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override {
    const auto s = store();
    return s ? s->UpdateLocalSending(list, sending) : refused("a sending state");
  }

 private:
  static bool refused(const char* what) {
    SystemLog(kLogWordError, QStringLiteral("outbox: not open yet; %1 was not kept").arg(QLatin1String(what)));
    return false;
  }
};

class AppOutbox::Copies final : public LocalCopies, OpenStoreFace {
 public:
  explicit Copies(std::weak_ptr<AppOutbox> owner) : OpenStoreFace(std::move(owner)) {}
  QList<LightModelPtr> LocalDraftForAccount(const ModelAccount& a) const override {
    const auto s = store();
    return s ? s->LocalDraftForAccount(a) : QList<LightModelPtr>{};
  }
  QList<LightModelPtr> LocalSentForAccount(const ModelAccount& a) const override {
    const auto s = store();
    return s ? s->LocalSentForAccount(a) : QList<LightModelPtr>{};
  }
  QList<LightModelPtr> LocalSendingForAccount(const ModelAccount& a) const override {
    const auto s = store();
    return s ? s->LocalSendingForAccount(a) : QList<LightModelPtr>{};
  }
  QList<LightModelPtr> onlineDraftMessagesForLocalMessages(const QList<LightModelPtr>& locals) const override {
    const auto s = store();
    return s ? s->OnlineDrafts(locals) : QList<LightModelPtr>{};
  }
};

class AppOutbox::QuickReply final : public QuickReplySending {
 public:
  explicit QuickReply(std::weak_ptr<AppOutbox> owner) : owner_(std::move(owner)) {}
  void send(const QuickReplyOutgoing& reply, std::function<void(Error)> done) override {
    QString why;
    auto message = AppOutbox::quickReplyMessage(reply, &why);
    const auto owner = owner_.lock();
    if (!message || !owner) {
      if (done) done(Error(kSkylarkErrorDomain, 1, why.isEmpty() ? QStringLiteral("The outbox is not open") : why));
      return;
    }
    owner->enqueue(std::move(*message), reply, true, [done = std::move(done)](const Queued& q) {
      if (done) done(q.error);
    });
  }

 private:
  std::weak_ptr<AppOutbox> owner_;
};

class AppOutbox::Interrupted final : public InterruptedSends::Outbox, OpenStoreFace {
 public:
  explicit Interrupted(std::weak_ptr<AppOutbox> owner) : OpenStoreFace(std::move(owner)) {}
  std::vector<InterruptedSends::Local> localMessages() override {
    std::vector<InterruptedSends::Local> out;
    const auto s = store();
    if (!s) return out;
    for (const OutboxRow& r : s->rowsIn({OutboxState::kSending, OutboxState::kProgress, OutboxState::kUnknown}))
      out.push_back({r.rowid, r.messageId, r.state});
    return out;
  }
  Error markOutcomeUnknown(const InterruptedSends::Local& message) override {
    const auto s = store();
    if (!s) return Error(kSkylarkErrorDomain, 1, QStringLiteral("The outbox is not open"));
    if (s->UpdateColumns(message.rowid, {{QStringLiteral("sendFailure"), kFailureUnknown},
                                         {QStringLiteral("sendError"), OutboxScheduler::unknownText()}}))
      return {};
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("The outbox row %1 could not be written").arg(message.rowid));
  }
};

// The intake's look-ups, answered by the store once it is open.
class AppOutbox::Intake final : public StoreOutbox, OpenStoreFace {
 public:
  explicit Intake(std::weak_ptr<AppOutbox> owner) : OpenStoreFace(std::move(owner)) {}
  LightModelPtr MessagesForMessageId(const QString& messageId, qint64 accId) override {
    const auto s = store();
    return s ? s->storeOutbox().MessagesForMessageId(messageId, accId) : nullptr;
  }
  void UpdateLocalAppendedDraftDb(const LightModelPtr& local, qint64 uidDraft) override {
    if (const auto s = store()) s->storeOutbox().UpdateLocalAppendedDraftDb(local, uidDraft);
  }
  void UpdateLocalAppendedPostSendDb(const LightModelPtr& local, qint64 uidPostSend) override {
    if (const auto s = store()) s->storeOutbox().UpdateLocalAppendedPostSendDb(local, uidPostSend);
  }
  bool UpdateLocalSending(const QList<LightModelPtr>& list, qint64 sending) override {
    const auto s = store();
    return s && s->storeOutbox().UpdateLocalSending(list, sending);
  }
  QList<LightModelPtr> SentCopiesStored(const QList<LightModelPtr>& records, const FolderPtr& folder, qint64 accId) override {
    const auto o = owner();
    return o ? o->sentCopiesStored(records, folder, accId) : QList<LightModelPtr>{};
  }
};

class AppOutbox::Sending final : public SendingQueuePart {
 public:
  explicit Sending(std::weak_ptr<AppOutbox> owner) : owner_(std::move(owner)) {}
  Error EmptySend(const QList<LightModelPtr>& messages) override {
    const auto o = owner_.lock();
    const auto store = o ? o->store() : nullptr;
    const auto scheduler = o ? o->scheduler() : nullptr;
    if (!store || !scheduler) return none_.EmptySend(messages);
    QStringList kept;
    for (const LightModelPtr& m : messages) {
      const auto r = m ? store->row(m->rowid()) : std::nullopt;
      if (!r) continue;
      using namespace OutboxState;
      QString why;
      if (r->state == kDelayed || r->state == kQueued || r->state == kSending) {
        // On the wire the cancel stops the upload, and the row goes once the transfer has ended.
        if (!scheduler->cancel(r->rowid, &why, true)) {
          kept << (why.isEmpty() ? OutboxScheduler::tooLateText() : why);
          continue;
        }
        continue;
      }
      if (r->state == kFailed || r->state == kCancelled || r->state == kOffline || r->state == kUnknown) {
        if (!store->DeleteLocal(r->rowid, {r->state})) kept << QStringLiteral("The message changed meanwhile");
        continue;
      }
      kept << OutboxScheduler::tooLateText();
    }
    if (kept.isEmpty()) return {};
    kept.removeDuplicates();
    return Error(kSkylarkErrorDomain, 1, kept.join(QStringLiteral("; ")));
  }

 private:
  std::weak_ptr<AppOutbox> owner_;
  NoSendingQueue none_;
};

// The strip's notifications and the user's notices, on the main thread.
class AppOutbox::Events final : public OutboxEvents {
 public:
  Events(Hooks hooks, std::function<void(const LightModelPtr&)> sent) : hooks_(std::move(hooks)), sent_(std::move(sent)) {}
  // Also a message whose row went with the server's answer (no copy in Sent to make) is sent.
  void sent(const LightModelPtr& m) override {
    if (sent_) sent_(m);
  }
  void started(const LightModelPtr& m) override { post(QStringLiteral("STARTSENDINGMESSAGE"), m); }
  void progress(const LightModelPtr& m, int) override { post(QStringLiteral("CURRENTSENDINGMESSAGE"), m); }
  void stopped(const LightModelPtr& m) override { post(QStringLiteral("STOPSENDINGMESSAGE"), m); }
  void failed(const LightModelPtr& m, const QString& text) override {
    if (hooks_.notify) hooks_.notify(m, text);
  }
  // A reply (the editor's or the quick one) that names the message it answers.
  bool followsUp(const LightModelPtr& m) override {
    const DetailPtr d = m && hooks_.markAnswered ? m->_realExt() : nullptr;
    const qint64 type = d ? d->composer_type.load() : 0;
    return d && (type == 1 || type == 7) && d->repliedByRowid.load() > 0;
  }
  void followUp(const LightModelPtr& m, std::function<void()> recorded) override { hooks_.markAnswered(m, std::move(recorded)); }

 private:
  static void post(const QString& name, const LightModelPtr& m) {
    NotificationCenter::defaultCenter().postAsync(Notification(name, m), MainQueue::shared());
  }
  Hooks hooks_;
  std::function<void(const LightModelPtr&)> sent_;
};

// ---- The outbox ----

std::shared_ptr<AppOutbox> AppOutbox::create(Hooks hooks) {
  auto o = std::shared_ptr<AppOutbox>(new AppOutbox(std::move(hooks)));
  o->copies_ = std::make_shared<Copies>(o);
  o->records_ = std::make_shared<Records>(o);
  o->interrupted_ = std::make_unique<Interrupted>(o);
  o->intake_ = std::make_shared<Intake>(o);
  o->sending_ = std::make_shared<Sending>(o);
  return o;
}

AppOutbox::AppOutbox(Hooks hooks)
    : hooks_(std::move(hooks)), queue_(SerialQueue::create(QStringLiteral("outbox start"))),
      uploads_(SerialQueue::create(QStringLiteral("outbox drafts"))),
      exchangeRoutes_(std::make_shared<ExchangeOutboxRoutes>(hooks_.account ? hooks_.account : std::function<AccountModelPtr(qint64)>(accountOf))) {}

AppOutbox::~AppOutbox() { close(); }

std::unique_ptr<QuickReplySending> AppOutbox::makeQuickReplySending() { return std::make_unique<QuickReply>(weak_from_this()); }

quint64 AppOutbox::maxMessageSize(qint64 accRowId, const QString& identityKey) const {
  std::shared_ptr<SmtpOutboxRoutes> routes;
  {
    std::lock_guard lock(mutex_);
    routes = routes_;
  }
  return routes ? routes->maxMessageSize(accRowId, identityKey) : 0;
}

std::shared_ptr<LocalController> AppOutbox::store() const {
  std::lock_guard lock(mutex_);
  return store_;
}

std::shared_ptr<OutboxScheduler> AppOutbox::scheduler() const {
  std::lock_guard lock(mutex_);
  return scheduler_;
}

std::shared_ptr<OutboxRoutes> AppOutbox::exchangeRoutes() const { return exchangeRoutes_; }

void AppOutbox::joinAccounts(AccountServices& services) {
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  services.redo = std::make_shared<OutboxRedoSink>(services.redo, [weak]() -> std::shared_ptr<OutboxScheduler> {
    const auto o = weak.lock();
    return o ? o->scheduler() : nullptr;
  }, [weak](qint64 accRowId) {
    if (const auto o = weak.lock()) o->redoDrafts(accRowId);
  });
  services.outbox = intake_;
}

void AppOutbox::open(std::shared_ptr<DbQuill> local, const QString& folder) {
  if (!local) return;
  LocalController::Ports storePorts;
  const std::function<AccountModelPtr(qint64)> accountFor = hooks_.account ? hooks_.account : std::function<AccountModelPtr(qint64)>(accountOf);
  storePorts.account = [accountFor](qint64 id) -> AccountPtr { return accountFor(id); };
  std::weak_ptr<AppOutbox> weakSelf = weak_from_this();
  storePorts.changed = [weakSelf](const LightModelPtr& lm) {
    if (const auto self = weakSelf.lock()) self->rowChanged(lm);
  };
  auto awaiting = std::make_shared<SentAwaitingRules>(local);
  auto store = LocalController::create(std::move(local), folder, storePorts);

  // The copy in Sent runs on the account's pool, over its back end.
  struct Account {
    std::shared_ptr<ImapAccountBackend> backend;
    std::shared_ptr<ImapSentDrafts> copies;
  };
  auto neighbours = std::make_shared<ChangedNeighbours>(hooks_.changed);
  auto cache = std::make_shared<std::pair<std::mutex, QHash<qint64, Account>>>();
  std::weak_ptr<LocalController> weakStore = store;
  const ImapOutboxCopies::RouteFor poolRoute = [cache, neighbours, weakStore, accountFor](const OutboxRow& row, const LightModelPtr&) {
    std::optional<ImapOutboxCopies::Route> route;
    const AccountModelPtr account = accountFor(row.accRowId);
    const auto s = weakStore.lock();
    const auto backend = account && s ? ImapContentCommands::accountObjectBackend(account) : nullptr;
    if (!backend) return route;
    ImapOutboxCopies::Route r;
    {
      std::lock_guard lock(cache->first);
      Account& a = cache->second[row.accRowId];
      if (a.backend != backend) a = {backend, std::make_shared<ImapSentDrafts>(*backend, s->imapOutbox(), *neighbours, backend->sync().check())};
      r.copies = a.copies;
    }
    // The back end outlives the copy's run: the route holds it.
    auto keep = backend;
    r.sent = account->GetStandardFolder(kFolderSentMail);
    r.identity = GetAccountNameModelForKey(account, row.identity).value_or(AccountNameMail{});
    std::weak_ptr<AccountModel> weakAccount = account;
    r.run = [weakAccount, keep](const std::function<Result(MCOIMAPSession&)>& work) {
      const auto a = weakAccount.lock();
      const auto pool = a ? a->connQueue() : nullptr;
      if (!pool) return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account is not connected")));
      Result result;
      auto op = MakeImapOperation(kOpPostSend, 0, [&result, &work](MCOIMAPSession& session) -> std::optional<Error> {
        result = work(session);
        if (result.hasError()) return result.err;
        return std::nullopt;
      });
      const Error e = pool->slBlockingOperationWith(op);
      if (e && !result.hasError()) result = Result::failure(e);
      return result;
    };
    route = r;
    return route;
  };
  std::shared_ptr<OutboxCopies> copies = hooks_.copies;
  if (!copies) copies = std::make_shared<ImapOutboxCopies>(poolRoute, [accountFor](const OutboxRow& row) {
    // An IMAP account is asked once its connections are up (its redo says so, the scheduler's
    // accountConnected); any other account keeps no copy there and never needs to wait.
    const AccountModelPtr account = accountFor(row.accRowId);
    if (!std::dynamic_pointer_cast<ImapAccountObject>(account)) return true;
    return ImapContentCommands::accountObjectBackend(account) && account->connQueue();
  });

  // POP accounts keep their Sent Mail here: their copies are the spool's bytes, stored by the account.
  // The bytes the server was given for a row, for the copies made of them.
  const auto spoolFor = [weakStore](const OutboxRow& row) -> std::optional<QByteArray> {
    const auto s = weakStore.lock();
    if (!s || row.signId.isEmpty()) return std::nullopt;
    QFile spool(s->spoolPath(row.signId));
    if (!spool.open(QIODevice::ReadOnly)) return std::nullopt;
    return spool.readAll();
  };
  copies = std::make_shared<PopSentCopies>(accountFor, spoolFor, copies, [weakSelf](const OutboxRow& row, const LightModelPtr& copy, const FolderPtr& sent) {
    if (const auto self = weakSelf.lock()) (void)self->sentCopiesStored({copy}, sent, row.accRowId);
  });

  // Exchange accounts send through their own server, which files the one copy in Sent Items;
  // an alias with an SMTP server of its own, and every other kind, keep SMTP.
  copies = std::make_shared<ExchangeOutboxCopies>(accountFor, copies, spoolFor);
  const std::shared_ptr<OutboxRoutes> exchange = exchangeRoutes();

  OutboxScheduler::Ports ports;
  ports.store = store;
  auto routes = std::make_shared<SmtpOutboxRoutes>(accountFor);
  ports.routes = std::make_shared<OutboxRoutesByKind>(accountFor, routes, exchange);
  ports.copies = copies;
  ports.clock = hooks_.clock;
  ports.sendPass = sendPass_;
  ports.events = std::make_shared<Events>(hooks_, [weakSelf](const LightModelPtr& lm) {
    if (const auto self = weakSelf.lock()) self->settled(lm, true);
  });
#ifdef SKYLARK_TEST_KNOBS
  // Test builds reach the gate's narrow windows with a pause there; a shipped build has no such
  // pause and never reads the variable.
  ports.windowDelayMs = qEnvironmentVariableIntValue("SKYLARK_SEND_WINDOW_DELAY_MS");
#endif
  auto scheduler = OutboxScheduler::create(ports);
  {
    std::lock_guard lock(mutex_);
    store_ = store;
    scheduler_ = scheduler;
    routes_ = routes;
    sentCopies_ = copies;
    awaiting_ = awaiting;
    draftRoute_ = hooks_.drafts ? hooks_.drafts : poolRoute;
  }
  // The load reads every row and removes stray folders: never on the main thread.
  queue_->async([weakSelf, store, scheduler, awaiting, unreadable = hooks_.unreadable] {
    // A sent message whose copy never came within the week meets no rules.
    if (awaiting->dropOlderThan(QDateTime::currentSecsSinceEpoch() - SentAwaitingRules::kKeepSeconds) < 0)
      SystemLog(kLogWordError, QStringLiteral("Outbox start: old rows of the outgoing rules not dropped"));
    const auto s = store->Load();
    // The outbox then holds none of the file's rows: nothing of them is sent, changed or removed,
    // and new messages still go.
    if (s.error && unreadable) unreadable(QStringLiteral("The outbox could not be read: %1").arg(s.error.description));
    if (s.requeued || s.husks || s.strayFolders || s.unknown)
      SystemLog(kLogWordDebug, QStringLiteral("Outbox start: %1 rows, %2 sent again, %3 unknown, %4 husks, %5 stray folders")
                                   .arg(s.rows).arg(s.requeued).arg(s.unknown).arg(s.husks).arg(s.strayFolders));
    // A row still "sent" had its answer, but the last run may have ended before the mark of the
    // message it answers was recorded: told "sent" again, and the scheduler's start has the mark
    // given before the row goes. The mark is given only where it is not set yet.
    store->LoadContents({OutboxState::kSent});
    if (const auto self = weakSelf.lock())
      for (const OutboxRow& r : store->rowsIn({OutboxState::kSent})) self->settled(store->model(r.rowid), true);
    scheduler->start();
    store->LoadContents();
    if (const auto self = weakSelf.lock(); self && self->hooks_.loaded) self->hooks_.loaded();
  });
}

void AppOutbox::finishTransfers(std::chrono::milliseconds wait, std::function<void()> done) {
  const auto scheduler = this->scheduler();
  auto onMain = [done = std::move(done)] {
    MainQueue::shared()->async([done] {
      if (done) done();
    });
  };
  if (!scheduler) return onMain();
  // Putting a transfer back to the queue writes its row: on the outbox's queue, never on the
  // main thread that asked.
  queue_->async([scheduler, wait, onMain = std::move(onMain)]() mutable { scheduler->finish(wait, std::move(onMain)); });
}

int AppOutbox::transfers(bool committed) const {
  const auto scheduler = this->scheduler();
  return scheduler ? scheduler->transfers(committed) : 0;
}

void AppOutbox::close() {
  const auto scheduler = this->scheduler();
  if (!scheduler) return;
  // What a quit without finishTransfers left on the wire ends now: before its gate it waits in
  // the queue, past it its outcome is unknown. Then the runs, the answers' records and the copies
  // under way end before Local.db closes behind them.
  scheduler->finish(std::chrono::milliseconds(0), {});
  // One budget for both drains, taken from what the quit's allowance has left once the room for
  // Local.db's own closing is kept: the stores after them close whatever the drains took.
  const auto left = ThreadFaults::Allowance::remaining();
  const auto budget = left <= kCloseRoom ? std::chrono::milliseconds(0) : std::min(kDrainLimit, left - kCloseRoom);
  const auto until = std::chrono::steady_clock::now() + budget;
  (void)scheduler->drain(budget);  // logged there; the store's closing follows in any case
  // The drafts' saves and uploads already asked for (an autosave just before the quit, a close
  // with Save) end before Local.db closes, within the same limit. Never from one of those queues
  // itself: its own block would never let the mark through.
  if (queue_->isCurrent() || uploads_->isCurrent()) return;
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> drained = ended->get_future();
  queue_->async([uploads = uploads_, ended] { uploads->async([ended] { ended->set_value(); }); });
  if (drained.wait_until(until) != std::future_status::ready)
    SystemLog(kLogWordError, QStringLiteral("outbox: a draft's save or upload was still running when Local.db closed"));
}

namespace {
AppOutbox::Queued queuedOf(const LocalController::Enqueued& e, const std::shared_ptr<LocalController>& store) {
  AppOutbox::Queued q;
  q.error = e.error;
  q.rowid = e.rowid;
  q.model = e.model;
  if (const auto r = e.error.ok() && store ? store->row(e.rowid) : std::nullopt) {
    q.state = r->state;
    q.sendAfter = r->sendAfter;
  }
  return q;
}
}  // namespace

void AppOutbox::send(OutgoingMessage message, std::function<void(Error)> done) {
  send(std::move(message), [done = std::move(done)](const Queued& q) {
    if (done) done(q.error);
  });
}

void AppOutbox::send(OutgoingMessage message, std::function<void(const Queued&)> done) {
  enqueue(std::move(message), std::nullopt, true, std::move(done));
}

void AppOutbox::sendNow(OutgoingMessage message, std::function<void(Error)> done) {
  enqueue(std::move(message), std::nullopt, false, [done = std::move(done)](const Queued& q) {
    if (done) done(q.error);
  });
}

void AppOutbox::enqueue(OutgoingMessage message, std::optional<QuickReplyOutgoing> reply, bool delayed,
                        std::function<void(const Queued&)> done) {
  const auto scheduler = this->scheduler();
  const auto store = this->store();
  auto answer = [done = std::move(done)](const Queued& q) {
    MainQueue::shared()->async([done, q] {
      if (done) done(q);
    });
  };
  if (!scheduler || !store) {
    Queued q;
    q.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The outbox is not open"));
    answer(q);
    return;
  }
  const double delay = delayed && hooks_.sendDelay ? hooks_.sendDelay() : 0;
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  // The store's start runs first on its queue; the enqueue follows it.
  queue_->async([weak, scheduler, store, message = std::move(message), delay, reply = std::move(reply), answer]() mutable {
    scheduler->enqueueAsync(std::move(message), delay, [weak, store, reply = std::move(reply), answer](LocalController::Enqueued e) {
      const Queued q = queuedOf(e, store);
      // Offered before the sender hears of it: the bar that the answer shows finds it there.
      if (const auto self = weak.lock()) self->offerUndo(q, reply);
      answer(q);
    });
  });
}

namespace {

Error notOpen() { return Error(kSkylarkErrorDomain, 1, QStringLiteral("The outbox is not open")); }
AppOutbox::Queued refusedQueued(Error e) {
  AppOutbox::Queued q;
  q.error = std::move(e);
  return q;
}

// Answers on the main thread, whichever queue the work ended on.
template <typename... A>
std::function<void(A...)> onMain(std::function<void(A...)> done) {
  return [done = std::move(done)](A... values) {
    MainQueue::shared()->async([done, values...] {
      if (done) done(values...);
    });
  };
}

}  // namespace

std::function<AccountModelPtr(qint64)> AppOutbox::accountFor() const {
  return hooks_.account ? hooks_.account : std::function<AccountModelPtr(qint64)>(accountOf);
}

ImapOutboxCopies::RouteFor AppOutbox::draftRoute() const {
  std::lock_guard lock(mutex_);
  return draftRoute_;
}

void AppOutbox::saveDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) {
  auto answer = onMain(std::move(done));
  const auto store = this->store();
  if (!store) return answer(DraftSaved{snapshot.rowid, 0, notOpen(), {}});
  queue_->async([store, snapshot = std::move(snapshot), answer] { answer(store->SaveDraft(snapshot)); });
}

void AppOutbox::uploadDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) {
  auto answer = onMain(std::move(done));
  const auto store = this->store();
  if (!store) return answer(DraftSaved{snapshot.rowid, 0, notOpen(), {}});
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  queue_->async([weak, store, snapshot = std::move(snapshot), answer] {
    DraftSaved saved = store->SaveDraft(snapshot);
    const auto self = weak.lock();
    if (saved.error || !self) return answer(saved);
    self->uploads_->async([store, saved, answer, route = self->draftRoute(), accountFor = self->accountFor()]() mutable {
      const auto row = store->row(saved.rowid);
      const LightModelPtr lm = store->model(saved.rowid);
      // Sent or discarded meanwhile: its copy is no draft's any more. Without an account (it was
      // removed) nothing leaves this computer until the user picks an identity.
      if (!row || !lm || !LocalController::isDraftState(row->state) || row->accRowId <= 0) return answer(saved);
      // An Exchange account keeps its drafts in its server's Drafts folder.
      if (const auto exchange = exchangeAccountOf(accountFor, row->accRowId)) {
        ExchangeSend server(exchange);
        const Result put = saveExchangeDraft(server, store->imapOutbox(), lm, SLProxy::shared().messageIdFor(IdentityKeyMail(row->identity)));
        if (put.hasError())
          saved.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft is saved on this computer, but its copy in Drafts failed: %1")
                                                        .arg(put.err ? put.err->description : QString()));
        return answer(saved);
      }
      if (!route) return answer(saved);
      const auto r = route(*row, lm);
      if (!r || !r->copies || !r->run) return answer(saved);
      // A new Message-ID each upload: a re-run finds its own upload, and the copy it replaces is
      // told apart from it.
      const QString messageId = SLProxy::shared().messageIdFor(IdentityKeyMail(row->identity));
      const Result put = r->run([&](MCOIMAPSession& session) { return r->copies->SaveDraft(session, lm, messageId); });
      if (put.hasError())
        saved.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft is saved on this computer, but its copy in Drafts failed: %1")
                                                      .arg(put.err ? put.err->description : QString()));
      answer(saved);
    });
  });
}

void AppOutbox::discardDraft(qint64 rowid, bool serverCopy, std::function<void(Error)> done) {
  auto answer = onMain(std::move(done));
  const auto store = this->store();
  if (!store) return answer(notOpen());
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  // Behind the saves and the uploads already asked for, so that none brings the draft back.
  queue_->async([weak, store, rowid, serverCopy, answer] {
    const auto self = weak.lock();
    if (!self) return answer(notOpen());
    self->uploads_->async([store, rowid, serverCopy, answer, route = self->draftRoute(), accountFor = self->accountFor()] {
      const auto row = store->row(rowid);
      if (!row) return answer(Error());  // gone already
      if (!LocalController::isDraftState(row->state))
        return answer(Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft has been sent")));
      const LightModelPtr lm = store->model(rowid);
      const bool onServer = !row->draftMessageId.isEmpty() || !row->pendingDraftMessageId.isEmpty() || row->uidDraft > 0;
      const auto exchange = serverCopy && onServer && lm ? exchangeAccountOf(accountFor, row->accRowId) : nullptr;
      if (exchange) {
        ExchangeSend server(exchange);
        const Result removed = removeExchangeDraft(server, store->imapOutbox(), lm);
        if (removed.hasError())
          return answer(removed.err.value_or(Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft's copy in Drafts could not be removed"))));
      } else if (serverCopy && onServer && lm && route) {
        if (const auto r = route(*row, lm); r && r->copies && r->run) {
          const Result removed = r->run([&](MCOIMAPSession& session) { return r->copies->DeleteDraft(session, lm); });
          // The row stays while its copy does: the user can discard it again.
          if (removed.hasError())
            return answer(removed.err.value_or(Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft's copy in Drafts could not be removed"))));
        }
      }
      Error e;
      if (!store->DeleteLocal(rowid, {0, 1, 2, 3, 4}, &e) && e.ok())
        e = Error(kSkylarkErrorDomain, 1, QStringLiteral("The draft has been sent"));
      answer(e);
    });
  });
}

void AppOutbox::redoDrafts(qint64 accRowId) {
  const auto store = this->store();
  if (!store) return;
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  queue_->async([weak, store, accRowId] {
    const auto self = weak.lock();
    if (!self) return;
    self->uploads_->async([store, accRowId, route = self->draftRoute(), accountFor = self->accountFor()] {
      const auto exchange = exchangeAccountOf(accountFor, accRowId);
      if (!route && !exchange) return;
      for (const OutboxRow& row : store->rowsIn({0, 1, 2, 3, 4})) {
        if (row.accRowId != accRowId || !row.hasEverEdited) continue;
        // Saved here since its last upload began (an autosave before a crash or a quit, a row
        // from before the mark with no copy anywhere), or an upload that may not have ended.
        const bool neverUploaded = row.draftMessageId.isEmpty() && row.uidDraft == 0 && row.pendingDraftMessageId.isEmpty();
        const bool changed = row.draftChanged || neverUploaded;
        if (!changed && row.pendingDraftMessageId.isEmpty()) continue;
        const LightModelPtr lm = store->model(row.rowid);
        // A composer that has the draft open makes its own next Save.
        if (!lm || (lm->hasReal() && lm->extReal()->composerController.get().lock())) continue;
        // A change goes up under an id of its own (an upload that may be there already is removed
        // first); an unfinished upload goes on under its recorded id: found by it when it reached
        // the server, uploaded once when not. Then the copy it replaces goes.
        const QString id = changed ? SLProxy::shared().messageIdFor(IdentityKeyMail(row.identity)) : row.pendingDraftMessageId;
        Result done;
        if (exchange) {
          ExchangeSend server(exchange);
          done = saveExchangeDraft(server, store->imapOutbox(), lm, id);
        } else {
          const auto r = route ? route(row, lm) : std::nullopt;
          if (!r || !r->copies || !r->run) continue;
          done = r->run([&](MCOIMAPSession& session) { return r->copies->SaveDraft(session, lm, id); });
        }
        if (done.hasError())
          SystemLog(kLogWordError, QStringLiteral("The draft %1's copy in Drafts is not finished yet: %2")
                                       .arg(row.rowid).arg(done.err ? done.err->description : QString()));
      }
    });
  });
}

void AppOutbox::loadDraft(qint64 rowid, std::function<void(std::optional<DraftSnapshot>, Error)> done) {
  auto answer = onMain(std::move(done));
  const auto store = this->store();
  if (!store) return answer(std::nullopt, notOpen());
  queue_->async([store, rowid, answer] {
    Error e;
    auto snapshot = store->LoadDraft(rowid, &e);
    answer(std::move(snapshot), e);
  });
}

void AppOutbox::sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(Error)> done) {
  sendDraft(std::move(message), draftRowid, [done = std::move(done)](const Queued& q) {
    if (done) done(q.error);
  });
}

void AppOutbox::sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(const Queued&)> done) {
  if (draftRowid <= 0) return send(std::move(message), std::move(done));
  auto answer = onMain(std::function<void(Queued)>([done = std::move(done)](Queued q) {
    if (done) done(q);
  }));
  const auto store = this->store();
  const auto scheduler = this->scheduler();
  if (!store || !scheduler) return answer(refusedQueued(notOpen()));
  const double delay = hooks_.sendDelay ? hooks_.sendDelay() : 0;
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  // After the draft's saves, and after its uploads: the copy in Drafts that the pass after the
  // send removes is the last one made.
  queue_->async([weak, store, scheduler, message = std::move(message), draftRowid, delay, answer]() mutable {
    const auto self = weak.lock();
    if (!self) return answer(refusedQueued(notOpen()));
    self->uploads_->async([weak, store, scheduler, message = std::move(message), draftRowid, delay, answer]() mutable {
      using namespace OutboxState;
      const LocalController::Enqueued e = store->EnqueueDraft(draftRowid, std::move(message), delay > 0 ? kDelayed : kQueued,
                                                              scheduler->now() + std::max(0.0, delay));
      const Queued q = queuedOf(e, store);
      if (const auto self = weak.lock()) self->offerUndo(q, std::nullopt);
      if (e.error.ok()) scheduler->wake();
      answer(q);
    });
  });
}

void AppOutbox::rowChanged(const LightModelPtr& lm) {
  if (hooks_.changed) hooks_.changed(lm);
  if (settleOffer(lm)) postOffersChanged();
  const DetailPtr d = lm ? lm->_realExt() : nullptr;
  const qint64 state = d ? d->sendingStatus.load() : -1;
  if (state == OutboxState::kSent || state == OutboxState::kCancelled) settled(lm, state == OutboxState::kSent);
}

void AppOutbox::settled(const LightModelPtr& lm, bool sent) {
  if (!lm) return;
  std::function<void(bool)> outcome;
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    outcome = outcomes_.take(lm->rowid());
    // A transfer can end before its sender has said it waits: the outcome is kept a while.
    if (!outcome) {
      settled_.append({lm->rowid(), sent});
      if (settled_.size() > 64) settled_.removeFirst();
    }
    if (sent && !sentRows_.contains(lm->rowid())) {
      sentRows_.insert(lm->rowid());
      tell = true;
    }
  }
  if (tell) noteSent(lm);
  if (tell && hooks_.sent) hooks_.sent(lm);
  if (outcome) MainQueue::shared()->async([outcome, sent] { outcome(sent); });
}

void AppOutbox::noteSent(const LightModelPtr& lm) {
  std::shared_ptr<SentAwaitingRules> awaiting;
  {
    std::lock_guard lock(mutex_);
    awaiting = awaiting_;
  }
  // The row may be gone already (a message with no copy to make leaves with its answer): the
  // record still knows its account and its Message-ID.
  const auto s = store();
  const std::optional<OutboxRow> row = s ? s->row(lm->rowid()) : std::nullopt;
  const DetailPtr d = lm->_realExt();
  const AccountPtr owner = lm->acc();
  const qint64 account = row ? row->accRowId : owner ? owner->rowid() : 0;
  const QString id = row ? row->messageId : d ? d->messageId.get() : QString();
  if (!awaiting || account <= 0 || id.isEmpty()) return;
  const qint64 at = QDateTime::currentSecsSinceEpoch();
  // Written before the copy is made where the send worker tells it; from the main thread it goes
  // to the outbox's queue (the copy comes later, through a sync).
  if (MainQueue::isMainThread()) queue_->async([awaiting, account, id, at] { (void)awaiting->note(account, id, at); });
  else (void)awaiting->note(account, id, at);  // a failure is logged; the message then meets no rules
}

QList<LightModelPtr> AppOutbox::sentCopiesStored(const QList<LightModelPtr>& records, const FolderPtr& folder, qint64 accId) {
  std::shared_ptr<SentAwaitingRules> awaiting;
  {
    std::lock_guard lock(mutex_);
    awaiting = awaiting_;
  }
  if (!awaiting || records.isEmpty()) return {};
  const QList<LightModelPtr> matched = awaiting->takeCopies(accId, records);
  if (matched.isEmpty() || !hooks_.outgoingRules) return {};
  return hooks_.outgoingRules(matched, folder);
}

void AppOutbox::sendQuickReply(const LightModelPtr& answered, const QString& text, qint64 type, std::function<void(bool)> done) {
  // The typed text is the plain body; the HTML part is the same text, escaped, line for line.
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  QString why;
  auto message = quickReplyMessage(QuickReplyOutgoing{answered, type, text, html}, &why);
  const auto scheduler = this->scheduler();
  if (!message || !scheduler) {
    SystemLog(kLogWordError, QStringLiteral("Quick reply not sent: %1").arg(why.isEmpty() ? QStringLiteral("The outbox is not open") : why));
    if (done) MainQueue::shared()->async([done] { done(false); });
    return;
  }
  const double delay = hooks_.sendDelay ? hooks_.sendDelay() : 0;
  std::weak_ptr<AppOutbox> weak = weak_from_this();
  queue_->async([weak, scheduler, message = std::move(*message), delay, done]() mutable {
    LocalController::Enqueued e = scheduler->enqueue(std::move(message), delay);
    const auto self = weak.lock();
    if (e.error || !self) {
      if (e.error) reportError(e.error, QStringLiteral("Quick reply not sent"));
      if (done) MainQueue::shared()->async([done] { done(false); });
      return;
    }
    if (!done) return;
    std::lock_guard lock(self->mutex_);
    for (const auto& [rowid, sent] : std::as_const(self->settled_))
      if (rowid == e.rowid) {
        MainQueue::shared()->async([done, sent = sent] { done(sent); });
        return;
      }
    self->outcomes_.insert(e.rowid, std::move(done));
  });
}

void AppOutbox::command(std::function<QString(OutboxScheduler&, LocalController&)> work, Answer done) {
  auto answer = [done = std::move(done)](const QString& why) {
    MainQueue::shared()->async([done, why] {
      if (done) done(why);
    });
  };
  const auto scheduler = this->scheduler();
  const auto store = this->store();
  if (!scheduler || !store) {
    answer(QStringLiteral("The outbox is not open"));
    return;
  }
  queue_->async([scheduler, store, work = std::move(work), answer] { answer(work(*scheduler, *store)); });
}

namespace {
QList<qint64> rowidsOf(const QList<LightModelPtr>& messages) {
  QList<qint64> out;
  for (const LightModelPtr& m : messages)
    if (m && m->isLocal() && m->rowid() > 0) out << m->rowid();
  return out;
}
// A message in 19 whose answer is still awaited is on the wire: no answer to it is due yet.
QString unanswered(const std::optional<OutboxRow>& row) {
  if (!row || row->state != OutboxState::kUnknown) return gone();
  if (row->failure != kFailureUnknown) return QStringLiteral("The message is waiting for the server's answer");
  return {};
}
}  // namespace

void AppOutbox::cancel(const QList<LightModelPtr>& messages, Answer done) {
  command([ids = rowidsOf(messages)](OutboxScheduler& scheduler, LocalController& store) {
    using namespace OutboxState;
    QString why;
    for (const qint64 id : ids) {
      QString refused;
      if (scheduler.cancel(id, &refused)) continue;
      // A failed or held message is not on any queue: it only changes its state.
      if (store.CompareAndSet(id, {kFailed, kOffline}, kCancelled)) continue;
      if (!refused.isEmpty()) why = refused;
    }
    return why;
  }, std::move(done));
}

void AppOutbox::cancelTransfers(Answer done) {
  command([](OutboxScheduler& scheduler, LocalController& store) {
    using namespace OutboxState;
    QString why;
    for (const OutboxRow& r : store.rowsIn({kSending})) {
      QString refused;
      if (!scheduler.cancel(r.rowid, &refused) && !refused.isEmpty()) why = refused;
    }
    // A transfer past its gate waits for the server's answer: cancelling it is too late.
    if (why.isEmpty() && store.rowsIn({kSending}).isEmpty() && scheduler.running() > 0 && !store.rowsIn({kUnknown}).isEmpty())
      why = OutboxScheduler::tooLateText();
    return why;
  }, std::move(done));
}

void AppOutbox::sendAgain(const LightModelPtr& message, Answer done) {
  std::shared_ptr<OutboxCopies> copies;
  {
    std::lock_guard lock(mutex_);
    copies = sentCopies_;
  }
  const qint64 id = message ? message->rowid() : 0;
  command([id, copies](OutboxScheduler& scheduler, LocalController& store) {
    const auto row = store.row(id);
    if (const QString why = unanswered(row); !why.isEmpty()) return why;
    // The server may have filed it after all: then it was sent, and stays sent once.
    const std::optional<bool> found = copies ? copies->foundInSent(*row, store.model(id)) : std::nullopt;
    if (found && *found) return scheduler.markAsSent(id) ? QString() : gone();
    return scheduler.sendAgain(id) ? QString() : gone();
  }, std::move(done));
}

void AppOutbox::markAsSent(const LightModelPtr& message, Answer done) {
  const qint64 id = message ? message->rowid() : 0;
  command([id](OutboxScheduler& scheduler, LocalController& store) {
    if (const QString why = unanswered(store.row(id)); !why.isEmpty()) return why;
    return scheduler.markAsSent(id) ? QString() : gone();
  }, std::move(done));
}

void AppOutbox::edit(const LightModelPtr& message, Answer done) {
  const qint64 id = message ? message->rowid() : 0;
  command([id](OutboxScheduler& scheduler, LocalController& store) {
    // A message that failed, was cancelled or is held may be edited too; one on the wire may not.
    if (const auto row = store.row(id); row && row->state == OutboxState::kUnknown)
      if (const QString why = unanswered(row); !why.isEmpty()) return why;
    return scheduler.edit(id) ? QString() : gone();
  }, std::move(done));
}

bool AppOutbox::isSending() const {
  const auto scheduler = this->scheduler();
  return scheduler && scheduler->running() > 0;
}

void AppOutbox::retry(const QList<LightModelPtr>& messages, Answer done) {
  command([ids = rowidsOf(messages)](OutboxScheduler& scheduler, LocalController&) {
    QString why;
    // A message named twice is sent again once: its first retry may already have ended (failed
    // again) by the time the second is read, and would then pass the scheduler's check.
    QSet<qint64> retried;
    for (const qint64 id : ids)
      if (retried.contains(id) || !scheduler.retry(id)) why = QStringLiteral("The message is no longer waiting to be sent again");
      else retried.insert(id);
    return why;
  }, std::move(done));
}

}  // namespace skylark
