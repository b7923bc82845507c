// The user's contacts as a vCard folder in the vdir layout (one <UID>.vcf a person, as vdirsyncer
// and khard keep it): read as the address store's system contacts (provider 1, account
// "Contacts"), files unchanged since the last read (same size and modification time) taken from
// memory, and written a card at a time, atomically. The books a CardDAV sync keeps in step are
// "carddav-…" subfolders of the books folder (the program's own, also where a folder the user chose
// is read: a sync never writes into the user's folder), read with it (one level down; "Add to
// Contacts" writes to the top). Every bound of a hostile folder holds: the files, their size, the
// cards (VCardParser's). read() and addCard() run off the main thread.
#pragma once

#include "contacts/sources/VCardParser.h"
#include "contacts/store/ContactsSource.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QHash>

#include <functional>
#include <mutex>

namespace skylark {

class VCardFolder final : public ContactsSource, public ContactsWriter {
 public:
  static constexpr qint64 kProvider = 1;
  static constexpr qsizetype kMaxFiles = 50000;
  static constexpr qint64 kMaxFileBytes = qint64(8) << 20;
  // A card's photo is shown only when its bytes stay under the bound and the picture decoder reads
  // them (sniffed, its announced size checked before a pixel); it is kept at most kPhotoSide a
  // side, and at most kMaxPhotos of them.
  static constexpr qsizetype kMaxPhotoBytes = 1024 * 1024;
  static constexpr int kPhotoSide = 96;
  static constexpr qsizetype kMaxPhotos = 2000;

  // The folder "Contacts" inside the Addresses folder.
  static QString defaultFolder(const QString& addressesFolder);
  // `folder` is asked at each read and write (a setting may point at another vdir); the folder is
  // made on first use. With a `record` path, what was read of the files is kept there too, so that
  // the first read after a start parses only the files changed meanwhile. `books` is the folder
  // whose "carddav-…" subfolders are read with it (none: `folder` itself).
  explicit VCardFolder(std::function<QString()> folder, QString record = {}, std::function<QString()> books = {});

  qint64 provider() const override { return kProvider; }
  QString account() const override { return QStringLiteral("Contacts"); }
  // Nothing when the folder cannot be made or listed: the rows it brought stay.
  std::optional<ContactsBatch> read() override;

  struct Counts {
    int files = 0, parsed = 0, reused = 0;
    int skippedCards = 0, skippedFiles = 0;  // broken cards; files too big, unreadable or past the count
    int photos = 0, refusedPhotos = 0;       // photos shown; photos too large or not readable pictures
  };
  Counts lastCounts() const;

  // "Add to Contacts": a card for the person unless a card of the folder already holds the
  // address (any case). `written` says whether a card was written.
  Error addCard(const QString& first, const QString& last, const QString& mail, bool* written = nullptr);
  // Whether a card of the folder (or of the books) holds the address (any case).
  bool holds(const QString& mail);
  // The record's names and address.
  Error addContact(const AddressPtr& address, bool* written) override;

 private:
  struct Entry {
    qint64 size = -1;
    qint64 modified = 0;  // ns since the epoch
    QList<VCard> cards;
    QHash<QString, QImage> photos;  // the cards' photos, decoded once per version of the file
  };
  struct Scan {
    QStringList names;     // the files read, in the order their cards count
    bool changed = false;  // a file parsed, or one gone
  };
  // The folder's files now in the index, parsed again only where a file changed; nothing when unlistable.
  std::optional<Scan> scanLocked(const QString& folder);
  // The cards of those files, in order; with `photos`, the first photo of each address.
  QList<VCard> cardsLocked(const QStringList& names, QHash<QString, QImage>* photos) const;

  // The record of the files read: loaded once a folder for an empty index, kept after a read
  // that parsed or lost a file. A record that is not whole, or of another folder, is not used.
  void loadRecordLocked(const QString& folder);
  void keepRecordLocked() const;

  std::function<QString()> folder_;
  QString record_;
  std::function<QString()> books_;
  QString recordTried_;  // the folder the record was last looked at for
  mutable std::mutex mutex_;
  QString indexed_;  // the folder the index is of
  QHash<QString, Entry> index_;
  std::optional<ContactsBatch> batch_;  // the people the index made, until a file changes
  Counts counts_;
};

}  // namespace skylark
