// The people and groups a list of cards makes for the address store: one person an address (the
// first card of an address wins), each category and each group card a group, and a group's member
// known only by its address a person too. Shared by every source that reads vCards.
#pragma once

#include <functional>

#include "contacts/sources/VCardParser.h"
#include "contacts/store/ContactsSource.h"

#include <QHash>
#include <QImage>

namespace skylark {

// `groupPrefix` goes before each group's id, so two sources' groups of one name stay apart.
ContactsBatch contactsOfCards(const QList<VCard>& cards, const QString& groupPrefix = {});

// The cards' photos through the picture decoder, by lower-case address: each at most
// VCardFolder::kMaxPhotoBytes and kept at most VCardFolder::kPhotoSide a side; `refused` counts
// those too large or not pictures the decoder reads.
QHash<QString, QImage> photosOfCards(const QList<VCard>& cards, int* refused);
// work(from, to) over [0, count): on this thread alone for a few hundred items, else split over up
// to four threads (this one among them), every part done before it returns. For parsing many
// cards at once; `work` must touch only its own items.
void inParts(qsizetype count, const std::function<void(qsizetype from, qsizetype to)>& work);

}  // namespace skylark
