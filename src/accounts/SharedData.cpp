// Writing the extensions' files.
#include "accounts/SharedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

SharedData& SharedData::shared() {
  static SharedData* data = new SharedData();  // lives for the run
  return *data;
}

SharedData::SharedData() : queue_(SerialQueue::create(QStringLiteral("shared-data"))) {}

QString SharedData::folder() const { return AccountServices::shared()->sharedDataFolder; }

Error SharedData::prepareFolder(const QString& path) const {
  if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Cannot create %1").arg(path));
  ::chmod(QFile::encodeName(path).constData(), 0700);
  return {};
}

Error SharedData::writeFile(const QString& path, const QVariant& plist) {
  const QString base = folder();
  if (!PathLiesUnder(path, base)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Outside the exchange folder"));
  if (Error e = prepareFolder(base)) return e;
  if (Error e = prepareFolder(QFileInfo(path).absolutePath())) return e;
  Error error;
  const QByteArray bytes = PropertyList::toData(plist, PropertyList::Format::Xml, &error);
  if (error) return error;
  // The extensions take the same lock before they read.
  const QByteArray lockPath = QFile::encodeName(base + QStringLiteral("/.lock"));
  const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return Error(kSkylarkErrorDomain, 2, QStringLiteral("Cannot lock the exchange folder"));
  ::flock(lock, LOCK_EX);
  QSaveFile file(path);
  Error result;
  if (!file.open(QIODevice::WriteOnly)) {
    result = Error(kSkylarkErrorDomain, 3, file.errorString());
  } else {
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit()) result = Error(kSkylarkErrorDomain, 3, file.errorString());
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return result;
}

QVariantList SharedData::accountList(const QList<std::shared_ptr<AccountModel>>& accounts) {
  QVariantList list;
  for (const auto& a : accounts) {
    if (!a || a->isAll()) continue;
    const AccountSettings s = a->settings();
    QVariantList aliases;
    for (const AliasPtr& alias : a->aliascontrollerx().GetArray())
      aliases.append(QVariantMap{{QStringLiteral("mail"), alias->mail}, {QStringLiteral("name"), alias->name},
                                 {QStringLiteral("account"), a->mail()}});
    list.append(QVariantMap{{QStringLiteral("mail"), a->mail()},
                            {QStringLiteral("name"), a->userName()},
                            {QStringLiteral("type"), s.typex},
                            {QStringLiteral("enabled"), s.enabled},
                            {QStringLiteral("version"), s.accountVersion},
                            {QStringLiteral("bunch"), s.dbBunch},
                            {QStringLiteral("aliases"), aliases}});
  }
  return list;
}

void SharedData::SaveAccountsToAppGroup(const QList<std::shared_ptr<AccountModel>>& accounts) {
  const QVariantList list = accountList(accounts);
  queue_->async([this, list] {
    if (Error e = writeFile(folder() + QStringLiteral("/Accounts.plist"), list))
      qWarning("[***ERROR***] cannot SaveAccountsToAppGroup: %s", qPrintable(e.description));
  });
}

QString SharedData::todayFilePath(const QString& mail, const QString& folderName) const {
  const QString today = folder() + QStringLiteral("/Today");
  const QString accountFolder = SafeChildPath(today, mail);
  if (accountFolder.isEmpty()) return {};
  const QString file = SafeChildPath(accountFolder, folderName + QStringLiteral(".plist"));
  if (file.isEmpty() || !PathLiesUnder(file, accountFolder)) return {};
  return file;
}

void SharedData::removeAccountFromAppGroup(const QString& mail) {
  const QString today = folder() + QStringLiteral("/Today");
  const QString accountFolder = SafeChildPath(today, mail);
  if (accountFolder.isEmpty() || !PathLiesUnder(accountFolder, today)) return;
  const QFileInfo info(accountFolder);
  if (info.isSymLink()) QFile::remove(accountFolder);
  else if (info.isDir()) QDir(accountFolder).removeRecursively();
}

void SharedData::flush() { queue_->sync([] {}); }

}  // namespace skylark
