// Writing the extensions' files.
#include "accounts/SharedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionRecords.h"
#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {

namespace {
using X = ExtensionUtilities;

// The codes tell a caller which step failed: 1 for a folder or path that cannot be used, 2 for the
// lock, 3 for writing a file, 4 for removing one.
Error fileError(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

// The theme code whose sender pictures the extensions show.
constexpr qint64 kExtensionTheme = 13;
}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The object has to be owned by a
// shared_ptr from the start, since the queueing methods call shared_from_this.
std::shared_ptr<SharedData> SharedData::create() { return std::shared_ptr<SharedData>(new SharedData()); }

SharedData::SharedData() : queue_(SerialQueue::create(QStringLiteral("shared-data"))) {}

// Read from the services at each call and never stored, so a queued write uses the folder in force
// when it runs, not when it was queued.
QString SharedData::folder() const { return AccountServices::shared()->sharedDataFolder; }

// mkpath also makes missing parents. The mode is set even when the folder already existed, which
// narrows one that was made with wider rights; only the last component of the path is changed.
Error SharedData::prepareFolder(const QString& path) const {
  if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) return fileError(1, QStringLiteral("Cannot create %1").arg(path));
  ::chmod(QFile::encodeName(path).constData(), 0700);
  return {};
}

// The folder is made before the lock is asked for, because the lock file lies inside it. Work
// passed here calls writeUnlocked, not writeFile, which would ask for the same lock a second time.
Error SharedData::whileLocked(const std::function<Error()>& work) {
  const QString base = folder();
  if (base.isEmpty()) return fileError(1, QStringLiteral("No exchange folder"));
  if (Error e = prepareFolder(base)) return e;
  // The extensions read under the same lock, shared; the writer holds it alone.
  const ExchangeLock lock(base, ExchangeLock::Kind::Exclusive);
  if (!lock.held()) return fileError(2, QStringLiteral("Cannot lock the exchange folder"));
  return work();
}

void SharedData::removeStaleSiblings(const QString& path, qint64 code) {
  // A folder renamed, or no longer the Inbox, To Do or Memo, left its file behind under its old
  // name: the account's other files of the same standard code, or of a code that shows nowhere,
  // go (the lock is held).
  const QFileInfo written(path);
  const QDir accountFolder = written.dir();
  for (const QFileInfo& other :
       accountFolder.entryInfoList({QStringLiteral("*") + X::kFileExtension}, QDir::Files | QDir::NoSymLinks)) {
    if (other.fileName() == written.fileName()) continue;
    // An unreadable file and one with no messages both give an empty list. Such a file does not
    // tell which folder it came from, so it stays.
    const QVariantList data = PropertyList::readFile(other.filePath()).toMap().value(ExtensionTodayFile::kData).toList();
    if (data.isEmpty()) continue;
    // One entry is enough to classify the file: todayFile puts the same folder code into every
    // entry.
    const qint64 theirs = data.first().toMap().value(ExtensionMessage::kFolderStid).toLongLong();
    // After an Inbox write, for example, another file with the Inbox code goes and one with the To
    // Do code stays.
    if (theirs == code || (theirs != kFolderInbox && theirs != kFolderTodo && theirs != kFolderMemo))
      QFile::remove(other.filePath());
  }
}

// The caller holds the exclusive lock. The path is checked before anything is created, so a
// refused path leaves no folder behind.
Error SharedData::writeUnlocked(const QString& path, const QVariant& plist) {
  if (!PathLiesUnder(path, folder())) return fileError(1, QStringLiteral("Outside the exchange folder"));
  if (Error e = prepareFolder(QFileInfo(path).absolutePath())) return e;
  Error error;
  // Converted before any file is opened: a value that cannot be expressed as a property list
  // leaves the earlier file as it was.
  const QByteArray bytes = PropertyList::toData(plist, PropertyList::Format::Xml, &error);
  if (error) return error;
  // QSaveFile writes to a temporary file and renames it on commit. Any return before the commit
  // discards the temporary one and keeps the old content.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fileError(3, file.errorString());
  // Set before the bytes are written, so the content never lies in a file with wider rights.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size() || !file.commit()) return fileError(3, file.errorString());
  return {};
}

