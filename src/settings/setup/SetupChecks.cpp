// The program's checks: each runs on a thread of its own so that Cancel and the per-try limit
// never wait for a silent server; the check that was given up ends by its connection's limit and
// its answer is dropped.
#include "settings/setup/SetupChecks.h"

#include <thread>

#include "accounts/AccountModel.h"
#include "accounts/ServerChecks.h"

namespace skylark {

// Set before the wake-up, so a woken waiter finds it true; nothing sets it back, so later waits on
// this token end at once.
void CancelToken::cancel() {
  cancelled_.store(true);
  notify();
}

// Takes the mutex although no data is changed here: a waiter holds it from testing its condition
// until it sleeps, so a wake-up cannot fall between the two and be lost.
void CancelToken::notify() {
  std::lock_guard l(mutex_);
  cv_.notify_all();
}

// `done` runs with the mutex held, so it must not call cancel() or notify() on this token, which
// would lock the mutex twice.
bool CancelToken::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  std::unique_lock l(mutex_);
  cv_.wait_for(l, limit, [&] { return done() || cancelled_.load(); });
  // Asked again after the wait, so work that finished just as Cancel or the limit struck still
  // counts as done.
  return done();
}

namespace {

// `seconds` does not reach the Exchange check; there only the wait in runBounded bounds the
// caller.
bool runCheck(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err, int seconds, ExchangeCheckAnswer* answer) {
  switch (check) {
    case ProbeCheck::imap: return CheckImapExistence(account, err, seconds);
    case ProbeCheck::imapDoubleTry: return CheckImapExistenceDoubleTry(account, err, seconds);
    case ProbeCheck::pop: return CheckPopExistence(account, err, seconds);
    case ProbeCheck::popDoubleTry: return CheckPopExistenceDoubleTry(account, err, seconds);
    case ProbeCheck::smtp: return CheckSmtpExistence(account, err, seconds);
    case ProbeCheck::smtpDoubleTry: return CheckSmtpExistenceDoubleTry(account, err, seconds);
    case ProbeCheck::exchange: return CheckExchangeExistence(account, err, answer);
  }
  return false;
}

}  // namespace

bool ServerSetupChecks::run(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
                            const std::shared_ptr<CancelToken>& cancel) {
  return runBounded(check, account, err, cancel, nullptr);
}

bool ServerSetupChecks::runExchange(const std::shared_ptr<AccountModel>& account, Error* err,
                                    const std::shared_ptr<CancelToken>& cancel, ExchangeCheckAnswer* answer) {
  return runBounded(ProbeCheck::exchange, account, err, cancel, answer);
}

bool ServerSetupChecks::runBounded(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
                                   const std::shared_ptr<CancelToken>& cancel, ExchangeCheckAnswer* answer) {
  // Shared by the caller and the thread, so whichever ends last frees it. The thread writes here
  // and not through `err` or `answer`, which may be gone once the caller has given up.
  struct Outcome {
    std::atomic<bool> done{false};
    bool ok = false;
    Error error;
    ExchangeCheckAnswer answer;
  };
  auto outcome = std::make_shared<Outcome>();
  auto token = cancel ? cancel : std::make_shared<CancelToken>();
  std::thread([outcome, token, check, account] {
    Error e;
    ExchangeCheckAnswer a;
    const bool ok = runCheck(check, account, &e, kConnectSeconds, &a);
    outcome->ok = ok;
    outcome->error = e;
    outcome->answer = a;
    // Set last: whoever reads true here may read the three fields above without a lock.
    outcome->done.store(true);
    token->notify();
  }).detach();
  const bool finished = token->waitFor([&] { return outcome->done.load(); }, std::chrono::seconds(kTrySeconds));
  // Not finished means cancelled or 20 seconds gone; the token tells which, giving error 1 or 2.
  if (!finished) {
    if (err) *err = token->isCancelled() ? cancelledError()
                                         : Error(QStringLiteral("SkylarkSetup"), 2, QStringLiteral("The server did not answer in time"));
    return false;
  }
  // On success `err` keeps what it held, and on failure `answer` does.
  if (!outcome->ok && err) *err = outcome->error;
  if (outcome->ok && answer) *answer = outcome->answer;
  return outcome->ok;
}

std::shared_ptr<AutodiscoverSearch> ServerSetupChecks::autodiscover(const std::shared_ptr<AccountModel>& account) {
  return ExchangeChecker::shared()->Autodiscover(account, kAutodiscoverSeconds);
}

AutodiscoverOutcome runAutodiscoverStep(const std::shared_ptr<AutodiscoverSearch>& search,
                                        std::function<AutodiscoverOutcome()> step, const std::shared_ptr<CancelToken>& cancel) {
  // Without a token the step runs on the calling thread, and no bound is set here.
  if (!cancel) return step();
  struct Shared {
    std::atomic<bool> done{false};
    AutodiscoverOutcome outcome;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, step = std::move(step), cancel] {
    shared->outcome = step();
    shared->done.store(true);
    cancel->notify();
  }).detach();
  // The search keeps its own deadline; this bound only guards against a search that ignores it.
  const auto bound = std::chrono::seconds(ServerSetupChecks::kAutodiscoverSeconds + 30);
  // 60 + 30 = 90 seconds at most. Past that, or on Cancel, the search is told to stop and a late
  // outcome goes only to the shared block.
  if (cancel->waitFor([&] { return shared->done.load(); }, bound)) return shared->outcome;
  search->cancel();
  return autodiscoverNotFound({}, cancel->isCancelled() ? cancelledError()
                                                        : Error(QStringLiteral("SkylarkSetup"), 2, QStringLiteral("The server did not answer in time")));
}

}  // namespace skylark
