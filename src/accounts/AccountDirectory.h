// What an account object asks of the registry it belongs to: the other accounts, a look-up, a
// write of its own record and a move of the selection. The account objects see the registry only
// through this, so the registry's header (which holds them) is not theirs to include.
#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace skylark {

class AccountModel;

class AccountDirectory {
 public:
  using Account = std::shared_ptr<AccountModel>;

  // The registry the account objects report to; null until one is installed.
  static std::shared_ptr<AccountDirectory> shared();

  virtual ~AccountDirectory() = default;

  // The enabled real accounts (no aggregate, no local one), in display order.
  virtual QList<Account> RealAccounts() const = 0;
  // Every real account, disabled ones too.
  virtual QList<Account> RealAccountsWithDisabled() const = 0;
  virtual Account GetModelForMail(const QString& mail) const = 0;
  virtual Account GetModelForIdAllWithDisabled(qint64 rowid) const = 0;
  // How heavily the accounts' connection pools weigh together (sizes each pool).
  virtual qint64 manageThreadCount() const = 0;
  // Stores the account's record.
  virtual bool UpdateAccountModel(const Account& account, bool notify = true, bool savePswd = false) = 0;
  // Moves the selection away from an account being switched off.
  virtual void moveSelectionFrom(const Account& account) = 0;
};

}  // namespace skylark
