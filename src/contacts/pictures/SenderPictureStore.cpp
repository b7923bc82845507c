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
// whole, after it the empty one; no page of the old file is written. `*old` keeps the old
// file open: its blocks are freed when it is closed (-1 when it could not be opened), which on a
// busy disk takes tens of milliseconds the caller need not wait for.
Error replaceWithEmpty(const QString& path, int* old) {
  const QString fresh = freshPath(path);
  *old = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  QFile empty(fresh);
  if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return Error(SenderPictureStore::kDomain, SenderPictureStore::WriteFailed,
                 QStringLiteral("An empty sender pictures' file cannot be made: %1").arg(empty.errorString()));
  }
  empty.close();
  if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(fresh);
    if (*old >= 0) ::close(*old);
    *old = -1;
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

bool SenderPictureStore::readIndex(DbConnection& c, PictureIndex& index) {
  DbCursor keys = c.executeQuery(QStringLiteral("SELECT key FROM pictures"));
  while (keys.next()) index.insert(quint64(keys.int64ForColumn(0)));
  return !c.hadError();
}

void SenderPictureStore::load(Done done) {
  auto self = shared_from_this();
  worker_->async([self, done] {
    Error error = self->openOnWorker();
    auto loaded = std::make_shared<QHash<quint64, QImage>>();
    auto index = std::make_shared<PictureIndex>();
    if (error.ok()) {
      self->db_->inDatabase([&](DbConnection* c) {
        if (!c) return;
        if (!readIndex(*c, *index)) {
          error = c->lastError();
          return;
        }
        DbCursor rows = c->executeQuery(QStringLiteral("SELECT key, png FROM pictures ORDER BY rowid DESC LIMIT ?"),
                                        {SenderPictureStore::kMaxHeld});
        while (rows.next()) {
          QImage image = paintCopy(rows.dataForColumn(1));
          if (!image.isNull()) loaded->insert(quint64(rows.int64ForColumn(0)), std::move(image));
        }
        if (c->hadError()) error = c->lastError();
      });
    }
    MainQueue::shared()->async([self, done, error, loaded, index] {
      self->held_ = std::move(*loaded);
      self->index_ = std::move(*index);
      for (auto it = self->held_.cbegin(); it != self->held_.cend(); ++it) self->index_.insert(it.key());
      self->finish(done, error, QString(), error.ok());
    });
  });
}

QImage SenderPictureStore::pictureFor(const QString& mail) const {
  if (index_.size() == 0 || mail.isEmpty()) return {};
  const quint64 key = PictureIndex::keyOfMail(mail);
  if (const auto held = held_.constFind(key); held != held_.cend()) return *held;
  if (index_.contains(key)) readPicture(key);
  return {};
}

bool SenderPictureStore::hasPicture(const QString& mail) const {
  return !mail.isEmpty() && index_.contains(PictureIndex::keyOfMail(mail));
}

void SenderPictureStore::readPicture(quint64 key) const {
  if (asked_.contains(key) || asked_.size() >= kMaxAsked) return;
  asked_.insert(key);
  auto self = std::const_pointer_cast<SenderPictureStore>(shared_from_this());
  worker_->async([self, key] {
    QString mail;
    QImage image;
    if (self->openOnWorker().ok()) {
      self->db_->inDatabase([&](DbConnection* c) {
        if (!c) return;
        DbCursor row = c->executeQuery(QStringLiteral("SELECT mail, png FROM pictures WHERE key = ?"), {qint64(key)});
        if (!row.next()) return;
        mail = row.stringForColumn(0);
        image = paintCopy(row.dataForColumn(1));
      });
    }
    MainQueue::shared()->async([self, key, mail, image] {
      self->asked_.remove(key);
      // A reset or a new picture since the read asked: what it read is not this sender's now.
      if (!self->index_.contains(key) || self->held_.contains(key)) return;
      // A picture that no longer reads is held as none, so the rows do not ask for it again.
      self->hold(key, image);
      if (!image.isNull()) self->finish({}, {}, mail, true);
    });
  });
}

void SenderPictureStore::hold(quint64 key, QImage image) {
  if (held_.size() >= kMaxHeld && !held_.contains(key)) held_.erase(held_.begin());
  held_.insert(key, std::move(image));
  index_.insert(key);
}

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
      if (error.ok()) self->hold(key, image);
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
    int old = -1;
    if (error.ok()) {
      self->db_.reset();
      error = replaceWithEmpty(self->folder_ + QLatin1Char('/') + kFileName, &old);
      if (!error.ok()) (void)self->openOnWorker();
    }
    MainQueue::shared()->async([self, done, error] {
      if (error.ok()) {
        self->held_.clear();
        self->index_.clear();
      }
      self->finish(done, error, QString(), error.ok());
    });
    // After the answer: the store is already empty in memory and its file an empty database. The
    // old file's blocks are freed, the file is opened again (its table made) and the folder synced
    // before the next work on this worker; should the opening fail, the next work opens it and
    // answers the failure.
    if (old >= 0) ::close(old);
    if (error.ok()) {
      if (const Error opened = self->openOnWorker(); !opened.ok())
        qWarning("The emptied sender pictures' file is not open yet: %s", qUtf8Printable(opened.description));
      syncFolder(self->folder_);
    }
  });
}

}  // namespace skylark
