// Due times, server queues, the transfer with its commit gate, and what follows the answer.
#include "send/OutboxScheduler.h"
#include "send/OutboxSendPass.h"

#include <QDateTime>
#include <QFile>

#include <QScopeGuard>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "core/LogSink.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SLProxy.h"

namespace skylark {

using namespace OutboxState;

namespace {

// The final reply's wait past the gate: the server may take up to 10 minutes (it scans what it
// takes). Once the first minute is gone the row says it waits for the server's answer; Cancel,
// which only a transfer before the gate takes, has nothing to stop by then.
class LateAnswer {
 public:
  static constexpr std::chrono::seconds kAfter{60};
  LateAnswer(const OutboxScheduler::Ports& ports, const LightModelPtr& message) : ports_(ports), message_(message) {}
  ~LateAnswer() { end(); }
  void watch() {
    if (!message_ || !message_->hasReal()) return;
    message_->extReal()->sendAnswerLate = false;
    std::weak_ptr<LightModel> weak = message_;
    auto events = ports_.events;
    auto over = over_;
    call_ = ports_.clock->callAt(ports_.clock->now() + kAfter, [weak, events, over] {
      const LightModelPtr m = weak.lock();
      if (!m || !m->hasReal() || over->load()) return;
      m->extReal()->sendAnswerLate = true;
      events->progress(m, int(m->extReal()->sendProgress.load()));
    });
  }
  void end() {
    if (over_->exchange(true)) return;
    if (call_) ports_.clock->cancelCall(call_);
    if (message_ && message_->hasReal()) message_->extReal()->sendAnswerLate = false;
  }

 private:
  const OutboxScheduler::Ports& ports_;
  LightModelPtr message_;
  std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t call_ = 0;
};

QString serverWords(const Error& e) {
  const QString words = e.userInfo.value(QStringLiteral("serverText")).toString();
  return words.isEmpty() ? e.description : words;
}

const QString kServerAnswered = QStringLiteral("serverAnswered");
const QString kRefusedForGood = QStringLiteral("refusedForGood");

// Refusals that the same try would meet again: they wait for the user.
bool isPermanent(const Error& e) {
  if (const auto lasting = OutboxLink::refusedForGood(e)) return *lasting;
  if (e.domain != kMailErrorDomain) return true;  // the settings refuse (a password in clear text)
  switch (e.code) {
    case MailErrorAuthentication:
    case MailErrorAuthenticationRequired:
    case MailErrorAuthMechanismNotSupported:
    case MailErrorStorageLimit:
    case MailErrorNoSender:
    case MailErrorNoRecipient:
    case MailErrorCertificate:
    case MailErrorInvalidAccount:
    case MailErrorStartTLSNotAvailable:
      return true;
    default:
      return false;
  }
}

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void OutboxLink::markAnswer(Error& e, bool answered, bool refusedForGood) {
  e.userInfo.insert(kServerAnswered, answered);
  e.userInfo.insert(kRefusedForGood, refusedForGood);
}

bool OutboxLink::serverAnswered(const Error& e) { return e.userInfo.value(kServerAnswered).toBool(); }

std::optional<bool> OutboxLink::refusedForGood(const Error& e) {
  if (!e.userInfo.contains(kRefusedForGood)) return std::nullopt;
  return e.userInfo.value(kRefusedForGood).toBool();
}

struct OutboxScheduler::Server {
  QString key;
  std::shared_ptr<SerialQueue> queue;
  std::shared_ptr<SerialQueue> answers;  // the records of the servers' answers, in order
  bool busy = false;
  // The connection of the last run, kept for the next one (touched only by the runs and the idle
  // close, which are serial on the queue); closed once idle for kIdleSeconds on the scheduler's
  // clock, so that no login is held open on the server for ever.
  std::unique_ptr<OutboxLink> link;
  Clock::Duration idleSince{};
};

namespace {
constexpr int kIdleSeconds = 30;
}

QString OutboxScheduler::unknownText() { return QStringLiteral("The server may have received this message"); }
QString OutboxScheduler::searchFailedText() {
  return QStringLiteral("Sent could not be searched for this message: send it again, mark it as sent or edit it");
}
QString OutboxScheduler::tooLateText() { return QStringLiteral("Too late: the message was handed to the server"); }
QString OutboxScheduler::identityGoneText() { return QStringLiteral("The sending identity no longer exists"); }
QString OutboxScheduler::accountGoneText() { return QStringLiteral("The sending account was removed"); }
QString OutboxScheduler::noServerText() { return QStringLiteral("The sending identity has no outgoing server"); }

namespace {
constexpr int kNoSentFolderCode = 6105;
}  // namespace

Error NoSentFolderError() {
  return Error(kSkylarkErrorDomain, kNoSentFolderCode, QStringLiteral("No Sent folder on the server"));
}
bool isNoSentFolder(const Error& e) { return e.domain == kSkylarkErrorDomain && e.code == kNoSentFolderCode; }

double OutboxScheduler::backoffSeconds(qint64 failures) {
  static const double minutes[] = {2, 4, 8, 16, 32, 60};
  const qint64 i = std::max<qint64>(failures, 1) - 1;
  return 60.0 * (i < 6 ? minutes[i] : 60.0);
}

std::shared_ptr<OutboxScheduler> OutboxScheduler::create(Ports ports) {
  return std::shared_ptr<OutboxScheduler>(new OutboxScheduler(std::move(ports)));
}

OutboxScheduler::OutboxScheduler(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("outbox"))) {
  if (!ports_.clock) ports_.clock = Clock::system();
  if (!ports_.sendPass) ports_.sendPass = std::make_shared<NoSendPlugins>();
  if (!ports_.copies) ports_.copies = std::make_shared<NoOutboxCopies>();
  if (!ports_.events) ports_.events = std::make_shared<OutboxEvents>();
  const double clockSeconds = std::chrono::duration<double>(ports_.clock->now()).count();
  wallOffset_ = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - clockSeconds;
}

OutboxScheduler::~OutboxScheduler() {
  std::lock_guard lock(mutex_);
  if (timer_) ports_.clock->cancelCall(timer_);
}

double OutboxScheduler::now() const {
  return wallOffset_ + std::chrono::duration<double>(ports_.clock->now()).count();
}

int OutboxScheduler::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int OutboxScheduler::transfers(bool committed) const {
  QList<qint64> ids;
  {
    std::lock_guard lock(mutex_);
    if (!committed) return int(transferring_.size());
    ids = transferring_.values();
  }
  int n = 0;
  for (const qint64 id : ids) n += stateOf(id) == kUnknown ? 1 : 0;
  return n;
}

qint64 OutboxScheduler::stateOf(qint64 rowid) const {
  const auto r = ports_.store->row(rowid);
  return r ? r->state : -1;
}

std::shared_ptr<SerialQueue> OutboxScheduler::accountQueue(QHash<qint64, std::shared_ptr<SerialQueue>>& queues, qint64 accRowId,
                                                           const char* what) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<SerialQueue>& q = queues[accRowId];
  if (!q) q = SerialQueue::create(QStringLiteral("outbox %1 %2").arg(QLatin1String(what)).arg(accRowId));
  return q;
}

