// Server passwords in the secret store, cached per record in three states (unknown, value, read
// failed), and the provider detection from an address.
#include <QElapsedTimer>

#include "accounts/AccountServices.h"
#include "accounts/Dns.h"
#include "accounts/ProviderModel.h"
#include "core/LogController.h"
#include "platform/foundation/SecretStore.h"

namespace skylark {

QString ProviderModel::secretAccount(bool incoming, const QString& mail, const QString& user) {
  return QStringLiteral("%1_%2_%3").arg(incoming ? QStringLiteral("r") : QStringLiteral("s"), mail, user);
}
QString ProviderModel::rSecretAccount() const { return secretAccount(true, mail(), rUser()); }
QString ProviderModel::sSecretAccount() const { return secretAccount(false, mail(), sUser()); }

std::optional<QString> ProviderModel::loadPassword(bool incoming) {
  std::lock_guard l(pswdMutex_);
  PasswordCache& cache = incoming ? rCache_ : sCache_;
  if (cache.state == CacheState::Value) return cache.value;
  const QString account = incoming ? rSecretAccount() : sSecretAccount();
  const SecretLookup found = AccountServices::shared()->secrets->get(kSecretService, account);
  if (found.error) {
    // Not cached: a store that could not be read now may answer later, and an empty value
    // standing in for the password must never be written back over the real one.
    cache.state = CacheState::ReadFailed;
    if (!cache.alerted) {
      cache.alerted = true;
      AccountServices::alert(QStringLiteral("Cannot load password for account %1 %2")
                                 .arg(incoming ? rUser() : sUser(), found.error.description));
    }
    return std::nullopt;
  }
  if (!found.found()) return std::nullopt;  // no item: asked again next time
  cache.state = CacheState::Value;
  cache.value = *found.secret;
  return cache.value;
}

std::optional<QString> ProviderModel::rPswd() { return loadPassword(true); }
std::optional<QString> ProviderModel::sPswd() { return loadPassword(false); }

void ProviderModel::setRPswd(const QString& value) {
  std::lock_guard l(pswdMutex_);
  rCache_.state = CacheState::Value;
  rCache_.value = value;
}
void ProviderModel::setSPswd(const QString& value) {
  std::lock_guard l(pswdMutex_);
  sCache_.state = CacheState::Value;
  sCache_.value = value;
}

Error ProviderModel::savePassword(bool incoming) {
  QString value;
  {
    std::lock_guard l(pswdMutex_);
    const PasswordCache& cache = incoming ? rCache_ : sCache_;
    if (cache.state != CacheState::Value) return {};  // nothing known: nothing to write
    value = cache.value;
  }
  const QString account = incoming ? rSecretAccount() : sSecretAccount();
  const auto store = AccountServices::shared()->secrets;
  const SecretLookup stored = store->get(kSecretService, account);
  if (stored.error) {
    // Nothing is written over an item that could not be read.
    return Error(kSkylarkErrorDomain, 30000, QStringLiteral("Cannot save password for account %1 %2")
                                                 .arg(incoming ? rUser() : sUser(), stored.error.description));
  }
  if (stored.found() && *stored.secret == value) return {};
  if (Error e = store->set(kSecretService, account, value)) {
    const QString text = QStringLiteral("Cannot save password for account %1 %2").arg(incoming ? rUser() : sUser(), e.description);
    AccountServices::alert(text);
    return Error(kSkylarkErrorDomain, 30000, text);
  }
  return {};
}

Error ProviderModel::SavePswd() {
  Error r = savePassword(true);
  Error s = savePassword(false);
  return r ? r : s;
}

Error ProviderModel::DeletePswd() {
  const auto store = AccountServices::shared()->secrets;
  Error r = store->remove(kSecretService, rSecretAccount());
  Error s = store->remove(kSecretService, sSecretAccount());
  return r ? r : s;
}

Error ProviderModel::RekeySecrets(const QString& oldMail) {
  const auto store = AccountServices::shared()->secrets;
  for (const bool incoming : {true, false}) {
    const QString user = incoming ? rUser() : sUser();
    const QString from = secretAccount(incoming, oldMail, user);
    const QString to = secretAccount(incoming, mail(), user);
    if (from == to) continue;
    const SecretLookup old = store->get(kSecretService, from);
    if (old.error) return old.error;  // keep the old item rather than lose it
    if (!old.found()) continue;
    if (Error e = store->set(kSecretService, to, *old.secret)) return e;
    if (Error e = store->remove(kSecretService, from)) return e;
  }
  return {};
}

qint64 ProviderModel::GetProviderType() const {
  const QStringList parts = mail().split(QLatin1Char('@'));
  if (parts.size() != 2) return kProviderGenericImap;
  const QString domain = parts[1].trimmed().toLower();
  if (domain.isEmpty()) return kProviderGenericImap;
  static const QStringList google = {QStringLiteral("gmail.com"), QStringLiteral("googlemail.com")};
  static const QStringList icloud = {QStringLiteral("icloud.com"), QStringLiteral("me.com"), QStringLiteral("mac.com")};
  static const QStringList microsoft = {QStringLiteral("hotmail."), QStringLiteral("live."), QStringLiteral("outlook."),
                                        QStringLiteral("msn.")};
  if (google.contains(domain)) return kProviderGmail;
  if (icloud.contains(domain)) return kProviderICloud;
  for (const QString& label : microsoft) {
    if (domain.contains(label)) return kProviderHotmail;
  }
  if (domain.startsWith(QStringLiteral("yahoo.co.jp"))) return kProviderYahooJapan;
  if (domain.startsWith(QStringLiteral("yahoo.")) || domain.startsWith(QStringLiteral("ymail."))) return kProviderYahoo;
  if (domain == QStringLiteral("aol.com")) return kProviderAol;
  // A domain whose mail Google hosts is told by its MX hosts alone: the password is never sent
  // to any service to find out.
  if (const auto hosts = Dns::shared().DnsQueryMx(domain)) {
    for (const QString& host : *hosts) {
      if (host.toLower().contains(QStringLiteral("google"))) return kProviderGmail;
    }
  }
  return kProviderGenericImap;
}

}  // namespace skylark
