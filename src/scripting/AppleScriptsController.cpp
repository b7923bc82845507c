// The scripts' listing and its changes.
#include "scripting/AppleScriptsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Scripts", text); }

Error failure(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

}  // namespace

AppleScriptsController::AppleScriptsController(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

// Copies the entries that may run, in the order of the listing; it reads only entries_, so its
// answer is as old as the last published refresh.
QList<ScriptEntry> AppleScriptsController::runnable() const {
  QList<ScriptEntry> out;
  for (const ScriptEntry& e : entries_)
    if (e.runnable()) out << e;
  return out;
}

// The pool thread gets a copy of the folder's path and touches no member; self is looked at only
// in the queued call, back on the main thread. Two refreshes in flight carry generations 1 and 2
// while generation_ is 2, so only the second passes the check, whichever listing ends first.
void AppleScriptsController::refresh(std::function<void()> done) {
  const qint64 generation = ++generation_;
  QPointer<AppleScriptsController> self(this);
  QThreadPool::globalInstance()->start([self, folder = folder_, generation, done = std::move(done)]() mutable {
    QList<ScriptEntry> entries = ScriptFolder::list(folder);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, entries = std::move(entries), done = std::move(done)]() mutable {
          // A refresh overtaken by a later one publishes nothing.
          if (!self || generation != self->generation_) return;
          // Published before done runs, so that done already reads the new entries.
          self->publish(std::move(entries));
          if (done) done();
        },
        Qt::QueuedConnection);
  });
}

void AppleScriptsController::publish(QList<ScriptEntry> entries) {
  // The list is replaced before the callback, which may therefore read entries() at once.
  entries_ = std::move(entries);
  if (changed_) changed_();
}

// Runs work on a pool thread, so work must hold copies and not the controller. Its error travels
// through the refresh that follows and reaches done on the main thread.
void AppleScriptsController::onWorker(std::function<Error()> work, std::function<void(Error)> done) {
  QPointer<AppleScriptsController> self(this);
  QThreadPool::globalInstance()->start([self, work = std::move(work), done = std::move(done)]() mutable {
    const Error error = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, error, done = std::move(done)]() mutable {
          if (!self) return;
          // The listing shows what the disk holds, whether the change took or not.
          self->refresh([error, done = std::move(done)] {
            if (done) done(error);
          });
        },
        Qt::QueuedConnection);
  });
}

void AppleScriptsController::add(const QString& source, std::function<void(Error)> done) {
  onWorker(
      [folder = folder_, source] {
        // Only the last part of the path is kept: "/home/me/a.sh" becomes "a.sh", and a path
        // ending in a slash gives an empty name, refused below.
        const QString name = QFileInfo(source).fileName();
        const QString to = QDir(folder).filePath(name);
        if (name.isEmpty() || name.startsWith(u'.')) return failure(tr("This file cannot be added as a script."));
        // exists() follows links and is false for a dangling one, so the link itself is asked
        // about too.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
          return failure(tr("A script named \"%1\" is already there.").arg(name));
        if (!QDir().mkpath(folder) || !QFile::copy(source, to))
          return failure(tr("Could not copy \"%1\" into the Scripts folder.").arg(name));
        // The copy takes over the permissions of its source, so they are set explicitly.
        if (!QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
          return failure(tr("Could not make \"%1\" private to you.").arg(name));
        return Error();
      },
      std::move(done));
}

void AppleScriptsController::remove(const QString& name, std::function<void(Error)> done) {
  onWorker(
      [folder = folder_, name] {
        // The name is joined to the folder's path below; without this test "../x" would reach
        // outside the folder.
        if (name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") || name == QLatin1String("."))
          return failure(tr("There is no such script."));
        const QString path = QDir(folder).filePath(name);
        // isDir() follows links, so a link to a folder is let through here; remove() then deletes
        // the link and leaves its target.
        if (!QFileInfo(path).isSymLink() && QFileInfo(path).isDir()) return failure(tr("A folder is not removed here."));
        if (!QFile::remove(path)) return failure(tr("Could not remove \"%1\".").arg(name));
        return Error();
      },
      std::move(done));
}

}  // namespace skylark
