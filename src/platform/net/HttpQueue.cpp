/*
 * Holds requests until go(), then hands them to the engine and keeps running totals as they
 * progress and end. launch() wraps a request's callbacks so that its reports come back through
 * progressed() and ended(); a GET waiting for its size is launched by the end of its HEAD instead.
 * One mutex guards the entries, totals and flags. It is released before the engine, a call handle
 * or the delegate is used, because it is not recursive and those may lead back into the queue.
 */
#include "platform/net/HttpQueue.h"

#include "platform/net/HttpErrors.h"

#include <algorithm>
#include <vector>

namespace skylark::http {

std::shared_ptr<HttpQueue> HttpQueue::create(std::shared_ptr<HttpEngine> engine, std::shared_ptr<DispatchQueue> owner,
                                             Delegate delegate) {
  // The constructor is private, so make_shared cannot reach it. The object must be owned by a
  // shared_ptr, since the callbacks get their weak reference from weak_from_this().
  return std::shared_ptr<HttpQueue>(new HttpQueue(std::move(engine), std::move(owner), std::move(delegate)));
}

HttpQueue::HttpQueue(std::shared_ptr<HttpEngine> engine, std::shared_ptr<DispatchQueue> owner, Delegate delegate)
    : engine_(std::move(engine)), owner_(std::move(owner)), delegate_(std::move(delegate)) {}

void HttpQueue::setShowAccurateProgress(bool accurate) {
  // To be chosen before the first add(): the totals count bytes in one mode and whole requests in
  // the other, and a later change would mix the two.
  std::lock_guard lock(mutex_);
  accurate_ = accurate;
}

void HttpQueue::setCancelAllOnFailure(bool cancel) {
  std::lock_guard lock(mutex_);
  cancelOnFailure_ = cancel;
}

bool HttpQueue::suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

HttpQueue::Totals HttpQueue::totals() const {
  std::lock_guard lock(mutex_);
  return totals_;
}

int HttpQueue::add(HttpRequestSpec spec) {
  int id = 0;
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    ++totals_.requests;
    Entry entry;
    if (accurate_) {
      // Both values are read from `spec` before it is moved into the entry below. The download
      // size is not known yet; the HEAD adds it when it answers.
      totals_.toUpload += spec.bodyLength();
      entry.waitsForHead = spec.method.toUpper() == "GET" && suspended_;
    } else {
      ++totals_.toUpload;
      ++totals_.toDownload;
    }
    entry.spec = std::move(spec);
    entries_.insert(id, std::move(entry));
    // Decided under the same lock as the insertion, so a go() on another thread either finds this
    // entry or has already made the queue run, in which case it is launched here.
    now = !suspended_;
  }
  if (now) launch(id);
  return id;
}

void HttpQueue::go() {
  std::vector<int> ids;
  {
    std::lock_guard lock(mutex_);
    if (!suspended_) return;
    suspended_ = false;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) ids.push_back(it.key());
  }
  // QHash iterates in no useful order. Ids rise with each add(), so sorting restores the order of
  // adding.
  std::sort(ids.begin(), ids.end());
  // The size look-ups go first, as the requests that wait for them.
  for (int id : ids) launchHead(id);
  for (int id : ids) launch(id);
}

void HttpQueue::launchHead(int id) {
  HttpRequestSpec head;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->waitsForHead) return;
    // The look-up starts from the GET's settings and then drops its body, download destination and
    // progress callback, which belong to the real transfer.
    head = it->spec.copiedSettings();
  }
  head.method = "HEAD";
  head.body.clear();
  head.bodyFile.clear();
  head.downloadDestination.clear();
  head.onProgress = nullptr;
  head.callbackQueue = owner_;
  std::weak_ptr<HttpQueue> weak = weak_from_this();
  // The weak reference keeps a pending HEAD from holding the queue alive.
  head.onFinished = [weak, id](const HttpResult& r) {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->entries_.find(id);
      if (it == self->entries_.end()) return;
      // A failed look-up only leaves the size out of the total; the GET is launched all the same.
      if (!r.error) self->totals_.toDownload += r.header("Content-Length").toLongLong();
      it->waitsForHead = false;
    }
    self->launch(id);
  };
  auto call = engine_->start(std::move(head));
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(id); it != entries_.end()) it->head = call;
}

