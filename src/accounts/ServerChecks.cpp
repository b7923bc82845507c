// Server checks over fresh test connections.
#include "accounts/ServerChecks.h"

#include <QStringList>

#include <mutex>

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountBase.h"
#include "accounts/ConnectionErrors.h"
#include "platform/mail/MailError.h"

namespace skylark {

namespace {

std::mutex gCheckerMutex;
// Guarded by gCheckerMutex. Callers get their own shared_ptr, so a check under way goes on with
// its checker when setShared replaces it.
std::shared_ptr<ExchangeChecker> gChecker;

Error notAvailable() { return Error(kSkylarkErrorDomain, 1, QStringLiteral("Exchange is not available")); }

bool outcome(const Error& e, Error* err) {
  // Writes err only on failure, so after a success it still holds what the caller put there.
  if (e && err) *err = e;
  return e.ok();
}

Error runCheck(const ConnectionPtr& connection) {
  if (!connection) return makeMailError(MailErrorInvalidAccount);
  Error result;
  connection->OpSynchWithBlock([&result](const ConnectionPtr& c) { result = c->checkAccount(); });
  return result;
}

ConnectionPtr testConnection(const std::shared_ptr<AccountModel>& account, int timeoutSeconds) {
  return CTCoreAccountBase::AccountWithAccount(account, kTestConnectionIndex, timeoutSeconds, QStringLiteral("Test"));
}

enum class Side { Incoming, Outgoing };

// Logs in with the full user name and, if that is refused, once more with the part before the '@':
// user@host has at = 4, so the second try uses user. The change is made on the account's own
// provider, since check is given nothing but the account; after a success the short name stays,
// after a second failure the full one is put back.
bool doubleTry(const std::shared_ptr<AccountModel>& account, Side side,
               bool (*check)(const std::shared_ptr<AccountModel>&, Error*, int), Error* err, int timeoutSeconds) {
  Error first;
  if (check(account, &first, timeoutSeconds)) return true;
  const ProviderPtr p = account ? account->provider() : nullptr;
  const QString user = p ? (side == Side::Incoming ? p->rUser() : p->sUser()) : QString();
  const qsizetype at = user.indexOf(QLatin1Char('@'));
  // Only a refused log-in says the name may be wrong; a dead server would just be asked twice.
  const bool refused = first.domain == kMailErrorDomain && first.code == MailErrorAuthentication;
  if (!p || at < 0 || !refused) return outcome(first, err);
  // Passwords are stored by user name: the shortened name reads the same password.
  const std::optional<QString> password = side == Side::Incoming ? p->rPswd() : p->sPswd();
  // The password is read before the name changes and written again after it, so that it ends up
  // under the new name. Where none was read, none is written.
  auto setUser = [&](const QString& name) {
    if (side == Side::Incoming) {
      p->setRUser(name);
      if (password) p->setRPswd(*password);
    } else {
      p->setSUser(name);
      if (password) p->setSPswd(*password);
    }
  };
  setUser(user.left(at));
  Error second;
  if (check(account, &second, timeoutSeconds)) return true;
  setUser(user);
  // The error reported is the second try's; the first one is dropped.
  return outcome(second, err);
}

}  // namespace

Error ExchangeChecker::CheckAccount(const std::shared_ptr<AccountModel>&, int) { return notAvailable(); }

Error ExchangeChecker::CheckAccountAnswer(const std::shared_ptr<AccountModel>& account, int timeoutSeconds, ExchangeCheckAnswer*) {
  return CheckAccount(account, timeoutSeconds);
}

std::shared_ptr<AutodiscoverSearch> ExchangeChecker::Autodiscover(const std::shared_ptr<AccountModel>&, int) {
  return std::make_shared<FixedAutodiscoverSearch>([](const QString&) { return autodiscoverNotFound({}); });
}

AutodiscoverOutcome autodiscoverNotFound(QList<AutodiscoverTry> tried, Error cause) {
  AutodiscoverOutcome out;
  out.kind = AutodiscoverOutcome::Kind::NotFound;
  out.tried = std::move(tried);
  // A given cause wins: it is returned as it is, and the tries are found just in tried. Without
  // one, two tries give a description of three lines: the failure text, then one line with address
  // and answer for each.
  if (cause) {
    out.error = std::move(cause);
    return out;
  }
  out.error = Error(kSkylarkErrorDomain, kAutodiscoverFailed, QStringLiteral("Autodiscover Failed"));
  // The set-up shows the description: the user sees each address and its answer.
  if (!out.tried.isEmpty()) {
    out.error.description += QStringLiteral("\n") + describeTries(out.tried);
    out.error.userInfo.insert(QStringLiteral("Tried"), describeTries(out.tried));
  }
  return out;
}

QString describeTries(const QList<AutodiscoverTry>& tried) {
  QStringList lines;
  // The two-argument arg fills both places in one pass, so a '%2' inside an address, as in an
  // escaped '%2F', is not taken for a place marker.
  for (const AutodiscoverTry& t : tried) lines << QStringLiteral("%1: %2").arg(t.url, t.answer);
  return lines.join(QLatin1Char('\n'));
}

std::shared_ptr<ExchangeChecker> ExchangeChecker::shared() {
  std::lock_guard l(gCheckerMutex);
  // Made on first use, and again after setShared with a null checker; the base class made here
  // answers that Exchange is not available.
  if (!gChecker) gChecker = std::make_shared<ExchangeChecker>();
  return gChecker;
}

void ExchangeChecker::setShared(const InstallKey&, std::shared_ptr<ExchangeChecker> checker) {
  std::lock_guard l(gCheckerMutex);
  gChecker = std::move(checker);
}

bool CheckSmtpExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  // Checked here because the provider is read from the account in the next statement.
  if (!account) return outcome(makeMailError(MailErrorInvalidAccount), err);
  return outcome(runCheck(CTCoreAccountBase::SmtpAccountWithAccount(account, account->provider(), kTestConnectionIndex,
                                                                    timeoutSeconds, QStringLiteral("Test"))),
                 err);
}

