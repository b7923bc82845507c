// The account registry's database, content, lists, look-ups and selection.
#include "accounts/AccountsController.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountServices.h"
#include "accounts/GoogleOAuth.h"
#include "accounts/SharedData.h"
#include "model/FolderImageHelpers.h"
#include "model/FolderModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DbConnection.h"

namespace skylark {

namespace {

std::mutex gSharedMutex;
std::weak_ptr<AccountsController> gShared;
thread_local Error tLastError;
thread_local Error tLastPasswordError;

const QString kTable = QStringLiteral("Accounts");

// The core layers' view of the registry.
class RegistryView final : public AccountRegistry {
 public:
  explicit RegistryView(std::weak_ptr<AccountsController> r) : registry_(std::move(r)) {}
  std::shared_ptr<AccountEntry> GetSpecialAllAccount() const override {
    auto r = registry_.lock();
    return r ? r->GetSpecialAllAccount() : nullptr;
  }
  std::shared_ptr<AccountEntry> selectedAccount() const override {
    auto r = registry_.lock();
    return r ? r->selectedAccount() : nullptr;
  }
  void selectNotAllInbox() override {
    if (auto r = registry_.lock()) r->selectNotAllInbox();
  }
  QList<std::shared_ptr<AccountEntry>> RealAccounts() const override {
    QList<std::shared_ptr<AccountEntry>> out;
    if (auto r = registry_.lock())
      for (const AccountModelPtr& a : r->RealAccounts()) out.append(a);
    return out;
  }

