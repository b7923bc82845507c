// The people and groups a list of cards makes for the address store: one person an address (the
// first card of an address wins), each category and each group card a group, and a group's member
// known only by its address a person too. Shared by every source that reads vCards.
#pragma once

#include "contacts/sources/VCardParser.h"
#include "contacts/store/ContactsSource.h"

namespace skylark {

// `groupPrefix` goes before each group's id, so two sources' groups of one name stay apart.
ContactsBatch contactsOfCards(const QList<VCard>& cards, const QString& groupPrefix = {});

}  // namespace skylark
