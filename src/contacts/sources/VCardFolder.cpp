// Listing, reading and writing the vCard folder; the people and groups its cards make.
#include "contacts/sources/VCardFolder.h"

#include "contacts/sources/VCardBatch.h"

#include "model/AddressModel.h"
#include "model/GroupModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace skylark {

namespace {

const QString kDomain = QStringLiteral("VCardFolder");

}  // namespace

QString VCardFolder::defaultFolder(const QString& addressesFolder) { return QDir(addressesFolder).filePath(QStringLiteral("Contacts")); }

VCardFolder::VCardFolder(std::function<QString()> folder) : folder_(std::move(folder)) {}

VCardFolder::Counts VCardFolder::lastCounts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::optional<QList<VCard>> VCardFolder::scanLocked(const QString& folder, QHash<QString, QImage>* photos) {
  if (folder.isEmpty() || !QDir().mkpath(folder)) return std::nullopt;
  QDir dir(folder);
  if (!dir.isReadable()) return std::nullopt;
  if (folder != indexed_) {
    index_.clear();
    indexed_ = folder;
  }
  Counts counts;
  QList<VCard> cards;
  QHash<QString, Entry> next;
  const QStringList patterns{QStringLiteral("*.vcf"), QStringLiteral("*.VCF")};
  QFileInfoList files = dir.entryInfoList(patterns, QDir::Files | QDir::Readable, QDir::Name);
  // The books a sync keeps in step (a CardDAV server's) are subfolders of their own, one level down.
  for (const QString& book : dir.entryList({QStringLiteral("carddav-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name)) {
    if (files.size() > kMaxFiles) break;
    files += QDir(dir.filePath(book)).entryInfoList(patterns, QDir::Files | QDir::Readable, QDir::Name);
  }
  for (const QFileInfo& info : files) {
    if (counts.files >= kMaxFiles) {
      ++counts.skippedFiles;
      continue;
    }
    ++counts.files;
    const QString name = dir.relativeFilePath(info.filePath());
    if (info.size() > kMaxFileBytes) {
      ++counts.skippedFiles;
      continue;
    }
    Entry entry = index_.value(name);
    if (entry.size == info.size() && entry.modified == info.lastModified()) {
      ++counts.reused;
    } else {
      QFile file(info.filePath());
      if (!file.open(QIODevice::ReadOnly)) {
        ++counts.skippedFiles;
        continue;
      }
      // Read no more than the bound even when the file grew since it was listed.
      const QByteArray bytes = file.read(kMaxFileBytes + 1);
      if (bytes.size() > kMaxFileBytes) {
        ++counts.skippedFiles;
        continue;
      }
      VCardParse parsed = VCardParser::parse(bytes);
      QHash<QString, QImage> decoded = photosOfCards(parsed.cards, &counts.refusedPhotos);
      entry = {info.size(), info.lastModified(), std::move(parsed.cards), std::move(decoded)};
      counts.skippedCards += parsed.skipped;
      ++counts.parsed;
    }
    cards += entry.cards;
    // The first card of an address gives its photo, as it gives its names.
    if (photos)
      for (auto it = entry.photos.cbegin(); it != entry.photos.cend() && photos->size() < kMaxPhotos; ++it)
        if (!photos->contains(it.key())) photos->insert(it.key(), it.value());
    next.insert(name, std::move(entry));
  }
  index_ = std::move(next);
  if (photos) counts.photos = int(photos->size());
  counts_ = counts;
  return cards;
}

std::optional<ContactsBatch> VCardFolder::read() {
  std::lock_guard lock(mutex_);
  QHash<QString, QImage> photos;
  const std::optional<QList<VCard>> cards = scanLocked(folder_ ? folder_() : QString(), &photos);
  if (!cards) return std::nullopt;
  ContactsBatch batch = contactsOfCards(*cards);
  batch.photos = std::move(photos);
  return batch;
}

Error VCardFolder::addCard(const QString& first, const QString& last, const QString& mail, bool* written) {
  if (written) *written = false;
  const QString address = mail.trimmed();
  if (!address.contains(u'@')) return Error(kDomain, 1, QStringLiteral("“%1” is not an e-mail address.").arg(address));
  std::lock_guard lock(mutex_);
  const QString folder = folder_ ? folder_() : QString();
  const std::optional<QList<VCard>> cards = scanLocked(folder);
  if (!cards) return Error(kDomain, 2, QStringLiteral("The contacts folder “%1” cannot be made or read.").arg(folder));
  for (const VCard& card : *cards)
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

Error VCardFolder::addContact(const AddressPtr& address, bool* written) {
  if (!address) return Error(kDomain, 1, QStringLiteral("No address to add."));
  return addCard(address->firstName().value_or(QString()), address->lastName().value_or(QString()), address->mail().value_or(QString()),
                 written);
}

}  // namespace skylark