 private:
  std::weak_ptr<AccountsController> registry_;
};

bool removeTree(const QString& path, const QString& base) {
  if (path.isEmpty()) return true;  // never made: nothing to delete
  // Nothing is deleted that does not lie inside its base folder.
  if (!PathLiesUnder(path, base)) return false;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
  return QDir(path).removeRecursively();
}

}  // namespace

std::shared_ptr<AccountsController> AccountsController::create(const InstallKey& key, bool loadAccounts) {
  auto r = std::shared_ptr<AccountsController>(new AccountsController());
  r->queue_ = SerialQueue::create(QStringLiteral("accounts"));
  const QString general = AccountServices::general();
  QDir().mkpath(general);
  r->dbAcc_ = DbQuill::initWithName<DbAccount>(kTable, general, false);
  setShared(key, r);
  r->Load(loadAccounts);
  return r;
}

std::shared_ptr<AccountsController> AccountsController::shared() {
  std::lock_guard l(gSharedMutex);
  return gShared.lock();
}

std::shared_ptr<AccountDirectory> AccountDirectory::shared() { return AccountsController::shared(); }

void AccountsController::setShared(const InstallKey&, std::shared_ptr<AccountsController> registry) {
  std::lock_guard l(gSharedMutex);
  gShared = registry;
}

AccountsController::~AccountsController() = default;

std::shared_ptr<AccountRegistry> AccountsController::asRegistry() {
  std::lock_guard l(mutex_);
  if (!registryView_) registryView_ = std::make_shared<RegistryView>(weak_from_this());
  return registryView_;
}

Error AccountsController::lastError() const { return tLastError; }
Error AccountsController::lastPasswordError() const { return tLastPasswordError; }
void AccountsController::setError(Error e) const { tLastError = std::move(e); }

std::shared_ptr<const AccountsController::List> AccountsController::snapshot() const {
  std::lock_guard l(mutex_);
  return content_;
}

void AccountsController::replaceContent(List list) {
  std::function<void(const List&)> observer;
  List selection;
  {
    std::lock_guard l(mutex_);
    content_ = std::make_shared<const List>(std::move(list));
    // The selection keeps only registered accounts and is never empty while there are accounts.
    List kept;
    for (const AccountModelPtr& a : selection_)
      if (content_->contains(a)) kept.append(a);
    if (kept.isEmpty() && !content_->isEmpty()) kept.append(content_->first());
    if (kept != selection_) {
      selection_ = kept;
      observer = observer_;
      selection = selection_;
    }
  }
  if (observer) observer(selection);
}

void AccountsController::Load(bool loadAccounts) {
  const auto services = AccountServices::shared();
  Error error;
  const DbRows rows = dbAcc_->Select(QStringLiteral("select idx, * from %1").arg(kTable), QVariantList{}, &error);
  if (error) qWarning("[***ERROR***] The account database cannot be read: %s", qPrintable(error.description));
  List list;
  auto all = AccountModel::create(AccountKind::Base);
  all->CreateAll();
  list.append(all);
  for (const DbRow& row : rows) {
    Error readError;
    AccountModelPtr account = AccountModel::AccountWithDictionarySwitch(row, &readError);
    account->storedMail_ = row.value(QStringLiteral("mail")).toString();
    list.append(account);
  }
  std::stable_sort(list.begin() + 1, list.end(), [](const AccountModelPtr& a, const AccountModelPtr& b) { return a->order() < b->order(); });
  replaceContent(list);
  for (qsizetype i = 1; i < list.size(); ++i) {
    const AccountModelPtr& a = list[i];
    if (a->order() == 0 || a->order() != i) {
      a->updateSettings([i](AccountSettings& s) { s.order = i; });
      UpdateAccountModel(a, false, false);
    }
  }
  if (services->safeMode) {
    for (const AccountModelPtr& a : list) a->setEnabled(false);
  }
  AccountModelPtr restored;
  const QString saved = services->preferences->SavedAccount();
  if (!saved.isEmpty()) restored = GetModelForMail(saved);
  bool allHigh = false;
  if (restored) {
    setSelectedObjects({restored});
    if (restored->isAll()) allHigh = true;
    else if (loadAccounts) restored->LoadAccount(true, nullptr);
  }
  if (!loadAccounts) return;
  for (const AccountModelPtr& a : AllAccounts()) {
    if (a->isAll() || (restored && a->isEqualToAccount(*restored))) continue;
    a->LoadAccount(allHigh, nullptr);
  }
}

void AccountsController::saveAccountsForExtensions() const {
  if (const auto files = AccountServices::extensionFiles()) files->SaveAccountsToAppGroup(RealAccountsWithDisabled());
}

bool AccountsController::updateRow(const QString& statement, const QVariantList& arguments, Error* why) {
  bool ok = false;
  dbAcc_->inDatabase([&](DbConnection* c) {
    if (!c) {
      if (why) *why = Error(kSkylarkErrorDomain, 7, QStringLiteral("The account database is not open"));
      return;
    }
    if (!c->executeUpdate(statement, arguments)) {
      if (why) *why = c->lastError();
      return;
    }
    ok = c->changes() == 1;
    if (!ok && why) *why = Error(kSkylarkErrorDomain, 7, QStringLiteral("The account's row is not in the account database"));
  });
  return ok;
}

bool AccountsController::AddModel(const AccountModelPtr& account) {
  setError({});
  tLastPasswordError = {};
  if (!account) return false;
  const QString mail = account->mail();
  if (!AccountModel::isValidAddress(mail)) {
    setError(Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable address")));
    return false;
  }
  if (GetModelForMail(mail)) {
    setError(Error(kSkylarkErrorDomain, 2, QStringLiteral("An account with this address exists")));
    return false;
  }
  // Two accounts never share a data folder.
  const QString path = account->calculateAccountPath();
  for (const AccountModelPtr& a : *snapshot()) {
    if (!a->isAll() && a->calculateAccountPath().compare(path, Qt::CaseInsensitive) == 0) {
      setError(Error(kSkylarkErrorDomain, 3, QStringLiteral("Another account uses this folder")));
      return false;
    }
  }
  bool result = false;
  queue_->sync([&] {
    const AccountSettings s = account->settings();
    const qint64 rowid = dbAcc_->GenericLastRowid(
        QStringLiteral("insert into %1 (mail, infox, typex, accountVersion, dbBunch, signatures, aliases) values (?,?,?,?,?,?,?)")
            .arg(kTable),
        {mail, account->Data(), s.typex, s.accountVersion, s.dbBunch, account->SignaturesData(), account->AliasesData()});
    if (rowid < 0) return;
    account->setRowid(rowid);
    account->storedMail_ = mail;
    result = true;
  });
  if (!result) {
    setError(Error(kSkylarkErrorDomain, 4, QStringLiteral("The account cannot be stored")));
    return false;
  }
  List list = *snapshot();
  list.append(account);
  replaceContent(list);
  setSelectedObjects({account});
  // The account stays registered without its password (it is asked for again at the next log-in),
  // but the caller hears of it: the user believes the password kept.
  tLastPasswordError = account->provider()->SavePswd();
  // Alias passwords are stored with the account, never while a file is only being read.
  for (const AliasPtr& alias : account->aliascontrollerx().GetArray())
    if (alias->provider) reportError(alias->provider->SavePswd(), QStringLiteral("keeping an alias's password"));
  saveAccountsForExtensions();
  AccountServices::shared()->addresses->ImportAddress(mail, account->provider()->userName(), mail);
  AccountServices::notify(Notification(kAddedAccount, account));
  return true;
}

bool AccountsController::RemoveModel(const AccountModelPtr& account) {
  setError({});
  if (!account || account->isAll()) return false;
  if (!GetModelForMail(account->mail())) {
    setError(Error(kSkylarkErrorDomain, 6, QStringLiteral("The account %1 is not among the accounts").arg(account->mail())));
    return false;
  }
  bool deleted = false;
  queue_->sync([&] {
    deleted = updateRow(QStringLiteral("delete from %1 where idx = ?").arg(kTable), {account->rowid()});
  });
  if (!deleted) {
    setError(Error(kSkylarkErrorDomain, 5, QStringLiteral("The account's row cannot be deleted")));
    return false;
  }
  // Outside the registry's queue: stopping the account may wait for its server work.
  account->DisableAcc();
  AccountServices::shared()->connections->Stop(account);
  reportError(account->CloseDb(), QStringLiteral("closing the removed account's store"));
  // The account goes even when the keychain refuses, but a password or token left in it is
  // reported: the user believes every secret of the account gone.
  QStringList kept;
  const ProviderPtr p = account->provider();
  if (p) {
    if (const Error e = p->DeletePswd()) kept << QStringLiteral("its password (%1)").arg(e.description);
    if (p->hasoAuthToken()) {
      if (const Error e = AccountServices::shared()->secrets->remove(kSecretService, GoogleOAuth::keychainOAuthItem(*account)))
        kept << QStringLiteral("its sign-in token (%1)").arg(e.description);
    }
  }
  GoogleOAuth::shared().forget(*account);  // its refresh timer and any sign-in end with it
  for (const AliasPtr& alias : account->aliascontrollerx().GetArray()) {
    if (!alias->provider) continue;
    if (const Error e = alias->provider->DeletePswd())
      kept << QStringLiteral("the password of %1 (%2)").arg(alias->mail, e.description);
  }
  List list = *snapshot();
  list.removeAll(account);
  replaceContent(list);
  const QString root = AccountServices::root();
  const QString signatures = account->signatureControllerx().signaturesAttachmentPath();
  if (!signatures.isEmpty() && !removeTree(signatures, root + QStringLiteral("/SignatureAttachment")))
    qWarning("[***ERROR***] RemoveModel cannot remove signaturesAttachmentPath");
  const bool result = removeTree(account->accountPath(), root);
  if (!result) {
    // The account is gone from the list and its row, but its files stay: say where, so the
    // caller does not report a failure with no reason (or the user believe the mail deleted).
    const Error left(kSkylarkErrorDomain, 8,
                     QStringLiteral("The account %1 was removed, but its folder %2 could not be deleted.").arg(account->mail(), account->accountPath()));
    qWarning("[***ERROR***] %s", qPrintable(left.description));
    setError(left);
  }
  if (result) {
    if (const auto files = AccountServices::extensionFiles()) {
      files->removeAccountFromAppGroup(account->mail());
      files->SaveAccountsToAppGroup(RealAccountsWithDisabled());
    }
  }
  AccountServices::notify(Notification(kRemovedAccount, account));
  if (!kept.isEmpty()) {
    const Error left(kSkylarkErrorDomain, 7,
                     QStringLiteral("The account %1 was removed, but the keychain still holds %2.").arg(account->mail(), kept.join(QStringLiteral(", "))));
    qWarning("[***ERROR***] %s", qPrintable(left.description));
    setError(left);
  }
  return result;
}

bool AccountsController::changeAddress(const AccountModelPtr& account, const QString& oldMail) {
  const QString mail = account->mail();
  if (!AccountModel::isValidAddress(mail)) {
    setError(Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable address")));
    return false;
  }
  for (const AccountModelPtr& a : *snapshot()) {
    if (a != account && a->mail().compare(mail, Qt::CaseInsensitive) == 0) {
      setError(Error(kSkylarkErrorDomain, 2, QStringLiteral("An account with this address exists")));
      return false;
    }
  }
  const QString oldPath = account->accountPath();
  const QString newPath = account->calculateAccountPath();
  const QString root = AccountServices::root();
  // The store is closed while its folder moves, and opened again at the new place.
  const bool wasOpen = account->storeOpen();
  reportError(account->CloseDb(), QStringLiteral("closing the store before its folder moves"));
  bool moved = oldPath.isEmpty() || !QFileInfo::exists(oldPath);
  if (!moved && PathLiesUnder(oldPath, root) && PathLiesUnder(newPath, root) && !QFileInfo::exists(newPath))
    moved = QDir().rename(oldPath, newPath);
  if (!moved) {
    setError(Error(kSkylarkErrorDomain, 6, QStringLiteral("The account's folder cannot be moved")));
    if (wasOpen) reportError(account->OpenStore(), QStringLiteral("opening the store again"));
    return false;
  }
  bool ok = false;
  queue_->sync([&] {
    ok = updateRow(QStringLiteral("update %1 set infox = ?, mail = ? where idx = ?").arg(kTable),
                   {account->Data(), mail, account->rowid()});
  });
  if (!ok) {
    if (QFileInfo::exists(newPath)) QDir().rename(newPath, oldPath);
    if (wasOpen) reportError(account->OpenStore(), QStringLiteral("opening the store again"));
    setError(Error(kSkylarkErrorDomain, 7, QStringLiteral("The account's row cannot be changed")));
    return false;
  }
  account->storedMail_ = mail;
  {
    std::lock_guard l(account->mutex_);
    account->accountPath_ = newPath;
  }
  account->CreateDirs();
  if (Error e = account->provider()->RekeySecrets(oldMail))
    qWarning("[***ERROR***] The passwords of %s stay under the old address: %s", qPrintable(mail), qPrintable(e.description));
  account->signatureControllerx().calculateSignaturePath(root, mail);
  if (wasOpen) reportError(account->OpenStore(), QStringLiteral("opening the store at its new folder"));
  return true;
}

bool AccountsController::UpdateAccountModel(const AccountModelPtr& account, bool notify, bool savePswd) {
  setError({});
  if (!account) return false;
  const List list = *snapshot();
  if (!list.contains(account)) return false;
  bool ok = true;
  if (!account->isAll()) {
    QString oldMail;
    {
      std::lock_guard l(account->mutex_);
      oldMail = account->storedMail_;
    }
    if (oldMail != account->mail()) {
      ok = changeAddress(account, oldMail);
    } else {
      Error why;
      queue_->sync([&] {
        ok = updateRow(QStringLiteral("update %1 set infox = ? where idx = ?").arg(kTable), {account->Data(), account->rowid()}, &why);
      });
      // The store's own words travel with the refusal, for the place the change was made.
      if (!ok)
        setError(Error(kSkylarkErrorDomain, 7, QStringLiteral("The account's settings could not be stored: %1").arg(why.description)));
    }
  }
  if (!ok) return false;
  // As when an account is added: the row is stored, and the caller hears of a password not kept.
  if (savePswd && account->provider()) tLastPasswordError = account->provider()->SavePswd();
  if (notify) AccountServices::notify(Notification(kUpdatedAccount, account));
  saveAccountsForExtensions();
  return true;
}

bool AccountsController::UpdateAccountModelSignatures(const AccountModelPtr& account, const QByteArray& data) {
  if (!account || account->isAll() || !snapshot()->contains(account)) return false;
  bool ok = false;
  queue_->sync([&] { ok = updateRow(QStringLiteral("update %1 set signatures = ? where idx = ?").arg(kTable), {data, account->rowid()}); });
  return ok;
}

bool AccountsController::UpdateAccountModelAliasesAndSignatures(const AccountModelPtr& account, const QByteArray& aliases,
                                                                const QByteArray& signatures) {
  if (!account || account->isAll() || !snapshot()->contains(account)) return false;
  bool ok = false;
  queue_->sync([&] {
    ok = updateRow(QStringLiteral("update %1 set aliases = ?, signatures = ? where idx = ?").arg(kTable), {aliases, signatures, account->rowid()});
  });
  if (ok) saveAccountsForExtensions();
  return ok;
}

bool AccountsController::UpdateAccountModelAliases(const AccountModelPtr& account, const QByteArray& data) {
  if (!account || account->isAll() || !snapshot()->contains(account)) return false;
  bool ok = false;
  queue_->sync([&] { ok = updateRow(QStringLiteral("update %1 set aliases = ? where idx = ?").arg(kTable), {data, account->rowid()}); });
  if (ok) saveAccountsForExtensions();
  return ok;
}

// ---- Lists ----

AccountsController::List AccountsController::content() const { return *snapshot(); }

AccountsController::List AccountsController::OrderedAccounts() const {
  List list = *snapshot();
  std::stable_sort(list.begin(), list.end(), [](const AccountModelPtr& a, const AccountModelPtr& b) { return a->order() < b->order(); });
  return list;
}

AccountsController::List AccountsController::AllAccounts() const {
  List kept;
  for (const AccountModelPtr& a : OrderedAccounts())
    if (a->enabled()) kept.append(a);
  if (kept.size() == 2 || !AccountServices::shared()->preferences->PrefUseAllInboxAccount()) {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const AccountModelPtr& a) { return a->isAll(); }), kept.end());
  }
  return kept;
}

