// The OAuth 2 refresh cycle of the Gmail accounts: checks, refreshes, sign-ins, one timer each.
#include "accounts/GoogleOAuth.h"

#include <QDateTime>

#include <vector>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/InternetCheck.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStore.h"

namespace skylark {

// Keeps one record per account in entries_ and drives it round a loop on the main queue: check
// looks up the saved refresh token, fetchToken asks for an access token, tokenArrived stores it
// and runs the waiting block, and scheduleNextFetch arms the timer that leads back to check.
// Failures go round again after a growing pause, while a missing or refused sign-in stops the
// timer until a caller's check or a browser sign-in brings a token. mutex_ is taken for changes to
// the map and its records; waiting blocks and sign-in callers run after it is released.
struct GoogleOAuth::Entry {
  // Weak, so a record never keeps a closed account alive; steps that find it expired simply end.
  std::weak_ptr<AccountModel> account;
  const AccountModel* key = nullptr;
  State state = State::Unknown;
  // There is one slot: a later caller's block takes the place of one that has not run yet.
  std::function<void()> waiting;  // the block waiting for a valid token
  bool waitingForNetwork = false;
  // True from the request until refreshFinished; a check in between leaves its block here and
  // sends no second request.
  bool refreshing = false;
  // Set when the record leaves entries_. A refresh in flight still holds the record, so its reply
  // must test this flag before it touches the account.
  bool forgotten = false;
  bool inError = false;  // the account was put in error for a missing sign-in
  // Failures in a row, the input of backoffDelay; tokenArrived sets it back to 0.
  int failures = 0;
  // 0 means that no timer is armed, and deadline then has no meaning.
  std::uint64_t timerId = 0;
  std::uint64_t timerGeneration = 0;  // a firing of a timer cancelled since is dropped
  std::chrono::nanoseconds deadline{0};
  // The clock that armed the timer. timerId belongs to it, and clock() may return another one
  // after install.
  std::shared_ptr<Clock> timerClock;
  std::shared_ptr<OAuthSignIn> signIn;
  std::vector<std::function<void(Error)>> signInDone;
};

namespace {

void logFailure(const AccountModel& account, const Error& error) {
  // The description is ours or the server's error words: never a token.
  qWarning("[***ERROR***] OAuth %s %s", qPrintable(account.mail()), qPrintable(error.description));
}

// Negative once the moment has passed; an unset date counts as 0.
qint64 secondsUntil(const QDateTime& when) {
  if (!when.isValid()) return 0;
  return QDateTime::currentDateTimeUtc().secsTo(when);
}

// Expiry is compared with the wall clock, not with clock(), which serves the timers. A token is no
// longer valid in the very instant it expires.
bool hasValidToken(const ProviderModel& provider) {
  const QDateTime expiry = provider.oAuthExpirationDate();
  return !provider.oAuthAccessToken().isEmpty() && expiry.isValid() && expiry > QDateTime::currentDateTimeUtc();
}

bool signsInWithOAuth(const AccountModel& account) {
  const ProviderPtr p = account.provider();
  return p && p->hasoAuthToken();
}

}  // namespace

GoogleOAuth& GoogleOAuth::shared() {
  static GoogleOAuth* oauth = new GoogleOAuth();  // lives for the run: timers call into it
  return *oauth;
}

// Swaps the old records out under the lock, so checks from here on build new ones, then marks each
// old record forgotten to stop its late timers and replies.
void GoogleOAuth::install(Services services) {
  std::map<const AccountModel*, std::shared_ptr<Entry>> old;
  {
    std::lock_guard l(mutex_);
    services_ = std::move(services);
    installed_ = true;
    client_.reset();
    old.swap(entries_);
  }
  for (auto& [key, entry] : old) {
    std::shared_ptr<OAuthSignIn> signIn;
    {
      std::lock_guard l(mutex_);
      entry->forgotten = true;
      cancelTimer(*entry);
      signIn = entry->signIn;
    }
    // Cancelled on the main queue and with mutex_ released, because signInFinished takes that lock
    // itself.
    if (signIn) MainQueue::shared()->runOrPost([signIn] { signIn->cancel(); });
  }
}

void GoogleOAuth::reset() {
  // install does the forgetting; clearing installed_ afterwards makes the configuration come from
  // the user defaults again.
  install({});
  std::lock_guard l(mutex_);
  installed_ = false;
}

// Takes mutex_ itself, so scheduleNextFetch calls it before locking.
std::shared_ptr<Clock> GoogleOAuth::clock() const {
  std::lock_guard l(mutex_);
  if (services_.clock) return services_.clock;
  if (auto c = AccountServices::shared()->clock) return c;
  return Clock::system();
}

std::shared_ptr<OAuthTokenClient> GoogleOAuth::client() {
  const OAuthConfig config = [this] {
    std::lock_guard l(mutex_);
    return installed_ ? services_.config : OAuthConfig::fromDefaults(AccountServices::userDefaults());
  }();
  std::lock_guard l(mutex_);
  // Decides whether the present client can stay. A setting that is not compared here would not
  // bring a new client when it changes.
  const auto same = [&](const OAuthConfig& c) {
    return c.authorizationEndpoint == config.authorizationEndpoint && c.tokenEndpoint == config.tokenEndpoint &&
           c.profileEndpoint == config.profileEndpoint && c.clientId == config.clientId && c.clientSecret == config.clientSecret &&
           c.requestTimeoutMs == config.requestTimeoutMs;
  };
  // Made on the main thread, where its replies arrive; a client replaced by changed settings is
  // kept, so replies still in flight end normally.
  if (!client_ || !same(client_->config())) {
    static std::vector<std::shared_ptr<OAuthTokenClient>> retired;
    if (client_) retired.push_back(client_);
    client_ = std::make_shared<OAuthTokenClient>(config);
  }
  return client_;
}

bool GoogleOAuth::available() {
  std::lock_guard l(mutex_);
  return (installed_ ? services_.config : OAuthConfig::fromDefaults(AccountServices::userDefaults())).available();
}

QString GoogleOAuth::KeychainOAuthItemForMail(const QString& mail) { return kOAuthItemPrefix + QStringLiteral("_") + mail; }
QString GoogleOAuth::keychainOAuthItem(const AccountModel& account) { return KeychainOAuthItemForMail(account.mail()); }

// Aims at ten minutes before expiry: 3600 gives 3000 and 611 gives 11. From 610 down the check
// waits for the expiry itself, so 300 stays 300, and a token already expired is checked in 10
// seconds.
qint64 GoogleOAuth::nextCheckDelay(qint64 secondsToExpiry) {
  if (secondsToExpiry < 0) return 10;
  if (secondsToExpiry > 610) return secondsToExpiry - 600;
  return secondsToExpiry;
}

// Doubles from 10 seconds: 1, 2 and 3 failures give 10, 20 and 40, up to kLongestBackoff. The loop
// ends once that limit is reached, so a large count cannot overflow d.
qint64 GoogleOAuth::backoffDelay(int failures) {
  if (failures <= 1) return 10;
  qint64 d = 10;
  for (int i = 1; i < failures && d < kLongestBackoff; ++i) d *= 2;
  return std::min(d, kLongestBackoff);
}

std::shared_ptr<GoogleOAuth::Entry> GoogleOAuth::entryFor(const std::shared_ptr<AccountModel>& account) {
  std::lock_guard l(mutex_);
  // Expired records go before the look-up, because the map is keyed by address: a new account
  // placed where a dead one stood would otherwise inherit its state and timer.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->account.expired()) {
      it->second->forgotten = true;
      cancelTimer(*it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  auto& slot = entries_[account.get()];
  if (!slot) {
    slot = std::make_shared<Entry>();
    slot->account = account;
    slot->key = account.get();
  }
  return slot;
}

// Never creates a record. The lock covers the search only, so callers lock again to read the
// fields.
std::shared_ptr<GoogleOAuth::Entry> GoogleOAuth::findEntry(const AccountModel& account) const {
  std::lock_guard l(mutex_);
  const auto it = entries_.find(&account);
  return it == entries_.end() ? nullptr : it->second;
}

void GoogleOAuth::checkOAuth2(const std::shared_ptr<AccountModel>& account, bool force, std::function<void()> block) {
  if (!account) return;
  // Moves the work to the main queue, so checks from several threads run one after another.
  MainQueue::shared()->runOrPost([this, account, force, block = std::move(block)]() mutable {
    check(entryFor(account), force, std::move(block), false);
  });
}

void GoogleOAuth::check(const std::shared_ptr<Entry>& entry, bool force, std::function<void()> block, bool timed) {
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  if (!account->enabled() || !signsInWithOAuth(*account)) {
    // A timed check of an account switched off ends the cycle; a caller's block runs at once.
    if (!timed && block) block();
    return;
  }
  {
    std::lock_guard l(mutex_);
    if (block) entry->waiting = std::move(block);
    // The block was stored just above, so this check still gets its answer, but its force flag has
    // no effect on the request under way.
    if (entry->refreshing || entry->signIn) return;  // its result runs the block
  }
  if (!available()) {
    // Without a client nothing can bring a token: no retries, the account just needs sign-in.
    logFailure(*account, Error(kOAuthErrorDomain, kOAuthNotConfigured, QStringLiteral("Google sign-in is not set up in this program.")));
    return needsSignIn(entry);
  }
  const SecretLookup saved = AccountServices::shared()->secrets->get(kSecretService, keychainOAuthItem(*account));
  if (saved.error) {
    // A locked keyring is no missing sign-in: the browser is not opened for it, the check is
    // simply tried again.
    failed(entry, Error(kOAuthErrorDomain, kOAuthSecretStore,
                        QStringLiteral("Cannot read the Google sign-in of %1: %2").arg(account->mail(), saved.error.description)));
    return;
  }
  if (!saved.found()) {
    // Comes before oAuthAuthenticate, which then sets SigningIn; the other way round the state
    // would read NeedsSignIn while the browser is open.
    needsSignIn(entry);
    // Only a caller's check opens the browser; a timer never does.
    if (!timed) oAuthAuthenticate(account);
    return;
  }
  fetchToken(entry, force, *saved.secret);
}

void GoogleOAuth::fetchToken(const std::shared_ptr<Entry>& entry, bool force, const QString& refreshToken) {
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  // Tested before the token, so even a valid one is not handed out while offline.
  if (!InternetCheck::sharedInternet().Internet()) {
    // Nothing is tried now; the block stays and NetworkReturned checks again.
    std::lock_guard l(mutex_);
    entry->waitingForNetwork = true;
    return;
  }
  const ProviderPtr provider = account->provider();
  // Without force a token that has not expired is used as it is: the block runs at once and only
  // the timer is set anew.
  if (!force && hasValidToken(*provider)) {
    std::function<void()> run;
    {
      std::lock_guard l(mutex_);
      entry->state = State::SignedIn;
      entry->waitingForNetwork = false;
      run = std::move(entry->waiting);
      // A moved-from std::function may still hold something, so it is cleared explicitly;
      // otherwise NetworkReturned could take the block as still waiting.
      entry->waiting = nullptr;
    }
    if (run) run();
    scheduleNextFetch(entry, nextCheckDelay(secondsUntil(provider->oAuthExpirationDate())));
    return;
  }
  {
    std::lock_guard l(mutex_);
    entry->refreshing = true;
    entry->waitingForNetwork = false;
  }
  // The reply holds the record strongly, so refreshing can be cleared even when the account was
  // forgotten meanwhile.
  client()->refresh(refreshToken, [this, entry](Error e, OAuthTokenReply reply) { refreshFinished(entry, std::move(e), reply); });
}

void GoogleOAuth::refreshFinished(const std::shared_ptr<Entry>& entry, Error error, const OAuthTokenReply& reply) {
  {
    std::lock_guard l(mutex_);
    // Cleared before any return below; left set, it would make later checks of this record stop in
    // check and wait for a reply that never comes.
    entry->refreshing = false;
    if (entry->forgotten) return;
  }
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  if (error) {
    // The server refused the refresh token itself, so the same request would fail again: the cycle
    // stops instead of backing off.
    if (error.code == kOAuthInvalidGrant) {
      logFailure(*account, error);
      return needsSignIn(entry);
    }
    // A request lost because the connection went down is not counted as a failure; NetworkReturned
    // takes it up. With the Internet reachable the same error goes to failed and its backoff.
    if (error.code == kOAuthNetworkError && !InternetCheck::sharedInternet().Internet()) {
      logFailure(*account, error);
      std::lock_guard l(mutex_);
      entry->waitingForNetwork = true;
      return;
    }
    return failed(entry, error);
  }
  // An empty value means that the saved refresh token stays in use. If saving fails, the user is
  // alerted and the new access token is still used.
  if (!reply.refreshToken.isEmpty()) {
    // The endpoint rotated the refresh token: the new one replaces the old.
    if (Error e = AccountServices::shared()->secrets->set(kSecretService, keychainOAuthItem(*account), reply.refreshToken))
      AccountServices::alert(QStringLiteral("Cannot save the Google sign-in of %1: %2").arg(account->mail(), e.description));
  }
  tokenArrived(entry, reply.accessToken, reply.expiresIn);
}

// Both a refresh and a browser sign-in end here.
void GoogleOAuth::tokenArrived(const std::shared_ptr<Entry>& entry, const QString& accessToken, qint64 expiresIn) {
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  const ProviderPtr provider = account->provider();
  bool wasInError = false;
  std::function<void()> run;
  {
    std::lock_guard l(mutex_);
    wasInError = entry->inError;
    entry->inError = false;
    entry->state = State::SignedIn;
    entry->failures = 0;
    entry->waitingForNetwork = false;
    run = std::move(entry->waiting);
    entry->waiting = nullptr;
  }
  // The date is set before the notification goes out, so whoever reacts to the new token also
  // finds its new expiry.
  provider->setOAuthExpirationDate(QDateTime::currentDateTimeUtc().addSecs(expiresIn));
  // The pools are told only of a token that changed; the block runs for any valid token, so a
  // refresh that brings back the same token never leaves the connection start waiting.
  if (provider->oAuthAccessToken() != accessToken) {
    provider->setOAuthAccessToken(accessToken);
    AccountServices::notify(Notification(kNewOAuthToken, account));
  }
  // Only an error that needsSignIn raised is cleared; one set on the account elsewhere stays.
  if (wasInError) account->resetInError();
  if (run) run();
  scheduleNextFetch(entry, nextCheckDelay(expiresIn));
}

// Backs off after an error that may pass. With a token still valid the state stays SignedIn and
// the block runs; without one the block is kept for a later token, and the state Retrying lets
// NetworkReturned find it.
void GoogleOAuth::failed(const std::shared_ptr<Entry>& entry, const Error& error) {
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  logFailure(*account, error);
  int failures = 0;
  std::function<void()> run;
  const bool valid = hasValidToken(*account->provider());
  {
    std::lock_guard l(mutex_);
    failures = ++entry->failures;
    entry->state = valid ? State::SignedIn : State::Retrying;
    if (valid) {
      run = std::move(entry->waiting);
      entry->waiting = nullptr;
    }
  }
  // The token still held is good for now: whoever waits for one can go on with it.
  if (run) run();
  scheduleNextFetch(entry, backoffDelay(failures));
}

// Ends the timer cycle but keeps the waiting block, so that a later sign-in can run it through
// tokenArrived.
void GoogleOAuth::needsSignIn(const std::shared_ptr<Entry>& entry) {
  const AccountModelPtr account = entry->account.lock();
  if (!account) return;
  bool already = false;
  {
    std::lock_guard l(mutex_);
    already = entry->inError;
    entry->inError = true;
    entry->state = State::NeedsSignIn;
    cancelTimer(*entry);
  }
  // Shown at once: retrying a sign-in Google no longer takes cannot succeed.
  if (!already) account->directlyInError();
}

void GoogleOAuth::scheduleNextFetch(const std::shared_ptr<Entry>& entry, qint64 seconds) {
  const std::shared_ptr<Clock> c = clock();
  std::lock_guard l(mutex_);
  if (entry->forgotten) return;
  cancelTimer(*entry);  // one timer per account, whoever armed the last
  // Taken after cancelTimer has raised the number, so the firing armed below is the only one that
  // matches.
  const std::uint64_t generation = ++entry->timerGeneration;
  entry->deadline = c->now() + std::chrono::seconds(seconds);
  entry->timerClock = c;
  std::weak_ptr<Entry> weak = entry;
  // The weak pointer keeps an armed timer from holding a forgotten record in memory.
  entry->timerId = c->callAt(entry->deadline, [this, weak, generation] {
    MainQueue::shared()->async([this, weak, generation] {
      const auto e = weak.lock();
      if (!e) return;
      {
        std::lock_guard l(mutex_);
        // The timer may have been cancelled or replaced between its firing and this turn of the
        // main queue.
        if (e->forgotten || e->timerGeneration != generation) return;
        e->timerId = 0;
      }
      // Forced, because the timer usually fires while the token is still valid: one of 3600
      // seconds is checked after 3000, and without force it would be kept and not renewed.
      check(e, true, {}, true);
    });
  });
}

// Raises the generation even when no timer is armed, since a firing already posted to the main
// queue can no longer be taken back through the clock.
void GoogleOAuth::cancelTimer(Entry& entry) {
  // Called with mutex_ held.
  ++entry.timerGeneration;
  if (entry.timerId && entry.timerClock) entry.timerClock->cancelCall(entry.timerId);
  entry.timerId = 0;
}

void GoogleOAuth::allowContacts(const std::shared_ptr<AccountModel>& account, std::function<void(Error)> done) {
  if (!account) return;
  const QString mail = account->mail().trimmed().toLower();
  oAuthAuthenticate(
      account,
      [mail, done = std::move(done)](Error e) {
        // The permission is recorded only after the sign-in succeeded. If it cannot be stored,
        // done gets that error in place of the success.
        if (e.ok()) {
          QStringList allowed = UserDefaults::standard().stringListValue(kContactsAllowedKey);
          if (!allowed.contains(mail)) allowed << mail;
          if (const Error kept = UserDefaults::standard().setValue(kContactsAllowedKey, allowed); !kept.ok()) e = kept;
        }
        if (done) done(e);
      },
      {OAuthConfig::kContactsScope});
}

bool GoogleOAuth::contactsAllowed(const QString& mail) {
  return UserDefaults::standard().stringListValue(kContactsAllowedKey).contains(mail.trimmed().toLower());
}

void GoogleOAuth::oAuthAuthenticate(const std::shared_ptr<AccountModel>& account, std::function<void(Error)> done, const QStringList& extraScopes) {
  if (!account) return;
  MainQueue::shared()->runOrPost([this, account, done = std::move(done), extraScopes]() mutable {
    const auto entry = entryFor(account);
    std::shared_ptr<UrlOpener> opener;
    {
      std::lock_guard l(mutex_);
      // Added before the test for a running sign-in, so a second caller joins it and opens no
      // second browser page.
      if (done) entry->signInDone.push_back(std::move(done));
      if (entry->signIn) return;  // one sign-in per account; its result goes to every caller
      opener = services_.opener;
      entry->state = State::SigningIn;
    }
    // The record owns the sign-in, so a strong pointer in the callback would make a cycle in which
    // neither is freed.
    std::weak_ptr<Entry> weak = entry;
    auto* raw = new OAuthSignIn(client(), account->mail(), opener, clock(), [this, weak](Error e, OAuthSignInResult r) {
      if (const auto en = weak.lock()) signInFinished(en, std::move(e), r);
    });
    raw->setExtraScopes(extraScopes);
    // signInFinished can drop the last reference while the sign-in is still inside its own
    // callback; deleteLater puts the deletion off until control is back in the event loop.
    std::shared_ptr<OAuthSignIn> signIn(raw, [](OAuthSignIn* p) { p->deleteLater(); });
    {
      std::lock_guard l(mutex_);
      // Stored before start, so a sign-in that ends right away is found and cleared by
      // signInFinished.
      entry->signIn = signIn;
    }
    signIn->start();
  });
}

void GoogleOAuth::signInFinished(const std::shared_ptr<Entry>& entry, Error error, const OAuthSignInResult& result) {
  std::vector<std::function<void(Error)>> callers;
  std::shared_ptr<OAuthSignIn> ended;
  {
    std::lock_guard l(mutex_);
    // Taken out of the record before anyone is called: a caller that asks for another sign-in from
    // its callback then starts a new one instead of joining the finished one.
    ended = std::move(entry->signIn);
    entry->signIn.reset();
    callers.swap(entry->signInDone);
  }
  const AccountModelPtr account = entry->account.lock();
  bool forgotten = false;
  {
    std::lock_guard l(mutex_);
    forgotten = entry->forgotten;
  }
  if (!account || forgotten) {
    // Callers hear of a cancellation even if the browser part succeeded, and nothing is saved for
    // an account that is gone.
    for (auto& c : callers) c(error ? error : Error(kOAuthErrorDomain, kOAuthCancelled, QStringLiteral("The sign-in was cancelled.")));
    return;
  }
  if (error) {
    logFailure(*account, error);
    {
      std::lock_guard l(mutex_);
      // A failed sign-in does not spoil an older token that has not expired yet.
      entry->state = hasValidToken(*account->provider()) ? State::SignedIn : State::NeedsSignIn;
    }
    for (auto& c : callers) c(error);
    return;
  }
  if (Error e = AccountServices::shared()->secrets->set(kSecretService, keychainOAuthItem(*account), result.refreshToken)) {
    // The token of this sign-in still serves this run; the next run asks for a sign-in again.
    AccountServices::alert(QStringLiteral("Cannot save the Google sign-in of %1: %2").arg(account->mail(), e.description));
  }
  // Runs before the callers, so they find the new token in the provider and the account out of
  // error.
  tokenArrived(entry, result.accessToken, result.expiresIn);
  for (auto& c : callers) c({});
}

// Picks accounts that stopped for lack of a network, and those in backoff with a block waiting;
// others in backoff keep their timers. The records are collected under the lock and checked later,
// since check locks too.
void GoogleOAuth::NetworkReturned() {
  std::vector<std::shared_ptr<Entry>> due;
  {
    std::lock_guard l(mutex_);
    for (const auto& [key, entry] : entries_) {
      if (entry->waitingForNetwork || (entry->waiting && entry->state == State::Retrying)) due.push_back(entry);
    }
  }
  for (const auto& entry : due) {
    // Not marked as timed, so it counts as a caller's check and may open the browser when no
    // refresh token is saved. Not forced, so a valid token is used without a request.
    MainQueue::shared()->async([this, entry] { check(entry, false, {}, false); });
  }
}

// Removes the record and marks it forgotten under one lock, so a refresh reply arriving afterwards
// stops in refreshFinished and leaves the account alone. A later check would start a new record.
void GoogleOAuth::forget(const AccountModel& account) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard l(mutex_);
    const auto it = entries_.find(&account);
    if (it == entries_.end()) return;
    entry = it->second;
    entries_.erase(it);
    entry->forgotten = true;
    cancelTimer(*entry);
  }
  if (entry->signIn) MainQueue::shared()->runOrPost([entry] { if (entry->signIn) entry->signIn->cancel(); });
}