// Takes the lock for this one file. Files that must change together go through a single
// whileLocked with several writeUnlocked calls.
Error SharedData::writeFile(const QString& path, const QVariant& plist) {
  return whileLocked([&] { return writeUnlocked(path, plist); });
}

QVariantList SharedData::accountList(const QList<std::shared_ptr<AccountModel>>& accounts) {
  QVariantList list;
  for (const auto& a : accounts) {
    if (!a || a->isAll()) continue;
    const AccountSettings s = a->settings();
    ExtensionAccount entry;
    entry.mail = a->mail();
    entry.name = a->userName();
    entry.type = s.typex;
    entry.enabled = s.enabled;
    entry.version = s.accountVersion;
    entry.bunch = s.dbBunch;
    for (const AliasPtr& alias : a->aliascontrollerx().GetArray()) entry.aliases.append({alias->mail, alias->name, a->mail()});
    list.append(entry.dictionary());
  }
  return list;
}

void SharedData::SaveAccountsToAppGroup(const QList<std::shared_ptr<AccountModel>>& accounts) {
  // Built on the caller's thread, so the queued work carries plain values and does not touch the
  // account models.
  const QVariantList list = accountList(accounts);
  // Each queued write holds the object: the services that handed it out may be replaced meanwhile.
  queue_->async([this, alive = shared_from_this(), list] {
    if (Error e = writeFile(folder() + QLatin1Char('/') + X::kAccountsFile, list))
      qWarning("[***ERROR***] NSFileCoordinator cannot SaveAccountsToAppGroup: %s", qPrintable(e.description));
  });
}

QVariantMap SharedData::todayFile(const FolderPtr& folder, const QString& accountMail) {
  QVariantList data;
  QSet<qint64> threads;
  // The two limits work together: the loop stops at 10 entries or after 300 messages, whichever
  // comes first. Newest first, the thread ids 7, 7, 0, 0, 9 give four entries: the first 7, both
  // zeros and the 9.
  for (const FolderModel::Record& m : folder->LastXMessages(kTodayMessagesLooked)) {
    if (data.size() >= kTodayMessages) break;
    if (!m) continue;
    const qint64 thread = m->threadid();
    // A conversation is shown by its newest message.
    if (thread > 0 && threads.contains(thread)) continue;
    // The thread counts as seen before its entry is built. If the newest message yields an empty
    // map, no older message of that conversation takes its place.
    if (thread > 0) threads.insert(thread);
    QVariantMap entry = m->jsonMessage(kExtensionTheme);
    if (entry.isEmpty()) continue;
    entry.insert(ExtensionMessage::kFolder, folder->name());
    // removeStaleSiblings reads this code back from the first entry to learn which folder a file
    // belongs to.
    entry.insert(ExtensionMessage::kFolderStid, folder->standardFolderid());
    data.append(entry);
  }
  return {{ExtensionTodayFile::kFolder, folder->cleanedName()},
          {ExtensionTodayFile::kAccount, accountMail},
          {ExtensionTodayFile::kData, data}};
}

void SharedData::saveToAppGroup(const FolderPtr& folder) {
  if (!folder) return;
  const qint64 code = folder->standardFolderid();
  if (code != kFolderInbox && code != kFolderTodo && code != kFolderMemo) return;
  const auto account = folder->acc();
  const auto registry = AccountsController::shared();
  if (!account || !registry || account->isAll()) return;
  // The registry decides whether the account still counts, and its spelling of the mail address
  // names the folder on disk.
  const AccountModelPtr registered = registry->GetModelForMail(account->mail());
  if (!registered || registered->isAll()) return;
  const QString mail = registered->mail();
  queue_->async([this, alive = shared_from_this(), folder, mail] {
    // The messages are read when the task runs. The file name is then taken from this same map, so
    // the name inside the file and the name of the file cannot differ.
    const QVariantMap content = todayFile(folder, mail);
    const QString path = todayFilePath(mail, content.value(ExtensionTodayFile::kFolder).toString());
    if (path.isEmpty()) {
      qWarning("[***ERROR***] NSFileCoordinator cannot write messages to app group: the folder name cannot name a file");
      return;
    }
    // Asked again here, because the folder's role may have changed while the task waited.
    const qint64 code = folder->standardFolderid();
    // Write and clean-up share one lock, so a reader under the lock does not meet the old and the
    // new file side by side. A failed write returns before the clean-up and leaves the old file in
    // place.
    const Error e = whileLocked([&]() -> Error {
      if (Error written = writeUnlocked(path, content)) return written;
      removeStaleSiblings(path, code);
      return {};
    });
    if (e) qWarning("[***ERROR***] NSFileCoordinator cannot write messages to app group %s", qPrintable(e.description));
  });
}

