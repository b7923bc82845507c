// The demo account.
#include "settings/setup/DemoAccount.h"

#include <QFile>
#include <QFileInfo>

#include "accounts/AccountReferences.h"
#include "accounts/AliasList.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "accounts/OAuthTokens.h"
#include "platform/foundation/UserDefaults.h"
#include "core/LogSink.h"
#include "model/FolderMiniModel.h"
#include "platform/directory/LdapSettings.h"
#include "platform/foundation/SecretStore.h"
#include "platform/mail/TlsVerifier.h"
#include "settings/setup/OfflineAccount.h"
#include "rules/engine/RuleStorage.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"

namespace skylark {

QHash<QString, QString> DemoAccount::readDescription(const QString& path) {
  QHash<QString, QString> values;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return values;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) values.insert(line.left(eq), line.mid(eq + 1));
  }
  return values;
}

ProviderPtr DemoAccount::provider(const QHash<QString, QString>& servers) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setName(QStringLiteral("GENERIC IMAP"));
  p->setUserName(QStringLiteral("Alice Demo"));
  p->setMail(kAddress);
  const QString user = servers.value(QStringLiteral("SKYLARK_DEMO_USER"), QStringLiteral("alice"));
  const QString password = servers.value(QStringLiteral("SKYLARK_DEMO_PASSWORD"));
  // "localhost" is what the servers' certificate names.
  p->setRServer(QStringLiteral("localhost"));
  p->setRUser(user);
  p->setRPswd(password);
  p->setRPort(servers.value(QStringLiteral("SKYLARK_TEST_IMAPS_PORT")).toLongLong());
  p->setRTls(2);
  p->setRAuthType(QStringLiteral("NONE"));
  p->setSServer(QStringLiteral("localhost"));
  p->setSUser(user);
  p->setSPswd(password);
  p->setSPort(servers.value(QStringLiteral("SKYLARK_TEST_SMTPS_PORT")).toLongLong());
  p->setSTls(2);
  p->setSAuth(true);
  p->setSAuthType(QStringLiteral("PLAIN"));
  p->setCertificate(true);
  return p;
}

namespace {
// A later run (perhaps with another keyring, or servers started anew) keeps its accounts; their
// passwords are the servers' of this run, or the account would stop at the password alert.
Error keepServersPassword(const AccountModelPtr& account, const QString& password, bool sends) {
  const ProviderPtr p = account ? account->provider() : nullptr;
  if (!p) return {};
  const bool receiveDiffers = p->rPswd().value_or(QString()) != password;
  const bool sendDiffers = sends && p->sPswd().value_or(QString()) != password;
  if (!receiveDiffers && !sendDiffers) return {};
  p->setRPswd(password);
  if (sends) p->setSPswd(password);
  return p->SavePswd();
}
}  // namespace

Registration DemoAccount::registerFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start) {
  Registration r;
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return r;
  const QHash<QString, QString> servers = readDescription(path);
  if (servers.isEmpty()) {
    r.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The demo servers' description cannot be read: %1").arg(path));
    return r;
  }
  const QString ca = servers.value(QStringLiteral("SKYLARK_TEST_CA"));
  if (!ca.isEmpty()) TlsVerifier::setAdditionalCaFile(ca);
  // Without a user the run only trusts the servers: its account comes some other way (a
  // settings file opened with the program, the set-up).
  if (servers.value(QStringLiteral("SKYLARK_DEMO_USER")).isEmpty()) return r;
  if (const AccountModelPtr existing = registry.GetModelForMail(kAddress)) {
    r.passwordError = keepServersPassword(existing, servers.value(QStringLiteral("SKYLARK_DEMO_PASSWORD")), true);
    if (wantsAlias(servers)) addAlias(existing);
    r.account = existing;
    return r;
  }
  const AccountModelPtr account = AccountModel::AccountWithCreateUserWithProvider(provider(servers));
  if (account && wantsAlias(servers)) addAlias(account);
  return AccountRegistration::registerAccount(registry, account, start);
}

