// A queue of requests over the engine: counts what it holds, adds up sizes for an overall
// progress (real byte counts, or one unit per request), tells its owner about each request and
// when the last is done, and cancels the rest when one fails. It never widens the engine: the
// engine's limit on transfers at once holds for the queue's requests as for any.
#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/HttpEngine.h"

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

namespace skylark::http {

class HttpQueue : public std::enable_shared_from_this<HttpQueue> {
 public:
  struct Totals {
    int requests = 0;  // added and not yet ended
    qint64 uploaded = 0, toUpload = 0;
    qint64 downloaded = 0, toDownload = 0;
  };
  // Every callback runs on the owner's queue, one at a time.
  struct Delegate {
    std::function<void(int id, const HttpResult&)> finished;
    std::function<void(int id, const HttpResult&)> failed;
    std::function<void()> queueFinished;  // each time the count of requests comes back to 0
    std::function<void(const Totals&)> progress;
  };

  // Starts suspended: requests added wait for go().
  static std::shared_ptr<HttpQueue> create(std::shared_ptr<HttpEngine> engine, std::shared_ptr<DispatchQueue> owner,
                                           Delegate delegate);

  void setShowAccurateProgress(bool accurate);
  void setCancelAllOnFailure(bool cancel);
  // The request's id. With accurate progress, a GET added while suspended is preceded by a HEAD
  // that learns its size; the HEAD is not counted as a request.
  int add(HttpRequestSpec spec);
  void go();
  bool suspended() const;
  // Ends every request (each ends cancelled) and zeroes the byte counters.
  void cancelAll();
  Totals totals() const;

 private:
  HttpQueue(std::shared_ptr<HttpEngine> engine, std::shared_ptr<DispatchQueue> owner, Delegate delegate);
  struct Entry {
    HttpRequestSpec spec;
    std::shared_ptr<HttpCall> call;
    std::shared_ptr<HttpCall> head;
    HttpProgress last;
    bool waitsForHead = false;
    bool cancelled = false;  // ended by cancelAll before it started: never starts
  };
  void launch(int id);
  void launchHead(int id);
  void ended(int id, const HttpResult& result);
  void progressed(int id, const HttpProgress& p);

  std::shared_ptr<HttpEngine> engine_;
  std::shared_ptr<DispatchQueue> owner_;
  Delegate delegate_;
  mutable std::mutex mutex_;
  bool suspended_ = true;
  bool accurate_ = false;
  bool cancelOnFailure_ = true;
  int nextId_ = 1;
  Totals totals_;
  QHash<int, Entry> entries_;
};

}  // namespace skylark::http
