// The quit checks in their fixed order, and the scheduled quit: a pause, a poll every second until
// nothing is pending, and the terminate request a few seconds after that.
#include "app/life/QuitProtocol.h"

#include "platform/foundation/MainQueue.h"

#include <QCoreApplication>

namespace skylark {

namespace {

QString text(const char* english) { return QCoreApplication::translate("QuitProtocol", english); }

}  // namespace

std::shared_ptr<QuitProtocol> QuitProtocol::create(std::shared_ptr<QuitPorts> ports,
                                                   std::shared_ptr<SerialQueue> pollQueue) {
  return std::make_shared<QuitProtocol>(std::move(ports), std::move(pollQueue));
}

QuitProtocol::QuitProtocol(std::shared_ptr<QuitPorts> ports, std::shared_ptr<SerialQueue> pollQueue)
    : ports_(std::move(ports)),
      queue_(pollQueue ? std::move(pollQueue)
                       : KScheduler::serialQueue(QStringLiteral("quit"), QueuePriority::Background)) {}

QuitProtocol::~QuitProtocol() {
  std::lock_guard lock(mutex_);
  withdrawLocked();
}

bool QuitProtocol::quitScheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

QuitProtocol::Answer QuitProtocol::ask(const QString& message, const QString& informative, const QString& quitTitle) {
  const QString wait = text("Wait"), complete = text("Complete and Quit"), quit = quitTitle.isEmpty() ? text("Quit") : quitTitle;
  const QString chosen = ports_->runAlert(message, informative, {wait, complete, quit});
  if (chosen == complete) return Answer::CompleteAndQuit;
  if (chosen == quit) return Answer::Quit;
  return Answer::Wait;
}

QuitProtocol::Reply QuitProtocol::shouldTerminate() {
  // Composers first: an unsaved message goes back to its author, and the quit waits for the
  // answers. A second quit while they are asked adds nothing.
  if (askingComposers_) {
    lastHold_ = "a composer's question is open";
    return Reply::Cancel;
  }
  auto edited = std::make_shared<std::vector<QuitPorts::Composer>>();
  for (auto& composer : ports_->composers())
    if (composer.edited) edited->push_back(std::move(composer));
  if (!edited->empty()) {
    lastHold_ = "composers with unsaved edits are asked first";
    askComposers(std::move(edited), 0);
    return Reply::Cancel;
  }

  if (!userConfirmed_) {
    // A "Quit" answer marks the close dirty and goes on with the next check; only the end decides.
    auto answered = [this](Answer answer) {
      if (answer == Answer::Quit) {
        dirtyClose_ = true;
        return false;
      }
      if (answer == Answer::CompleteAndQuit) scheduleQuit();
      return true;
    };
    if (const int sending = ports_->sendingCount(); sending > 0) {
      const QString informative = sending == 1 ? text("Skylark is sending 1 message")
                                                : text("Skylark is sending %ld messages").replace(QStringLiteral("%ld"), QString::number(sending));
      // Quitting leaves nothing lost: a message not yet handed to the server stays queued and goes
      // at the next start, so the button says so.
      lastHold_ = "the user chose to wait for the messages being sent";
      if (answered(ask(text("Sending Messages"), informative, text("Quit and send later")))) return Reply::Cancel;
    }
    for (const QString& address : ports_->workingAccounts()) {
      const QString informative = text("%@ account has pending operations").replace(QStringLiteral("%@"), address);
      lastHold_ = "the user chose to wait for an account's operations";
      if (answered(ask(text("Pending Operations"), informative))) return Reply::Cancel;
    }
    if (ports_->heldBack()) {
      const QString chosen = ports_->runAlert(text("Pending Operations"), text("Skylark account has pending operations"),
                                              {text("Wait"), text("Complete and Quit")});
      if (chosen == text("Complete and Quit")) scheduleQuit();
      lastHold_ = "the account or rule order is being saved";
      return Reply::Cancel;
    }
  }
  terminating_ = true;
  return Reply::TerminateNow;
}

void QuitProtocol::askComposers(std::shared_ptr<std::vector<QuitPorts::Composer>> composers, std::size_t next) {
  askingComposers_ = true;
  if (next >= composers->size()) {
    askingComposers_ = false;
    // Every one of them went: the quit goes on from its next check.
    ports_->requestTerminate();
    return;
  }
  const auto& close = (*composers)[next].close;
  if (!close) return askComposers(std::move(composers), next + 1);
  std::weak_ptr<QuitProtocol> weak = weak_from_this();
  close([weak, composers, next](bool closed) {
    const auto self = weak.lock();
    if (!self) return;
    if (!closed) {
      self->askingComposers_ = false;  // the user kept it: no quit
      return;
    }
    self->askComposers(composers, next + 1);
  });
}

void QuitProtocol::terminateForSession(std::function<void()> ready) {
  terminating_ = true;
  // Work left unfinished keeps the accounts' placeholders, as a quit past a warning does.
  if (!canQuit()) dirtyClose_ = true;
  {
    std::lock_guard lock(mutex_);
    withdrawLocked();
  }
  struct Pending {
    int left = 0;
    bool done = false;
    std::function<void()> ready;
    std::uint64_t timer = 0;
    void finish() {
      if (done) return;
      done = true;
      if (timer) KScheduler::shared().cancel(timer);
      if (ready) ready();
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->ready = std::move(ready);
  std::vector<QuitPorts::Composer> keep;
  for (auto& composer : ports_->composers())
    if (composer.edited && composer.keepAndClose) keep.push_back(std::move(composer));
  if (keep.empty()) return pending->finish();
  pending->left = static_cast<int>(keep.size());
  // A draft store that never answers must not keep the program from ending.
  pending->timer = KScheduler::shared().after(kKeepDraftsWait, KScheduler::mainQueue(), [pending] {
    pending->timer = 0;
    pending->finish();
  });
  for (auto& composer : keep)
    composer.keepAndClose([pending] {
      if (--pending->left == 0) pending->finish();
    });
}

void QuitProtocol::scheduleQuit() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // Waiting counts from the answer, not from the first tick: a second answer during the pause
    // must not start a second poll.
    if (scheduled_) return;
    scheduled_ = true;
    generation = ++generation_;
    terminating_ = true;
    std::weak_ptr<QuitProtocol> weak = weak_from_this();
    pauseId_ = KScheduler::shared().after(kPause, queue_, [weak, generation] {
      if (auto self = weak.lock()) self->startPoll(generation);
    });
    // An account that never stops working would keep the program hidden and polling for ever.
    askId_ = KScheduler::shared().after(kAskAfter, KScheduler::mainQueue(), [weak, generation] {
      if (auto self = weak.lock()) self->askQuitNow(generation);
    });
  }
  KScheduler::shared().dispatchMain([ports = ports_] { ports->hideWindows(); });
}

void QuitProtocol::startPoll(std::uint64_t generation) {
  std::weak_ptr<QuitProtocol> weak = weak_from_this();
  std::lock_guard lock(mutex_);
  if (generation != generation_ || !scheduled_) return;
  pauseId_ = 0;
  quitTimer_ = KScheduler::shared().startTimer(kPoll, queue_, [weak, generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

void QuitProtocol::tick(std::uint64_t generation) {
  if (forceTermination_ || !canQuit()) return;
  std::lock_guard lock(mutex_);
  if (generation != generation_ || !scheduled_ || forceTermination_) return;
  decideLocked();
  std::weak_ptr<QuitProtocol> weak = weak_from_this();
  terminateId_ = KScheduler::shared().after(kGrace, KScheduler::mainQueue(), [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (generation != self->generation_ || !self->scheduled_) return;
      self->terminateId_ = 0;
    }
    self->ports_->requestTerminate();
  });
}

void QuitProtocol::askQuitNow(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !scheduled_ || forceTermination_) return;
    askId_ = 0;
  }
  const QString quit = text("Quit");
  if (ports_->runAlert(text("Quit now?"), QString(), {text("Wait"), quit}) != quit) return;
  {
    std::lock_guard lock(mutex_);
    // A reopen, or the poll deciding, while the alert was up settles it.
    if (generation != generation_ || !scheduled_ || forceTermination_) return;
    decideLocked();
  }
  dirtyClose_ = true;
  userConfirmed_ = true;
  ports_->requestTerminate();
}

bool QuitProtocol::canQuit() {
  return !ports_->heldBack() && ports_->sendingCount() == 0 && ports_->workingAccounts().isEmpty();
}

bool QuitProtocol::reopen() {
  {
    std::lock_guard lock(mutex_);
    if (!scheduled_) return false;
    withdrawLocked();
  }
  terminating_ = false;
  forceTermination_ = false;
  dirtyClose_ = false;
  userConfirmed_ = false;
  ports_->showWindows();
  return true;
}

void QuitProtocol::stopWaitingLocked() {
  if (quitTimer_) quitTimer_->cancel();
  quitTimer_.reset();
  for (auto* id : {&pauseId_, &askId_}) {
    if (*id) KScheduler::shared().cancel(*id);
    *id = 0;
  }
}

void QuitProtocol::decideLocked() {
  forceTermination_ = true;
  stopWaitingLocked();
}

void QuitProtocol::withdrawLocked() {
  ++generation_;
  scheduled_ = false;
  stopWaitingLocked();
  if (terminateId_) KScheduler::shared().cancel(terminateId_);
  terminateId_ = 0;
}

}  // namespace skylark