Error DemoAccount::linkDirectory(const QHash<QString, QString>& servers, SecretStore& secrets) {
  const QString server = servers.value(QStringLiteral("SKYLARK_DEMO_DIRECTORY"));
  if (server.isEmpty()) return {};
  const std::pair<QString, QString> items[] = {
      {LdapSettings::kServerItem, server},
      {LdapSettings::kPasswordItem, servers.value(QStringLiteral("SKYLARK_DEMO_DIRECTORY_PASSWORD"))},
      {LdapSettings::kUserItem, servers.value(QStringLiteral("SKYLARK_DEMO_DIRECTORY_USER"))},
  };
  for (const auto& [item, value] : items) {
    const SecretLookup stored = secrets.get(LdapSettings::kService, item);
    if (stored.secret == value) continue;
    if (Error e = secrets.set(LdapSettings::kService, item, value); !e.ok()) return e;
  }
  return {};
}

bool DemoAccount::wantsAlias(const QHash<QString, QString>& servers) {
  return servers.value(QStringLiteral("SKYLARK_DEMO_ALIAS")) == QStringLiteral("1");
}

bool DemoAccount::addAlias(const AccountModelPtr& account) {
  if (!account) return false;
  auto alias = std::make_shared<AliasModel>();
  alias->mail = kAliasAddress;
  alias->name = kAliasName;
  alias->autoCcBcc = kAliasCc;
  alias->autoCcBccSel = 1;
  return account->aliascontrollerx().AddModel(alias, account->mail());
}

ProviderPtr DemoAccount::popProvider(const QHash<QString, QString>& servers) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderPop);
  p->setName(QStringLiteral("GENERIC POP"));
  p->setUserName(QStringLiteral("pop-demo"));
  p->setMail(kPopAddress);
  const QString user = servers.value(QStringLiteral("SKYLARK_DEMO_POP_USER"));
  const QString password = servers.value(QStringLiteral("SKYLARK_DEMO_POP_PASSWORD"));
  p->setRServer(QStringLiteral("localhost"));
  p->setRUser(user);
  p->setRPswd(password);
  p->setRPort(servers.value(QStringLiteral("SKYLARK_TEST_POP3_PORT")).toLongLong());
  p->setRTls(1);  // STLS
  p->setSServer(QStringLiteral("localhost"));
  p->setSUser(user);
  p->setSPswd(password);
  p->setSPort(servers.value(QStringLiteral("SKYLARK_TEST_SMTPS_PORT")).toLongLong());
  p->setSTls(2);
  p->setSAuth(true);
  p->setSAuthType(QStringLiteral("PLAIN"));
  p->setCertificate(true);
  return p;
}

Registration DemoAccount::registerPopFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start) {
  Registration r;
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return r;
  const QHash<QString, QString> servers = readDescription(path);
  if (servers.value(QStringLiteral("SKYLARK_DEMO_POP_USER")).isEmpty()) return r;
  const QString ca = servers.value(QStringLiteral("SKYLARK_TEST_CA"));
  if (!ca.isEmpty()) TlsVerifier::setAdditionalCaFile(ca);
  if (const AccountModelPtr existing = registry.GetModelForMail(kPopAddress)) {
    r.passwordError = keepServersPassword(existing, servers.value(QStringLiteral("SKYLARK_DEMO_POP_PASSWORD")), true);
    r.account = existing;
    return r;
  }
  const AccountModelPtr account = AccountModel::AccountWithCreateUserWithProvider(popProvider(servers));
  if (account) account->updateSettings([](AccountSettings& s) { s.popDeleteTime = kPopDeleteDays; });
  return AccountRegistration::registerAccount(registry, account, start);
}

bool DemoAccount::wantsGoogle(const QHash<QString, QString>& servers) {
  return servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE")) == QStringLiteral("1") &&
         !servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE_OAUTH")).isEmpty() && !servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE_REFRESH")).isEmpty();
}