GoogleOAuth::State GoogleOAuth::state(const AccountModel& account) const {
  const auto e = findEntry(account);
  std::lock_guard l(mutex_);
  return e ? e->state : State::Unknown;
}

// Empty for the other states too, Retrying among them, so a passing failure is not shown.
QString GoogleOAuth::statusText(const AccountModel& account) const {
  return state(account) == State::NeedsSignIn ? QStringLiteral("needs sign-in") : QString();
}

int GoogleOAuth::failures(const AccountModel& account) const {
  const auto e = findEntry(account);
  std::lock_guard l(mutex_);
  return e ? e->failures : 0;
}

// False between a timer's firing and the next scheduleNextFetch, for example while a refresh is
// under way.
bool GoogleOAuth::hasTimer(const AccountModel& account) const {
  const auto e = findEntry(account);
  std::lock_guard l(mutex_);
  return e && e->timerId != 0;
}

std::chrono::nanoseconds GoogleOAuth::timerDeadline(const AccountModel& account) const {
  const auto e = findEntry(account);
  std::lock_guard l(mutex_);
  // deadline keeps its old value after a timer has fired or been cancelled, so timerId decides
  // whether it counts.
  return e && e->timerId ? e->deadline : std::chrono::nanoseconds{0};
}

std::size_t GoogleOAuth::timerCount() const {
  std::lock_guard l(mutex_);
  std::size_t n = 0;
  for (const auto& [key, entry] : entries_) n += entry->timerId != 0;
  return n;
}

// Null when no sign-in is running; the returned pointer keeps the object alive even if the sign-in
// ends meanwhile.
std::shared_ptr<OAuthSignIn> GoogleOAuth::currentSignIn(const AccountModel& account) const {
  const auto e = findEntry(account);
  std::lock_guard l(mutex_);
  return e ? e->signIn : nullptr;
}

}  // namespace skylark
