// Listing, reading and writing the vCard folder; the people and groups its cards make.
#include "contacts/sources/VCardFolder.h"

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

// The person records of a card: one an address, with the card's names.
QList<AddressPtr> recordsOf(const VCard& card) {
  QList<AddressPtr> out;
  for (const QString& mail : card.mails) {
    AddressPtr a = card.first.isEmpty() && card.last.isEmpty()
                       ? AddressModel::initWithMailName(mail, card.formatted, card.organization, card.nickname)
                       : AddressModel::initWithMail(mail, card.first, card.last, card.organization, card.nickname, std::nullopt);
    if (a) out << a;
  }
  return out;
}

std::shared_ptr<GroupModel> groupOf(const QString& idx, const QString& name, QList<AddressPtr> members) {
  std::shared_ptr<GroupModel> g = GroupModel::init();
  g->setIdx(idx);
  g->setName(name);
  g->setProviderGroup(1);
  g->setAddresses(std::make_shared<QList<AddressPtr>>(std::move(members)));
  return g;
}

// The groups of the cards: each category, and each group card with its members (by address or by
// the member card's UID); a member without an address gets no entry.
QList<std::shared_ptr<GroupModel>> groupsOf(const QList<VCard>& cards, const QHash<QString, QList<AddressPtr>>& byUid,
                         const QHash<QString, AddressPtr>& byMail) {
  QList<std::shared_ptr<GroupModel>> out;
  QHash<QString, QList<AddressPtr>> categories;
  QStringList order;
  for (const VCard& card : cards) {
    if (card.isGroup) continue;
    const QList<AddressPtr> records = byUid.value(card.uid);
    const AddressPtr first = records.isEmpty() ? (card.mails.isEmpty() ? nullptr : byMail.value(card.mails.first().toLower())) : records.first();
    if (!first) continue;
    for (const QString& c : card.categories) {
      if (!categories.contains(c)) order << c;
      categories[c] << first;
    }
  }
  for (const QString& c : std::as_const(order)) out << groupOf(c, c, categories.value(c));
  for (const VCard& card : cards) {
    if (!card.isGroup) continue;
    QList<AddressPtr> members;
    for (const QString& m : card.members) {
      AddressPtr a;
      if (m.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
        const QString mail = m.mid(7).trimmed();
        a = byMail.value(mail.toLower());
        if (!a) a = AddressModel::initWithMailName(mail, QString());
      } else {
        const QString uid = m.startsWith(QStringLiteral("urn:uuid:"), Qt::CaseInsensitive) ? m.mid(9) : m;
        a = byUid.value(uid).value(0);
      }
      if (a) members << a;
    }
    out << groupOf(card.uid, card.formatted, members);
  }
  return out;
}

}  // namespace

QString VCardFolder::defaultFolder(const QString& addressesFolder) { return QDir(addressesFolder).filePath(QStringLiteral("Contacts")); }

VCardFolder::VCardFolder(std::function<QString()> folder) : folder_(std::move(folder)) {}

VCardFolder::Counts VCardFolder::lastCounts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::optional<QList<VCard>> VCardFolder::scanLocked(const QString& folder) {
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
  const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& info : files) {
    if (counts.files >= kMaxFiles) {
      ++counts.skippedFiles;
      continue;
    }
    ++counts.files;
    const QString name = info.fileName();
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
      entry = {info.size(), info.lastModified(), std::move(parsed.cards)};
      counts.skippedCards += parsed.skipped;
      ++counts.parsed;
    }
    cards += entry.cards;
    next.insert(name, std::move(entry));
  }
  index_ = std::move(next);
  counts_ = counts;
  return cards;
}

std::optional<ContactsBatch> VCardFolder::read() {
  std::lock_guard lock(mutex_);
  const std::optional<QList<VCard>> cards = scanLocked(folder_ ? folder_() : QString());
  if (!cards) return std::nullopt;
  ContactsBatch batch;
  QHash<QString, QList<AddressPtr>> byUid;
  QHash<QString, AddressPtr> byMail;
  for (const VCard& card : *cards) {
    if (card.isGroup) continue;
    const QList<AddressPtr> records = recordsOf(card);
    if (!card.uid.isEmpty() && !byUid.contains(card.uid)) byUid.insert(card.uid, records);
    for (const AddressPtr& a : records) {
      const QString key = a->mail().value_or(QString()).toLower();
      if (byMail.contains(key)) continue;  // the first card of an address wins
      byMail.insert(key, a);
      batch.addresses << a;
    }
  }
  batch.groups = groupsOf(*cards, byUid, byMail);
  // A group's member known only by its address is one of the people too.
  for (const std::shared_ptr<GroupModel>& g : std::as_const(batch.groups)) {
    if (!g->addresses()) continue;
    for (const AddressPtr& a : *g->addresses()) {
      const QString key = a->mail().value_or(QString()).toLower();
      if (byMail.contains(key)) continue;
      byMail.insert(key, a);
      batch.addresses << a;
    }
  }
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