void OutboxScheduler::onWorker(qint64 rowid, std::function<void()> work) {
  const auto r = ports_.store->row(rowid);
  accountQueue(workers_, r ? r->accRowId : 0, "copies")->async(std::move(work));
}

void OutboxScheduler::start() {
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  for (const OutboxRow& r : ports_.store->rowsIn({kSent})) {
    onWorker(r.rowid, [weak, id = r.rowid] {
      if (auto self = weak.lock()) self->afterSent(id);
    });
  }
  for (const OutboxRow& r : ports_.store->rowsIn({kUnknown})) {
    // A run that ended between the commit and the answer: said so in the row.
    if (r.failure != kFailureUnknown)
      ports_.store->UpdateColumns(r.rowid, {{QStringLiteral("sendFailure"), kFailureUnknown}, {QStringLiteral("sendError"), unknownText()}});
    onWorker(r.rowid, [weak, id = r.rowid] {
      if (auto self = weak.lock()) self->lookInSent(id);
    });
  }
  wake();
}

void OutboxScheduler::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (timer_) ports_.clock->cancelCall(timer_);
  timer_ = 0;
  // The kept connections end with their goodbye, each on its queue after a run still going.
  for (const std::shared_ptr<Server>& s : servers_)
    s->queue->async([s] { s->link.reset(); });
}

void OutboxScheduler::wake() {
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void OutboxScheduler::networkReturned(qint64 accRowId) {
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  queue_->async([weak, accRowId] {
    if (auto self = weak.lock()) self->retryWaiting(accRowId);
  });
}

void OutboxScheduler::retryWaiting(qint64 accRowId) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  LocalController& store = *ports_.store;
  auto ours = [accRowId](const OutboxRow& r) { return accRowId <= 0 || r.accRowId == accRowId; };
  // The first failure's time stays: the 24 hours still count from it.
  for (const OutboxRow& r : store.rowsIn({kFailed}))
    if (ours(r) && r.failure == kFailureTemporary) store.CompareAndSet(r.rowid, {kFailed}, kQueued);
  for (const OutboxRow& r : store.rowsIn({kOffline}))
    if (ours(r)) store.CompareAndSet(r.rowid, {kOffline}, kQueued);
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  for (const OutboxRow& r : store.rowsIn({kSent})) {
    bool waiting;
    {
      std::lock_guard lock(mutex_);
      waiting = ours(r) && !copying_.contains(r.rowid) && copyFailures_.contains(r.rowid);
    }
    if (waiting)
      onWorker(r.rowid, [weak, id = r.rowid] {
        if (auto self = weak.lock()) self->afterSent(id);
      });
  }
  tick();
}

LocalController::Enqueued OutboxScheduler::enqueue(OutgoingMessage message, double delaySeconds) {
  const bool delayed = delaySeconds > 0;
  auto done = ports_.store->Enqueue(std::move(message), delayed ? kDelayed : kQueued, now() + std::max(0.0, delaySeconds));
  if (done.error.ok()) wake();
  return done;
}

