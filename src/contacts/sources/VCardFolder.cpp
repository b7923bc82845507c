// Listing, reading and writing the vCard folder; the people and groups its cards make.
#include "contacts/sources/VCardFolder.h"

#include "contacts/pictures/PictureDecoder.h"
#include "contacts/sources/VCardBatch.h"
#include "platform/foundation/FolderListing.h"

#include "model/AddressModel.h"
#include "model/GroupModel.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QUuid>

#include <vector>

namespace skylark {

namespace {

// Turns a folder of vCard files into one batch of contacts and adds single cards to it. read(),
// addCard() and holds() each take mutex_ and call scanLocked() first, which brings index_ in step
// with the disk; cardsLocked() then lines up the indexed cards in the order the scan gives. batch_
// is made from index_ and dropped as soon as a scan finds a change, whichever call ran that scan.
// The record on disk only stands in for an empty index_, so losing it costs parsing and no
// contacts.
const QString kDomain = QStringLiteral("VCardFolder");

}  // namespace

QString VCardFolder::defaultFolder(const QString& addressesFolder) { return QDir(addressesFolder).filePath(QStringLiteral("Contacts")); }

VCardFolder::VCardFolder(std::function<QString()> folder, QString record, std::function<QString()> books)
    : folder_(std::move(folder)), record_(std::move(record)), books_(std::move(books)) {}

namespace {

// loadRecordLocked() reads fields by position, so the version must go up whenever
// keepRecordLocked() writes other fields or another order; a record of a different version is
// ignored and the cards are parsed again.
constexpr quint32 kRecordMagic = 0x534b5652, kRecordVersion = 3;
constexpr qint64 kMaxRecordBytes = qint64(256) << 20;
constexpr quint32 kMaxListed = 10000;  // names a card lists (mails, categories, members), read back

void writeList(QDataStream& out, const QStringList& list) {
  out << quint32(list.size());
  for (const QString& s : list) out << s;
}

// A kept photo as the record holds it: a JPEG of high quality when it has no transparency (a
// few kilobytes, written and read in a fraction of a PNG's time), else a quickly compressed PNG.
constexpr qsizetype kMaxRecordedPhotoBytes = 512 * 1024;

// Opaque is judged by the image's format, not its pixels: a picture with an alpha channel goes to
// PNG even when no pixel is transparent. An empty result means the encoder failed, and the caller
// then gives up the whole record.
QByteArray recordedPhoto(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool opaque = !image.hasAlphaChannel();
  QImageWriter writer(&buffer, opaque ? "jpeg" : "png");
  if (opaque) writer.setQuality(92);
  else writer.setCompression(1);
  if (!writer.write(image)) return {};
  return bytes;
}

// The count is checked before any string is read, so a damaged one cannot drive a long loop.
bool readList(QDataStream& in, QStringList* list) {
  quint32 n = 0;
  in >> n;
  if (in.status() != QDataStream::Ok || n > kMaxListed) return false;
  list->clear();
  for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
    QString s;
    in >> s;
    list->append(s);
  }
  return in.status() == QDataStream::Ok;
}

}  // namespace

