// The scripts folder's listing and the checks a script passes before it runs.
#include "scripting/ScriptFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Scripts", text); }

}  // namespace

QString ScriptFolder::unrunnableReason(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return tr("Cannot be read");
  if (S_ISLNK(st.st_mode)) return tr("A symbolic link");
  if (S_ISDIR(st.st_mode)) return tr("A folder");
  if (!S_ISREG(st.st_mode)) return tr("Not a regular file");
  if (st.st_uid != ::geteuid()) return tr("Not owned by you");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return tr("Writable by other users");
  if (!(st.st_mode & S_IXUSR)) return tr("Not executable");
  return {};
}

QList<ScriptEntry> ScriptFolder::list(const QString& folder) {
  QList<ScriptEntry> entries;
  const QDir dir(folder);
  // A folder others may write lets them swap a checked script for another: nothing in it runs.
  struct stat st {};
  QString folderReason;
  if (::lstat(QFile::encodeName(folder).constData(), &st) == 0 &&
      (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))))
    folderReason = tr("Its folder is not yours alone");
  const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  for (const QString& name : names) {
    if (entries.size() >= kMaxEntries) break;
    const QString path = dir.filePath(name);
    const QString reason = unrunnableReason(path);
    entries << ScriptEntry{path, name, reason.isEmpty() ? folderReason : reason};
  }
  return entries;
}

}  // namespace skylark
