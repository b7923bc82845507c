// The account's folder tree: the two maps, the lists with their fixed orders, the look-ups,
// colours, and the custom and missing standard folders.
#include <algorithm>

#include "accounts/AccountModel.h"
#include "platform/foundation/ErrorReport.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountDirectory.h"
#include "model/FolderModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {
// Both orders hold the same codes, 1 to 13 once each, and differ only at the tail: here 9 and 6
// close the list, in the mapping order 6 and 9 come before 11, 12 and 13. A code missing from an
// order would drop its folder from that listing, because standardFirst adds only folders with code
// 0 after these.
const QList<qint64> kStandardFirst = {1, 2, 3, 10, 4, 5, 8, 7, 11, 12, 13, 9, 6};
const QList<qint64> kStandardFirstMapping = {1, 2, 3, 10, 4, 5, 8, 7, 6, 9, 11, 12, 13};

void sortByName(QList<FolderPtr>& list) {
  // The sort is stable, so names that differ only in case, such as "Work" and "work", keep the
  // order they came in.
  std::stable_sort(list.begin(), list.end(),
                   [](const FolderPtr& a, const FolderPtr& b) { return a->name().compare(b->name(), Qt::CaseInsensitive) < 0; });
}
}  // namespace

// Hands out a copy taken under the lock, so callers walk it without holding foldersMutex_ and may
// call the locking look-ups meanwhile. Disabled folders are still in it; each caller filters for
// itself.
QList<FolderPtr> AccountModel::AllFolders() const {
  std::lock_guard l(foldersMutex_);
  return folderIds_.values();
}

QList<FolderPtr> AccountModel::AllRealFolders() const {
  QList<FolderPtr> out;
  for (const FolderPtr& f : AllFolders())
    if (!f->disabled() && !f->isVirtual()) out.append(f);
  return out;
}

// Chosen by code and not by isVirtual(): code 50 is kept, 51 is left out. Hidden folders stay in.
QList<FolderPtr> AccountModel::AllRealImapFolders() const {
  QList<FolderPtr> out;
  for (const FolderPtr& f : AllFolders())
    if (!f->disabled() && f->standardFolderid() <= 50) out.append(f);
  return out;
}

// Hidden folders are left out here whatever the preference says, unlike in Folders().
QList<FolderPtr> AccountModel::FoldersVirtual() const {
  QList<FolderPtr> out;
  for (const FolderPtr& f : AllFolders())
    if (!f->disabled() && !f->hided() && f->isVirtual()) out.append(f);
  return out;
}

QList<FolderPtr> AccountModel::Folders() const {
  const bool showHidden = AccountServices::shared()->preferences->PrefShowHidedFolders();
  QList<FolderPtr> out;
  for (const FolderPtr& f : AllFolders()) {
    const QString lower = f->name().toLower();
    // Only the bare container names are dropped, in any case. A folder whose name merely starts
    // with one, such as "[Gmail]/Trips", passes.
    if (lower == QStringLiteral("[gmail]") || lower == QStringLiteral("[google mail]")) continue;
    if (f->disabled() || (f->hided() && !showHidden)) continue;
    if (f->isVirtual() || f->isLocalTag()) continue;
    out.append(f);
  }
  return out;
}

QList<FolderPtr> AccountModel::OrderedFolders() const {
  QList<FolderPtr> list = Folders();
  sortByName(list);
  return list;
}

// Builds the list in two parts: the folders found for the codes, in the order of the codes, then
// the code 0 folders by name. The first part comes from GetStandardFolder, which tests only for
// disabled, so a hidden standard folder shows up here even when Folders() leaves it out.
static QList<FolderPtr> standardFirst(AccountModel& account, const QList<qint64>& codes) {
  QList<FolderPtr> out;
  for (qint64 code : codes)
    if (FolderPtr f = account.GetStandardFolder(code)) out.append(f);
  QList<FolderPtr> rest;
  for (const FolderPtr& f : account.Folders())
    if (f->standardFolderid() == 0) rest.append(f);
  sortByName(rest);
  return out + rest;
}

