// The server checks the set-up's probing runs, behind an interface so the engine can be tested
// over fakes. The program's checks are the account layer's test connections, each bounded (5 s a
// step, so 10 s to connect and greet, 20 s in all) and given up at once when the set-up is
// cancelled.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/ExchangeDiscovery.h"
#include "accounts/ServerChecks.h"
#include "platform/foundation/Error.h"
#include "settings/setup/ProbeTables.h"

namespace skylark {

class AccountModel;

// Set once by Cancel (any thread); probing looks at it before each try, and a running check is
// left to end by itself while the probing goes on without waiting for it.
class CancelToken {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  // Waits until `done` says so, the token is cancelled or the time is up; answers whether done.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
  void notify();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
};

inline Error cancelledError() { return Error(QStringLiteral("SkylarkSetup"), 1, QStringLiteral("The set-up was cancelled")); }

class SetupChecks {
 public:
  virtual ~SetupChecks() = default;
  // Runs one check on the account's present settings; answers whether the server was reached and
  // took the log-in, the reason in err otherwise.
  virtual bool run(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
                   const std::shared_ptr<CancelToken>& cancel) = 0;
  // A search for the account's EWS address (run it through runAutodiscoverStep).
  virtual std::shared_ptr<AutodiscoverSearch> autodiscover(const std::shared_ptr<AccountModel>& account) = 0;
  // The Exchange check, with what the server answered when it succeeded.
  virtual bool runExchange(const std::shared_ptr<AccountModel>& account, Error* err, const std::shared_ptr<CancelToken>& cancel,
                           ExchangeCheckAnswer* answer) {
    (void)answer;  // checks that learn nothing of the server leave it empty
    return run(ProbeCheck::exchange, account, err, cancel);
  }
};

class ServerSetupChecks : public SetupChecks {
 public:
  static constexpr int kConnectSeconds = 5;  // per step: connect, TLS, greeting, each reply
  static constexpr int kTrySeconds = 20;
  bool run(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
           const std::shared_ptr<CancelToken>& cancel) override;
  static constexpr int kAutodiscoverSeconds = 60;
  std::shared_ptr<AutodiscoverSearch> autodiscover(const std::shared_ptr<AccountModel>& account) override;
  bool runExchange(const std::shared_ptr<AccountModel>& account, Error* err, const std::shared_ptr<CancelToken>& cancel,
                   ExchangeCheckAnswer* answer) override;

 private:
  bool runBounded(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
                  const std::shared_ptr<CancelToken>& cancel, ExchangeCheckAnswer* answer);
};

// Runs one step of a search (its run or a continueWith) off the calling thread and waits for it;
// a Cancel of the token cancels the search and answers at once, leaving the step to end by itself.
AutodiscoverOutcome runAutodiscoverStep(const std::shared_ptr<AutodiscoverSearch>& search,
                                        std::function<AutodiscoverOutcome()> step, const std::shared_ptr<CancelToken>& cancel);

}  // namespace skylark