void OutboxScheduler::enqueueAsync(OutgoingMessage message, double delaySeconds, std::function<void(LocalController::Enqueued)> done) {
  const auto intake = accountQueue(intakes_, message.accRowId, "intake");
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  intake->async([weak, message = std::move(message), delaySeconds, done = std::move(done)]() mutable {
    LocalController::Enqueued out;
    if (auto self = weak.lock()) out = self->enqueue(std::move(message), delaySeconds);
    else out.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The outbox is closed"));
    if (done) done(std::move(out));
  });
}

void OutboxScheduler::tick() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    timer_ = 0;
  }
  const double t = now();
  LocalController& store = *ports_.store;
  for (const OutboxRow& r : store.rowsIn({kDelayed})) {
    if (r.sendAfter <= t) store.CompareAndSet(r.rowid, {kDelayed}, kQueued);
  }
  for (const OutboxRow& r : store.rowsIn({kFailed})) {
    if (r.failure == kFailureTemporary && r.sendAfter <= t) store.CompareAndSet(r.rowid, {kFailed}, kQueued);
  }
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  for (const OutboxRow& r : store.rowsIn({kSent})) {
    bool due;
    {
      std::lock_guard lock(mutex_);
      due = r.sendAfter <= t && !copying_.contains(r.rowid) && copyFailures_.contains(r.rowid);
    }
    if (due)
      onWorker(r.rowid, [weak, id = r.rowid] {
        if (auto self = weak.lock()) self->afterSent(id);
      });
  }
  pump();
  arm();
}

void OutboxScheduler::arm() {
  double due = 0;
  auto consider = [&](double at) {
    if (at > 0 && (due == 0 || at < due)) due = at;
  };
  for (const OutboxRow& r : ports_.store->rowsIn({kDelayed})) consider(std::max(r.sendAfter, 0.001));
  for (const OutboxRow& r : ports_.store->rowsIn({kFailed}))
    if (r.failure == kFailureTemporary) consider(std::max(r.sendAfter, 0.001));
  {
    std::lock_guard lock(mutex_);
    for (const OutboxRow& r : ports_.store->rowsIn({kSent}))
      if (copyFailures_.contains(r.rowid)) consider(std::max(r.sendAfter, 0.001));
  }
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  if (timer_) ports_.clock->cancelCall(timer_);
  timer_ = 0;
  if (due == 0) return;
  const auto wait = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, due - now())));
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  const auto queue = queue_;
  timer_ = ports_.clock->callAt(ports_.clock->now() + wait, [weak, queue] {
    queue->async([weak] {
      if (auto self = weak.lock()) self->tick();
    });
  });
}

void OutboxScheduler::pump() {
  LocalController& store = *ports_.store;
  QStringList wanted;
  for (const OutboxRow& r : store.rowsIn({kQueued})) {
    const LightModelPtr lm = store.model(r.rowid);
    const auto route = ports_.routes ? ports_.routes->routeFor(r, lm) : std::nullopt;
    if (!route) {
      // Kept, never sent from another identity, and said: the user picks one through Edit.
      QString why = ports_.routes ? ports_.routes->whyNoRoute(r) : QString();
      if (why.isEmpty()) why = identityGoneText();
      if (store.CompareAndSet(r.rowid, {kQueued}, kFailed, {{QStringLiteral("sendFailure"), kFailureLocal}, {QStringLiteral("sendError"), why}}))
        inform(lm, why);
      continue;
    }
    if (!wanted.contains(route->server)) wanted << route->server;
  }
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  for (const QString& key : wanted) {
    std::shared_ptr<Server>& s = servers_[key];
    if (!s) {
      s = std::make_shared<Server>();
      s->key = key;
      s->queue = SerialQueue::create(QStringLiteral("outbox ") + key);
      s->answers = SerialQueue::create(QStringLiteral("outbox answers ") + key);
    }
    if (s->busy || running_ >= kMaxTransfers) continue;
    s->busy = true;
    ++running_;
    s->queue->async([weak, key] {
      if (auto self = weak.lock()) self->runServer(key);
    });
  }
}

void OutboxScheduler::runServer(const QString& key) {
  // One connection for the run, and for the next run soon after: the messages of this server go
  // one after another over it.
  std::shared_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    server = servers_.value(key);
  }
  std::unique_ptr<OutboxLink> link = server ? std::move(server->link) : nullptr;
  if (link && server && ports_.clock->now() - server->idleSince >= std::chrono::seconds(kIdleSeconds)) link.reset();
  QSet<qint64> tried;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
    }
    std::optional<OutboxRow> next;
    std::optional<OutboxRoute> route;
    for (const OutboxRow& r : ports_.store->rowsIn({kQueued})) {
      if (tried.contains(r.rowid)) continue;
      auto rt = ports_.routes ? ports_.routes->routeFor(r, ports_.store->model(r.rowid)) : std::nullopt;
      if (rt && rt->server == key) {
        next = r;
        route = rt;
        break;
      }
    }
    if (!next) break;
    tried.insert(next->rowid);
    transfer(*next, *route, link, server ? server->answers : nullptr);
  }
  // The run's answers are recorded before its server counts as idle: a stop, a quit or a test
  // that sees no transfer running finds every row as its answer left it.
  if (server) server->answers->sync([] {});
  if (server) {
    server->link = std::move(link);
    server->idleSince = ports_.clock->now();
    if (server->link) closeWhenIdle(server);
  }
  link.reset();
  {
    std::lock_guard lock(mutex_);
    if (server) {
      if (stopped_) server->link.reset();
      server->busy = false;
    }
    --running_;
  }
  // Messages queued meanwhile, and other servers waiting for a free transfer.
  wake();
}