AccountsController::List AccountsController::RealAccounts() const {
  List out;
  for (const AccountModelPtr& a : AllAccounts())
    if (a->enabled() && !a->isAll() && !a->isLocal()) out.append(a);
  return out;
}

AccountsController::List AccountsController::RealAccountsWithLocal() const {
  List out;
  for (const AccountModelPtr& a : AllAccounts())
    if (a->enabled() && !a->isAll()) out.append(a);
  return out;
}

AccountsController::List AccountsController::RealAccountsWithLocalPartyUnified() const {
  List out;
  for (const AccountModelPtr& a : RealAccountsWithLocal())
    if (a->partyUnified()) out.append(a);
  return out;
}

AccountsController::List AccountsController::RealAccountsWithDisabled() const {
  List out;
  for (const AccountModelPtr& a : OrderedAccounts())
    if (!a->isAll()) out.append(a);
  return out;
}

AccountModelPtr AccountsController::GetRealAccount() const {
  const List list = RealAccounts();
  return list.isEmpty() ? nullptr : list.first();
}

AccountModelPtr AccountsController::GetSpecialAllAccount() const {
  for (const AccountModelPtr& a : *snapshot())
    if (a->isAll()) return a;
  return nullptr;
}

// ---- Look-ups ----

AccountModelPtr AccountsController::GetModelForMail(const QString& mail) const {
  for (const AccountModelPtr& a : *snapshot())
    if (a->mail().compare(mail, Qt::CaseInsensitive) == 0) return a;
  return nullptr;
}