Error DemoAccount::keepGoogleSignIn(const QHash<QString, QString>& servers, SecretStore& secrets) {
  if (!wantsGoogle(servers)) return {};
  const QString item = GoogleOAuth::KeychainOAuthItemForMail(kGoogleAddress);
  const QString refresh = servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE_REFRESH"));
  if (secrets.get(kSecretService, item).secret == refresh) return {};
  return secrets.set(kSecretService, item, refresh);
}

Registration DemoAccount::registerGoogleFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start) {
  Registration r;
  const QHash<QString, QString> servers = readDescription(qEnvironmentVariable(kVariable));
  if (!wantsGoogle(servers)) return r;
  if (const QString ca = servers.value(QStringLiteral("SKYLARK_TEST_CA")); !ca.isEmpty()) TlsVerifier::setAdditionalCaFile(ca);
  UserDefaults& defaults = UserDefaults::standard();
  const QString oauth = servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE_OAUTH"));
  const std::pair<QString, QString> values[] = {
      {OAuthConfig::kAuthorizationEndpointKey, oauth + QStringLiteral("/authorize")},
      {OAuthConfig::kTokenEndpointKey, oauth + QStringLiteral("/token")},
      {OAuthConfig::kProfileEndpointKey, oauth + QStringLiteral("/profile")},
      {OAuthConfig::kClientIdKey, QStringLiteral("demo-client.apps.example")},
      {OAuthConfig::kClientSecretKey, QStringLiteral("demo-secret")},
      {QStringLiteral("googlePeopleEndpoint"), servers.value(QStringLiteral("SKYLARK_DEMO_GOOGLE_PEOPLE"))},
  };
  for (const auto& [key, value] : values)
    if (Error e = defaults.setValue(key, value); !e.ok()) {
      r.error = e;
      return r;
    }
  QStringList allowed = defaults.stringListValue(GoogleOAuth::kContactsAllowedKey);
  if (!allowed.contains(kGoogleAddress)) {
    allowed << kGoogleAddress;
    if (Error e = defaults.setValue(GoogleOAuth::kContactsAllowedKey, allowed); !e.ok()) {
      r.error = e;
      return r;
    }
  }
  if (const AccountModelPtr existing = registry.GetModelForMail(kGoogleAddress)) {
    r.account = existing;
    return r;
  }
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGmail);
  p->setName(QStringLiteral("GMAIL"));
  p->setUserName(QStringLiteral("Alice Demo"));
  p->setMail(kGoogleAddress);
  p->setUseOAuth(true);
  return AccountRegistration::registerAccount(registry, AccountModel::AccountWithCreateUserWithProvider(p), start);
}

ProviderPtr DemoAccount::exchangeProvider(const QHash<QString, QString>& servers) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderExchange);
  p->setName(QStringLiteral("EXCHANGE"));
  p->setUserName(QStringLiteral("exchange-demo"));
  p->setMail(kExchangeAddress);
  p->setEndPoint(servers.value(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  p->setRServer(QStringLiteral("localhost"));
  p->setRUser(servers.value(QStringLiteral("SKYLARK_DEMO_EWS_USER")));
  p->setRPswd(servers.value(QStringLiteral("SKYLARK_DEMO_EWS_PASSWORD")));
  p->setSAuth(false);  // mail goes out through the same EWS endpoint: no second password to ask for
  p->setCertificate(true);
  return p;
}

bool DemoAccount::wantsExchange(const QHash<QString, QString>& servers) {
  return servers.value(QStringLiteral("SKYLARK_DEMO_EXCHANGE")) == QStringLiteral("1");
}

Registration DemoAccount::registerExchangeFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start) {
  Registration r;
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return r;
  const QHash<QString, QString> servers = readDescription(path);
  if (servers.value(QStringLiteral("SKYLARK_DEMO_EWS_PASSWORD")).isEmpty() || servers.value(QStringLiteral("SKYLARK_DEMO_EWS_URL")).isEmpty())
    return r;
  const QString ca = servers.value(QStringLiteral("SKYLARK_TEST_CA"));
  if (!ca.isEmpty()) TlsVerifier::setAdditionalCaFile(ca);
  if (const AccountModelPtr existing = registry.GetModelForMail(kExchangeAddress)) {
    r.passwordError = keepServersPassword(existing, servers.value(QStringLiteral("SKYLARK_DEMO_EWS_PASSWORD")), false);
    r.account = existing;
    return r;
  }
  return AccountRegistration::registerAccount(registry, AccountModel::AccountWithCreateUserWithProvider(exchangeProvider(servers)), start);
}