void OutboxScheduler::closeWhenIdle(const std::shared_ptr<Server>& server) {
  std::weak_ptr<Server> weak = server;
  const auto queue = server->queue;
  const auto clock = ports_.clock;
  clock->callAt(server->idleSince + std::chrono::seconds(kIdleSeconds), [weak, queue, clock] {
    queue->async([weak, clock] {
      // A run since then keeps the link for its own idle time, and arms its own close.
      const auto s = weak.lock();
      if (s && s->link && clock->now() - s->idleSince >= std::chrono::seconds(kIdleSeconds)) s->link.reset();
    });
  });
}

void OutboxScheduler::transfer(const OutboxRow& row, const OutboxRoute& route, std::unique_ptr<OutboxLink>& link,
                               const std::shared_ptr<SerialQueue>& answers) {
  LocalController& store = *ports_.store;
  const qint64 id = row.rowid;
  // A message cancelled or taken by another worker since it was picked is skipped here. The try
  // is counted with the transfer's first write: the gate's, or the failure's.
  if (!store.CompareAndSet(id, {kQueued}, kSending)) return;
  {
    std::lock_guard lock(mutex_);
    transferring_.insert(id);
  }
  // However the transfer ends; a delivered message's ends with its answer's record.
  bool answered = false;
  const auto ended = qScopeGuard([&] {
    if (!answered) transferEnded(id);
  });
  OutboxRow tried = row;
  tried.attempts = row.attempts + 1;
  const LightModelPtr lm = store.model(id);
  ports_.events->started(lm);
  Error readError;
  // Mapped, not read: the one copy made is the wire's, without the Bcc field.
  auto spool = store.mapSpool(id, &readError);
  const auto envelope = spool ? store.readEnvelope(id, &readError) : std::nullopt;
  if (spool && !readError.ok()) spool.reset();
  // What cannot go from here waits for the user with its reason.
  auto failHere = [&](const QString& why) {
    if (store.CompareAndSet(id, {kSending}, kFailed,
                            {{QStringLiteral("sendFailure"), kFailureLocal},
                             {QStringLiteral("sendError"), why},
                             {QStringLiteral("sendAttempts"), tried.attempts}}))
      inform(lm, why);
    ports_.events->stopped(lm);
  };
  if (!spool) return failHere(readError.description);
  // The send plug-ins see the bytes before any connection is made; a refusal sends nothing.
  if (const Error passed = OutboxSendPasses::run(store, *ports_.sendPass, row, lm, spool); !passed.ok())
    return failHere(passed.description);
  if (!link) link = route.connect ? route.connect() : nullptr;
  if (!link) {
    fail(id, {kSending}, Error(kSkylarkErrorDomain, 1, QStringLiteral("No connection to the outgoing server")), tried);
    ports_.events->stopped(lm);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    onTheWire_.insert(id, link.get());
  }
  // A cancel or a quit that came before the link was on the wire: nothing leaves (its row says
  // cancelled, or queued for the next start). One that comes later stops the link.
  if (stateOf(id) != kSending) {
    {
      std::lock_guard lock(mutex_);
      onTheWire_.remove(id);
    }
    ports_.events->stopped(lm);
    return;
  }
  const int delay = ports_.windowDelayMs;
  const qint64 attempts = tried.attempts;
  LateAnswer late(ports_, lm);
  auto gate = [&store, &late, id, delay, attempts] {
    pause(delay);  // the window before the commit, where a kill leaves 12 (sent again safely)
    // Written and synced before the terminator leaves: from here the message may be delivered.
    const bool ok = store.CompareAndSet(id, {kSending}, kUnknown,
                                        {{QStringLiteral("sendFailure"), kFailureNone},
                                         {QStringLiteral("sendError"), QString()},
                                         {QStringLiteral("sendAttempts"), attempts}});
    if (ok) late.watch();
    if (ok) pause(delay);
    return ok;
  };
  int shown = -1;
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto progress = [&](uint32_t current, uint32_t maximum) {
    // 100 only after the answer; whole percents at most ten times a second.
    const int percent = maximum == 0 ? 0 : std::min(99, int(uint64_t(current) * 100 / maximum));
    const auto t = std::chrono::steady_clock::now();
    if (percent <= shown || t - last < std::chrono::milliseconds(100)) return;
    shown = percent;
    last = t;
    if (lm && lm->hasReal()) lm->extReal()->sendProgress = percent;
    ports_.events->progress(lm, percent);
  };
  const Error e = link->send(spool->bytes(), envelope, gate, progress);
  late.end();
  {
    std::lock_guard lock(mutex_);
    onTheWire_.remove(id);
  }
  if (e.ok()) {
    pause(delay);  // the window between the 250 and its record, where a kill leaves 19
    if (lm && lm->hasReal()) lm->extReal()->sendProgress = 100;
    // The transfer ends with the answer, before the next one starts on this link.
    ports_.events->progress(lm, 100);
    ports_.events->stopped(lm);
    // The answer's record needs nothing of the link: the next message's dialogue goes on over it
    // meanwhile, and the run waits for its records before it ends.
    auto self = shared_from_this();
    answered = true;
    auto record = [self, row, lm] {
      self->recordAnswer(row, lm);
      self->transferEnded(row.rowid);
    };
    if (answers) answers->async(std::move(record));
    else record();
    return;
  }
  link.reset();  // a failed transaction leaves the next message a fresh connection
  const auto now_ = store.row(id);
  const qint64 state = now_ ? now_->state : -1;
  // Past the commit without the server's own answer (whatever the link says): unknown.
  const bool replied = OutboxLink::serverAnswered(e);
  if ((e.code == MailErrorOutcomeUnknown && e.domain == kMailErrorDomain) || (state == kUnknown && !replied)) {
    const QString text = unknownText();
    store.UpdateColumns(id, {{QStringLiteral("sendFailure"), kFailureUnknown}, {QStringLiteral("sendError"), text}});
    SystemLog(kLogWordError, QStringLiteral("%1: %2").arg(text, e.description));
    inform(lm, text);
    ports_.events->stopped(lm);
    std::weak_ptr<OutboxScheduler> weak = weak_from_this();
    onWorker(id, [weak, id] {
      if (auto self = weak.lock()) self->lookInSent(id);
    });
    return;
  }
  if (state == kCancelled) {
    ports_.events->stopped(lm);
    return;  // the cancel won: nothing was delivered
  }
  if (e.domain == kMailErrorDomain && (e.code == MailErrorCommitRefused || e.code == MailErrorCancelled) && state == kSending) {
    // The gate could not record the commit: never sent without its record, and said.
    const QString text = QStringLiteral("The message could not be recorded as sent");
    if (store.CompareAndSet(id, {kSending}, kFailed,
                            {{QStringLiteral("sendFailure"), kFailureLocal},
                             {QStringLiteral("sendError"), text},
                             {QStringLiteral("sendAttempts"), tried.attempts}}))
      inform(lm, text);
    ports_.events->stopped(lm);
    return;
  }
  OutboxRow failed = now_ ? *now_ : tried;
  failed.attempts = tried.attempts;
  fail(id, {kSending, kUnknown}, e, failed);
  ports_.events->stopped(lm);
}