QVariantMap SharedData::dictForAddress(const AddressModel& address) {
  ExtensionAddress entry;
  entry.mail = address.mail().value_or(QString());
  entry.firstName = address.firstName().value_or(QString());
  entry.lastName = address.lastName().value_or(QString());
  entry.company = address.company();
  entry.nickname = address.nickname();
  entry.rank = address.rank();
  return entry.dictionary();
}

// A group without an address list still gets the addresses key, with an empty list; null members
// are skipped.
QVariantMap SharedData::dictForGroup(const GroupModel& group) {
  QVariantList members;
  if (const AddressList list = group.addresses()) {
    for (const AddressPtr& a : *list) {
      if (a) members.append(dictForAddress(*a));
    }
  }
  return {{ExtensionGroup::kIdx, group.idx().value_or(QString())},
          {ExtensionGroup::kName, group.name().value_or(QString())},
          {ExtensionGroup::kAddresses, members}};
}

void SharedData::SaveAddressesToAppGroup() {
  // The store is picked now and held by the task, but its contents are read only when the task
  // runs.
  const auto store = AccountServices::shared()->addresses;
  queue_->async([this, alive = shared_from_this(), store] {
    QVariantList addresses, groups;
    for (const auto& a : store->addresses()) {
      if (a) addresses.append(dictForAddress(*a));
    }
    for (const auto& g : store->groups()) {
      if (g) groups.append(dictForGroup(*g));
    }
    const QString contacts = folder() + QLatin1Char('/') + X::kContactsFolder;
    const Error e = whileLocked([&]() -> Error {
      if (Error made = prepareFolder(contacts)) return made;
      // Both files are written under one lock, so readers see addresses and groups of the same
      // pass. If the first write fails, the groups file is not touched.
      if (Error written = writeUnlocked(contacts + QLatin1Char('/') + X::kAddressesFile, addresses)) return written;
      return writeUnlocked(contacts + QLatin1Char('/') + X::kGroupsFile, groups);
    });
    if (e) qWarning("[***ERROR***] SaveAddressesToAppGroup %s", qPrintable(e.description));
  });
}

QString SharedData::todayFilePath(const QString& mail, const QString& folderName) const {
  const QString today = folder() + QLatin1Char('/') + X::kTodayFolder;
  const QString accountFolder = SafeChildPath(today, mail);
  if (accountFolder.isEmpty()) return {};
  // The extension is added before the check, so the name is judged in the form it will have on
  // disk.
  const QString file = SafeChildPath(accountFolder, folderName + X::kFileExtension);
  if (file.isEmpty() || !PathLiesUnder(file, accountFolder)) return {};
  return file;
}

void SharedData::removeAccountFromAppGroup(const QString& mail) {
  const QString today = folder() + QLatin1Char('/') + X::kTodayFolder;
  const QString accountFolder = SafeChildPath(today, mail);
  if (accountFolder.isEmpty() || !PathLiesUnder(accountFolder, today)) return;
  const Error e = whileLocked([&]() -> Error {
    const QFileInfo info(accountFolder);
    // Asked before isDir, which follows links: a link is removed itself and its target is left
    // alone. When nothing is there, the removal counts as done.
    if (info.isSymLink()) {
      if (!QFile::remove(accountFolder)) return fileError(4, QStringLiteral("Cannot remove %1").arg(accountFolder));
    } else if (info.isDir() && !QDir(accountFolder).removeRecursively()) {
      return fileError(4, QStringLiteral("Cannot remove %1").arg(accountFolder));
    }
    return {};
  });
  if (e) qWarning("[***ERROR***] NSFileCoordinator removeAccountFromAppGroup %s", qPrintable(e.description));
}

// The queue is serial, so the empty task runs only after the earlier ones have returned. It says
// nothing about their success; failures are only logged.
void SharedData::flush() { queue_->sync([] {}); }

}  // namespace skylark
