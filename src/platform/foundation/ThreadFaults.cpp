// The threading faults' handler and the main thread's allowance.
#include "platform/foundation/ThreadFaults.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Fatal where SKYLARK_THREAD_FAULTS=abort asks for it (the death test, a run that hunts them);
// otherwise each fault is an error line. Not yet fatal in every debug build and test run: the
// waits still listed in the notes would stop them.
bool fatalFromEnvironment() { return qEnvironmentVariable("SKYLARK_THREAD_FAULTS") == QLatin1String("abort"); }
std::atomic<bool> fatalFaults{fatalFromEnvironment()};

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

void defaultHandler(const QString& line) {
  if (fatalFaults.load()) qFatal("[***ERROR***] %s", qPrintable(line));
  std::fprintf(stderr, "[***ERROR***] %s\n", qPrintable(line));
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

void ThreadFaults::setFatal(bool fatal) { fatalFaults = fatal; }
bool ThreadFaults::fatal() { return fatalFaults.load(); }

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