// Fills a local table and hands it to index_ only at the very end, so every early return leaves
// index_ as it was and the files are simply parsed. The cards' raw photo bytes are not in the
// record; only the decoded photos are.
void VCardFolder::loadRecordLocked(const QString& folder) {
  QFile file(record_);
  if (!file.exists()) return;
  if (file.size() > kMaxRecordBytes || !file.open(QIODevice::ReadOnly)) return;
  QDataStream in(&file);
  // Must equal the version set in keepRecordLocked(), which fixes how strings and numbers are laid
  // out whichever Qt runs.
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0, version = 0, entries = 0;
  QString of;
  in >> magic >> version >> of >> entries;
  // Entries are named relative to their folder, so a record of another folder could match a file
  // of the same name, size and time; hence the folder is compared too.
  if (in.status() != QDataStream::Ok || magic != kRecordMagic || version != kRecordVersion || of != folder || entries > quint32(kMaxFiles)) return;
  QHash<QString, Entry> read;
  for (quint32 e = 0; e < entries; ++e) {
    QString name;
    Entry entry;
    qint64 modified = 0;
    quint32 cards = 0;
    in >> name >> entry.size >> modified >> cards;
    if (in.status() != QDataStream::Ok || cards > quint32(VCardParser::kMaxCardsPerFile)) return;
    entry.modified = modified;
    for (quint32 c = 0; c < cards; ++c) {
      VCard card;
      in >> card.uid >> card.first >> card.last >> card.formatted >> card.organization >> card.nickname;
      if (!readList(in, &card.mails) || card.mails.size() > VCardParser::kMaxMails) return;
      in >> card.remotePhoto;
      if (!readList(in, &card.categories)) return;
      in >> card.isGroup;
      if (!readList(in, &card.members)) return;
      entry.cards.append(std::move(card));
    }
    quint32 photos = 0;
    in >> photos;
    if (in.status() != QDataStream::Ok || photos > quint32(kMaxPhotos)) return;
    PictureLimits limits;
    limits.maxBytes = kMaxRecordedPhotoBytes;
    limits.maxSide = kPhotoSide;
    for (quint32 i = 0; i < photos; ++i) {
      QString mail;
      QByteArray bytes;
      in >> mail >> bytes;
      QImage image;
      // One photo that does not decode discards the whole record, not just its own entry.
      if (in.status() != QDataStream::Ok || !PictureDecoder::decode(bytes, &image, limits).ok()) return;
      entry.photos.insert(mail, image);
    }
    read.insert(name, std::move(entry));
  }
  if (in.status() != QDataStream::Ok) return;
  index_ = std::move(read);
}

// Writes indexed_ and index_ as they stand, so it must run after the scan has replaced index_.
// Leaving before commit() discards the new file and keeps the earlier record, which is still
// usable: each of its entries is checked against the file's size and time before reuse.
void VCardFolder::keepRecordLocked() const {
  // Written whole or not at all; a record that cannot be written is only a slower next start.
  QSaveFile file(record_);
  if (!file.open(QIODevice::WriteOnly)) return;
  QDataStream out(&file);
  out.setVersion(QDataStream::Qt_6_0);
  out << kRecordMagic << kRecordVersion << indexed_ << quint32(index_.size());
  // The hash's order is arbitrary, which does no harm: the order of the cards comes from the
  // scan's names.
  for (auto it = index_.cbegin(); it != index_.cend(); ++it) {
    const Entry& entry = it.value();
    out << it.key() << entry.size << entry.modified << quint32(entry.cards.size());
    for (const VCard& card : entry.cards) {
      out << card.uid << card.first << card.last << card.formatted << card.organization << card.nickname;
      writeList(out, card.mails);
      out << card.remotePhoto;
      writeList(out, card.categories);
      out << card.isGroup;
      writeList(out, card.members);
    }
    out << quint32(entry.photos.size());
    for (auto p = entry.photos.cbegin(); p != entry.photos.cend(); ++p) {
      // A photo that cannot be written leaves the record unwritten: the next start reads the cards.
      const QByteArray bytes = recordedPhoto(p.value());
      if (bytes.isEmpty() || bytes.size() > kMaxRecordedPhotoBytes) return;
      out << p.key() << bytes;
    }
  }
  // A stream keeps its first error, so this one check covers every write above.
  if (out.status() == QDataStream::Ok) file.commit();
}

