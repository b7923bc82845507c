// The threading faults' handler and the main thread's allowance.
#include "platform/foundation/ThreadFaults.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <execinfo.h>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Fatal in a debug build and in every test run (the test entry points ask for it through the
// environment, so a program a test launches inherits it); SKYLARK_THREAD_FAULTS=abort asks for it
// in any build, =log makes each fault an error line only (a run that lists them all at once).
// The builds users run (scripts/run's, the package's) log: a fault there is a bug to mend, never
// a reason to lose the user's window. Read on first use, so an entry point may still set the
// variable before anything waits.
int fatalFromEnvironment() {
  const QString asked = qEnvironmentVariable("SKYLARK_THREAD_FAULTS");
  if (asked == QLatin1String("abort")) return 1;
  if (asked == QLatin1String("log")) return 0;
#ifdef SKYLARK_THREAD_FAULTS_FATAL
  return 1;
#else
  return 0;
#endif
}
std::atomic<int> fatalFaults{-1};  // -1: not yet read from the environment

bool fatalNow() {
  int state = fatalFaults.load();
  if (state < 0) {
    int unset = -1;
    fatalFaults.compare_exchange_strong(unset, fatalFromEnvironment());
    state = fatalFaults.load();
  }
  return state == 1;
}

std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
ThreadFaults::Handler& handlerSlot() {
  static ThreadFaults::Handler h;
  return h;
}

thread_local ThreadFaults::Allowance* currentAllowance = nullptr;
thread_local const QString* currentReason = nullptr;

// Where a fault came from: the return addresses of its innermost frames (the handler's own are the
// same for every place).
quint64 placeOf(void* const* frames, int count) {
  quint64 h = 1469598103934665603ull;
  for (int i = 0; i < count; ++i) {
    h ^= quint64(reinterpret_cast<quintptr>(frames[i]));
    h *= 1099511628211ull;
  }
  return h;
}

// The places logged so far: a wait in a row's drawing would otherwise fill the log at every frame.
bool firstAtPlace(quint64 place) {
  static std::mutex m;
  static std::unordered_set<quint64> seen;
  std::lock_guard lock(m);
  return seen.insert(place).second;
}

void defaultHandler(const QString& line) {
  // The stack says which caller waited: the line alone names only the queue.
  void* frames[64];
  const int count = backtrace(frames, 64);
  if (fatalNow()) {
    backtrace_symbols_fd(frames, count, 2);
    qFatal("[***ERROR***] %s", qPrintable(line));
  }
  // The place is the waiting call and its callers, a dozen deep: what lies below them (the loop,
  // the event that led there) is the same wait reached another way.
  constexpr int kPlaceFrames = 12;
  if (!firstAtPlace(placeOf(frames, std::min(count, kPlaceFrames)))) return;
  std::fprintf(stderr, "[***ERROR***] %s (logged once for this place; its stack:)\n", qPrintable(line));
  std::fflush(stderr);
  backtrace_symbols_fd(frames, count, 2);
}

}  // namespace

void ThreadFaults::report(const QString& line) {
  Handler handler;
  {
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) handler(line);
  else defaultHandler(line);
}

ThreadFaults::Handler ThreadFaults::setHandler(Handler handler) {
  std::lock_guard lock(handlerMutex());
  Handler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

void ThreadFaults::setFatal(bool fatal) { fatalFaults = fatal ? 1 : 0; }
bool ThreadFaults::fatal() { return fatalNow(); }

bool ThreadFaults::mainThreadServing() {
  if (!MainQueue::isMainThread()) return false;
  if (QThread::currentThread()->loopLevel() > 0) return true;
  return DispatchQueue::runsBlockOf(MainQueue::shared().get());
}

void ThreadFaults::checkWait(const QString& what) {
  if (currentAllowance || !mainThreadServing()) return;
  report(QStringLiteral("The main thread waits for %1").arg(what));
}

const QString* ThreadFaults::allowance() { return currentReason; }

ThreadFaults::Allowance::Allowance(QString reason, std::chrono::milliseconds limit)
    : reason_(std::move(reason)), limit_(limit), start_(std::chrono::steady_clock::now()), previous_(currentAllowance) {
  currentAllowance = this;
  currentReason = &reason_;
}

std::chrono::milliseconds ThreadFaults::Allowance::remaining() {
  const auto now = std::chrono::steady_clock::now();
  auto left = std::chrono::milliseconds::max();
  for (const Allowance* a = currentAllowance; a; a = a->previous_) {
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(now - a->start_);
    left = std::min(left, std::max(std::chrono::milliseconds(0), a->limit_ - used));
  }
  return left;
}

ThreadFaults::Allowance::~Allowance() {
  currentAllowance = previous_;
  currentReason = previous_ ? &previous_->reason_ : nullptr;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  if (took > limit_)
    report(QStringLiteral("The main thread's wait for %1 took %2 ms, over its limit of %3 ms")
               .arg(reason_)
               .arg(took.count())
               .arg(limit_.count()));
}

}  // namespace skylark
