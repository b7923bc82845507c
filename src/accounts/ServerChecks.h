// The checks the set-up and the settings run before an account is kept: does each server answer
// and accept the credentials. Synchronous: run them off the main thread. Each makes its own
// test connection (index 100000, "Test"), shared with nothing.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "accounts/ExchangeDiscovery.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class AccountModel;

// What an Exchange server answered a check: the sign-in it took and what its Inbox holds.
struct ExchangeCheckAnswer {
  QString method;  // "NTLM", "Basic" or "none"
  qint64 inboxTotal = 0;
};

// The Exchange side: the check and the Autodiscover look-up. The root sets the real checker.
class ExchangeChecker {
 public:
  virtual ~ExchangeChecker() = default;
  // Clears the account's cookies and the client's stored session, then asks for the inbox.
  virtual Error CheckAccount(const std::shared_ptr<AccountModel>& account, int timeoutSeconds);
  // The same check, with the server's answer when it succeeded (the set-up shows it).
  virtual Error CheckAccountAnswer(const std::shared_ptr<AccountModel>& account, int timeoutSeconds,
                                   ExchangeCheckAnswer* answer);
  // A search for the account's EWS address from its mail address; the null checker's finds nothing.
  // `timeoutSeconds` bounds the whole search.
  virtual std::shared_ptr<AutodiscoverSearch> Autodiscover(const std::shared_ptr<AccountModel>& account, int timeoutSeconds);
  // The checker in use; the null one answers that Exchange is not available.
  static std::shared_ptr<ExchangeChecker> shared();
  static void setShared(const InstallKey& key, std::shared_ptr<ExchangeChecker> checker);
};

inline constexpr qint64 kTestConnectionIndex = 100000;
inline constexpr int kAutodiscoverFailed = 80000;

// The test connection waits at most `timeoutSeconds` for each step (connect, greeting, reply);
// the set-up's probing asks for less than the settings' tests.
inline constexpr int kTestConnectionTimeout = 60;
bool CheckSmtpExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds = kTestConnectionTimeout);
bool CheckPopExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds = kTestConnectionTimeout);
bool CheckImapExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds = kTestConnectionTimeout);
// When the server refused the log-in (and only then) and the user name holds "@", once more
// with the part before it; a shortened name that works stays in the settings.
bool CheckSmtpExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err,
                                 int timeoutSeconds = kTestConnectionTimeout);
bool CheckPopExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err,
                                int timeoutSeconds = kTestConnectionTimeout);
bool CheckImapExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err,
                                 int timeoutSeconds = kTestConnectionTimeout);
bool CheckExchangeExistence(const std::shared_ptr<AccountModel>& account, Error* err, ExchangeCheckAnswer* answer = nullptr);
// The service address, or none with the error "Autodiscover Failed" (code 80000). A search that
// would go on at a host outside the account's domain ends here as not found: only the set-up,
// which can ask the user, goes on there.
std::optional<QString> CheckExchangeEwsUrl(const std::shared_ptr<AccountModel>& account, Error* err);

}  // namespace skylark
