// What the outbox adapter's two files share (AppOutbox.cpp, AppOutboxUndo.cpp): a message's
// addresses as mail strings and back, and the words for a message the outbox no longer holds.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "model/AddressModel.h"
#include "platform/mail/MCOAddress.h"

namespace skylark::outbox_words {

inline QStringList mails(const QList<AddressPtr>& list) {
  QStringList out;
  for (const AddressPtr& a : list)
    if (a && a->mail()) out << *a->mail();
  return out;
}

inline QList<MCOAddress> addresses(const QStringList& list) {
  QList<MCOAddress> out;
  for (const QString& m : list) out << MCOAddress::addressWithMailbox(m);
  return out;
}

inline QString gone() { return QStringLiteral("The message is no longer in the outbox"); }

}  // namespace skylark::outbox_words