QList<FolderPtr> AccountModel::OrderedFoldersWithStandardFirst() { return standardFirst(*this, kStandardFirst); }
QList<FolderPtr> AccountModel::OrderedFoldersWithStandardFirstMapping() { return standardFirst(*this, kStandardFirstMapping); }

// Looks in the role cache first and falls back to a scan of all folders, which then refreshes the
// cache. The scan is what makes it work for a folder whose code was set after it was added to the
// maps, since nothing updates the cache at that moment.
FolderPtr AccountModel::GetStandardFolder(qint64 code) {
  std::lock_guard l(foldersMutex_);
  // A folder may give its role away (the server flags another): the cache holds only a holder.
  if (FolderPtr f = standardFolderType_.value(code); f && !f->disabled() && f->standardFolderid() == code) return f;
  for (const FolderPtr& f : folderIds_) {
    if (!f->disabled() && f->standardFolderid() == code) {
      standardFolderType_.insert(code, f);
      return f;
    }
  }
  return nullptr;
}

// A disabled folder counts as absent, and so does an unknown rowid.
FolderPtr AccountModel::isFolderPresentId(qint64 rowid) {
  std::lock_guard l(foldersMutex_);
  const FolderPtr f = folderIds_.value(rowid);
  return f && !f->disabled() ? f : nullptr;
}

FolderPtr AccountModel::isFolderPresentName(const QString& name) { return isFolderPresentName(name, AllFolders()); }

// The match is exact, including case, and the first hit wins. Disabled folders in the list can
// match too.
FolderPtr AccountModel::isFolderPresentName(const QString& name, const QList<FolderPtr>& folders) const {
  for (const FolderPtr& f : folders)
    if (f->name() == name) return f;
  return nullptr;
}

// On its own a name is not enough here, as two parents may each have a child of the same name; the
// parent's id settles which one is meant.
FolderPtr AccountModel::isFolderPresentNameExchange(const QString& name, const QString& parent) const {
  for (const FolderPtr& f : AllFolders())
    if (f->name() == name && f->parentFolderId() == parent) return f;
  return nullptr;
}

FolderPtr AccountModel::isFolderPresentUniqueId(const QString& uniqueIdx) {
  // Without this test an empty id would match the first folder that has no unique id.
  if (uniqueIdx.isEmpty()) return nullptr;
  for (const FolderPtr& f : AllFolders())
    if (f->uniqueIdx() == uniqueIdx) return f;
  return nullptr;
}

void AccountModel::AddAccFolder(const FolderPtr& folder) {
  if (!folder) return;
  std::lock_guard l(foldersMutex_);
  // A known rowid leaves both maps as they are, even if the caller passes a different object or
  // the folder's code has changed since. Use UpdateAccFolder to replace an entry.
  if (folderIds_.contains(folder->rowid())) return;
  folderIds_.insert(folder->rowid(), folder);
  if (folder->standardFolderid() > 0) standardFolderType_.insert(folder->standardFolderid(), folder);
}

// Unlike AddAccFolder, this replaces the entry under the rowid and the cached holder of the role.
// The store is written after the block ends, so no other look-up waits on the database.
void AccountModel::UpdateAccFolder(const FolderPtr& folder) {
  if (!folder) return;
  {
    std::lock_guard l(foldersMutex_);
    folderIds_.insert(folder->rowid(), folder);
    if (folder->standardFolderid() != 0) standardFolderType_.insert(folder->standardFolderid(), folder);
  }
  UpdateFolderDb(folder);
}