void HttpQueue::launch(int id) {
  HttpRequestSpec spec;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // go() calls this for waiting entries too, which return here and come back when their HEAD
    // ends. The `cancelled` test matters when cancelAll() ends that HEAD: its callback clears
    // waitsForHead and calls launch(), and the GET must not go out.
    if (it == entries_.end() || it->call || it->waitsForHead || it->cancelled) return;
    spec = it->spec;
  }
  std::weak_ptr<HttpQueue> weak = weak_from_this();
  spec.callbackQueue = owner_;
  auto finished = std::move(spec.onFinished);
  spec.onFinished = [weak, id, finished](const HttpResult& r) {
    // The request's own callback runs before the queue's delegate, and still runs when the queue
    // is already gone.
    if (finished) finished(r);
    if (const auto self = weak.lock()) self->ended(id, r);
  };
  // Byte counts are followed only when someone reads them: reports cost a hop on the owner's
  // queue each, and without accurate progress the totals move by whole requests.
  bool followBytes = false;
  {
    std::lock_guard lock(mutex_);
    followBytes = accurate_;
  }
  if (auto progress = std::move(spec.onProgress); progress || followBytes || delegate_.progress) {
    spec.onProgress = [weak, id, progress](const HttpProgress& p) {
      if (progress) progress(p);
      if (const auto self = weak.lock()) self->progressed(id, p);
    };
  }
  auto call = engine_->start(std::move(spec));
  std::lock_guard lock(mutex_);
  // Looked up again because ended() may have removed the entry by now.
  if (auto it = entries_.find(id); it != entries_.end()) it->call = call;
}

void HttpQueue::progressed(int id, const HttpProgress& p) {
  Totals now;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (accurate_) {
      // Reports carry running counts, so only the change since the last one is added: 300 and then
      // 500 bytes adds 200. A report lower than the last takes the difference back off the total.
      totals_.uploaded += p.sent - it->last.sent;
      totals_.downloaded += p.received - it->last.received;
    }
    it->last = p;
    now = totals_;
  }
  if (delegate_.progress) delegate_.progress(now);
}

void HttpQueue::ended(int id, const HttpResult& result) {
  bool last = false, cancelRest = false;
  {
    std::lock_guard lock(mutex_);
    // Removing the entry is what makes an end count once. A request cancelled before it started
    // can have several cancel blocks queued, and the later ones stop here.
    if (!entries_.remove(id)) return;
    --totals_.requests;
    if (!accurate_) {
      // A failed request moves the bar by its unit as well, so the totals can still reach their
      // end.
      ++totals_.uploaded;
      ++totals_.downloaded;
    }
    last = totals_.requests == 0;
    // Nothing is left to cancel after the last request. If the first of three fails, two remain
    // and are cancelled; each of those ends with an error in turn, and the final one brings
    // queueFinished.
    cancelRest = result.error && cancelOnFailure_ && !last;
  }
  if (result.error) {
    if (delegate_.failed) delegate_.failed(id, result);
  } else if (delegate_.finished) {
    delegate_.finished(id, result);
  }
  // `last` was settled before the delegate ran, so a request added from within finished or failed
  // does not hold this call back.
  if (last && delegate_.queueFinished) delegate_.queueFinished();
  if (cancelRest) cancelAll();
}

void HttpQueue::cancelAll() {
  std::vector<std::shared_ptr<HttpCall>> calls;
  std::vector<int> unstarted;
  {
    std::lock_guard lock(mutex_);
    // The request count is left alone, because each entry still passes through ended(), which
    // counts it down.
    totals_.uploaded = totals_.toUpload = totals_.downloaded = totals_.toDownload = 0;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->head) calls.push_back(it->head);
      if (it->call) {
        calls.push_back(it->call);
      } else {
        // An entry whose HEAD is under way lands here as well: the HEAD is cancelled through its
        // handle, and the request itself is ended by the block below.
        it->cancelled = true;
        unstarted.push_back(it.key());
      }
    }
  }
  for (const auto& call : calls) call->cancel();
  // A request that never started ends as cancelled too, on the owner's queue like the rest.
  for (int id : unstarted) {
    std::weak_ptr<HttpQueue> weak = weak_from_this();
    owner_->async([weak, id] {
      const auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        auto it = self->entries_.find(id);
        if (it == self->entries_.end()) return;
      }
      HttpResult cancelled;
      cancelled.error = makeError(kCancelled);
      self->ended(id, cancelled);
    });
  }
}

}  // namespace skylark::http
