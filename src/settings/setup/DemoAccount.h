// The demo mailbox's account: when the program is started by `scripts/run --demo`, the variable
// SKYLARK_DEMO_SERVERS names the file in which the demo servers described themselves (their
// ports, CA file, user and password), and the account is registered from it by the set-up's own
// registration. The servers' CA joins the trusted ones; certificate checks stay on.
#pragma once

#include <QHash>
#include <QString>

#include "rules/model/RulesModel.h"
#include "settings/setup/AccountRegistration.h"

namespace skylark {

class AccountsController;
class RuleStorage;
class SecretStore;

class DemoAccount {
 public:
  static constexpr const char* kVariable = "SKYLARK_DEMO_SERVERS";
  static inline const QString kAddress = QStringLiteral("alice@demo.skylark.invalid");

  // The servers' description ("NAME=value" lines); empty when the file cannot be read.
  static QHash<QString, QString> readDescription(const QString& path);
  // The provider record for the demo account: IMAP over TLS and SMTP over TLS on 127.0.0.1.
  static ProviderPtr provider(const QHash<QString, QString>& servers);
  // With the variable set: trusts the servers' CA and registers the account unless it is there
  // (a later demo run keeps it); a description without SKYLARK_DEMO_USER registers nothing.
  // `start` as for any registration.
  static Registration registerFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start);

  // The demo servers' directory (SKYLARK_DEMO_DIRECTORY, its reader and password), stored as the
  // linked directory's items, as a sign-in would store them; nothing without the line. Blocking:
  // on a worker.
  static Error linkDirectory(const QHash<QString, QString>& servers, SecretStore& secrets);

  // The demo's POP3 account: the servers' POP3 user over STLS, mail kept on the server 7 days.
  static inline const QString kPopAddress = QStringLiteral("pop-demo@demo.skylark.invalid");
  static constexpr qint64 kPopDeleteDays = 7;
  static ProviderPtr popProvider(const QHash<QString, QString>& servers);
  // As registerFromEnvironment, for the POP3 account; nothing without SKYLARK_DEMO_POP_USER.
  static Registration registerPopFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start);

  // The demo's Exchange account: the servers' EWS stand-in (SKYLARK_DEMO_EWS_URL, its user and
  // password) under its own address. A demo run asks for it with SKYLARK_DEMO_EXCHANGE=1 (which
  // `scripts/run --demo` writes); registerExchangeFromEnvironment itself needs only the lines.
  static inline const QString kExchangeAddress = QStringLiteral("exchange-demo@demo.skylark.invalid");
  static ProviderPtr exchangeProvider(const QHash<QString, QString>& servers);
  static bool wantsExchange(const QHash<QString, QString>& servers);
  // As registerFromEnvironment, for the Exchange account; nothing without SKYLARK_DEMO_EWS_PASSWORD.
  static Registration registerExchangeFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start);

  // The demo's Gmail account, signed in with Google (SKYLARK_DEMO_GOOGLE=1 in the description,
  // which `SKYLARK_DEMO_GOOGLE=1 scripts/run --demo` writes): the program's Google client is the servers' sign-in
  // stand-in (SKYLARK_DEMO_GOOGLE_OAUTH) and People API stand-in (SKYLARK_DEMO_GOOGLE_PEOPLE);
  // its saved sign-in (SKYLARK_DEMO_GOOGLE_REFRESH) is kept in the secret store and its owner has
  // allowed its contacts, so its Google people come to the address book.
  static inline const QString kGoogleAddress = QStringLiteral("alice.demo@gmail.com");
  static bool wantsGoogle(const QHash<QString, QString>& servers);
  // The saved sign-in, as a finished sign-in keeps it. Blocking: on a worker.
  static Error keepGoogleSignIn(const QHash<QString, QString>& servers, SecretStore& secrets);
  // The client's settings, the contacts allowed, and the account registered unless it is there.
  static Registration registerGoogleFromEnvironment(AccountsController& registry, const AccountRegistration::Starter& start);

  // The demo's rule: the newsletters of its mailbox (The Weekly Digest, from
  // digest@news.example.com) filed into its "Newsletters" folder as they arrive. Only a demo
  // run asks for it (SKYLARK_DEMO_RULES=1 in the description, which `scripts/run --demo` writes,
  // its servers then delivering the newsletters after the program's first look at the Inbox).
  static inline const QString kRuleName = QStringLiteral("Newsletters");
  static inline const QString kRuleFolder = QStringLiteral("Newsletters");
  static inline const QString kRuleSender = QStringLiteral("@news.example.com");
  static bool wantsRule(const QHash<QString, QString>& servers);
  // Whether the demo starts with the spam filter on (its word list trained by the run's script).
  static bool wantsSpamFilter(const QHash<QString, QString>& servers);
  // "From contains @news.example.com → Move to Newsletters", enabled, on incoming mail.
  static RulePtr newslettersRule(const AccountModelPtr& account, const FolderPtr& folder);
  // On a background thread: stores the rule unless a rule of its name is there. Answers false
  // while the account does not list its folder yet (ask again later), true once settled.
  static bool storeRule(RuleStorage& rules, const AccountModelPtr& account);

  // The demo's alias: "Alice at Work" sends from its own address and copies each message it
  // sends to the demo's assistant (an automatic Cc). Only a demo run asks for it
  // (SKYLARK_DEMO_ALIAS=1 in the description, which `scripts/run --demo` writes).
  // The local account "Archive" of a demo whose description names an mbox file
  // (SKYLARK_DEMO_MBOX): made once, the file imported into its Inbox as a drop would import it.
  static inline const QString kArchiveName = QStringLiteral("Archive");
  static QString archiveMbox(const QHash<QString, QString>& servers);
  // The account made and started; `made` on the thread that loaded it, only when it is new.
  static Registration registerArchiveFromEnvironment(AccountsController& registry,
                                                     std::function<void(const AccountModelPtr&)> made);

  static inline const QString kAliasAddress = QStringLiteral("alice.work@demo.skylark.invalid");
  static inline const QString kAliasName = QStringLiteral("Alice at Work");
  static inline const QString kAliasCc = QStringLiteral("assistant@demo.skylark.invalid");
  static bool wantsAlias(const QHash<QString, QString>& servers);
  // Lists the alias among the account's (in memory; a registration stores it) unless it is there.
  static bool addAlias(const AccountModelPtr& account);
};

}  // namespace skylark
