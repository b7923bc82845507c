// Row layouts and the fonts their elements use.
#include "ui/list/rows/RowLayout.h"

#include <QHash>

#include <iterator>
#include <memory>

#include "platform/ui/KFont.h"

namespace skylark {

QString rowPartName(RowPart part) {
  // The table is indexed by the enum's value, so a new part needs its name at the same position.
  // The assertion below checks the count, not the order: two swapped names would still compile.
  static const char* const names[] = {
      "background", "bottomLine", "topLine",  "chip",          "chipText",     "stateWord",     "senderLight",
      "triangle",   "sender",     "accountPicture", "badge",   "badgeText",    "attachment",    "subject",
      "date",       "excerpt",    "replyMark", "forwardMark",  "avatar",       "sendTrack",     "sendBar",
      "memo",       "accountBar", "veil",     "priorityLine",
      "ground",     "backing",    "selectionFrame", "tab",     "tabLabel",     "card",          "subjectLight",
      "excerptLight", "importantMark", "unreadMark", "providerPicture", "avatarFrame", "sendWord", "priorityStrip",
      "starButton",   "unreadButton",  "flagButton",
      "importantButton", "menuButton", "crossButton", "cancelButton"};
  static_assert(std::size(names) == std::size_t(RowPart::cancelButton) + 1, "a name for every part");
  return QString::fromLatin1(names[int(part)]);
}

// Gives the first match, so for a row with several chips it is the leftmost one added. The pointer
// goes into the vector, and adding an element can invalidate it.
const RowItem* RowLayout::find(RowPart part) const {
  for (const RowItem& item : items)
    if (item.part == part) return &item;
  return nullptr;
}

const RowFonts& RowFonts::shared(qint64 osVersion) {
  // Built in place: the font set refers to its own members.
  struct Set {
    explicit Set(qint64 os)
        : chip(KFont::forSystemVersion(QStringLiteral("lucida grande bold"), 10, 10, true, os)),
          line(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
          badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
          subject(KFont::named(QStringLiteral("helvetica"), 14)),
          subjectBold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 14, 14, true, os)),
          date(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 12, false, os)),
          veil(KFont::named(QStringLiteral("helvetica Neue Bold"), 12)) {}
    // Members are initialised in the order declared, so the fonts must stay above the struct of
    // references bound to them.
    KFont chip, line, badge, subject, subjectBold, date, veil;
    RowFonts fonts{chip, line, badge, subject, subjectBold, date, veil};
  };
  static QHash<qint64, std::shared_ptr<Set>> sets;  // main thread, as the drawing
  // A new version gets an empty pointer here, filled on the next line. Holding each set by pointer
  // keeps it in place when the table rehashes, so references handed out earlier stay valid.
  auto& set = sets[osVersion];
  if (!set) set = std::make_shared<Set>(osVersion);
  return set->fonts;
}

}  // namespace skylark
