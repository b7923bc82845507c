// The rules every row theme shares: the rectangle rules, the background of text cells, the
// sending-state word and colour, the extended layout, the state word, the sender line and the
// unread look, as free functions so each theme reads like its description.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

#include "ui/list/rows/RowContent.h"

namespace skylark {

class Colors;

namespace rows {

// Width and height below 1 become 1; x and y stay.
QRectF rectRule(double x, double y, double w, double h);
// The same, then every value rounded down.
QRectF flooredRectRule(double x, double y, double w, double h);

// What text cells paint behind their text, by the row's selection and the list's focus.
QColor colorforTextFields(const RowContext& context, const Colors& colors);
// The word and colour of an outgoing message's state; empty and black when it is not sending.
QString StringForSending(const RowContent& content);
QColor ColorForSending(const RowContent& content, const Colors& colors);
// Search, All Mail, Archive and the virtual All Mail show every folder as chips, in taller rows.
bool isExtendedLayout(qint64 selectedFolderCode);

// The state word in its full form (the first theme's): local draft, local sent, sending, else
// draft, else spam.
struct StateWord {
  QString text;
  QColor color;
};
StateWord stateWordFull(const RowContent& content, const Colors& colors);
// A local draft's word says where it is: "Local Draft" while only this computer holds it, the
// server draft's own "Draft" once its copy is in the server's Drafts too.
StateWord localDraftWord(const RowContent& content, const Colors& colors, bool localised);
// The state word of the themes whose draft and spam tests run after the sending word too, the
// last test that holds winning; which words are translated and the spam colour vary by theme.
struct StateWordForm {
  bool localisedLocal = true;  // "Local Draft" and "Local Sent"
  bool localisedSpam = false;
  std::optional<QColor> spamColor;  // the table's spam colour when unset
};
StateWord stateWordEveryTest(const RowContent& content, const Colors& colors, const StateWordForm& form);
// "To: …" with the recipients for messages going out or sent, else the sender.
QString senderLine(const RowContent& content);
// Unread-looking: unread, or every row while the unread highlight is off.
bool unreadLooking(const RowContent& content, const RowContext& context);

}  // namespace rows
}  // namespace skylark
