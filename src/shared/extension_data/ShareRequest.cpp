// Making and reading share requests.
#include "shared/extension_data/ShareRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

#include "core/Localized.h"

namespace skylark {

// Carries shared files and text from the launching process to the program through a folder on
// disk. `named` picks the paths out of the arguments, `make` copies the files into a fresh folder,
// and `forwarded` passes on that folder's path, from which `read` takes the content again. `make`
// and `read` must agree on kTextFile, which tells the text from the copies. `read` deletes
// nothing; `removeStale` clears folders by age.
QString ShareRequest::freeName(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (!QFileInfo::exists(dir.filePath(name))) return name;
  const QFileInfo info(name);
  // "a.tar.gz" splits into "a.tar" and ".gz", giving "a.tar_1.gz"; ".profile" has an empty base,
  // so the whole name is kept and gives ".profile_1".
  const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
  const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  for (int i = 1;; ++i) {
    const QString candidate = QStringLiteral("%1_%2%3").arg(base).arg(i).arg(suffix);
    if (!QFileInfo::exists(dir.filePath(candidate))) return candidate;
  }
}

ShareRequest ShareRequest::make(const QString& shareRoot, const QStringList& paths, const QByteArray& text) {
  ShareRequest out;
  const QString folder = QDir(shareRoot).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (!QDir().mkpath(folder)) {
    out.problems << L("%1: the share folder cannot be made.").arg(folder);
    return out;
  }
  ::chmod(QFile::encodeName(shareRoot).constData(), 0700);
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  // Set only once the folder exists; a file refused later adds a problem but leaves this set.
  out.folder = folder;
  for (const QString& path : paths) {
    struct stat info {};
    // What the name is, without following a last link: a link to a file is shared as that file.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
      out.problems << L("%1: no such file to share.").arg(path);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      out.problems << L("%1: Folders can't be attached.").arg(path);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      out.problems << L("%1: not a regular file; it can't be attached.").arg(path);
      continue;
    }
    QString name = QFileInfo(path).fileName();
    // Under the reserved name a shared file would be read back as the text, and the NewOnly open
    // below would fail.
    if (name == kTextFile) name = QStringLiteral("text");
    // Files from different folders may have the same name, and QFile::copy does not overwrite.
    const QString copy = QDir(folder).filePath(freeName(folder, name));
    if (!QFile::copy(path, copy)) {
      out.problems << L("%1: the file cannot be read.").arg(path);
      continue;
    }
    // QFile::copy carries the source's permissions over, so the copy is narrowed to its owner.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.files << copy;
  }
  // Counted in bytes, the same bound `read` uses; a text of white space alone makes no file.
  const QByteArray body = text.left(kMaxText);
  if (!body.trimmed().isEmpty()) {
    QFile file(QDir(folder).filePath(kTextFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(body) != body.size())
      out.problems << L("The text cannot be shared.");
  }
  return out;
}

QStringList ShareRequest::named(const QStringList& arguments, const QString& workingDirectory, const QString& option) {
  QStringList out;
  bool sharing = false;
  for (const QString& a : arguments) {
    if (a == option) {
      sharing = true;
      continue;
    }
    // Another option ends the list: "--share a --x b --share c" names a and c.
    if (a.startsWith(u'-')) {
      sharing = false;
      continue;
    }
    if (sharing) out << QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(a));
  }
  return out;
}

QStringList ShareRequest::forwarded(const QStringList& arguments, const QString& folder) {
  QStringList out;
  bool sharing = false;
  for (const QString& a : arguments) {
    if (a == kShare) {
      sharing = true;
      // A repeated `--share` adds no second pair, as one folder holds the whole request. With an
      // empty folder the option and its files are dropped without a replacement.
      if (!folder.isEmpty() && !out.contains(kShared)) out << kShared << folder;
      continue;
    }
    if (a.startsWith(u'-')) sharing = false;
    if (!sharing) out << a;
  }
  return out;
}

ShareRequest::Read ShareRequest::read(const QString& folder, const QString& shareRoot) {
  Read out;
  const QFileInfo info(folder);
  const QString root = QFileInfo(shareRoot).canonicalFilePath();
  // Canonical paths are compared, so links or ".." in the spelling of the root make no difference;
  // a root that does not exist gives an empty one, and `ok` stays false.
  if (root.isEmpty() || !info.isDir() || info.isSymLink() || QFileInfo(info.canonicalFilePath()).path() != root) return out;
  const QDir dir(info.canonicalFilePath());
  // Hidden is needed because the text file's name begins with a dot.
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
    if (f.fileName() == kTextFile) {
      QFile text(f.filePath());
      if (text.open(QIODevice::ReadOnly)) out.text = QString::fromUtf8(text.read(kMaxText));
      continue;
    }
    out.files << f.filePath();
  }
  out.ok = true;
  return out;
}

int ShareRequest::removeStale(const QString& shareRoot, const QDateTime& before) {
  int removed = 0;
  for (const QFileInfo& f : QDir(shareRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    if (f.lastModified() >= before) continue;
    // A folder that could not be removed completely is not counted.
    if (QDir(f.filePath()).removeRecursively()) ++removed;
  }
  return removed;
}

}  // namespace skylark
