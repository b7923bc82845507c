// One request over the engine with one optional callback per event of its life, collecting the
// body: whether the request's credentials may be used, a failure, a challenge it got no answer
// to, each redirect (the callback may change or refuse the next request), the answer's head, its
// body, the body's progress going out, whether and what to cache, and the end. Every callback
// runs on the connection's own serial queue, one at a time, never on the network thread.
#pragma once

#include "platform/net/HttpCache.h"
#include "platform/net/HttpEngine.h"

#include <functional>
#include <memory>
#include <optional>

namespace skylark::http {

class HttpBlockConnection : public std::enable_shared_from_this<HttpBlockConnection> {
 public:
  struct Blocks {
    std::function<bool()> shouldUseCredentials;  // none: yes
    std::function<void(const Error&)> didFail;
    std::function<void(unsigned offered)> challenged;  // a 401 the request had no answer for
    // The next request of a redirect and the redirecting answer; answering none ends the request
    // with that answer. None: the next request as the redirect rules make it.
    std::function<std::optional<HttpRequestSpec>(const HttpRequestSpec& next, const HttpResult& redirect)> willSendRequest;
    std::function<void(int status, const Headers& headers)> didReceiveResponse;
    std::function<void(const QByteArray& data)> didReceiveData;
    std::function<void(qint64 sent, qint64 total)> didSendBodyData;
    // What to store of a GET's answer; none: the answer as it came. Stored only with a cache.
    std::function<std::optional<HttpResult>(const HttpResult& proposed)> willCacheResponse;
    std::function<void(const QByteArray& body)> didFinishLoading;  // the whole body; cleared after
  };

  static std::shared_ptr<HttpBlockConnection> create(std::shared_ptr<HttpEngine> engine, HttpRequestSpec request, Blocks blocks,
                                                     std::shared_ptr<HttpCache> cache = nullptr);
  // Starts loading once; a second start does nothing.
  void start();
  // True once the request has ended and its last callback has run.
  bool waitFinished(std::chrono::milliseconds bound);
  QByteArray data() const;

 private:
  HttpBlockConnection(std::shared_ptr<HttpEngine> engine, HttpRequestSpec request, Blocks blocks, std::shared_ptr<HttpCache> cache);
  void run();

  std::shared_ptr<HttpEngine> engine_;
  HttpRequestSpec request_;
  Blocks blocks_;
  std::shared_ptr<HttpCache> cache_;
  std::shared_ptr<DispatchQueue> worker_;  // drives the request, waiting on the engine
  std::shared_ptr<DispatchQueue> queue_;   // where the callbacks run
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool started_ = false;
  bool finished_ = false;
  QByteArray data_;
};

}  // namespace skylark::http