VCardFolder::Counts VCardFolder::lastCounts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// The caller holds mutex_. Nothing returned means the folder could not be made or listed, which
// differs from a scan without names: that is an empty folder and gives an empty batch.
std::optional<VCardFolder::Scan> VCardFolder::scanLocked(const QString& folder) {
  if (folder.isEmpty() || !QDir().mkpath(folder)) return std::nullopt;
  QDir dir(folder);
  if (!dir.isReadable()) return std::nullopt;
  if (folder != indexed_) {
    index_.clear();
    batch_.reset();
    indexed_ = folder;
  }
  // An empty folder leaves index_ empty after each scan; recordTried_ keeps the record from being
  // opened again every time. It is set before loading, so a refused record is also tried just
  // once.
  if (index_.isEmpty() && !record_.isEmpty() && recordTried_ != folder) {
    recordTried_ = folder;
    loadRecordLocked(folder);
  }
  Counts counts;
  Scan scan;
  QHash<QString, Entry> next;
  next.reserve(index_.size());
  // The books a sync keeps in step (a CardDAV server's) are subfolders of their own, one level down,
  // of the books folder; their files are named by "<book>/<file>", the folder's own by the file's name.
  const QStringList suffixes{QStringLiteral(".vcf"), QStringLiteral(".VCF")};
  // One more than kMaxFiles is asked for, so that the last loop meets the surplus and counts it as
  // skipped.
  const std::optional<QList<ListedFile>> own = listFolder(folder, suffixes, kMaxFiles + 1);
  if (!own) return std::nullopt;
  struct Listed {
    QString dir, name;  // the file is dir/file.name
    ListedFile file;
  };
  QList<Listed> files;
  files.reserve(own->size());
  for (const ListedFile& f : *own) files.append({folder, f.name, f});
  const QString booksFolder = books_ ? books_() : folder;
  const QString booksRoot = booksFolder.isEmpty() ? folder : booksFolder;
  for (const QString& book : listSubfolders(booksRoot, QStringLiteral("carddav-"))) {
    // Keeps the limit below at one or more: with 50000 files listed it is 1, with 50001 the loop
    // ends here.
    if (files.size() > kMaxFiles) break;
    const QString bookFolder = booksRoot + u'/' + book;
    if (const auto listed = listFolder(bookFolder, suffixes, kMaxFiles + 1 - files.size()))
      for (const ListedFile& f : *listed) files.append({bookFolder, book + u'/' + f.name, f});
  }
  scan.names.reserve(qMin(files.size(), kMaxFiles));
  // The files that changed are read and parsed first, on a few threads when there are many (a
  // first read of a large folder); what they give is taken in the folder's order after.
  struct Parsed {
    bool read = false;
    VCardParse cards;
    QHash<QString, QImage> photos;
    int refusedPhotos = 0;
  };
  QList<qsizetype> changed;
  for (qsizetype i = 0; i < files.size() && i < kMaxFiles; ++i) {
    const Listed& info = files[i];
    if (info.file.size > kMaxFileBytes) continue;
    const auto known = index_.constFind(info.name);
    // Any difference counts, not just a later time, so a file put back from an older copy is
    // parsed again.
    if (known == index_.cend() || known->size != info.file.size || known->modified != info.file.modifiedNs) changed.append(i);
  }
  // Sized before the threads start: each writes only its own slots, so no lock is needed and
  // nothing moves.
  std::vector<Parsed> parsed(std::size_t(changed.size()));
  // Runs on several threads at once and must not touch index_ or the counts. A file that cannot be
  // opened or is too large leaves its slot's `read` false.
  const auto parseRange = [&](qsizetype from, qsizetype to) {
    for (qsizetype c = from; c < to; ++c) {
      const Listed& info = files[changed[c]];
      QFile file(info.dir + u'/' + info.file.name);
      if (!file.open(QIODevice::ReadOnly)) continue;
      // Read no more than the bound even when the file grew since it was listed.
      const QByteArray bytes = file.read(kMaxFileBytes + 1);
      if (bytes.size() > kMaxFileBytes) continue;
      Parsed& out = parsed[std::size_t(c)];
      out.read = true;
      out.cards = VCardParser::parse(bytes);
      out.photos = photosOfCards(out.cards.cards, &out.refusedPhotos);
    }
  };
  // Returns only when every part is done, so the locals captured by reference outlive their use.
  inParts(changed.size(), parseRange);
  qsizetype nextChanged = 0;
  for (qsizetype i = 0; i < files.size(); ++i) {
    const Listed& info = files[i];
    if (counts.files >= kMaxFiles) {
      ++counts.skippedFiles;
      continue;
    }
    ++counts.files;
    const QString& name = info.name;
    if (info.file.size > kMaxFileBytes) {
      ++counts.skippedFiles;
      continue;
    }
    // `changed` is ascending, so one cursor is enough: with changed files 1 and 3, i = 1 takes
    // slot 0 and i = 3 takes slot 1.
    if (nextChanged < changed.size() && changed[nextChanged] == i) {
      Parsed& p = parsed[std::size_t(nextChanged++)];
      // A file skipped here or above gets no entry in `next`, so cards read from it earlier go
      // too.
      if (!p.read) {
        ++counts.skippedFiles;
        continue;
      }
      counts.skippedCards += p.cards.skipped;
      counts.refusedPhotos += p.refusedPhotos;
      ++counts.parsed;
      next.insert(name, Entry{info.file.size, info.file.modifiedNs, std::move(p.cards.cards), std::move(p.photos)});
    } else {
      ++counts.reused;
      // The entry is sure to exist: a file within the bounds is left out of `changed` only when
      // index_ holds it with the same size and time. Moving it out is fine, as index_ is replaced
      // below.
      next.insert(name, std::move(*index_.find(name)));
    }
    scan.names.append(name);
  }
  // Reused names all come from index_, so with nothing parsed a smaller count is the one sign of a
  // lost file: 3 entries before, 2 now. It must be worked out before index_ is replaced.
  scan.changed = counts.parsed > 0 || next.size() != index_.size();
  index_ = std::move(next);
  if (scan.changed) batch_.reset();
  if (scan.changed && !record_.isEmpty()) keepRecordLocked();
  counts_ = counts;
  return scan;
}