QString DemoAccount::archiveMbox(const QHash<QString, QString>& servers) {
  const QString path = servers.value(QStringLiteral("SKYLARK_DEMO_MBOX"));
  return QFileInfo(path).isFile() ? path : QString();
}

Registration DemoAccount::registerArchiveFromEnvironment(AccountsController& registry,
                                                         std::function<void(const AccountModelPtr&)> made) {
  Registration r;
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty() || archiveMbox(readDescription(path)).isEmpty()) return r;
  const OfflineAccount::Request request = OfflineAccount::check(registry, kArchiveName, QString());
  if (request.check == OfflineAccount::Check::Exists) {
    r.account = registry.GetModelForMail(kArchiveName + QLatin1Char('@') + OfflineAccount::localDomain());
    return r;
  }
  if (request.check != OfflineAccount::Check::Ready) return r;
  return OfflineAccount::add(registry, request.provider, [made](const AccountModelPtr& account) {
    account->LoadAccount(false, [account, made] {
      account->UpdateAccFolders();
      if (made) made(account);
    });
  });
}

bool DemoAccount::wantsSpamFilter(const QHash<QString, QString>& servers) {
  return servers.value(QStringLiteral("SKYLARK_DEMO_SPAM")) == QStringLiteral("1");
}

bool DemoAccount::wantsRule(const QHash<QString, QString>& servers) {
  return servers.value(QStringLiteral("SKYLARK_DEMO_RULES")) == QStringLiteral("1");
}

RulePtr DemoAccount::newslettersRule(const AccountModelPtr& account, const FolderPtr& folder) {
  if (!account || !folder) return nullptr;
  RulePtr rule = RulesModel::initRule(false);
  rule->setName(kRuleName);
  rule->setEnabledx(true);
  rule->setInboundOutbound(RulesModel::kIncoming);
  // "Any" over its one condition tests what "all" would; the editor lets a rule without an
  // Account condition be saved and previewed only that way.
  rule->ChangeAnyall(0);
  ConditionPtr from = ConditionModel::initWithRule(rule, false);
  from->setClause(1);  // From
  from->setOption(1);  // contains
  from->setOptionText(kRuleSender);
  rule->conditionControllerx()->AddCondition(from);
  ActionPtr move = ActionModel::initWithRule(rule);
  move->setActionType(1);  // Move to
  move->setOptionFirstValue(AccountMiniModel::initWithAccountModel(*account));
  move->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*folder));
  rule->actionControllerx()->AddAction(move);
  return rule;
}

bool DemoAccount::storeRule(RuleStorage& rules, const AccountModelPtr& account) {
  for (const RulePtr& r : rules.GetData())
    if (r && r->name().value_or(QString()) == kRuleName) return true;
  const FolderPtr folder = account ? account->isFolderPresentName(kRuleFolder) : nullptr;
  if (!folder) return false;
  if (!rules.AddModel(newslettersRule(account, folder))) {
    SystemLog(kLogWordError, QStringLiteral("The demo rule “%1” could not be stored").arg(kRuleName));
    return true;
  }
  rules.SaveOrder();
  return true;
}

}  // namespace skylark