void OutboxScheduler::recordAnswer(const OutboxRow& row, const LightModelPtr& lm) {
  LocalController& store = *ports_.store;
  const qint64 id = row.rowid;
  Error refused;
  if (!ports_.copies->wantsCopy(row, lm) && !ports_.events->followsUp(lm)) {
    // Nothing is pending once the server took it: the row goes in the answer's one commit.
    if (!store.DeleteLocal(id, {kUnknown}, &refused) && refused) return unrecorded(id, lm, refused);
    ports_.events->sent(lm);
    return;
  }
  const QString messageId = store.row(id) ? store.row(id)->messageId : row.messageId;
  if (!store.CompareAndSet(id, {kUnknown}, kSent,
                           {{QStringLiteral("sentAt"), now()},
                            {QStringLiteral("sendError"), QString()},
                            {QStringLiteral("sendFailure"), kFailureNone},
                            {QStringLiteral("sentCopyMessageId"), messageId}},
                           nullptr, &refused) &&
      refused)
    return unrecorded(id, lm, refused);
  ports_.events->sent(lm);
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  onWorker(id, [weak, id] {
    if (auto self = weak.lock()) self->afterSent(id);
  });
}

void OutboxScheduler::unrecorded(qint64 rowid, const LightModelPtr& lm, const Error& e) {
  // The row stays 19 in the file: the next start asks Sent, or the user, again. Never "sent".
  const QString text = QStringLiteral("The server took this message, but it could not be recorded as sent: %1").arg(e.description);
  ports_.store->showUnrecorded(rowid, text);
  inform(lm, text);
}

