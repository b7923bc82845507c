/*
 * Lists a folder through opendir and readdir, looking at entries with fstatat relative to the open
 * directory, so no full path is built for each one. Cheap tests on the name and entry type come
 * before the stat, and results are sorted because readdir gives no useful order.
 */
#include "platform/foundation/FolderListing.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace skylark {

namespace {

struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d) ::closedir(d);
  }
};

bool endsWithAny(const char* name, size_t length, const QList<QByteArray>& suffixes) {
  // The name must be longer than the suffix, so a bare suffix is no match.
  for (const QByteArray& s : suffixes)
    if (length > size_t(s.size()) && std::equal(s.cbegin(), s.cend(), name + length - size_t(s.size()))) return true;
  return false;
}

}  // namespace

std::optional<QList<ListedFile>> listFolder(const QString& folder, const QStringList& suffixes, qsizetype limit) {
  Dir dir{::opendir(QFile::encodeName(folder).constData())};
  if (!dir.d) return std::nullopt;
  QList<QByteArray> ends;
  for (const QString& s : suffixes) ends << QFile::encodeName(s);
  const int fd = ::dirfd(dir.d);
  QList<ListedFile> out;
  while (const dirent* e = ::readdir(dir.d)) {
    if (out.size() >= limit) break;
    const size_t length = ::strlen(e->d_name);
    if (e->d_name[0] == '.' || !endsWithAny(e->d_name, length, ends)) continue;
    // Some file systems report DT_UNKNOWN; the stat below decides for those and for links.
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out.append({QFile::decodeName(QByteArray(e->d_name, qsizetype(length))), qint64(st.st_size),
                qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec)});
  }
  // The limit has already cut in directory order, so a full list need not hold the first names
  // alphabetically.
  std::sort(out.begin(), out.end(), [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return out;
}

QStringList listSubfolders(const QString& folder, const QString& prefix) {
  QStringList out;
  Dir dir{::opendir(QFile::encodeName(folder).constData())};
  if (!dir.d) return out;
  const QByteArray start = QFile::encodeName(prefix);
  const int fd = ::dirfd(dir.d);
  while (const dirent* e = ::readdir(dir.d)) {
    if (::strncmp(e->d_name, start.constData(), size_t(start.size())) != 0) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) out << QFile::decodeName(e->d_name);
    // Caps the result at 10000 names, in directory order.
    if (out.size() >= 10000) break;
  }
  out.sort();
  return out;
}

}  // namespace skylark
