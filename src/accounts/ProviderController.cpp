// The provider table's rows and the provider-database look-ups.
#include "accounts/ProviderController.h"

#include "accounts/Dns.h"
#include "platform/mail/ProviderDatabase.h"

namespace skylark {

namespace {

struct Row {
  qint64 key;
  const char* name;
  const char* domain;
  const char* rServer;
  qint64 rPort, rTls;
  const char* rAuth;
  const char* sServer;
  qint64 sPort, sTls;
  const char* icon;  // the picture's name; the pictures come with the appearance layer
};

const Row kRows[] = {
    {0, "Gmail", "gmail.com", "imap.gmail.com", 993, 2, "NONE", "smtp.gmail.com", 465, 2, "gmail_provider"},
    {0, "Google Apps", "yourdomain.com", "imap.gmail.com", 993, 2, "NONE", "smtp.gmail.com", 465, 2, "gmail_provider"},
    {2, "Yahoo", "yahoo.com", "imap.mail.yahoo.com", 993, 2, "NONE", "smtp.mail.yahoo.com", 465, 2, "yahoo_provider"},
    {5, "Yahoo", "yahoo.co.jp", "imap.mail.yahoo.co.jp", 993, 2, "NONE", "smtp.mail.yahoo.co.jp", 465, 2, "yahoo_provider"},
    {1, "iCloud", "icloud.com", "imap.mail.me.com", 993, 2, "NONE", "smtp.mail.me.com", 587, 1, "icloud_provider"},
    {3, "aol", "aol.com", "imap.aol.com", 993, 2, "PLAIN", "smtp.aol.com", 465, 2, "aol_provider"},
    {6, "Hotmail", "hotmail.com", "outlook.office365.com", 993, 2, "NONE", "smtp.office365.com", 587, 1, "aol_provider"},
    {101, "Hotmail", "hotmail.com", "pop3.live.com", 995, 2, "NONE", "smtp.live.com", 587, 1, "aol_provider"},
    {10, "Generic IMAP", "", "", 0, 0, "NONE", "", 0, 0, "imap_provider"},
    {300, "Generic Local", "", "", 0, 0, "NONE", "", 0, 0, "imap_provider"},
};

}  // namespace

ProviderController::ProviderController() : rows_(Load()) {}

ProviderController& ProviderController::shared() {
  static ProviderController controller;
  return controller;
}

QList<ProviderPtr> ProviderController::Load() {
  QList<ProviderPtr> rows;
  for (const Row& r : kRows) {
    auto p = ProviderModel::init();
    p->setKeyProvider(r.key);
    p->setName(QString::fromLatin1(r.name));
    p->setDomain(QString::fromLatin1(r.domain));
    p->setRServer(QString::fromLatin1(r.rServer));
    p->setRPort(r.rPort);
    p->setRTls(r.rTls);
    p->setRAuthType(QString::fromLatin1(r.rAuth));
    p->setSServer(QString::fromLatin1(r.sServer));
    p->setSPort(r.sPort);
    p->setSTls(r.sTls);
    p->setSAuth(true);
    p->setSAuthType(QStringLiteral("PLAIN"));
    rows.append(p);
  }
  return rows;
}

ProviderPtr ProviderController::GetProviderModelForKey(qint64 key) const {
  for (const ProviderPtr& row : rows_) {
    if (row->keyProvider() == key) return row->CopyGo();
  }
  return nullptr;
}

QList<ProviderPtr> ProviderController::content() const {
  QList<ProviderPtr> out;
  for (const ProviderPtr& row : rows_) out.append(row->CopyGo());
  return out;
}

ProviderPtr ProviderController::providerForEmail(const QString& mail) const {
  return ProviderModel::ProviderWithMCOMailProvider(MCOMailProvidersManager::sharedManager().providerForEmail(mail));
}
ProviderPtr ProviderController::providerForIdentifier(const QString& identifier) const {
  return ProviderModel::ProviderWithMCOMailProvider(MCOMailProvidersManager::sharedManager().providerForIdentifier(identifier));
}
ProviderPtr ProviderController::providerForMx(const QString& host) const {
  return ProviderModel::ProviderWithMCOMailProvider(MCOMailProvidersManager::sharedManager().providerForMX(host));
}

ProviderPtr ProviderController::providerForGenericMail(const QString& mail) const {
  if (auto p = providerForEmail(mail)) return p;
  const QStringList parts = mail.split(QLatin1Char('@'));
  if (parts.size() != 2) return nullptr;
  const QString domain = parts[1].trimmed().toLower();
  if (domain.isEmpty()) return nullptr;
  const auto hosts = Dns::shared().DnsQueryMx(domain);
  if (!hosts) return nullptr;
  for (const QString& host : *hosts) {
    if (auto p = providerForMx(host)) return p;
  }
  return nullptr;
}

}  // namespace skylark
