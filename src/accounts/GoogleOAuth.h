// Keeps the access token of every Gmail account that signs in with OAuth 2 valid: the saved
// refresh token (in the secret store under the account's item name) is traded for an access
// token, which lives in memory only in the account's server settings; one refresh timer per
// account renews it about ten minutes before it expires, and "NEWOAUTHTOKEN" tells the
// connection pools. The connection start waits on `checkOAuth2`: its block runs once a valid
// token is at hand.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "accounts/OAuthSignIn.h"
#include "accounts/OAuthTokens.h"
#include "accounts/SLQueue.h"  // kNewOAuthToken, posted when a fresh token is had

namespace skylark {

class AccountModel;
class Clock;

// Posted once an account's owner allowed its Google contacts to be read.
inline const QString kGoogleContactsAllowed = QStringLiteral("GoogleContactsAllowed");

class GoogleOAuth {
 public:
  enum class State {
    Unknown,       // nothing tried yet
    SignedIn,      // a valid token was had at the last check
    Retrying,      // the last refresh failed; the next try is armed
    NeedsSignIn,   // no saved sign-in, or Google no longer takes it: the user must sign in
    SigningIn,     // the browser sign-in runs
  };

  struct Services {
    OAuthConfig config;                  // from the user defaults when not given
    std::shared_ptr<UrlOpener> opener;   // xdg-open when empty
    std::shared_ptr<Clock> clock;        // the accounts' clock, else the system clock, when empty
  };

  static GoogleOAuth& shared();
  // Replaces the services and forgets every account's state (timers included).
  void install(Services services);
  void reset();

  // Whether the program offers the Google sign-in at all.
  bool available();

  static QString KeychainOAuthItemForMail(const QString& mail);
  static QString keychainOAuthItem(const AccountModel& account);

  // Makes sure a valid token exists, then runs `block` (once). For an account that is disabled
  // or does not sign in with OAuth 2 the block runs at once. A block given here waits until a
  // token comes, whatever happens in between (a failed refresh, a lost network); a later block
  // replaces it; an empty block leaves a waiting one in place. Any thread; the block runs on the
  // main thread.
  void checkOAuth2(const std::shared_ptr<AccountModel>& account, bool force, std::function<void()> block = {});
  // Opens the browser sign-in for the account; `done` (may be empty) gets its outcome on the
  // main thread. A sign-in for another address than the account's is refused; the account's
  // address never changes.
  void oAuthAuthenticate(const std::shared_ptr<AccountModel>& account, std::function<void(Error)> done = {}, const QStringList& extraScopes = {});
  // The browser sign-in that adds the contacts scope to the account's grant; once given, the
  // account's address is kept among those whose contacts are read. `done` as above.
  void allowContacts(const std::shared_ptr<AccountModel>& account, std::function<void(Error)> done);
  // Whether the account's address gave the contacts scope (any thread).
  static bool contactsAllowed(const QString& mail);
  static inline const QString kContactsAllowedKey = QStringLiteral("googleContactsAllowed");
  // The network is back: every account that was waiting for it checks again.
  void NetworkReturned();
  // The account was removed or switched off: its timer and sign-in end.
  void forget(const AccountModel& account);

  State state(const AccountModel& account) const;
  // "needs sign-in" while the user must sign in, else empty.
  QString statusText(const AccountModel& account) const;
  int failures(const AccountModel& account) const;
  // Test views: whether a refresh timer is armed and when it fires.
  bool hasTimer(const AccountModel& account) const;
  std::chrono::nanoseconds timerDeadline(const AccountModel& account) const;
  std::size_t timerCount() const;
  std::shared_ptr<OAuthSignIn> currentSignIn(const AccountModel& account) const;

  // Seconds until the next check for a token expiring in `secondsToExpiry`: 10 once expired,
  // ten minutes early for a long-lived token, else at its expiry.
  static qint64 nextCheckDelay(qint64 secondsToExpiry);
  // The pause before the n-th retry after failed refreshes: 10, 20, 40 … seconds, at most 10 min.
  static qint64 backoffDelay(int failures);

  static constexpr qint64 kLongestBackoff = 600;

 private:
  struct Entry;
  GoogleOAuth() = default;
  std::shared_ptr<Entry> entryFor(const std::shared_ptr<AccountModel>& account);
  std::shared_ptr<Entry> findEntry(const AccountModel& account) const;
  std::shared_ptr<OAuthTokenClient> client();
  std::shared_ptr<Clock> clock() const;

  // Main thread only.
  void check(const std::shared_ptr<Entry>& entry, bool force, std::function<void()> block, bool timed);
  void fetchToken(const std::shared_ptr<Entry>& entry, bool force, const QString& refreshToken);
  void refreshFinished(const std::shared_ptr<Entry>& entry, Error error, const OAuthTokenReply& reply);
  void signInFinished(const std::shared_ptr<Entry>& entry, Error error, const OAuthSignInResult& result);
  void tokenArrived(const std::shared_ptr<Entry>& entry, const QString& accessToken, qint64 expiresIn);
  void failed(const std::shared_ptr<Entry>& entry, const Error& error);
  void needsSignIn(const std::shared_ptr<Entry>& entry);
  void scheduleNextFetch(const std::shared_ptr<Entry>& entry, qint64 seconds);
  void cancelTimer(Entry& entry);

  mutable std::mutex mutex_;
  Services services_;
  bool installed_ = false;
  std::shared_ptr<OAuthTokenClient> client_;
  std::map<const AccountModel*, std::shared_ptr<Entry>> entries_;
};

}  // namespace skylark
