// The process's one network thread: a curl multi handle that runs every request, a locked inbox
// woken by curl_multi_wakeup, and the guards every request runs under (stall limit, deadline,
// answer cap, TLS 1.2 at least). Nothing of the owner runs on it: results are posted.
// One thread at a time drives the multi handle: the network thread, or a caller of run() that found
// it idle and runs the loop itself until its own request has its result (no hand-over either way).
#pragma once

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpThrottle.h"
#include "platform/net/ProxyResolver.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <thread>
#include <vector>

namespace skylark::http {

struct Transfer;
class NtlmConnections;

class HttpEngine {
 public:
  struct Options {
    int maxInFlight = 4;  // requests transferring at once; the rest wait in order
    std::chrono::milliseconds tick{250};
    // The bandwidth budget every transfer shares; none: no throttling.
    std::shared_ptr<HttpThrottle> throttle;
    // Which proxy each transfer goes through; none: the machine's settings.
    std::shared_ptr<ProxyResolver> proxies;
  };
  static std::shared_ptr<HttpEngine> create(Options options);
  static std::shared_ptr<HttpEngine> create() { return create(Options{}); }
  ~HttpEngine();  // ends every open request with error 4, then joins the thread

  // Starts the request; its one result comes through the handle and the callback. A URL that is
  // not http or https fails at once with error 5, and nothing is sent.
  std::shared_ptr<HttpCall> start(HttpRequestSpec spec);

  // As start, then the result, waited for at most `bound` (as HttpCall::wait). `started` gets the
  // handle before anything is sent, so another thread may cancel it. When no other thread drives
  // the engine, this thread runs the transfers itself until its request ends; the request's own
  // callbacks (answer bytes, connect filter, commit gate) then run here. Never on the main thread.
  HttpResult run(HttpRequestSpec spec, std::chrono::milliseconds bound,
                 const std::function<void(const std::shared_ptr<HttpCall>&)>& started = nullptr);

  // Ends every open request with error 4; later starts fail the same way.
  void shutdown();

  // Requests started and not finished.
  int running() const;

 private:
  explicit HttpEngine(Options options);
  void loop();
  // One round of the loop by the thread that drives: false, without waiting, once `mine` has its
  // result (or, with none, once nothing is open) or the engine stops.
  bool turn(const HttpCall* mine);
  std::shared_ptr<HttpCall> begin(HttpRequestSpec spec, bool mayDrive, bool* drive);
  void wake();
  void admit();
  void checkGuards();
  void resumeThrottled();
  void collect();
  void finish(Transfer* transfer, int curlCode, const QString& curlText);
  // The transfer's next start, in its place: the next request of a redirect chain, or the same
  // request again after a time-out.
  bool restart(Transfer* transfer, HttpRequestSpec next, bool redirect);

  Options options_;
  void* multi_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> inbox_;
  std::vector<std::unique_ptr<Transfer>> active_;
  std::condition_variable idle_;  // the network thread waits here while nothing is open, or another drives
  bool driving_ = false;          // a thread runs the multi handle (under mutex_)
  std::atomic<bool> stopping_{false};
  std::atomic<int> running_{0};
  std::atomic<int> paused_{0};  // transfers waiting for the bandwidth budget
  std::shared_ptr<NtlmConnections> ntlmConnections_;
};

}  // namespace skylark::http