void AccountModel::RemoveAccFolder(const FolderPtr& folder) {
  if (!folder) return;
  // Disabled before it leaves the maps, so that code still holding the pointer or an earlier copy
  // of the list sees the folder as gone.
  folder->setDisabled(true);
  {
    std::lock_guard l(foldersMutex_);
    folderIds_.remove(folder->rowid());
    // Clears the role whichever folder the cache held for it. If another folder has the same code,
    // the next GetStandardFolder finds it by its scan.
    if (folder->standardFolderid() > 0) standardFolderType_.remove(folder->standardFolderid());
  }
  if (store_) store_->folders().DeleteFolderDb(folder);
}

void AccountModel::CheckFolders(const QList<FolderPtr>& folders) {
  for (const FolderPtr& f : folders) {
    f->CheckStandardFolder();
    f->CheckIcon();
    f->CheckGroups(folders);
  }
}

// Without force it does nothing as long as every ordinary folder has a valid colour. Once it runs
// it goes over all the listed folders, not just those without one. Colours are dealt out in name
// order, so a new folder can shift the colours of the folders after it.
void AccountModel::AssignColorsx(bool force) {
  const QList<FolderPtr> ordered = OrderedFolders();
  if (!force) {
    const bool work = std::any_of(ordered.begin(), ordered.end(),
                                  [](const FolderPtr& f) { return f->standardFolderid() == 0 && !f->colorx().isValid(); });
    if (!work) return;
  }
  const AccountSettings s = settings();
  const auto services = AccountServices::shared();
  const QList<QColor> palette = services->palettes->GetColorTheme(s.colorTheme);
  if (palette.isEmpty()) return;  // no palette, no colours
  const qsizetype n = palette.size();
  const QColor average = s.colorTheme == 14 ? AccountPicture::averageColor(s.profileIcon) : QColor();
  QColor excerpt = services->palettes->excerptColor();
  excerpt.setAlphaF(0.5f);
  qsizetype i = 0;
  for (const FolderPtr& f : ordered) {
    const qint64 code = f->standardFolderid();
    if (code == 0) {
      if (s.colorTheme == 14) {
        // Under this theme all ordinary folders share the one colour taken from the profile icon;
        // without an icon they keep what they have.
        if (!s.profileIcon.isNull()) f->AssignColorx(average);
        continue;
      }
      // The palette wraps round: with 3 colours, the fourth ordinary folder has i = 3, which
      // becomes 0, and gets the first colour again.
      i %= n;
      // Under the custom palette a folder keeps a colour of its own.
      if (s.colorTheme != 9 || !f->colorCustom().isValid()) f->AssignColorx(palette[i]);
      // Moves on even when the folder kept its own colour, so choosing a custom colour for one
      // folder does not change the colours of the others.
      ++i;
    } else if ((code >= 1 && code <= 9) || (code >= 11 && code <= 13)) {
      // Standard folders share the half-transparent excerpt colour. Code 10 and codes above 13
      // match neither branch and keep their colour.
      f->AssignColorx(excerpt);
    }
  }
}

// The order is relied on: index 0 is the container, and 1 to 3 line up with the codes and short
// names in CreateCustomFolders. With the root "Mail/" and the delimiter "/", the second entry is
// "Mail/[Skylark]/To Do".
QStringList AccountModel::customFolderNames() const {
  const AccountSettings s = settings();
  const QString prefix = s.imapRootVar;
  const QString container = QStringLiteral("[Skylark]");
  return {prefix + container, prefix + container + s.pathDelimiter + QStringLiteral("To Do"),
          prefix + container + s.pathDelimiter + QStringLiteral("Memo"), prefix + container + s.pathDelimiter + QStringLiteral("Done")};
}