void OutboxScheduler::fail(qint64 rowid, const QList<qint64>& from, const Error& e, const OutboxRow& row) {
  LocalController& store = *ports_.store;
  const LightModelPtr lm = store.model(rowid);
  const double t = now();
  const double first = row.firstFailureAt > 0 ? row.firstFailureAt : t;
  if (isPermanent(e) || t - first >= kGiveUpSeconds) {
    const QString text = isPermanent(e) ? serverWords(e) : QStringLiteral("Gave up after 24 hours: %1").arg(serverWords(e));
    if (store.CompareAndSet(rowid, from, kFailed,
                            {{QStringLiteral("sendFailure"), kFailurePermanent},
                             {QStringLiteral("sendError"), text},
                             {QStringLiteral("sendAfter"), 0.0},
                             {QStringLiteral("firstFailureAt"), first},
                             {QStringLiteral("sendAttempts"), row.attempts}}))
      inform(lm, text);
    return;
  }
  const double next = t + backoffSeconds(std::max<qint64>(row.attempts, 1));
  const QString when = QDateTime::fromMSecsSinceEpoch(qint64(next * 1000)).toString(QStringLiteral("HH:mm"));
  store.CompareAndSet(rowid, from, kFailed,
                      {{QStringLiteral("sendFailure"), kFailureTemporary},
                       {QStringLiteral("sendError"), QStringLiteral("%1 (will try again at %2)").arg(serverWords(e), when)},
                       {QStringLiteral("sendAfter"), next},
                       {QStringLiteral("firstFailureAt"), first},
                       {QStringLiteral("sendAttempts"), row.attempts}});
  wake();
}

void OutboxScheduler::afterSent(qint64 rowid) {
  LocalController& store = *ports_.store;
  const auto r = store.row(rowid);
  if (!r || r->state != kSent) return;
  {
    std::lock_guard lock(mutex_);
    if (copying_.contains(rowid)) return;
    copying_.insert(rowid);
  }
  const LightModelPtr lm = store.model(rowid);
  // Still marked as copying until the row holds the next try's time: a tick in between must not
  // take the row's old due time for that of a retry.
  auto done = [this, rowid] {
    std::lock_guard lock(mutex_);
    copying_.remove(rowid);
  };
  // The follow-up is recorded before the copy is made: the row, which a start finds and follows
  // up again, outlives it, and a copy made is never made twice.
  if (ports_.events->followsUp(lm)) {
    bool ready = false, ask = false;
    {
      std::lock_guard lock(mutex_);
      ready = followedUp_.contains(rowid);
      if (!ready) {
        ask = !followingUp_.contains(rowid);
        followingUp_.insert(rowid);
        copying_.remove(rowid);
      }
    }
    if (!ready) {
      // Told recorded, the row comes back here on the worker; a row already asked for waits.
      if (ask) {
        std::weak_ptr<OutboxScheduler> weak = weak_from_this();
        ports_.events->followUp(lm, [weak, rowid] {
          const auto self = weak.lock();
          if (!self) return;
          {
            std::lock_guard lock(self->mutex_);
            self->followingUp_.remove(rowid);
            self->followedUp_.insert(rowid);
          }
          self->onWorker(rowid, [weak, rowid] {
            if (auto s = weak.lock()) s->afterSent(rowid);
          });
        });
      }
      return;
    }
  }
  if (waitsForAccount(*r)) {
    done();
    return;
  }
  const Result copied = ports_.copies->wantsCopy(*r, lm) ? ports_.copies->copyToSent(*r, lm) : Result{};
  if (!copied.hasError()) {
    {
      std::lock_guard lock(mutex_);
      copyFailures_.remove(rowid);
      followedUp_.remove(rowid);
    }
    store.DeleteLocal(rowid, {kSent, kRemoved});
    done();
    return;
  }
  int failures = 0;
  {
    std::lock_guard lock(mutex_);
    failures = ++copyFailures_[rowid];
  }
  const QString words = copied.err ? copied.err->description : QString();
  // Without a Sent folder the copy waits for one (a later listing may find or flag it); the
  // user is told at once, since only a folder on the server ends the wait.
  const bool noFolder = copied.err && isNoSentFolder(*copied.err);
  const QString text = noFolder ? QStringLiteral("Sent; no Sent folder on the server")
                                : QStringLiteral("Sent, but the copy in Sent could not be saved: %1").arg(words);
  store.UpdateColumns(rowid, {{QStringLiteral("sendError"), text}, {QStringLiteral("sendAfter"), now() + backoffSeconds(failures)}});
  done();
  if (failures == (noFolder ? 1 : 3)) inform(lm, text);
  wake();
}

void OutboxScheduler::lookInSent(qint64 rowid) {
  LocalController& store = *ports_.store;
  const auto r = store.row(rowid);
  if (!r || r->state != kUnknown || waitsForAccount(*r)) return;
  // Marked before the search: a connection that comes up while it runs brings the next try.
  {
    std::lock_guard lock(mutex_);
    waitingForAccount_.insert(rowid);
  }
  const auto found = ports_.copies->foundInSent(*r, store.model(rowid));
  if (!found) {
    // A broken link or a NO: tried again at the account's next connection, a few times in all,
    // then the user is told the outcome stays unknown.
    int tries = 0;
    {
      std::lock_guard lock(mutex_);
      tries = ++searchFailures_[rowid];
      if (tries >= kSentSearchTries) waitingForAccount_.remove(rowid);
    }
    if (tries == kSentSearchTries) inform(store.model(rowid), searchFailedText());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    waitingForAccount_.remove(rowid);
    searchFailures_.remove(rowid);
  }
  if (!*found) {
    // Asked again a few times; after the last the user answers: Send Again, Mark as Sent or Edit.
    searchAgainLater(rowid);
    return;
  }
  forgetSearches(rowid);
  if (store.CompareAndSet(rowid, {kUnknown}, kSent,
                          {{QStringLiteral("sendFailure"), kFailureNone},
                           {QStringLiteral("sendError"), QString()},
                           {QStringLiteral("sentAt"), now()},
                           {QStringLiteral("sentCopyMessageId"), r->messageId}}))
    afterSent(rowid);
}

