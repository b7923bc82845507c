// Reading the Today files off the main thread and sending the rows' commands.
#include "TodayList.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QCoreApplication>
#include <QThreadPool>

#include "shared/extension_data/ExtensionUtilities.h"

namespace skylark {

TodayList::TodayList(QString exchangeFolder, Ports ports, QObject* parent)
    : QObject(parent), folder_(std::move(exchangeFolder)), ports_(std::move(ports)) {
  coalesce_.setSingleShot(true);
  coalesce_.setInterval(kCoalesceMs);
  connect(&coalesce_, &QTimer::timeout, this, &TodayList::readNow);
  period_.setInterval(kPeriodMs);
  connect(&period_, &QTimer::timeout, this, &TodayList::readNow);
}

TodayList::~TodayList() = default;

qint64 TodayList::shownSegment(qint64 stored) { return stored == kToDo || stored == kMemo ? stored : kInbox; }

void TodayList::setSegment(qint64 code) {
  const qint64 shown = shownSegment(code);
  if (shown == segment_) return;
  segment_ = shown;
  rebuild();
}

void TodayList::start() {
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &TodayList::changedOnDisk);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &TodayList::changedOnDisk);
  period_.start();
  readNow();
}

void TodayList::changedOnDisk() {
  if (!coalesce_.isActive()) coalesce_.start();
}

namespace {

// What a reading watches: the exchange folder, its Today folder, each account's folder and file.
// Files are replaced, not written in place, so each reading lists what is there now.
QStringList watchedPaths(const QString& folder) {
  const QString today = folder + QLatin1Char('/') + ExtensionUtilities::kTodayFolder;
  QStringList paths;
  for (const QString& p : {folder, today})
    if (QFileInfo::exists(p)) paths << p;
  QDirIterator accounts(today, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  while (accounts.hasNext()) {
    const QString account = accounts.next();
    paths << account;
    QDirIterator files(account, QDir::Files);
    while (files.hasNext()) paths << files.next();
  }
  return paths;
}

}  // namespace

void TodayList::watch(const QStringList& paths) {
  if (!watcher_) return;
  QStringList missing;
  const QStringList watched = watcher_->files() + watcher_->directories();
  for (const QString& p : paths)
    if (!watched.contains(p)) missing << p;
  if (missing.isEmpty()) return;
  watcher_->addPaths(missing);
  // A folder watched only now may have changed between the reading and this moment (a file renamed into it
  // while it was read): read once more. Folders stay watched, so this happens once a folder, not every reading.
  const QStringList folders = watcher_->directories();
  for (const QString& p : missing)
    if (folders.contains(p)) {
      changedOnDisk();
      return;
    }
}

void TodayList::readNow() {
  if (reading_) {
    again_ = true;
    return;
  }
  reading_ = true;
  const int generation = ++generation_;
  QPointer<TodayList> self(this);
  auto read = ports_.read;
  QThreadPool::globalInstance()->start([self, read, generation, folder = folder_] {
    QList<TodayFolder> folders = read ? read() : QList<TodayFolder>{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, folders = std::move(folders), generation]() mutable {
          if (self) self->took(std::move(folders), generation);
        },
        Qt::QueuedConnection);
    // The rows first; what to watch after them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, paths = watchedPaths(folder)] {
          if (self) self->watch(paths);
        },
        Qt::QueuedConnection);
  });
}

void TodayList::took(QList<TodayFolder> folders, int generation) {
  reading_ = false;
  ++reads_;
  if (generation == generation_) {
    read_ = std::move(folders);
    // A message taken off stays off until the files no longer hold it either.
    QSet<QString> listed;
    for (const TodayFolder& f : read_)
      for (const ExtensionMessage& m : f.messages) listed.insert(key(m));
    gone_.intersect(listed);
    rebuild();
  }
  if (again_) {
    again_ = false;
    readNow();
  }
}

void TodayList::rebuild() {
  QList<Row> rows;
  for (const ExtensionMessage& m : ExtensionReaders::TodayMessages(read_, segment_, kRows + gone_.size())) {
    if (gone_.contains(key(m))) continue;
    if (rows.size() == kRows) break;
    Row r;
    r.message = m;
    r.refusal = refusals_.value(key(m));
    r.waiting = waiting_.contains(key(m));
    rows.append(r);
  }
  rows_ = std::move(rows);
  emit changed();
}

void TodayList::command(int row, const QString& name, bool takesRowOff) {
  if (row < 0 || row >= rows_.size()) return;
  const ExtensionMessage m = rows_[row].message;
  const QString id = key(m);
  if (waiting_.contains(id)) return;
  waiting_.insert(id);
  refusals_.remove(id);
  rebuild();
  QPointer<TodayList> self(this);
  auto send = ports_.send;
  const QString url = m.referenceUrl(name);
  QThreadPool::globalInstance()->start([self, send, url, id, takesRowOff] {
    const Error verdict = send ? send(url) : Error(QStringLiteral("Today"), 1, QStringLiteral("No channel"));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, verdict, id, takesRowOff] {
          if (!self) return;
          self->waiting_.remove(id);
          if (!verdict.ok()) self->refusals_.insert(id, verdict.description);
          else if (takesRowOff) self->gone_.insert(id);
          self->rebuild();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace skylark
