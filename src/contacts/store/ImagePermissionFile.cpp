/*
 * Loads, saves and relocates a property list of image permissions. The static adopt settles which
 * path holds the file, and an object is then built over such a path. A read goes to the file on
 * the calling thread, while a write hands its own copy of path and map to a serial queue. A read
 * straight after a write can therefore still see the old content unless flush comes between.
 */
#include "contacts/store/ImagePermissionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/LogSink.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

QString ImagePermissionFile::adopt(const QString& oldFolder, const QString& newFolder) {
  const QString name = QString::fromLatin1(kFileName);
  const QString target = QDir(newFolder).filePath(name);
  const QString old = QDir(oldFolder).filePath(name);
  if (QFileInfo(old).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return target;
  if (!QFile::exists(old) || QFile::exists(target)) return target;
  QDir().mkpath(newFolder);
  // A rename is one step on one file system; elsewhere the copy must be whole before the old
  // file may go.
  if (QFile::rename(old, target)) return target;
  if (!QFile::copy(old, target)) {
    SystemLog(kLogWordError, QStringLiteral("The image permissions could not be moved to %1").arg(target));
    // A partial copy must not stay: the next adopt would find a file at the target and leave the
    // complete old one behind.
    QFile::remove(target);
    return target;
  }
  if (!QFile::remove(old)) SystemLog(kLogWordError, QStringLiteral("The old image permissions file %1 stays").arg(old));
  return target;
}

ImagePermissionFile::ImagePermissionFile(QString path) : path_(std::move(path)), queue_(SerialQueue::create(QStringLiteral("image permissions"))) {}

ImagePermissionFile::~ImagePermissionFile() = default;

QVariantMap ImagePermissionFile::read() const { return PropertyList::readFile(path_).toMap(); }

void ImagePermissionFile::write(QVariantMap map) {
  queue_->async([path = path_, map = std::move(map), failed = failed_] {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const Error error = PropertyList::writeFile(path, map); !error.ok()) {
      // Logged once per failing run of writes; memory keeps the permissions meanwhile.
      if (!failed->exchange(true)) SystemLog(kLogWordError, QStringLiteral("The image permissions could not be saved: %1").arg(error.description));
      return;
    }
    failed->store(false);
  });
}

// The queue is serial, so the empty block runs only after the writes queued before it.
void ImagePermissionFile::flush() { queue_->sync([] {}); }

}  // namespace skylark
