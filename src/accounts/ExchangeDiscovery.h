// What a search for an Exchange account's EWS address answers, and the search's handle. The
// search stops before a password would go to a host outside the account's domain, names that
// host, and goes on there only when the caller (the user) accepts it.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

// One address the search asked, and what came back (for the set-up's error text).
struct AutodiscoverTry {
  QString url;
  QString answer;
};

struct AutodiscoverOutcome {
  enum class Kind { Found, NotFound, NeedsConfirmation };
  Kind kind = Kind::NotFound;
  QString ewsUrl;               // Found: an absolute https URL
  QList<AutodiscoverTry> tried;  // every address asked so far, in order
  // NeedsConfirmation: the host the password would go to next, and why it came up.
  QString host;
  QString reason;
  // NotFound: "Autodiscover Failed" (80000), the tries in its recovery text; or the cancellation.
  Error error;

  bool found() const { return kind == Kind::Found; }
  bool needsConfirmation() const { return kind == Kind::NeedsConfirmation; }
};

// "Not found", its error listing what each address answered.
AutodiscoverOutcome autodiscoverNotFound(QList<AutodiscoverTry> tried, Error cause = {});
// The tries as lines "url: answer".
QString describeTries(const QList<AutodiscoverTry>& tried);

// One search. Synchronous: run it off the main thread. cancel() comes from any thread and ends
// the step in flight at once; the outcome is then "not found" with the cancellation error.
class AutodiscoverSearch {
 public:
  virtual ~AutodiscoverSearch() = default;
  virtual AutodiscoverOutcome run() = 0;
  // After NeedsConfirmation: the user accepted `host`; the search goes on where it stopped.
  virtual AutodiscoverOutcome continueWith(const QString& host) = 0;
  virtual void cancel() = 0;
};

// A search whose answers are given: the null checker's ("not found" at once) and stand-ins'.
// The function gets the host just accepted (empty on run).
class FixedAutodiscoverSearch final : public AutodiscoverSearch {
 public:
  explicit FixedAutodiscoverSearch(std::function<AutodiscoverOutcome(const QString& accepted)> answer)
      : answer_(std::move(answer)) {}
  AutodiscoverOutcome run() override { return answer_(QString()); }
  AutodiscoverOutcome continueWith(const QString& host) override { return answer_(host); }
  void cancel() override {}

 private:
  std::function<AutodiscoverOutcome(const QString&)> answer_;
};

}  // namespace skylark
