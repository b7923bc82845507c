// The companions' readers of the exchange folder.
#include "shared/extension_data/ExtensionReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {

namespace {

// Reads the exchange folder's property lists into records for the companions. Accounts(),
// AddressesAndGroups() and Today() each take a shared ExchangeLock for the whole reading, load
// files through readList() and convert the entries with records(). TodayMessages() touches no
// file: it filters and sorts what Today() returned, so a caller can ask for several folder codes
// after one reading. An absent folder gives an empty result without an error.
const QString kDomain = QStringLiteral("ExtensionReaders");

// 64 MiB; a file of exactly this size is still read. The bound is checked before the buffer is
// allocated.
constexpr qint64 kMaxFileBytes = qint64(64) << 20;
constexpr qsizetype kMaxNames = 4096;

Error failure(int code, const QString& text) { return Error(kDomain, code, text); }

// A file's property list; an invalid value for a missing file, with `error` for a damaged one, one
// past the size bound or one that is not a plain file (a symbolic link is not followed). Read with
// plain calls: one open, one fstat, the reads.
QVariant readList(const QString& path, Error* error) {
  // O_NOFOLLOW makes open() fail on a symbolic link, which is then reported as unreadable. Only
  // ENOENT passes without an error.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT && error) *error = failure(3, QStringLiteral("Cannot read %1").arg(path));
    return {};
  }
  QByteArray bytes;
  Error failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    failed = failure(3, QStringLiteral("Cannot read %1").arg(path));
  } else if (st.st_size > kMaxFileBytes) {
    failed = failure(4, QStringLiteral("%1 is too large to read").arg(path));
  } else {
    bytes.resize(qsizetype(st.st_size));
    // read() may return fewer bytes than asked for or be interrupted by a signal, so the loop goes
    // on from the count reached. If the file ends early, truncate() below cuts off the part of the
    // buffer that was never filled.
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    bytes.truncate(done);
  }
  ::close(fd);
  if (failed.ok()) {
    QVariant value = PropertyList::fromData(bytes, &failed);
    if (failed.ok()) return value;
  }
  // `error` is written only on failure and never cleared. A caller that passes the same pointer
  // for several files therefore ends up with the last failure, and a later good file does not hide
  // it.
  if (error) *error = failed;
  return {};
}

// The names of a folder's subfolders, or of its plain files, in byte order: symbolic links and
// hidden names left out, at most kMaxNames. One pass over the directory, nothing else asked.
QStringList names(const QString& folder, bool subfolders) {
  QStringList out;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return out;
  const unsigned char wanted = subfolders ? DT_DIR : DT_REG;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    unsigned char type = e->d_type;
    // Some file systems do not give the type in the directory entry, so the entry itself is asked,
    // again without following a link.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == wanted) out.append(QFile::decodeName(e->d_name));
  }
  ::closedir(dir);
  // readdir() promises no order. Sorting before the cut makes the same names survive each time
  // when there are more than kMaxNames.
  std::sort(out.begin(), out.end());
  if (out.size() > kMaxNames) out.resize(kMaxNames);
  return out;
}

template <typename Record>
QList<Record> records(const QVariant& value) {
  QList<Record> out;
  for (const QVariant& entry : value.toList()) out.append(Record::initWithDictonary(entry.toMap()));
  return out;
}

}  // namespace

// Waits until the lock is granted; there is no timeout. flock() locks belong to the opened file,
// not to the process, so a thread that holds a Shared lock and asks for an Exclusive one on the
// same folder would wait for itself forever.
ExchangeLock::ExchangeLock(const QString& exchangeFolder, Kind kind) {
  const QByteArray path = QFile::encodeName(exchangeFolder + QLatin1Char('/') + ExtensionUtilities::kLockFile);
  // O_CREAT lets a reader take the lock even when no lock file exists yet. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor and holding the lock on.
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
  // Set only after flock() succeeded, so held() is true just when the lock is owned and the
  // destructor has nothing to release after a failure.
  fd_ = fd;
}

ExchangeLock::~ExchangeLock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

QList<ExtensionAccount> ExtensionReaders::Accounts(const QString& folder, Error* error) {
  // Checked before locking: the lock file cannot be created in a missing folder, and that would
  // turn "nothing there yet" into an error.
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
  const QString today = folder + QLatin1Char('/') + ExtensionUtilities::kTodayFolder;
  if (!QFileInfo(today).isDir()) return out;
  const ExchangeLock lock(folder, ExchangeLock::Kind::Shared);
  if (!lock.held()) {
    if (error) *error = lock.error();
    return out;
  }
  for (const QString& account : names(today, true)) {
    const QString dir = today + QLatin1Char('/') + account;
    for (const QString& name : names(dir, false)) {
      if (!name.endsWith(ExtensionUtilities::kFileExtension)) continue;
      const QVariantMap content = readList(dir + QLatin1Char('/') + name, error).toMap();
      // Covers a file that is missing, damaged or not a dictionary. It is skipped and the others
      // are still read, so the result can be partly filled while `error` is set.
      if (content.isEmpty()) continue;
      TodayFolder f;
      f.folderName = content.value(ExtensionTodayFile::kFolder).toString();
      f.account = content.value(ExtensionTodayFile::kAccount).toString();
      f.messages = records<ExtensionMessage>(content.value(ExtensionTodayFile::kData));
      // Messages that do not name their account take the one of their file.
      for (ExtensionMessage& m : f.messages)
        if (m.account.isEmpty()) m.account = f.account;
      if (!f.messages.isEmpty()) f.standardId = f.messages.first().folderStandardId;
      out.append(std::move(f));
    }
  }
  return out;
}

// Chooses by each message's own folder code, not by the file's standardId, so a file with mixed
// codes gives only its matching messages.
QList<ExtensionMessage> ExtensionReaders::TodayMessages(const QList<TodayFolder>& folders, qint64 code, qsizetype limit) {
  const qint64 wanted = code == 0 ? 1 : code;
  QList<ExtensionMessage> out;
  for (const TodayFolder& f : folders)
    for (const ExtensionMessage& m : f.messages)
      if (m.folderStandardId == wanted) out.append(m);
  // Sorted before the cut, so the newest survive: dates 10, 30 and 20 with a limit of 2 give 30
  // and 20. Messages with equal dates keep the order of the files.
  std::stable_sort(out.begin(), out.end(), [](const ExtensionMessage& a, const ExtensionMessage& b) { return a.date > b.date; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace skylark
