// Copies stream through QSaveFile, which writes beside the target and renames on commit.
#include "app/logic/AttachmentFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include "core/QuillFile.h"

namespace skylark::AttachmentFiles {
namespace {

// Copies attachment files so that a target is either replaced whole or left as it was. A free name
// is chosen first, shortened for spreadsheets with very long paths, and the data then streams in
// chunks through a temporary file. The read-only copy used for opening chains these steps and
// drops the write permission last.
constexpr qsizetype kSpreadsheetLimit = 230;

Error fileError(const QString& text, const QString& path, const QString& reason) {
  // The path fills the visible text, while the cause travels separately under the "reason" key.
  return Error(kSkylarkErrorDomain, 30000, text.arg(path), {{QStringLiteral("reason"), reason}});
}

}  // namespace

QString freeTarget(const QString& name, const QString& folder) { return quill::GetGoodPath(name, folder); }

QString spreadsheetSafePath(const QString& path) {
  const QFileInfo info(path);
  const QString ext = info.suffix();
  const QString lower = ext.toLower();
  // The length of the whole path counts, not just the name; other file types pass unchanged at any
  // length.
  if (path.size() <= kSpreadsheetLimit || (lower != QLatin1String("xlsx") && lower != QLatin1String("xls")))
    return path;
  const QString folder = info.path();
  const QString stem = path.left(path.size() - ext.size() - 1);
  qsizetype keep = kSpreadsheetLimit;
  // The folder part and at least one character of the name must stay.
  if (keep <= folder.size() + 1) return path;
  if (stem[keep - 1].isHighSurrogate()) --keep;
  // A 300-character path ending in ".xlsx" has a stem of 295; 230 of it stay, and the extension
  // brings the result to 235.
  const QString cut = stem.left(keep) + QLatin1Char('.') + ext;
  // exists() is false for a link whose target is gone, so links are tested separately and such a
  // name counts as taken.
  if (!QFileInfo::exists(cut) && !QFileInfo(cut).isSymLink()) return cut;
  const QString renumbered = freeTarget(QFileInfo(cut).fileName(), folder);
  return renumbered.isEmpty() ? path : renumbered;
}

bool sameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  // Missing files have an empty canonical path; without the first test two of them would compare
  // equal.
  if (!ca.isEmpty() && ca == cb) return true;
  struct stat sa {}, sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  // Hard links have different paths but share device and inode, which the path comparison above
  // cannot see.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Error copyReplacing(const QString& source, const QString& target) {
  // Copying a file onto itself counts as done and leaves it untouched.
  if (sameFile(source, target)) return {};
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return fileError(QStringLiteral("File %1 does not exist"), source, in.errorString());
  if (QFileInfo(target).isDir())
    return fileError(QStringLiteral("Cannot copy file %1"), source, QStringLiteral("the target is a folder"));
  QSaveFile out(target);
  // If no temporary file can be made beside the target, open() fails instead of writing straight
  // into the old file.
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly))
    return fileError(QStringLiteral("Cannot copy file %1"), source, out.errorString());
  QByteArray chunk;
  // Reads 1 MiB at a time, so memory use stays flat for large files. An empty chunk means the end
  // or a read error.
  while (!(chunk = in.read(1 << 20)).isEmpty()) {
    if (out.write(chunk) != chunk.size()) {
      out.cancelWriting();
      return fileError(QStringLiteral("Cannot copy file %1"), source, out.errorString());
    }
  }
  // Tells a read error from the end of the file; without it a truncated copy would be committed.
  if (in.error() != QFileDevice::NoError) {
    out.cancelWriting();
    return fileError(QStringLiteral("Cannot copy file %1"), source, in.errorString());
  }
  if (!out.commit()) return fileError(QStringLiteral("Cannot copy file %1"), source, out.errorString());
  return {};
}

QString readOnlyCopy(const QString& source, const QString& folder, Error* error) {
  // An empty name from freeTarget passes through the shortening unchanged and is caught below.
  const QString target = spreadsheetSafePath(freeTarget(QFileInfo(source).fileName(), folder));
  if (target.isEmpty()) {
    if (error) *error = fileError(QStringLiteral("Cannot copy file %1"), source, QStringLiteral("no free name"));
    return {};
  }
  if (Error err = copyReplacing(source, target)) {
    if (error) *error = err;
    return {};
  }
  // Permissions change only after the commit, when the finished copy stands under its final name.
  if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther)) {
    if (error) *error = fileError(QStringLiteral("Cannot copy file %1"), source, QStringLiteral("cannot make the copy read-only"));
    return {};
  }
  return target;
}

}  // namespace skylark::AttachmentFiles
