// The account registry: every account object (the All Accounts aggregate first), their records in
// the account database, the display order, the selection, and every list and look-up of accounts.
// The content is an immutable snapshot replaced whole, so lists never see a half-made change;
// every write of the database runs on the registry's queue and is keyed on the row id.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountDirectory.h"
#include "accounts/AccountModel.h"
#include "core/Logic.h"
#include "model/MenuModel.h"
#include "store/DbAccount.h"

namespace skylark {

class SerialQueue;

// Posted on the default centre, on the selecting thread, after every change of the selection.
inline const QString kSelectedObjectsChanged = QStringLiteral("selectedObjects");

class AccountsController : public AccountDirectory, public std::enable_shared_from_this<AccountsController> {
 public:
  using List = QList<AccountModelPtr>;

  // Opens (creating) the account database in the General folder and loads it. With
  // `loadAccounts` the accounts' stores are opened and their indexes built, as at start.
  static std::shared_ptr<AccountsController> create(const InstallKey& key, bool loadAccounts = true);
  // The registry the account objects report to; null until one is installed.
  static std::shared_ptr<AccountsController> shared();
  static void setShared(const InstallKey& key, std::shared_ptr<AccountsController> registry);
  ~AccountsController() override;

  std::shared_ptr<DbAccount> dbAcc() const { return dbAcc_; }
  // The AccountRegistry view of the registry for the core layers.
  std::shared_ptr<AccountRegistry> asRegistry();

  // ---- Persistence ----
  // Refuses a missing account, an address that is not valid or is registered already (letter
  // case ignored), and an address whose data folder another account has.
  bool AddModel(const AccountModelPtr& account);
  bool RemoveModel(const AccountModelPtr& account);
  bool UpdateAccountModel(const AccountModelPtr& account, bool notify = true, bool savePswd = false) override;
  bool UpdateAccountModelSignatures(const AccountModelPtr& account, const QByteArray& data);
  // Both columns in one statement: an alias and its signatures go together or not at all.
  bool UpdateAccountModelAliasesAndSignatures(const AccountModelPtr& account, const QByteArray& aliases, const QByteArray& signatures);
  bool UpdateAccountModelAliases(const AccountModelPtr& account, const QByteArray& data);
  // Why the last storing call of this thread failed; none after a success.
  Error lastError() const;
  // Why the last AddModel of this thread could not store the account's password (the account was
  // registered all the same); none when it was stored.
  Error lastPasswordError() const;

  // ---- Lists (from the snapshot of the moment) ----
  List content() const;
  List OrderedAccounts() const;
  List AllAccounts() const;
  List RealAccounts() const override;
  List RealAccountsWithLocal() const;
  List RealAccountsWithLocalPartyUnified() const;
  List RealAccountsWithDisabled() const override;
  AccountModelPtr GetRealAccount() const;
  AccountModelPtr GetSpecialAllAccount() const;

  // ---- Look-ups ----
  AccountModelPtr GetModelForMail(const QString& mail) const override;
  struct MailMatch {
    AccountModelPtr account;  // the account whose own address matched
    AliasPtr alias;           // or the alias that matched (with its owner in `owner`)
    AccountModelPtr owner;
    explicit operator bool() const { return account || alias; }
  };
  MailMatch GetModelForMailWithAliases(const QString& mail) const;
  MailMatch GetEnabledModelForMailWithAliases(const QString& mail) const;
  AccountModelPtr GetModelForId(qint64 rowid) const;
  AccountModelPtr GetModelForIdAll(qint64 rowid) const { return GetModelForId(rowid); }
  AccountModelPtr GetModelForIdAllWithDisabled(qint64 rowid) const override;
  qsizetype IndexOfAccount(const AccountModelPtr& account) const;  // -1 when not found

  // ---- Selection ----
  List selectedObjects() const;
  void setSelectedObjects(const List& objects);
  AccountModelPtr selectedAccount() const;
  bool isAllInbox() const;
  void selectAllInbox();
  void selectNotAllInbox();
  bool isGoogleSelected() const;
  // Called with the new selection after every change.
  void setSelectionObserver(std::function<void(const List&)> observer);
  // Moves the selection away from an account being switched off.
  void moveSelectionFrom(const AccountModelPtr& account) override;

  // ---- Tests ----
  bool isSingleAccount() const { return AllAccounts().size() == 1; }
  bool isVoid() const { return RealAccountsWithDisabled().isEmpty(); }
  bool isFirstLaunchOfTheApp() const { return isVoid(); }
  qint64 manageThreadCount() const override;

  // ---- The account-and-alias menu (From pop-ups, the default sender) ----
  // One item per enabled real account, each followed by one per alias of it: "name <address>",
  // the account's picture at 16 points, action "ChangeAccountMenu:" calling `target`. Each
  // item's represented object is a MailMatch naming the account, or the alias and its owner.
  QList<MenuItemModel> menuItemsArray(std::function<void(const MenuItemModel&)> target) const;
  static inline const QString kChangeAccountMenuAction = QStringLiteral("ChangeAccountMenu:");

 private:
  AccountsController() = default;
  void Load(bool loadAccounts);
  std::shared_ptr<const List> snapshot() const;
  void replaceContent(List list);
  // Runs on the queue; true when exactly one row changed, else `why` (when given) says why.
  bool updateRow(const QString& statement, const QVariantList& arguments, Error* why = nullptr);
  bool changeAddress(const AccountModelPtr& account, const QString& oldMail);
  void setError(Error e) const;
  // The account list of the extensions' files, queued when the program has their writer.
  void saveAccountsForExtensions() const;

  std::shared_ptr<DbAccount> dbAcc_;
  std::shared_ptr<SerialQueue> queue_;
  mutable std::mutex mutex_;
  std::shared_ptr<const List> content_ = std::make_shared<const List>();
  List selection_;
  std::function<void(const List&)> observer_;
  std::shared_ptr<AccountRegistry> registryView_;
};

}  // namespace skylark