static AccountsController::MailMatch matchWithAliases(const AccountsController::List& list, const QString& mail) {
  AccountsController::MailMatch m;
  for (const AccountModelPtr& a : list) {
    if (a->mail().compare(mail, Qt::CaseInsensitive) == 0) {
      m.account = a;
      return m;
    }
    for (const AliasPtr& alias : a->aliascontrollerx().GetArray()) {
      if (alias->mail.compare(mail, Qt::CaseInsensitive) == 0) {
        m.alias = alias;
        m.owner = a;
        return m;
      }
    }
  }
  return m;
}

AccountsController::MailMatch AccountsController::GetModelForMailWithAliases(const QString& mail) const {
  return matchWithAliases(*snapshot(), mail);
}

AccountsController::MailMatch AccountsController::GetEnabledModelForMailWithAliases(const QString& mail) const {
  return matchWithAliases(RealAccounts(), mail);
}

AccountModelPtr AccountsController::GetModelForId(qint64 rowid) const {
  for (const AccountModelPtr& a : AllAccounts())
    if (a->rowid() == rowid) return a;
  return nullptr;
}

AccountModelPtr AccountsController::GetModelForIdAllWithDisabled(qint64 rowid) const {
  for (const AccountModelPtr& a : OrderedAccounts())
    if (a->rowid() == rowid) return a;
  return nullptr;
}

