// The body and picture prefetch passes and their timers.
#include "accounts/ConnectionQueue.h"

#include <QDebug>

#include "accounts/InternetCheck.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {
std::mutex gSharedMutex;
std::shared_ptr<ConnectionQueue> gShared;
}  // namespace

ConnectionQueue::ConnectionQueue(std::shared_ptr<PrefetchSource> source, std::shared_ptr<Clock> clock)
    : source_(std::move(source)), clock_(clock ? std::move(clock) : Clock::system()), queueActive_(SerialQueue::create()) {
  DispatchTimerOptions options;
  options.fireAtOnce = true;
  options.clock = clock_;
  const auto background = ConcurrentQueue::global(QueuePriority::Background);
  // A firing may already be on a worker when the destructor cancels the timers, before it has
  // touched anything: each run holds the gate's shared side for its whole length and finds the
  // gate closed once the destructor has taken it, so no run outlives the object.
  auto gate = gate_;
  bodyTimer_ = DispatchTimer::start(std::chrono::seconds(1), background, [this, gate] {
    std::shared_lock lock(gate->mutex);
    if (gate->closed || !conditionsHold() || bodyExecuting_.exchange(true)) return;
    BodyLoop();
    bodyExecuting_ = false;
  }, options);
  iconTimer_ = DispatchTimer::start(std::chrono::seconds(2), background, [this, gate] {
    std::shared_lock lock(gate->mutex);
    if (gate->closed || !conditionsHold() || iconExecuting_.exchange(true)) return;
    IconLoop();
    iconExecuting_ = false;
  }, options);
}

ConnectionQueue::~ConnectionQueue() {
  bodyTimer_->cancel();
  iconTimer_->cancel();
  // Waits for a pass under way on a worker; later firings see the gate closed.
  std::unique_lock lock(gate_->mutex);
  gate_->closed = true;
}

std::shared_ptr<ConnectionQueue> ConnectionQueue::sharedConnectionQueue() {
  std::lock_guard l(gSharedMutex);
  return gShared;
}

void ConnectionQueue::setShared(const InstallKey&, std::shared_ptr<ConnectionQueue> queue) {
  std::lock_guard l(gSharedMutex);
  gShared = std::move(queue);
}

void ConnectionQueue::ForemostAppActivated(bool ours) {
  queueActive_->sync([&] {
    if (ours && supsend_) {
      bodyTimer_->resume();
      iconTimer_->resume();
      supsend_ = false;
    } else if (!ours && !supsend_) {
      bodyTimer_->suspend();
      iconTimer_->suspend();
      supsend_ = true;
    }
  });
}

void ConnectionQueue::AddBodingforMessage(const LightModelPtr& message) {
  const QString id = message ? message->messageId() : QString();
  if (id.isEmpty()) return;
  std::lock_guard l(mutex_);
  boding_.insert(id);
}

void ConnectionQueue::CleanBodingforMessage(const LightModelPtr& message) {
  const QString id = message ? message->messageId() : QString();
  if (id.isEmpty()) return;
  std::lock_guard l(mutex_);
  boding_.remove(id);
}

bool ConnectionQueue::HasBodingforMessage(const LightModelPtr& message) const {
  const QString id = message ? message->messageId() : QString();
  if (id.isEmpty()) return false;
  std::lock_guard l(mutex_);
  return boding_.contains(id);
}

std::chrono::seconds ConnectionQueue::backoffAfter(int failures) {
  if (failures <= 0) return std::chrono::seconds(0);
  const qint64 seconds = 5LL << std::min(failures - 1, 10);
  return std::chrono::seconds(std::min<qint64>(seconds, 600));
}

bool ConnectionQueue::conditionsHold() const {
  const InternetCheck& net = InternetCheck::sharedInternet();
  return source_ && source_->startedLogic() && source_->mainWindowVisible() && source_->listReady() && net.Internet() &&
         !net.Sleeping();
}

bool ConnectionQueue::coolingDown(const QString& messageId) const {
  std::lock_guard l(mutex_);
  const auto it = failures_.constFind(messageId);
  return it != failures_.constEnd() && clock_->now() < it->retryAt;
}

bool ConnectionQueue::bodyMissing(LightModel& m) const {
  return m.excerptLoaded() == 0 && !m.hasReal() && !m.isFake();
}

bool ConnectionQueue::bodyCandidate(const LightModelPtr& m) const {
  if (!m || !source_->accountStarted(*m) || !bodyMissing(*m)) return false;
  const QString id = m->messageId();
  return !id.isEmpty() && !HasBodingforMessage(m) && !coolingDown(id);
}

bool ConnectionQueue::iconCandidate(const LightModelPtr& m) const { return m && source_->accountStarted(*m); }

bool ConnectionQueue::fetch(const LightModelPtr& m, bool asked) {
  if (source_->backendOf(*m) == PrefetchSource::Backend::Other) return false;  // POP and local keep their own
  const QString id = m->messageId();
  const Error e = source_->fetchBody(m, asked);
  std::lock_guard l(mutex_);
  if (e) {
    Failure& f = failures_[id];
    ++f.count;
    f.retryAt = clock_->now() + backoffAfter(f.count);
    qWarning("[***ERROR***] BodyLoop %s %s", qPrintable(id), qPrintable(e.description));
  } else {
    failures_.remove(id);
  }
  return true;
}

void ConnectionQueue::BodyLoop() {
  if (!source_->listReady() || source_->selectedFolderIsLocal()) return;
  auto firstOf = [&](const QList<LightModelPtr>& list, bool asked) {
    for (const LightModelPtr& m : list) {
      if (bodyCandidate(m) && fetch(m, asked)) return true;
    }
    return false;
  };
  const QList<LightModelPtr> window = source_->keyWindowConversation();
  if (!window.isEmpty()) {
    firstOf(window, true);
    return;
  }
  for (const LightModelPtr& m : source_->selectedMessages()) {
    if (!m || !source_->accountStarted(*m)) continue;
    if (bodyMissing(*m)) {
      if (HasBodingforMessage(m) || m->messageId().isEmpty() || coolingDown(m->messageId())) continue;
      if (fetch(m, true)) return;
      continue;
    }
    if (m->threadid() >= 1 && firstOf(source_->readingPaneConversation(), true)) return;
  }
  if (!source_->listReady()) return;
  firstOf(source_->visibleRowMessages(), false);
}

void ConnectionQueue::IconLoop() {
  if (!source_->listReady() || !source_->showImages()) return;
  for (const LightModelPtr& m : source_->selectedMessages()) {
    if (!iconCandidate(m)) continue;
    if (source_->searchIcon(m)) return;
    if (m->threadid() >= 1) {
      for (const LightModelPtr& t : source_->readingPaneConversation()) {
        if (!source_->listReady()) return;
        if (iconCandidate(t) && source_->searchIcon(t)) return;
      }
    }
  }
  if (!source_->listReady()) return;
  for (const LightModelPtr& m : source_->visibleRowMessages()) {
    if (!source_->listReady()) return;
    if (iconCandidate(m) && source_->searchIcon(m)) return;
  }
}

}  // namespace skylark
