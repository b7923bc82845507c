// Folder making, listings and free file names over std::filesystem.
#include "core/QuillFile.h"

#include "platform/foundation/SafePath.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace skylark::quill {

namespace fs = std::filesystem;

namespace {

fs::path toFs(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString fromFs(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

QString join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Whether anything stands at the path, a link (even a dangling one) included.
bool taken(const QString& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(toFs(path), ec);
  // An error other than "not found" (a folder we may not search) is treated as taken, so we never
  // hand out a path we could not check.
  return status.type() != fs::file_type::not_found;
}

void listRecursive(const fs::path& path, QStringList& out) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return;
  if (status.type() == fs::file_type::symlink) {
    // A link to a file is a file; a link to a folder is not entered (it may lead out of the tree).
    if (!fs::is_directory(fs::status(path, ec))) out << fromFs(path);
    return;
  }
  if (status.type() != fs::file_type::directory) {
    out << fromFs(path);
    return;
  }
  fs::directory_iterator it(path, ec);
  if (ec) return;  // a sub-folder that cannot be listed adds nothing
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path child = it->path();
    if (child.filename().native().starts_with('.')) continue;
    listRecursive(child, out);
  }
}

// The last component of a name from outside: "../../x", "C:\\dir\\x" and "/abs/x" all give "x".
// A scan, not a split on a pattern: each attachment written names its file through here, and a
// pattern is compiled anew at each call.
QString lastComponent(const QString& name) {
  const auto separator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  qsizetype end = name.size();
  while (end > 0 && separator(name[end - 1])) --end;
  qsizetype start = end;
  while (start > 0 && !separator(name[start - 1])) --start;
  return name.mid(start, end - start);
}

int utf8Size(const QString& text) { return int(text.toUtf8().size()); }

constexpr int kMaxNameBytes = 255;
constexpr int kMaxExtensionBytes = 32;  // longer "extensions" are part of the base
constexpr unsigned long kMaxTries = 1000000;

}  // namespace

bool CreateDirectory(const QString& path, Error* error) {
  if (path.isEmpty()) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("No folder path given"));
    return false;
  }
  if (taken(path)) return true;
  std::error_code ec;
  fs::create_directories(toFs(path), ec);
  if (!ec) return true;
  if (error) {
    *error = Error(kSkylarkErrorDomain, ec.value(),
                   QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(ec.message())),
                   {{QStringLiteral("path"), path}});
  }
  return false;
}

std::optional<QStringList> DirectoryList(const QString& path, bool fullPath) {
  std::error_code ec;
  fs::directory_iterator it(toFs(path), ec);
  if (ec || path.isEmpty()) return std::nullopt;
  QStringList out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const QString name = fromFs(it->path().filename());
    if (name.startsWith(QLatin1Char('.'))) continue;
    out << (fullPath ? join(path, name) : name);
  }
  if (ec) return std::nullopt;
  return out;
}

std::optional<QStringList> DirectoryListRecursive(const QString& path) {
  QStringList out;
  if (path.isEmpty()) return out;
  const fs::path root = toFs(path);
  std::error_code ec;
  // The path the caller names is followed even when it is a link; only links inside are not.
  const fs::file_status status = fs::status(root, ec);
  if (status.type() == fs::file_type::not_found) return out;
  if (status.type() != fs::file_type::directory) {
    out << path;
    return out;
  }
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path child = it->path();
    if (child.filename().native().starts_with('.')) continue;
    listRecursive(child, out);
  }
  return out;
}

QString GetGoodPath(const QString& name, const QString& folder, const std::function<bool(const QString& path)>& reusable) {
  if (folder.isEmpty()) return {};
  const QString safeName = SafePathComponent(lastComponent(name));

  // Split as a path extension: the part after the last dot, when that dot does not start the name.
  QString base = safeName;
  QString extension;
  const qsizetype dot = safeName.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && dot < safeName.size() - 1 && utf8Size(safeName.mid(dot + 1)) <= kMaxExtensionBytes) {
    base = safeName.left(dot);
    extension = safeName.mid(dot + 1);
  }
  const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;

  for (unsigned long k = 0; k <= kMaxTries; ++k) {
    const QString suffix = k == 0 ? QString() : QStringLiteral("_%1").arg(k);
    QString stem = base;
    // Keep the number and the extension whole when the name is at the length limit, or every
    // numbered candidate would be cut back to the taken one.
    const int budget = kMaxNameBytes - utf8Size(suffix) - utf8Size(tail);
    if (utf8Size(stem) > budget) stem = SafePathComponent(stem, budget);
    const QString candidate = SafeChildPath(folder, stem + suffix + tail);
    if (candidate.isEmpty()) return {};
    if (!taken(candidate) || (reusable && reusable(candidate))) return candidate;
  }
  return {};
}

}  // namespace skylark::quill
