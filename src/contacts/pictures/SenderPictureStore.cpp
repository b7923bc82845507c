// The pictures the user gave senders.
#include "contacts/pictures/SenderPictureStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "contacts/pictures/PictureCache.h"
#include "contacts/pictures/PictureDecoder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "store/DatabaseQueue.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"

namespace skylark {

namespace {

// The copy the rows paint: the stored picture scaled down once, here, off the main thread.
QImage paintCopy(const QByteArray& png) {
  QImage image;
  if (!PictureDecoder::decode(png, &image).ok()) return {};
  const int side = SenderPictureStore::kPaintSide;
  if (image.width() > side || image.height() > side) {
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

constexpr char kTableSql[] = "CREATE TABLE IF NOT EXISTS pictures (key INTEGER PRIMARY KEY, mail TEXT NOT NULL, png BLOB NOT NULL);";

// The name an empty file is made under before it replaces the store's file.
QString freshPath(const QString& path) { return path + QStringLiteral(".new"); }

// An empty store file put in place of `path` by one rename (SQLite reads a file of no bytes as an
// empty database; opening it makes the table): a crash before the rename keeps the old file
// whole, after it the empty one; no page of the old file is written or freed.
Error replaceWithEmpty(const QString& path) {
  const QString fresh = freshPath(path);
  QFile empty(fresh);
  if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return Error(SenderPictureStore::kDomain, SenderPictureStore::WriteFailed,
                 QStringLiteral("An empty sender pictures' file cannot be made: %1").arg(empty.errorString()));
  }
  empty.close();
  if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(fresh);
    return Error(SenderPictureStore::kDomain, SenderPictureStore::WriteFailed, QStringLiteral("The sender pictures' file cannot be replaced."));
  }
  return {};
}

// The folder's entries on disk: the rename survives a power loss (a process killed any time
// leaves the rename done or not, without this).
void syncFolder(const QString& folder) {
  if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

std::shared_ptr<SenderPictureStore> SenderPictureStore::create(QString folder) {
  return std::shared_ptr<SenderPictureStore>(new SenderPictureStore(std::move(folder)));
}

SenderPictureStore::SenderPictureStore(QString folder)
    : folder_(std::move(folder)), worker_(SerialQueue::create(QStringLiteral("sender pictures"))) {}

SenderPictureStore::~SenderPictureStore() = default;

Error SenderPictureStore::openOnWorker() {
  if (db_) return {};
  if (!QDir().mkpath(folder_)) {
    return Error(kDomain, CannotOpen, QStringLiteral("The folder for sender pictures (%1) cannot be made.").arg(folder_));
  }
  Error error;
  const QString path = folder_ + QLatin1Char('/') + kFileName;
  // An empty file a reset made but had not put in place yet.
  QFile::remove(freshPath(path));
  auto db = DatabaseQueue::databaseQueueWithPath(path, &error);
  if (!db) return error.ok() ? Error(kDomain, CannotOpen, QStringLiteral("The sender pictures' file cannot be opened.")) : error;
  bool made = false;
  db->inDatabase([&](DbConnection* c) {
    made = c && c->executeStatements(QString::fromLatin1(kTableSql));
    if (c && !made) error = c->lastError();
  });
  if (!made) return error.ok() ? Error(kDomain, CannotOpen, QStringLiteral("The sender pictures' file cannot be read.")) : error;
  db_ = std::move(db);
  return {};
}

void SenderPictureStore::finish(const Done& done, const Error& error, const QString& changedMail, bool notify) {
  if (notify && changed_) changed_(changedMail);
  if (done) done(error);
}

void SenderPictureStore::load(Done done) {
  auto self = shared_from_this();
  worker_->async([self, done] {
    Error error = self->openOnWorker();
    auto loaded = std::make_shared<QHash<quint64, QImage>>();
    if (error.ok()) {
      self->db_->inDatabase([&](DbConnection* c) {
        if (!c) return;
        DbCursor rows = c->executeQuery(QStringLiteral("SELECT key, png FROM pictures ORDER BY rowid DESC LIMIT ?"),
                                        {SenderPictureStore::kMaxHeld});
        while (rows.next()) {
          QImage image = paintCopy(rows.dataForColumn(1));
          if (!image.isNull()) loaded->insert(quint64(rows.int64ForColumn(0)), std::move(image));
        }
        if (c->hadError()) error = c->lastError();
      });
    }
    MainQueue::shared()->async([self, done, error, loaded] {
      self->held_ = std::move(*loaded);
      self->finish(done, error, QString(), error.ok());
    });
  });
}

QImage SenderPictureStore::pictureFor(const QString& mail) const {
  if (held_.isEmpty() || mail.isEmpty()) return {};
  return held_.value(PictureIndex::keyOfMail(mail));
}

bool SenderPictureStore::hasPicture(const QString& mail) const { return !pictureFor(mail).isNull(); }

void SenderPictureStore::setPicture(const QString& mail, QByteArray bytes, Done done) {
  const QString normal = normalised(mail);
  auto self = shared_from_this();
  if (normal.isEmpty()) {
    MainQueue::shared()->async([self, done] {
      self->finish(done, Error(kDomain, NoAddress, QStringLiteral("The message has no sender to give a picture.")), {}, false);
    });
    return;
  }
  worker_->async([self, done, normal, bytes = std::move(bytes)] {
    QByteArray png;
    Error error = PictureDecoder::storable(bytes, &png);
    QImage image;
    if (error.ok()) image = paintCopy(png);
    if (error.ok()) error = self->openOnWorker();
    const quint64 key = PictureIndex::keyOfMail(normal);
    if (error.ok()) {
      self->db_->inDatabase([&](DbConnection* c) {
        if (!c || !c->executeUpdate(QStringLiteral("INSERT OR REPLACE INTO pictures (key, mail, png) VALUES (?, ?, ?)"),
                                    {qint64(key), normal, png})) {
          error = c ? c->lastError() : Error(kDomain, WriteFailed, QStringLiteral("The sender picture could not be kept."));
        }
      });
    }
    MainQueue::shared()->async([self, done, error, image, key, normal] {
      if (error.ok()) {
        if (self->held_.size() >= kMaxHeld && !self->held_.contains(key)) self->held_.erase(self->held_.begin());
        self->held_.insert(key, image);
      }
      self->finish(done, error, normal, error.ok());
    });
  });
}

void SenderPictureStore::setPictureFromFile(const QString& mail, const QString& path, Done done) {
  auto self = shared_from_this();
  worker_->async([self, mail, path, done] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      const Error error(kDomain, CannotRead, QStringLiteral("The picture “%1” cannot be read.").arg(QFileInfo(path).fileName()));
      MainQueue::shared()->async([self, done, error] { self->finish(done, error, {}, false); });
      return;
    }
    // One byte past the cap is enough for the decoder to refuse a larger file by its size.
    self->setPicture(mail, file.read(PictureLimits{}.maxBytes + 1), done);
  });
}

void SenderPictureStore::setPictureImage(const QString& mail, QImage image, Done done) {
  auto self = shared_from_this();
  worker_->async([self, mail, image = std::move(image), done] {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    self->setPicture(mail, png, done);
  });
}

void SenderPictureStore::reset(Done done) {
  auto self = shared_from_this();
  worker_->async([self, done] {
    Error error = self->openOnWorker();
    // The file is closed and an empty one takes its place; a failure keeps the old file, opened again.
    if (error.ok()) error = self->db_->close();
    if (error.ok()) {
      self->db_.reset();
      error = replaceWithEmpty(self->folder_ + QLatin1Char('/') + kFileName);
      if (Error opened = self->openOnWorker(); error.ok()) error = opened;
    }
    MainQueue::shared()->async([self, done, error] {
      if (error.ok()) self->held_.clear();
      self->finish(done, error, QString(), error.ok());
    });
    // After the answer: the store is already empty in memory and in its file; the next work on
    // this worker waits for the sync.
    if (error.ok()) syncFolder(self->folder_);
  });
}

}  // namespace skylark