// Makes the container, its three children and, on some accounts, four standard folders, reusing
// any that exist under the expected name. True means the container was found or made in this call;
// when the settings say the folders were made already and force is off, the answer is false.
bool AccountModel::CreateCustomFolders(bool force) {
  bool result = false;
  if (isAll()) return false;
  if (!force && !AccountServices::shared()->preferences->PrefUseCreateTodos()) return false;
  if (force || !settings().customFolders) {
    const QStringList names = customFolderNames();
    FolderPtr container = isFolderPresentName(names[0]);
    if (!container) container = CreateFolder(names[0], nullptr);
    if (container) {
      container->setStandardFolderid(kFolderSkylark);
      // Does nothing if the folder is already in the maps. The code set just above still counts,
      // because GetStandardFolder reads it from the folder itself.
      AddAccFolder(container);
      UpdateFolderDb(container);
      const qint64 codes[] = {kFolderTodo, kFolderMemo, kFolderDone};
      const QString shortNames[] = {QStringLiteral("To Do"), QStringLiteral("Memo"), QStringLiteral("Done")};
      for (int k = 0; k < 3; ++k) {
        FolderPtr f = isFolderPresentName(names[k + 1]);
        // An Exchange folder is created by its short name under the container; for the others the
        // name carries the full path.
        if (!f) f = CreateFolder(isExchange() ? shortNames[k] : names[k + 1], container);
        // One child that cannot be made does not stop the remaining ones.
        if (!f) continue;
        f->setStandardFolderid(codes[k]);
        AddAccFolder(f);
        UpdateFolderDb(f);
      }
      if (!isGmailAccount() && !isLocal()) {
        for (qint64 code : {kFolderSentMail, kFolderArchive, kFolderDrafts, kFolderTrash}) CreateVazidivedFolder(code);
      }
      result = true;
    }
    CheckFolders(Folders());
    AssignColorsx(true);
    // Marked as made only when the container exists, so a failed creation is tried again.
    if (container) {
      updateSettings([](AccountSettings& s) { s.customFolders = true; });
      if (auto registry = AccountDirectory::shared()) registry->UpdateAccountModel(shared_from_this(), false);
    }
  }
  // Runs even when nothing was created above. If one of the three children has no holder, the
  // container gives up its role and becomes an ordinary folder with code 0, in the store as well.
  if (!GetStandardFolder(kFolderTodo) || !GetStandardFolder(kFolderDone) || !GetStandardFolder(kFolderMemo)) {
    if (FolderPtr c = GetStandardFolder(kFolderSkylark)) {
      c->setStandardFolderid(0);
      UpdateFolderDb(c);
      // Locked only now, after the GetStandardFolder calls, which take the same mutex themselves.
      std::lock_guard l(foldersMutex_);
      standardFolderType_.remove(kFolderSkylark);
    }
  }
  return result;
}

// Finds or makes the folder for a standard role. An existing holder is simply written again, so
// repeated calls do not make a second folder.
void AccountModel::CreateVazidivedFolder(qint64 code) {
  FolderPtr f = GetStandardFolder(code);
  if (!f) {
    // Under the account's root, like every other folder it makes.
    f = CreateFolder(settings().imapRootVar + FolderModel::StandardFolderNameLocalized(code), nullptr);
    if (!f) return;
  }
  f->setStandardFolderid(code);
  AddAccFolder(f);
  UpdateFolderDb(f);
}

bool AccountModel::DeleteCustomFolders() {
  bool result = false;
  // The container may carry the account's prefix; either name finds it.
  FolderPtr container = isFolderPresentName(customFolderNames()[0]);
  if (!container) container = isFolderPresentName(QStringLiteral("[Skylark]"));
  if (container) result = DeleteFolder(container);
  // The folders are checked, recoloured and announced even when no container was found or its
  // deletion failed.
  CheckFolders(Folders());
  AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
  return result;
}

QString AccountModel::HasFolderMarkKey(qint64 rowid, const QString& mail, qint64 code) {
  // The whole key is lower-cased, so a change of case in the address still finds the old mark. The
  // last two values go in with a single arg() call, so a percent sign in the address is not taken
  // for a placeholder.
  return QStringLiteral("%1_%2_%3_folder_mappedx").arg(rowid).arg(mail, FolderModel::StandardFolderName(code)).toLower();
}

