// Fakes of the set-up's ports: a sheet that records what it was asked, checks that answer from a
// script and record the settings each ran with, and windows that record the flow.
#pragma once

#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

#include "accounts/AccountModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/MainQueue.h"
#include "settings/setup/SetupChecks.h"
#include "settings/setup/SetupForm.h"
#include "settings/setup/SetupWindows.h"

namespace skylark::setuptest {

// Stands in for the sheet, the server checks and the windows, so the set-up flow can run without a
// screen or a network. Tests script the answers through plain members and function objects, then
// read back what was recorded. The fakes meet in two places: FakeChecks reads the last progress
// line from the FakeForm it is given, and FakeWindows hands its FakeForm to the flow from open().
// Both links are bare pointers that start as null, so a test sets them before the flow starts and
// keeps the form alive.
struct FakeForm : SetupForm {
  ProviderPtr* provider = nullptr;
  qint64 service = 0;
  bool chosenIn = false, chosenOut = false, canAdd = true;
  // Guards calls and progress, because a probe may run on a thread of its own while the test's
  // thread serves the main queue.
  std::mutex mutex;
  QStringList calls, progress;
  std::function<void()> fieldsToProvider;  // what the user typed
  void call(const QString& c) {
    std::lock_guard l(mutex);
    calls << c;
  }
  QStringList progressLines() {
    std::lock_guard l(mutex);
    return progress;
  }
  void SynchFieldsToProvider() override {
    call(QStringLiteral("fields>provider"));
    // Runs after call() has released the mutex, so the function may itself use call() without
    // locking up.
    if (fieldsToProvider) fieldsToProvider();
  }
  void SynchProviderToFields() override { call(QStringLiteral("provider>fields")); }
  QString unknownDomain;  // the last domain the server page said it does not know
  void FirstGenericImap(const QString& domain) override {
    unknownDomain = domain;
    call(QStringLiteral("firstGeneric"));
  }
  qint64 selectedPopImapExchange() const override { return service; }
  // Tells a security the user picked from one left as shown; the provider's code alone cannot,
  // since 0 may mean either.
  bool securityChosen(bool incoming) const override { return incoming ? chosenIn : chosenOut; }
  bool CanAdd() override { return canAdd; }
  void AssignProgressField(const QString& text) override {
    std::lock_guard l(mutex);
    // Kept apart from calls, so the last entry is the newest progress line whatever else was asked
    // of the sheet.
    progress << text;
  }
  void AssignEndPoint(const QString& t) override { call(QStringLiteral("endpoint ") + t); }
  void ShowEndPointUrl(bool show) override { call(show ? QStringLiteral("showEndpoint") : QStringLiteral("hideEndpoint")); }
  bool hostAnswer = false;  // what the user answers when asked to send the password elsewhere
  bool confirmAutodiscoverHost(const QString& domain, const QString& host) override {
    // The host comes first in the recorded text although the domain is the first parameter: "send
    // password to mail.other.test for corp.example?".
    call(QStringLiteral("send password to %1 for %2?").arg(host, domain));
    return hostAnswer;
  }
  void StartProgress() override { call(QStringLiteral("start")); }
  void StopProgress() override { call(QStringLiteral("stop")); }
  void EnableDisableButtons(bool e) override { call(e ? QStringLiteral("enable") : QStringLiteral("disable")); }
  void HideFields(bool h) override { call(h ? QStringLiteral("hideFields") : QStringLiteral("showFields")); }
  void EnableFields(bool) override {}
  void ShowExchange(bool) override { call(QStringLiteral("exchange")); }
  bool SubscribeToCampaign() const override { return false; }
};

// One check as it ran: the settings the account object held then.
struct Ran {
  ProbeCheck check;
  QString host;
  // Security is 0 for none, 1 for STARTTLS and 2 for TLS.
  qint64 port = 0, security = 0;
  QString auth, user;
  bool incoming = true;
  QString progressBefore;  // the last progress line shown before it ran
};

inline bool isIncoming(ProbeCheck c) {
  // Whatever is not one of the two SMTP checks counts as incoming, Exchange included. A new
  // outgoing check has to be named here, or its record would show the incoming server's settings.
  return c != ProbeCheck::smtp && c != ProbeCheck::smtpDoubleTry;
}

struct FakeChecks : SetupChecks {
  // Answers a check; by default every check succeeds.
  std::function<bool(const Ran&, Error*)> answer = [](const Ran&, Error*) { return true; };
  // The endpoint address for a user name; no value means that the search found nothing, which is
  // the default.
  std::function<std::optional<QString>(const QString& user)> discover = [](const QString&) { return std::nullopt; };
  FakeForm* form = nullptr;
  std::shared_ptr<CancelToken> cancelAfterFirst;
  std::mutex mutex;
  std::vector<Ran> ran;
  QStringList discoveries;
  // Records first and answers afterwards, so refused and cancelled checks are on the list as well.
  bool run(ProbeCheck check, const std::shared_ptr<AccountModel>& account, Error* err,
           const std::shared_ptr<CancelToken>&) override {
    const ProviderPtr p = account->provider();
    // Values are copied out because the probe changes the provider for its next try. The order
    // follows the fields of Ran, so a field added there has to be added here in the same place.
    Ran r{check, isIncoming(check) ? p->rServer() : p->sServer(), isIncoming(check) ? p->rPort() : p->sPort(),
          isIncoming(check) ? p->rTls() : p->sTls(), isIncoming(check) ? p->rAuthType() : p->sAuthType(),
          isIncoming(check) ? p->rUser() : p->sUser(), isIncoming(check), QString()};
    if (form) {
      // The form's lock is taken and released inside progressLines(), before this object's own
      // lock, so the two are not held together.
      const QStringList lines = form->progressLines();
      r.progressBefore = lines.isEmpty() ? QString() : lines.last();
    }
    {
      std::lock_guard l(mutex);
      ran.push_back(r);
    }
    if (cancelAfterFirst) cancelAfterFirst->cancel();
    const bool ok = answer(r, err);
    // Fills in an error only if the script set none. The code is the number of checks so far: a
    // refusal of 143 as the second check gives code 2 and "refused 143".
    if (!ok && err && err->ok()) *err = Error(QStringLiteral("Test"), int(ran.size()), QStringLiteral("refused %1").arg(r.port));
    return ok;
  }
  // What an Exchange server that took the check answers.
  ExchangeCheckAnswer exchangeAnswer{QStringLiteral("NTLM"), 42};
  bool runExchange(const std::shared_ptr<AccountModel>& account, Error* err, const std::shared_ptr<CancelToken>& cancel,
                   ExchangeCheckAnswer* answer) override {
    // Goes through run(), so Exchange checks land in the same list and follow the same script. The
    // parameter named answer hides the member of that name here, but run() still uses the member.
    const bool ok = run(ProbeCheck::exchange, account, err, cancel);
    if (ok && answer) *answer = exchangeAnswer;
    return ok;
  }
  // When set, the search for a user name (else one made from `discover`).
  std::function<std::shared_ptr<AutodiscoverSearch>(const QString& user)> search;
  std::shared_ptr<AutodiscoverSearch> autodiscover(const std::shared_ptr<AccountModel>& account) override {
    const QString user = account->provider()->rUser();
    // Noted before either source is asked, so the list counts the searches and shows their names
    // even when a test supplies its own search.
    discoveries << user;
    if (search) return search(user);
    // discover is asked now and its result is stored. The inner function ignores its argument, so
    // the outcome is the same whatever it is called with.
    return std::make_shared<FixedAutodiscoverSearch>([url = discover(user)](const QString&) {
      if (!url) return autodiscoverNotFound({});
      AutodiscoverOutcome found;
      found.kind = AutodiscoverOutcome::Kind::Found;
      found.ewsUrl = *url;
      return found;
    });
  }
  std::vector<Ran> runs() {
    // Hands out a copy, which the caller can go through without the lock while more checks are
    // added.
    std::lock_guard l(mutex);
    return ran;
  }
};

// Windows that keep a log of the flow and answer alerts from a script.
struct FakeWindows : SetupWindows {
  FakeForm* sheet = nullptr;
  std::mutex mutex;
  QStringList log;
  QList<Alert> alerts;
  std::function<int(const Alert&)> answer = [](const Alert&) { return 0; };
  // False declines unencrypted log-ins unless a test says otherwise.
  bool clearTextAnswer = false;
  bool clickLink = false;  // an alert with a link of ours: the user clicks it
  void note(const QString& s) {
    std::lock_guard l(mutex);
    log << s;
  }
  QStringList entries() {
    std::lock_guard l(mutex);
    return log;
  }
  SetupForm* open() override {
    note(QStringLiteral("open"));
    return sheet;
  }
  void setPage(int s) override { note(QStringLiteral("page %1").arg(s)); }
  void flip() override {
    note(QStringLiteral("flip"));
    // Posted through the main queue and so not from within flip() itself. The flow goes on once
    // the queue is served, so a test has to pump it.
    MainQueue::shared()->async([] { NotificationCenter::defaultCenter().post(Notification(kFlippedWindow)); });
  }
  void hideAddWindow() override { note(QStringLiteral("hideAdd")); }
  void hideLoadingWindow() override { note(QStringLiteral("hideLoading")); }
  bool isShowing() const override { return true; }
  void setCoverTitle(const QString& t) override { note(QStringLiteral("cover ") + t); }
  void startCoverSpinner() override { note(QStringLiteral("spin")); }
  void stopCoverSpinner() override { note(QStringLiteral("unspin")); }
  void setCoverImage(const QImage&) override { note(QStringLiteral("picture")); }
  void showAlert(const Alert& a, std::function<void(int)> done) override {
    note(QStringLiteral("alert ") + a.title);
    alerts << a;
    // Following the link leaves the alert unanswered: done is not called, and a flow that waits
    // for it goes on only through what the link's action does.
    if (clickLink && a.linkAction) {
      a.linkAction();
      return;
    }
    const int index = answer(a);
    // Called before showAlert() returns, so the flow's next step runs inside this call.
    if (done) done(index);
  }
  bool confirmClearText(const QString& host, qint64 port) override {
    note(QStringLiteral("clear? %1:%2").arg(host).arg(port));
    return clearTextAnswer;
  }
  void showMainWindow() override { note(QStringLiteral("main")); }
  void terminate() override { note(QStringLiteral("terminate")); }
};

}  // namespace skylark::setuptest