bool OutboxScheduler::waitsForAccount(const OutboxRow& row) {
  // Marked first: a connection that comes up between the question and the mark still finds it.
  {
    std::lock_guard lock(mutex_);
    waitingForAccount_.insert(row.rowid);
  }
  if (!ports_.copies->connected(row)) return true;
  std::lock_guard lock(mutex_);
  waitingForAccount_.remove(row.rowid);
  return false;
}

void OutboxScheduler::accountConnected(qint64 accRowId) {
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  for (const OutboxRow& r : ports_.store->rowsIn({kSent, kUnknown})) {
    if (r.accRowId != accRowId) continue;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      if (!waitingForAccount_.remove(r.rowid)) continue;
    }
    const bool sent = r.state == kSent;
    onWorker(r.rowid, [weak, id = r.rowid, sent] {
      const auto self = weak.lock();
      if (!self) return;
      if (sent) self->afterSent(id);
      else self->lookInSent(id);
    });
  }
}

void OutboxScheduler::transferEnded(qint64 rowid) {
  bool remove = false;
  {
    std::lock_guard lock(mutex_);
    transferring_.remove(rowid);
    remove = removeWhenEnded_.remove(rowid);
  }
  if (remove) (void)ports_.store->DeleteLocal(rowid, {kCancelled});  // retried meanwhile: it stays
  checkFinished();
}

void OutboxScheduler::checkFinished() {
  std::function<void()> done;
  {
    std::lock_guard lock(mutex_);
    if (!finished_ || !transferring_.isEmpty()) return;
    done = std::move(finished_);
    finished_ = nullptr;
    if (deadlineCall_) ports_.clock->cancelCall(deadlineCall_);
    deadlineCall_ = 0;
  }
  done();
}

void OutboxScheduler::endLinks() {
  std::lock_guard lock(mutex_);
  for (OutboxLink* link : std::as_const(onTheWire_)) link->cancel();
}

void OutboxScheduler::finish(std::chrono::milliseconds wait, std::function<void()> done) {
  QList<qint64> ids;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (timer_) ports_.clock->cancelCall(timer_);
    timer_ = 0;
    if (done) {
      if (finished_) finished_ = [first = std::move(finished_), then = std::move(done)] {
        first();
        then();
      };
      else finished_ = std::move(done);
    }
    ids = transferring_.values();
  }
  // Before its gate a transfer is stopped, and its message waits in the queue for the next start
  // (in the file it is 11 all along); its gate, should it come, refuses.
  for (const qint64 id : ids) {
    if (!ports_.store->CompareAndSet(id, {kSending}, kQueued)) continue;
    std::lock_guard lock(mutex_);
    if (OutboxLink* link = onTheWire_.value(id)) link->cancel();
  }
  if (wait.count() <= 0) {
    endLinks();
  } else {
    // Past its gate only the server's answer ends a transfer well: it is waited for, this long.
    std::weak_ptr<OutboxScheduler> weak = weak_from_this();
    const Clock::Duration at = ports_.clock->now() + std::chrono::duration_cast<Clock::Duration>(wait);
    std::lock_guard lock(mutex_);
    if (deadlineCall_) ports_.clock->cancelCall(deadlineCall_);
    deadlineCall_ = ports_.clock->callAt(at, [weak] {
      if (const auto self = weak.lock()) self->endLinks();
    });
  }
  checkFinished();
}

bool OutboxScheduler::drain(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype left = 0;
  };
  // Every block queued on `queues` before now has run (or the limit came).
  auto settled = [until](const QList<std::shared_ptr<SerialQueue>>& queues) {
    auto count = std::make_shared<Count>();
    count->left = queues.size();
    for (const auto& q : queues)
      q->async([count] {
        std::lock_guard lock(count->mutex);
        --count->left;
        count->changed.notify_all();
      });
    std::unique_lock lock(count->mutex);
    return count->changed.wait_until(lock, until, [&] { return count->left == 0; });
  };
  QList<std::shared_ptr<SerialQueue>> runs, answers, workers;
  {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Server>& s : std::as_const(servers_)) {
      runs << s->queue;
      answers << s->answers;
    }
  }
  // The runs first (they wait for their answers' records), then what the records queued.
  bool ok = settled(runs) && settled(answers);
  if (ok) {
    {
      std::lock_guard lock(mutex_);
      workers = workers_.values() + intakes_.values();
    }
    ok = settled(workers);
  }
  if (!ok) {
    endLinks();
    SystemLog(kLogWordError, QStringLiteral("The outbox was still working when it closed"));
  }
  return ok;
}