// Creates a missing standard folder once only. The mark outlives the folder, so if the user
// deletes it later this returns null and does not bring it back.
FolderPtr AccountModel::HasFolderCheck(qint64 code) {
  if (FolderPtr f = GetStandardFolder(code)) return f;
  UserDefaults& defaults = userDefaults();
  const QString key = HasFolderMarkKey(rowid(), mail(), code);
  if (defaults.boolValue(key)) return nullptr;
  FolderPtr f = CreateFolder(settings().imapRootVar + FolderModel::StandardFolderNameLocalized(code), nullptr);
  if (f) {
    f->setStandardFolderid(code);
    UpdateAccFolder(f);
    f->CheckIcon();
    AccountServices::notify(Notification(kFoldersUpdated));
    // Marked only once the folder exists, so a failed creation is tried again later.
    reportError(defaults.setValue(key, true), QStringLiteral("marking the folder made"));
  }
  return f;
}

// Asks the same questions as HasFolderCheck without creating anything. True means that
// HasFolderCheck would go on to CreateFolder, which for these account kinds is server work.
bool AccountModel::FolderStillToMakeOnServer(qint64 code) {
  if (!isExchange() && !isImapAccount()) return false;
  if (GetStandardFolder(code)) return false;
  return !userDefaults().boolValue(HasFolderMarkKey(rowid(), mail(), code));
}

// With nothing to make on a server, `done` runs before this returns, on the caller's thread.
// Otherwise the work goes to a background queue and `done` runs later on the main queue, so
// callers must cope with both. The reason text is empty exactly when a folder is passed.
void AccountModel::HasFolderCheckThen(qint64 code, FolderMade done) {
  if (!FolderStillToMakeOnServer(code)) {
    const FolderPtr f = HasFolderCheck(code);
    done(f, f ? QString() : QStringLiteral("%1 has no %2 folder").arg(mail(), FolderModel::StandardFolderNameLocalized(code)));
    return;
  }
  // A strong reference, so the account lives until the queued work has run.
  const AccountModelPtr self = shared_from_this();
  ConcurrentQueue::global(QueuePriority::Default)->async([self, code, done = std::move(done)] {
    const FolderPtr f = self->HasFolderCheck(code);
    const QString why = f ? QString()
                          : QStringLiteral("The folder %1 could not be made on the server of %2")
                                .arg(FolderModel::StandardFolderNameLocalized(code), self->mail());
    MainQueue::shared()->async([done, f, why] { done(f, why); });
  });
}

// A folder holding all mail is preferred and nothing is made then. Otherwise the archive folder is
// looked up or created, and the result is null if that fails.
FolderPtr AccountModel::CanArchiveCheck() {
  if (FolderPtr f = GetStandardFolder(kFolderAllMail)) return f;
  return HasFolderCheck(kFolderArchive);
}

void AccountModel::UpdateAccFolders() {
  if (isAll() || isLocal() || !provider()) return;
  if (!isImapAccount() && !isPopAccount() && !isExchange()) return;
  showPasswordAlertOnce();
}

void AccountModel::showPasswordAlertOnce() {
  const ProviderPtr p = provider();
  if (!p || p->hasoAuthToken()) return;  // OAuth accounts have no password to ask for
  const auto r = p->rPswd();
  bool missing = !r || r->isEmpty();
  // The second password matters only when sAuth() is set, so its absence is otherwise no reason to
  // ask.
  if (!missing && p->sAuth()) {
    const auto s = p->sPswd();
    missing = !s || s->isEmpty();
  }
  if (!missing) return;
  // Tested last, so an account with its passwords in place does not use up the alert. The exchange
  // lets one of several threads through and turns the rest away.
  if (passwordAlertShown_.exchange(true)) return;  // once per account per run
  AccountServices::alert(QStringLiteral("Enter the Password for the Account \"%1\"").arg(mail()));
}

}  // namespace skylark
