// Accounts made for a test of the identity rules, and the registry's look-up of an identity by
// address over them.
#pragma once

#include <QList>

#include <functional>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/AliasList.h"
#include "accounts/ProviderModel.h"

namespace skylark::testing {

// An account of the address, of the provider kind (1 IMAP; 300 a local account), with nothing stored.
inline AccountModelPtr identityAccount(const QString& mail, qint64 keyProvider = 1) {
  auto a = AccountModel::create(AccountKind::Base);
  auto p = ProviderModel::init();
  p->setMail(mail);
  p->setKeyProvider(keyProvider);
  a->setProvider(p);
  return a;
}

// As the registry makes it: accounts in order, within an account its own address before its
// aliases, letter case ignored; local accounts are not looked in.
inline std::function<AccountsController::MailMatch(const QString&)> lookUpIn(QList<AccountModelPtr> accounts) {
  return [accounts](const QString& mail) {
    AccountsController::MailMatch m;
    for (const AccountModelPtr& a : accounts) {
      if (a->isLocal()) continue;
      if (a->mail().compare(mail, Qt::CaseInsensitive) == 0) {
        m.account = a;
        return m;
      }
      for (const AliasPtr& al : a->aliascontrollerx().GetArray())
        if (al->mail.compare(mail, Qt::CaseInsensitive) == 0) {
          m.alias = al;
          m.owner = a;
          return m;
        }
    }
    return m;
  };
}

}  // namespace skylark::testing
