// The library of profile pictures every account's picture comes from: 21 built-in pictures and
// four provider pictures (drawn by our own code), the system user's picture, and the pictures the
// user added, kept as PNG files in the data folder. Every picture is stored already made round at
// 128 × 128. Every picture is drawn or read on background workers (the user's files checked:
// regular files under the picture caps) and the library fills in one step when all are ready;
// a picture asked for before then is drawn on demand. Entries are only ever added; the content is guarded by one lock, so the avatar search
// may add from its own thread while menus read on the main thread.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/AccountServices.h"

namespace skylark {

struct ProfileIconModel {
  QString key;    // "prof1" … "prof21", "provider_…", "identity", or the MD5 text of a user picture
  QImage image;   // round, 128 × 128
  bool provider = false;
  QImage thumbnail;  // 64 × 64, for menus at 32 points
};

class ProfileIconController : public PictureLibrary, public std::enable_shared_from_this<ProfileIconController> {
 public:
  static constexpr int kSide = 128;
  static constexpr int kBuiltIn = 21;
  static constexpr int kThumbnail = 64;
  static constexpr int kArt = 115;  // the disc inside the 128-point picture

  // `myPath`: the folder of the user's pictures (made when missing). `identityPicture` finds the
  // system user's picture file (asked on a background worker: it may wait for the bus); none,
  // or an empty answer, for no such picture.
  static std::shared_ptr<ProfileIconController> create(QString myPath, std::function<QString()> identityPicture = {});
  // The system user's picture: AccountsService's icon for the user (on the system bus, or the
  // bus at `busAddress`), else `home`/.face; empty when neither is a file. Waits for the bus
  // (at most a second): never on the main thread.
  static QString systemUserPicture(const QString& user, const QString& home, const QString& busAddress = {});

  const QString& myPath() const { return myPath_; }
  // Fills the library on background workers, in the library's order: the built-in and provider
  // pictures, the identity, the user's files; `loaded` then runs on the main queue.
  void Load(std::function<void()> loaded = {});

  QList<ProfileIconModel> content() const;
  QList<ProfileIconModel> IconsWithoutProviders() const;
  QImage RandomIcon() const override;
  QImage AllIcon() const override;
  QImage GetImageforKey(const QString& key) const;
  // A picture file the user picked, copied into the folder under a free name ("_1" before the
  // extension when the name is taken). Nothing for a file that is no readable picture within the
  // caps. Reads and writes the disk: call it off the main thread.
  std::optional<ProfileIconModel> AddMyImagePath(const QString& path);
  // The library's picture for one the avatar search found: the entry's when the picture is known
  // (by key), else a new entry, whose file is written on a background queue. Any thread.
  QImage AddProfileImage(const QImage& image);

  // The round picture of any image, as every entry stores it.
  static QImage Adapt(const QImage& image);
  // The key of a picture: the MD5 of its pixels (ARGB32) and size, the same after a PNG round trip.
  static QString keyOf(const QImage& image);
  // A picture file read with the caps: regular files only, opened without blocking.
  static QImage readPicture(const QString& path);
  // The built-in pictures, drawn (not artwork): a silhouette on 21 colours, and four providers.
  static QImage builtIn(int index);
  static QImage providerPicture(int index);
  static const QStringList& providerKeys();

 private:
  ProfileIconController(QString myPath, std::function<QString()> identityPicture);
  void add(ProfileIconModel entry);
  static ProfileIconModel entryOf(QString key, QImage image, bool provider);

  const QString myPath_;
  const std::function<QString()> identityPicture_;
  mutable std::mutex mutex_;
  QList<ProfileIconModel> entries_;
};

}  // namespace skylark
