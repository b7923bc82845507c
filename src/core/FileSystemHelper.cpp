// Sizes, volume names, attributes and folder clearing over std::filesystem and lstat; no
// subprocess, and no walk that follows a link.
#include "core/FileSystemHelper.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <utility>

#include <mntent.h>
#include <sys/stat.h>

namespace skylark {

namespace fs = std::filesystem;

namespace {

fs::path toFs(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString fromFs(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

bool lstatPath(const fs::path& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

// Calls `visit` for every item below `folder` at any depth, hidden ones included, each folder
// before its content; links are visited but never entered. False when `folder` cannot be listed.
bool walkBelow(const fs::path& folder, const std::function<void(const fs::path&, const struct stat&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path child = it->path();
    struct stat st {};
    if (!lstatPath(child, &st)) continue;
    visit(child, st);
    if (S_ISDIR(st.st_mode)) walkBelow(child, visit);
  }
  return true;
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // the path the caller names may itself be a link
}

// Removes the item; a folder with what it holds, removing all it can. A link goes as a link. An
// item already gone counts as removed.
bool removeTree(const fs::path& path) {
  struct stat st {};
  if (!lstatPath(path, &st)) return errno == ENOENT;
  bool ok = true;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) ok = false;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) ok = removeTree(it->path()) && ok;
    if (ec) ok = false;
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) ok = false;
  return ok;
}

// Every entry of the folder removed; false when one could not be, or the folder cannot be listed.
bool clearFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const fs::path root = toFs(folder);
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return false;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (ec) return false;
  bool ok = true;
  for (const fs::path& entry : entries) ok = removeTree(entry) && ok;
  return ok;
}

QString sizeText(double value, const char* unit) { return QString::asprintf("%1.1f %s", value, unit); }

// "\x20" and the like in the names udev gives labels.
QString decodeUdevName(const QByteArray& raw) {
  QByteArray out;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
      bool ok = false;
      const int byte = raw.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out.append(char(byte));
        i += 3;
        continue;
      }
    }
    out.append(raw[i]);
  }
  return QString::fromUtf8(out);
}

QString labelOfDevice(const QString& device) {
  std::error_code ec;
  const fs::path devicePath = fs::canonical(toFs(device), ec);
  if (ec) return {};
  fs::directory_iterator it("/dev/disk/by-label", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code linkEc;
    if (fs::canonical(it->path(), linkEc) == devicePath && !linkEc)
      return decodeUdevName(QByteArray::fromStdString(it->path().filename().native()));
  }
  return {};
}

}  // namespace

std::optional<QStringList> FileSystemHelper::List(const QString& folder) {
  if (folder.isEmpty()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(toFs(folder), ec);
  if (ec) return std::nullopt;
  QStringList names;
  for (; it != fs::directory_iterator(); it.increment(ec)) names << fromFs(it->path().filename());
  if (ec) return std::nullopt;
  return names;
}

std::optional<QString> FileSystemHelper::VolumeNameForPath(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  FILE* table = ::setmntent("/proc/self/mounts", "r");
  if (!table) return std::nullopt;
  std::optional<std::pair<QString, QString>> found;  // device, mount point; the last mount on top wins
  struct mntent entry {};
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
    const QString dir = QFile::decodeName(entry.mnt_dir);
    if (dir == path) found.emplace(QFile::decodeName(entry.mnt_fsname), dir);
  }
  ::endmntent(table);
  if (!found) return std::nullopt;
  const auto& [device, dir] = *found;
  if (device.startsWith(QLatin1Char('/'))) {
    const QString label = labelOfDevice(device);
    if (!label.isEmpty()) return label;
  }
  const QString last = dir.section(QLatin1Char('/'), -1);
  if (!last.isEmpty()) return last;
  const QString deviceName = device.section(QLatin1Char('/'), -1);
  return deviceName.isEmpty() ? device : deviceName;
}

QString FileSystemHelper::stringFromFileSize(double size) {
  if (size == 0) return QStringLiteral("0 bytes");
  if (size < 1023) return sizeText(size, "bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = size;
  for (const char* unit : kUnits) {
    value /= 1024;
    if (value < 1023) return sizeText(value, unit);
  }
  return sizeText(value / 1024, "PB");
}

QString FileSystemHelper::Bytes(std::uint64_t size) {
  static const char* const kUnits[] = {"EB", "PB", "TB", "GB", "MB", "KB"};
  std::uint64_t divisor = std::uint64_t(1) << 60;
  for (const char* unit : kUnits) {
    if (size > divisor) return QString::asprintf("%.4f %s", double(size) / double(divisor), unit);
    divisor >>= 10;
  }
  return QStringLiteral("%1 Bytes").arg(size);
}

std::uint64_t FileSystemHelper::fastFolderSizeAtPath(const QString& path) {
  const fs::path root = toFs(path);
  if (path.isEmpty() || !isFolder(root)) return 0;
  std::uint64_t total = 0;
  walkBelow(root, [&](const fs::path&, const struct stat& st) {
    if (S_ISREG(st.st_mode)) total += std::uint64_t(st.st_size);
  });
  return total;
}

std::uint64_t FileSystemHelper::folderSize(const QString& path) {
  const fs::path root = toFs(path);
  if (path.isEmpty() || !isFolder(root)) return 0;
  std::uint64_t total = 0;
  walkBelow(root, [&](const fs::path&, const struct stat& st) { total += std::uint64_t(st.st_size); });
  return total;
}

QString FileSystemHelper::stringSizeFromPath(const QString& path) { return stringFromFileSize(double(folderSize(path))); }

std::uint64_t FileSystemHelper::TaskFolderSize(const QString& path) {
  if (path.isEmpty()) return 0;
  const fs::path root = toFs(path);
  if (!isFolder(root)) {
    struct stat st {};
    return lstatPath(root, &st) ? std::uint64_t(st.st_size) : 0;
  }
  // As "du -k -d 0": allocated 512-byte blocks of the folder and everything below it, a file with
  // several links once, rounded up to whole KiB.
  struct stat rootStat {};
  if (::stat(root.c_str(), &rootStat) != 0) return 0;
  std::set<std::pair<dev_t, ino_t>> seen{{rootStat.st_dev, rootStat.st_ino}};
  std::uint64_t blocks = std::uint64_t(rootStat.st_blocks);
  walkBelow(root, [&](const fs::path&, const struct stat& st) {
    if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !seen.insert({st.st_dev, st.st_ino}).second) return;
    blocks += std::uint64_t(st.st_blocks);
  });
  return (blocks + 1) / 2 * 1024;
}

std::optional<QVariantMap> FileSystemHelper::attributesForPath(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || !lstatPath(toFs(path), &st)) return std::nullopt;
  const char* type = S_ISDIR(st.st_mode) ? "directory" : S_ISREG(st.st_mode) ? "regular" : S_ISLNK(st.st_mode) ? "symlink" : "other";
  const qint64 msecs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return QVariantMap{
      {kFileType, QString::fromLatin1(type)},
      {kFileSize, qint64(st.st_size)},
      {kFileModificationDate, QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc())},
      {kFilePosixPermissions, qint64(st.st_mode & 07777)},
  };
}

bool FileSystemHelper::CleanContentOfDirectory(const QString& folder) { return clearFolder(folder); }

bool FileSystemHelper::CleanContentOfDirectoryList(const QString& folder) { return clearFolder(folder); }

}  // namespace skylark