bool CheckPopExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  // Same steps as the IMAP check: nothing here fixes the protocol, which follows from the
  // connection built for the account.
  return outcome(runCheck(testConnection(account, timeoutSeconds)), err);
}

bool CheckImapExistence(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  return outcome(runCheck(testConnection(account, timeoutSeconds)), err);
}

bool CheckSmtpExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  return doubleTry(account, Side::Outgoing, &CheckSmtpExistence, err, timeoutSeconds);
}

bool CheckPopExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  return doubleTry(account, Side::Incoming, &CheckPopExistence, err, timeoutSeconds);
}

bool CheckImapExistenceDoubleTry(const std::shared_ptr<AccountModel>& account, Error* err, int timeoutSeconds) {
  return doubleTry(account, Side::Incoming, &CheckImapExistence, err, timeoutSeconds);
}

bool CheckExchangeExistence(const std::shared_ptr<AccountModel>& account, Error* err, ExchangeCheckAnswer* answer) {
  return outcome(ExchangeChecker::shared()->CheckAccountAnswer(account, 30, answer), err);
}

std::optional<QString> CheckExchangeEwsUrl(const std::shared_ptr<AccountModel>& account, Error* err) {
  const AutodiscoverOutcome found = ExchangeChecker::shared()->Autodiscover(account, 60)->run();
  if (found.found()) return found.ewsUrl;
  // With err given, it gets an error whenever there is no URL: a search that needs a confirmation,
  // or ended without an error, is reported as a failed Autodiscover with its tries; otherwise its
  // own error is passed on.
  if (err) *err = found.needsConfirmation() || !found.error ? autodiscoverNotFound(found.tried).error : found.error;
  return std::nullopt;
}

}  // namespace skylark
