/*
 * Works out a request's size and time bounds and carries its one result from the engine to its
 * owner. complete() stores the first result under the mutex, wakes the waiters and posts the
 * callback. cancel() only raises a flag and wakes the engine, so the result still arrives through
 * complete().
 */
#include "platform/net/HttpRequest.h"

#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "platform/net/HttpErrors.h"

#include <QFileInfo>

namespace skylark::http {

std::chrono::milliseconds HttpRequestSpec::effectiveDeadline() const {
  if (deadline.count() > 0) return deadline;
  // A large body takes its time at a slow link's pace; nothing else may stretch the bound.
  constexpr qint64 kFloorBytesPerSecond = 64 * 1024;
  // With the default stall limit a 1 MiB body gets 360 s plus 16 s.
  return stallLimit * 3 + std::chrono::milliseconds(bodyLength() * 1000 / kFloorBytesPerSecond);
}

HttpRequestSpec HttpRequestSpec::copiedSettings() const {
  // Everything is copied first, so a new field that belongs to one request alone has to be reset
  // here.
  HttpRequestSpec copy = *this;
  copy.removeBodyFile = false;
  copy.commitGate = nullptr;
  copy.allowConnect = nullptr;
  copy.callbackQueue = nullptr;
  copy.onFinished = nullptr;
  copy.onProgress = nullptr;
  copy.onAnswerBytes = nullptr;
  return copy;
}

qint64 HttpRequestSpec::bodyLength() const { return bodyFile.isEmpty() ? body.size() : QFileInfo(bodyFile).size(); }

QByteArray HttpResult::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

HttpResult HttpCall::wait(std::chrono::milliseconds bound) {
  ThreadFaults::checkWait(QStringLiteral("an HTTP request"));
  std::unique_lock lock(mutex_);
  // A wait that runs out neither cancels the call nor stores a result, so a later wait can still
  // get the real one.
  if (!done_.wait_for(lock, bound, [this] { return finished_; })) {
    HttpResult expired;
    expired.error = makeError(kTimedOut, QStringLiteral("no result within the wait's bound"));
    return expired;
  }
  return result_;
}

bool HttpCall::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void HttpCall::cancel() {
  // Under the lock: while the call is not finished its engine (and its multi handle) lives.
  std::lock_guard lock(mutex_);
  if (finished_) return;
  cancel_ = true;
  // wake_ runs with the mutex held, so it must not call back into this object's locking methods.
  if (wake_) wake_();
}

void HttpCall::clearDelegatesAndCancel() {
  {
    std::lock_guard lock(mutex_);
    // Set before the cancel, so that a completion it brings about already sees it; a callback
    // posted earlier is not withdrawn.
    detached_ = true;
  }
  cancel();
}

bool HttpCall::cancelRequested() const {
  std::lock_guard lock(mutex_);
  return cancel_;
}

bool HttpCall::complete(HttpResult result, const HttpRequestSpec& spec) {
  bool detached = false;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    finished_ = true;
    detached = detached_;
    result_ = std::move(result);
  }
  done_.notify_all();
  if (!detached && spec.onFinished) {
    auto queue = spec.callbackQueue ? spec.callbackQueue : SerialQueue::create(QStringLiteral("http.callback"));
    HttpResult copy;
    {
      std::lock_guard lock(mutex_);
      copy = result_;
    }
    queue->async([callback = spec.onFinished, copy = std::move(copy)] { callback(copy); });
  }
  return true;
}

}  // namespace skylark::http
