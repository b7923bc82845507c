// Cards made into the address store's people and groups.
#include "contacts/sources/VCardBatch.h"

#include "contacts/pictures/PictureDecoder.h"
#include "contacts/sources/VCardFolder.h"

#include "model/AddressModel.h"
#include "model/GroupModel.h"

#include <QHash>

#include <thread>
#include <vector>

namespace skylark {

namespace {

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

QHash<QString, QImage> photosOfCards(const QList<VCard>& cards, int* refused) {
  QHash<QString, QImage> out;
  PictureLimits limits;
  limits.maxBytes = VCardFolder::kMaxPhotoBytes;
  for (const VCard& card : cards) {
    if (card.photo.isEmpty() || card.mails.isEmpty()) continue;
    // Read straight at the size it is kept at: a phone's photo of several hundred pixels a side
    // decodes at a fraction of its pixels.
    QImage image;
    if (card.photo.size() >= VCardFolder::kMaxPhotoBytes || !PictureDecoder::decodeFitting(card.photo, VCardFolder::kPhotoSide, &image, limits).ok()) {
      ++*refused;
      continue;
    }
    for (const QString& mail : card.mails) out.insert(mail.trimmed().toLower(), image);
  }
  return out;
}


void inParts(qsizetype count, const std::function<void(qsizetype from, qsizetype to)>& work) {
  constexpr qsizetype kPerThread = 500;
  constexpr qsizetype kMaxThreads = 4;
  const qsizetype threads = qBound<qsizetype>(1, count / kPerThread, kMaxThreads);
  if (threads <= 1) return work(0, count);
  const qsizetype step = (count + threads - 1) / threads;
  std::vector<std::thread> running;
  for (qsizetype t = 1; t < threads; ++t) running.emplace_back(work, t * step, qMin(count, (t + 1) * step));
  work(0, qMin(count, step));
  for (std::thread& t : running) t.join();
}

ContactsBatch contactsOfCards(const QList<VCard>& cards, const QString& groupPrefix) {
  ContactsBatch batch;
  QHash<QString, QList<AddressPtr>> byUid;
  QHash<QString, AddressPtr> byMail;
  // The records are made on a few threads when there are many cards, then taken in their order.
  std::vector<QList<AddressPtr>> made(std::size_t(cards.size()));
  inParts(cards.size(), [&](qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
      if (!cards[i].isGroup) made[std::size_t(i)] = recordsOf(cards[i]);
  });
  byUid.reserve(cards.size());
  byMail.reserve(cards.size());
  for (qsizetype i = 0; i < cards.size(); ++i) {
    const VCard& card = cards[i];
    if (card.isGroup) continue;
    const QList<AddressPtr>& records = made[std::size_t(i)];
    if (!card.uid.isEmpty() && !byUid.contains(card.uid)) byUid.insert(card.uid, records);
    for (const AddressPtr& a : records) {
      const QString key = a->mail().value_or(QString()).toLower();
      if (byMail.contains(key)) continue;  // the first card of an address wins
      byMail.insert(key, a);
      batch.addresses << a;
    }
  }
  batch.groups = groupsOf(cards, byUid, byMail);
  // A group's member known only by its address is one of the people too.
  for (const std::shared_ptr<GroupModel>& g : std::as_const(batch.groups)) {
    if (!groupPrefix.isEmpty() && g->idx()) g->setIdx(groupPrefix + *g->idx());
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

}  // namespace skylark
