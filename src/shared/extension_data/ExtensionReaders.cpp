// The companions' readers of the exchange folder.
#include "shared/extension_data/ExtensionReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {

namespace {

const QString kDomain = QStringLiteral("ExtensionReaders");

// A file's property list; an invalid value for a missing file, with `error` for a damaged one.
QVariant readList(const QString& path, Error* error) {
  if (!QFileInfo::exists(path)) return {};
  Error failed;
  QVariant value = PropertyList::readFile(path, &failed);
  if (!failed.ok()) {
    if (error) *error = failed;
    return {};
  }
  return value;
}

template <typename Record>
QList<Record> records(const QVariant& value) {
  QList<Record> out;
  for (const QVariant& entry : value.toList()) out.append(Record::initWithDictonary(entry.toMap()));
  return out;
}

}  // namespace

ExchangeLock::ExchangeLock(const QString& exchangeFolder, Kind kind) {
  const QByteArray path = QFile::encodeName(exchangeFolder + QLatin1Char('/') + ExtensionUtilities::kLockFile);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = Error(kDomain, 1, QStringLiteral("Cannot open the lock of %1").arg(exchangeFolder));
    return;
  }
  int locked;
  do {
    locked = ::flock(fd, kind == Kind::Shared ? LOCK_SH : LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    error_ = Error(kDomain, 2, QStringLiteral("Cannot lock %1").arg(exchangeFolder));
    return;
  }
  fd_ = fd;
}

ExchangeLock::~ExchangeLock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

QList<ExtensionAccount> ExtensionReaders::Accounts(const QString& folder, Error* error) {
  if (!QFileInfo(folder).isDir()) return {};
  const ExchangeLock lock(folder, ExchangeLock::Kind::Shared);
  if (!lock.held()) {
    if (error) *error = lock.error();
    return {};
  }
  return records<ExtensionAccount>(readList(folder + QLatin1Char('/') + ExtensionUtilities::kAccountsFile, error));
}

ExtensionReaders::AddressBook ExtensionReaders::AddressesAndGroups(const QString& folder, Error* error) {
  AddressBook book;
  if (!QFileInfo(folder).isDir()) return book;
  const ExchangeLock lock(folder, ExchangeLock::Kind::Shared);
  if (!lock.held()) {
    if (error) *error = lock.error();
    return book;
  }
  const QString contacts = folder + QLatin1Char('/') + ExtensionUtilities::kContactsFolder + QLatin1Char('/');
  book.addresses = records<ExtensionAddress>(readList(contacts + ExtensionUtilities::kAddressesFile, error));
  book.groups = records<ExtensionGroup>(readList(contacts + ExtensionUtilities::kGroupsFile, error));
  return book;
}

QList<TodayFolder> ExtensionReaders::Today(const QString& folder, Error* error) {
  QList<TodayFolder> out;
  const QDir today(folder + QLatin1Char('/') + ExtensionUtilities::kTodayFolder);
  if (!today.exists()) return out;
  const ExchangeLock lock(folder, ExchangeLock::Kind::Shared);
  if (!lock.held()) {
    if (error) *error = lock.error();
    return out;
  }
  for (const QFileInfo& account : today.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
    const QDir files(account.filePath());
    for (const QFileInfo& file :
         files.entryInfoList({QStringLiteral("*") + ExtensionUtilities::kFileExtension}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
      const QVariantMap content = readList(file.filePath(), error).toMap();
      if (content.isEmpty()) continue;
      TodayFolder f;
      f.folderName = content.value(ExtensionTodayFile::kFolder).toString();
      f.account = content.value(ExtensionTodayFile::kAccount).toString();
      f.messages = records<ExtensionMessage>(content.value(ExtensionTodayFile::kData));
      for (ExtensionMessage& m : f.messages)
        if (m.account.isEmpty()) m.account = f.account;
      if (!f.messages.isEmpty()) f.standardId = f.messages.first().folderStandardId;
      out.append(std::move(f));
    }
  }
  return out;
}

QList<ExtensionMessage> ExtensionReaders::TodayMessages(const QList<TodayFolder>& folders, qint64 code, qsizetype limit) {
  const qint64 wanted = code == 0 ? 1 : code;
  QList<ExtensionMessage> out;
  for (const TodayFolder& f : folders)
    for (const ExtensionMessage& m : f.messages)
      if (m.folderStandardId == wanted) out.append(m);
  std::stable_sort(out.begin(), out.end(), [](const ExtensionMessage& a, const ExtensionMessage& b) { return a.date > b.date; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace skylark
