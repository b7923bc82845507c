// The pictures the user gave senders, kept in Icons.db (the Icons folder) as PNG bytes of at most
// 256 px a side, keyed by the hash of the normalised address (PictureIndex::keyOfMail). Every read
// and write of the file, and every decode, runs on the store's own worker; the main thread only
// reads the prepared copies held here in memory, so a row's paint never touches the disk.
// What the rows paint is a small copy (kPaintSide a side) and at most kMaxHeld of them are held:
// up to that many when the store loads, and then those asked for. Memory also holds the index of every
// sender with a stored picture, so a picture not held is read on the worker when its row first
// asks (the row draws the default meanwhile, and again when the picture is in).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "contacts/pictures/PictureCache.h"
#include "platform/foundation/Error.h"

namespace skylark {

class DatabaseQueue;
class DbConnection;
class SerialQueue;

class SenderPictureStore : public std::enable_shared_from_this<SenderPictureStore> {
 public:
  static constexpr int kPaintSide = 132;   // the largest row picture, at twice its points
  static constexpr int kMaxHeld = 1024;    // prepared copies in memory (about 70 KB each at most)
  static constexpr int kMaxAsked = 64;     // pictures being read for rows at once
  static inline const QString kFileName = QStringLiteral("Icons.db");
  static inline const QString kDomain = QStringLiteral("SenderPictureStore");
  enum Code { CannotOpen = 1, WriteFailed = 2, NoAddress = 3, CannotRead = 4 };

  using Done = std::function<void(Error)>;
  // Told on the main thread, with the normalised address, after a picture was set or the store reset
  // (an empty address).
  using Changed = std::function<void(const QString& mail)>;

  // Nothing is opened yet: load() opens the file in `folder` on the worker.
  static std::shared_ptr<SenderPictureStore> create(QString folder);
  ~SenderPictureStore();

  void setChanged(Changed changed) { changed_ = std::move(changed); }

  // Opens (creating) the file and reads what it holds into memory; done on the main thread.
  void load(Done done = {});
  // Main thread: the picture to paint for the address, null when the user gave it none or it is
  // not in memory yet (then it is read, and its sender told as changed once it is).
  QImage pictureFor(const QString& mail) const;
  bool hasPicture(const QString& mail) const;
  qsizetype size() const { return held_.size(); }
  // How many senders have a stored picture.
  qsizetype stored() const { return index_.size(); }

  // Every stored key of the open file read into `index`; false when the file could not be read.
  static bool readIndex(DbConnection& connection, PictureIndex& index);

  // Stores `bytes` (a picture in any readable format: sniffed, checked and scaled by the decoder)
  // as the address's picture; done on the main thread once memory holds it too.
  void setPicture(const QString& mail, QByteArray bytes, Done done = {});
  // The same with the bytes of a file the user chose, read on the worker (no more than the
  // decoder's cap, and one byte more to tell a larger file).
  void setPictureFromFile(const QString& mail, const QString& path, Done done = {});
  // The same with an image already in memory (one of the menu's candidates), encoded on the worker.
  void setPictureImage(const QString& mail, QImage image, Done done = {});
  // Every stored picture gone at once: the file is replaced by an empty one; done on the main thread.
  void reset(Done done = {});

  static QString normalised(const QString& mail) { return mail.trimmed().toLower(); }

 private:
  explicit SenderPictureStore(QString folder);
  [[nodiscard]] Error openOnWorker();
  void finish(const Done& done, const Error& error, const QString& changedMail, bool notify);
  // Reads one stored picture that memory does not hold, for the rows that asked.
  void readPicture(quint64 key) const;
  void hold(quint64 key, QImage image);

  const QString folder_;
  std::shared_ptr<SerialQueue> worker_;
  std::shared_ptr<DatabaseQueue> db_;  // worker only
  QHash<quint64, QImage> held_;        // main thread only
  PictureIndex index_;                 // main thread only
  mutable QSet<quint64> asked_;        // main thread only: being read
  Changed changed_;
};

}  // namespace skylark