qsizetype AccountsController::IndexOfAccount(const AccountModelPtr& account) const {
  if (!account) return -1;
  const List list = RealAccounts();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list[i] == account || (list[i]->kind() == account->kind() && list[i]->isEqualToAccount(*account))) return i;
  }
  return -1;
}

qint64 AccountsController::manageThreadCount() const {
  qint64 n = 0;
  for (const AccountModelPtr& a : RealAccounts()) {
    if (a->isImapAccount()) n += 5;
    else if (a->isPopAccount()) n += 1;
    else if (a->isExchange()) n += 4;
  }
  return n;
}

QList<MenuItemModel> AccountsController::menuItemsArray(std::function<void(const MenuItemModel&)> target) const {
  QList<MenuItemModel> items;
  auto item = [&](const QString& name, const QString& mail, const QImage& image, std::shared_ptr<MailMatch> object) {
    MenuItemModel m;
    m.title = QStringLiteral("%1 <%2>").arg(name, mail);
    m.image = image;
    m.actionName = kChangeAccountMenuAction;
    m.action = target;
    m.representedObject = std::move(object);
    items.append(std::move(m));
  };
  for (const AccountModelPtr& a : RealAccounts()) {
    if (a->isLocal()) continue;
    const QImage picture = folderimages::scaled(a->profileIcon(), 16);
    const ProviderPtr p = a->provider();
    auto own = std::make_shared<MailMatch>();
    own->account = a;
    item(p ? p->userName() : QString(), a->mail(), picture, own);
    for (const AliasPtr& alias : a->aliascontrollerx().GetArray()) {
      auto match = std::make_shared<MailMatch>();
      match->alias = alias;
      match->owner = a;
      item(alias->name, alias->mail, picture, match);
    }
  }
  return items;
}