QList<VCard> VCardFolder::cardsLocked(const QStringList& names, QHash<QString, QImage>* photos) const {
  QList<VCard> cards;
  cards.reserve(names.size());
  for (const QString& name : names) {
    const auto entry = index_.constFind(name);
    if (entry == index_.cend()) continue;
    cards += entry->cards;
    // The first card of an address gives its photo, as it gives its names.
    if (photos)
      for (auto it = entry->photos.cbegin(); it != entry->photos.cend() && photos->size() < kMaxPhotos; ++it)
        if (!photos->contains(it.key())) photos->insert(it.key(), it.value());
  }
  return cards;
}

std::optional<ContactsBatch> VCardFolder::read() {
  std::lock_guard lock(mutex_);
  const std::optional<Scan> scan = scanLocked(folder_ ? folder_() : QString());
  if (!scan) return std::nullopt;
  // Nothing changed since the last read: its people as they were made then.
  if (!batch_) {
    QHash<QString, QImage> photos;
    const QList<VCard> cards = cardsLocked(scan->names, &photos);
    ContactsBatch batch = contactsOfCards(cards);
    batch.photos = std::move(photos);
    batch_ = std::move(batch);
  }
  // Each scan starts its counts afresh with no photos, so this is set even when the batch is
  // reused.
  counts_.photos = int(batch_->photos.size());
  return batch_;
}

// No error with `written` false means the address was already there. The lock is held from the
// search to the write, so two calls on this object cannot both add one address. The new card is
// not put into index_; the next scan finds its file, parses it and drops batch_.
Error VCardFolder::addCard(const QString& first, const QString& last, const QString& mail, bool* written) {
  if (written) *written = false;
  const QString address = mail.trimmed();
  if (!address.contains(u'@')) return Error(kDomain, 1, QStringLiteral("“%1” is not an e-mail address.").arg(address));
  std::lock_guard lock(mutex_);
  const QString folder = folder_ ? folder_() : QString();
  const std::optional<Scan> scan = scanLocked(folder);
  if (!scan) return Error(kDomain, 2, QStringLiteral("The contacts folder “%1” cannot be made or read.").arg(folder));
  for (const VCard& card : cardsLocked(scan->names, nullptr))
    for (const QString& m : card.mails)
      if (m.compare(address, Qt::CaseInsensitive) == 0) return Error::none();
  const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Written whole or not at all: a reader (or a crash) never sees half a card.
  QSaveFile file(QDir(folder).filePath(uid + QStringLiteral(".vcf")));
  if (!file.open(QIODevice::WriteOnly) || file.write(VCardParser::write(uid, first, last, address)) < 0 || !file.commit())
    return Error(kDomain, 3, QStringLiteral("The card for %1 could not be written: %2").arg(address, file.errorString()));
  if (written) *written = true;
  return Error::none();
}

// Scans the disk on each call, and answers false also when the folder cannot be read.
bool VCardFolder::holds(const QString& mail) {
  const QString address = mail.trimmed();
  std::lock_guard lock(mutex_);
  const std::optional<Scan> scan = scanLocked(folder_ ? folder_() : QString());
  if (!scan) return false;
  for (const VCard& card : cardsLocked(scan->names, nullptr))
    for (const QString& m : card.mails)
      if (m.compare(address, Qt::CaseInsensitive) == 0) return true;
  return false;
}

Error VCardFolder::addContact(const AddressPtr& address, bool* written) {
  if (!address) return Error(kDomain, 1, QStringLiteral("No address to add."));
  // A missing mail becomes an empty string, which addCard() refuses for want of an '@'; missing
  // names are allowed.
  return addCard(address->firstName().value_or(QString()), address->lastName().value_or(QString()), address->mail().value_or(QString()),
                 written);
}

}  // namespace skylark