void OutboxScheduler::inform(const LightModelPtr& lm, const QString& text) {
  SystemLog(kLogWordError, QStringLiteral("Outbox %1: %2").arg(lm ? lm->subjectString() : QString(), text));
  ports_.events->failed(lm, text);
}

bool OutboxScheduler::cancel(qint64 rowid, QString* why, bool remove) {
  qint64 was = -1;
  if (ports_.store->CompareAndSet(rowid, {kDelayed, kQueued, kSending}, kCancelled,
                                  {{QStringLiteral("sendFailure"), kFailureNone}, {QStringLiteral("sendError"), QString()}}, &was)) {
    bool removeNow = remove;
    {
      std::lock_guard lock(mutex_);
      // The gate will refuse in any case; this stops the upload at once.
      if (was == kSending)
        if (OutboxLink* link = onTheWire_.value(rowid)) link->cancel();
      // The transfer still holds the row: it goes once that has ended (transferEnded).
      if (remove && transferring_.contains(rowid)) {
        removeWhenEnded_.insert(rowid);
        removeNow = false;
      }
    }
    if (removeNow) (void)ports_.store->DeleteLocal(rowid, {kCancelled});  // gone meanwhile: taken all the same
    return true;
  }
  if (why) *why = (was == kUnknown || was == kSent) ? tooLateText() : QString();
  return false;
}

bool OutboxScheduler::retry(qint64 rowid) {
  const bool ok = ports_.store->CompareAndSet(rowid, {kFailed, kCancelled, kOffline}, kQueued,
                                              {{QStringLiteral("sendFailure"), kFailureNone},
                                               {QStringLiteral("sendError"), QString()},
                                               {QStringLiteral("firstFailureAt"), 0.0}});
  if (ok) wake();
  return ok;
}

bool OutboxScheduler::sendAgain(qint64 rowid) {
  // The same Message-ID: a receiver that folds copies by it drops the second.
  const bool ok = ports_.store->CompareAndSet(rowid, {kUnknown}, kQueued,
                                              {{QStringLiteral("sendFailure"), kFailureNone}, {QStringLiteral("sendError"), QString()}});
  if (ok) {
    forgetSearches(rowid);  // a later unknown outcome gets its own tries
    wake();
  }
  return ok;
}

bool OutboxScheduler::markAsSent(qint64 rowid) {
  const auto r = ports_.store->row(rowid);
  if (!r) return false;
  const bool ok = ports_.store->CompareAndSet(rowid, {kUnknown}, kSent,
                                              {{QStringLiteral("sendFailure"), kFailureNone},
                                               {QStringLiteral("sendError"), QString()},
                                               {QStringLiteral("sentAt"), now()},
                                               {QStringLiteral("sentCopyMessageId"), r->messageId}});
  if (ok) {
    forgetSearches(rowid);
    std::weak_ptr<OutboxScheduler> weak = weak_from_this();
    onWorker(rowid, [weak, rowid] {
      if (auto self = weak.lock()) self->afterSent(rowid);
    });
  }
  return ok;
}

bool OutboxScheduler::edit(qint64 rowid) {
  const auto r = ports_.store->row(rowid);
  if (!r) return false;
  QVariantMap columns{{QStringLiteral("sendFailure"), kFailureNone},
                      {QStringLiteral("sendError"), QString()},
                      {QStringLiteral("spoolSize"), 0},
                      {QStringLiteral("hasEverEdited"), 1}};
  // A message that may have arrived becomes another message when edited.
  if (r->state == kUnknown) columns.insert(QStringLiteral("messageId"), SLProxy::shared().messageIdFor(r->identity));
  if (!ports_.store->CompareAndSet(rowid, {kDelayed, kFailed, kCancelled, kOffline, kUnknown}, kEditing, columns)) return false;
  forgetSearches(rowid);
  QFile::remove(ports_.store->spoolPath(r->signId));
  return true;
}

void OutboxScheduler::searchAgainLater(qint64 rowid) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  const bool fresh = !searchAgain_.contains(rowid);
  SearchAgain& again = searchAgain_[rowid];
  if (fresh) again.first = ports_.clock->now();
  constexpr int kTimes = int(std::size(kSentSearchAgainSeconds));
  if (again.call || again.done >= kTimes) return;  // one waits already, or the last was made
  const Clock::Duration at = again.first + std::chrono::seconds(kSentSearchAgainSeconds[again.done]);
  ++again.done;
  std::weak_ptr<OutboxScheduler> weak = weak_from_this();
  again.call = ports_.clock->callAt(at, [weak, rowid] {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (self->stopped_) return;
      auto it = self->searchAgain_.find(rowid);
      if (it != self->searchAgain_.end()) it->call = 0;
    }
    self->onWorker(rowid, [weak, rowid] {
      if (auto s = weak.lock()) s->lookInSent(rowid);
    });
  });
}

void OutboxScheduler::forgetSearches(qint64 rowid) {
  std::lock_guard lock(mutex_);
  searchFailures_.remove(rowid);
  if (const auto again = searchAgain_.take(rowid); again.call) ports_.clock->cancelCall(again.call);
}

}  // namespace skylark