// ---- Selection ----

AccountsController::List AccountsController::selectedObjects() const {
  std::lock_guard l(mutex_);
  return selection_;
}

void AccountsController::setSelectedObjects(const List& objects) {
  std::function<void(const List&)> observer;
  List selection;
  {
    std::lock_guard l(mutex_);
    List kept;
    for (const AccountModelPtr& a : objects)
      if (content_->contains(a)) kept.append(a);
    if (kept.isEmpty() && !content_->isEmpty()) kept.append(content_->first());
    selection_ = kept;
    observer = observer_;
    selection = selection_;
  }
  if (observer) observer(selection);
  NotificationCenter::defaultCenter().post(Notification(kSelectedObjectsChanged));
}

AccountModelPtr AccountsController::selectedAccount() const {
  const List s = selectedObjects();
  return s.isEmpty() ? nullptr : s.last();
}

bool AccountsController::isAllInbox() const {
  const AccountModelPtr a = selectedAccount();
  return a && a->isAll();
}

void AccountsController::selectAllInbox() {
  if (AccountModelPtr all = GetSpecialAllAccount()) setSelectedObjects({all});
}

void AccountsController::selectNotAllInbox() {
  if (AccountModelPtr a = GetRealAccount()) setSelectedObjects({a});
}

bool AccountsController::isGoogleSelected() const {
  const AccountModelPtr a = selectedAccount();
  return a && !a->isAll() && a->isGmailAccount();
}

void AccountsController::setSelectionObserver(std::function<void(const List&)> observer) {
  std::lock_guard l(mutex_);
  observer_ = std::move(observer);
}

void AccountsController::moveSelectionFrom(const AccountModelPtr& account) {
  const List remaining = RealAccountsWithLocal();
  if (selectedAccount() == account) {
    if (!remaining.isEmpty()) setSelectedObjects({remaining.first()});
  } else if (remaining.size() == 1) {
    setSelectedObjects({remaining.first()});
  }
}

}  // namespace skylark
