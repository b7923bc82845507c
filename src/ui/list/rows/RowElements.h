// The row elements that several themes lay out alike, each given as data (frame and style), and
// the one painter of styled elements: the flat selection or the white card with its hairlines,
// folder chips, the conversation badge, the send progress, the memo tint and the account bar.
#pragma once

#include <QList>
#include <QSizeF>

#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;
class KFont;
class KImage;

namespace rows {

// The width a text cell needs to show the string whole: the string's advance and the cell's inset on
// either side, so the element laid out after it starts past its last glyph (an empty string needs
// none).
double measuredWidth(const QString& text, const KFont& font, double height);
// A named mark tinted once per colour, size and flag: binding a new row costs no image work.
// Null when the image is missing.
KImage tintedMark(const QString& name, const QColor& color, QSizeF size, bool flipped);

// A theme's fonts, made once for the system versions before and from the one with system fonts.
template <class Fonts>
const Fonts& fontSet(qint64 osVersion) {
  static const Fonts modern(3), legacy(0);
  return osVersion >= 3 ? modern : legacy;
}

// What a styled theme's layout starts from: the row's size, the text cells' background and the
// colour of the sender line (the read colour on a read row while unread rows are highlighted).
struct LayoutStart {
  RowLayout layout;
  QColor field;
  bool readHighlighted = false;
  QColor lineColour;
};
LayoutStart startLayout(const RowContent& content, const RowContext& context, const Colors& colors, QSizeF size);
// The measured values that the layout keeps for the elements that follow the sender.
RowLayout finishLayout(RowLayout& layout, double stateWidth, double senderWidth, int badgeAllowance);

// Appends an element to the layout.
void addElement(RowLayout& layout, RowPart part, const QRectF& frame, const RowStyle& style, QString text = {},
                int index = -1);

// The row's background: a selected row is one flat fill of the selection colour (focused or not);
// an unselected one the card colour, then the bottom and the top hairline where a colour is given.
struct RowCard {
  QColor card, bottomLine, topLine;  // an invalid hairline colour draws none
};
void addBackground(RowLayout& layout, const RowContext& context, const Colors& colors, const RowCard& card);

// Folder chips from x0 (held as a whole number), at most six: the chip at x + chipDx, y, the
// measured name's width rounded down + 4 wide and 18 high; the name in white at x + textDx, y + 3;
// then x advances by the name's width + 10, truncated.
struct ChipRow {
  double x0 = 0, chipDx = 0, textDx = 4, y = 0, radius = 2;
};
void addChips(RowLayout& layout, const QList<RowFolder>& folders, const KFont& font, const ChipRow& row);

// The conversation badge when threads are shown and the conversation has more than one message:
// the count's measured width w, the badge at (W − w − rightInset + shift, y, w, 14) and the count
// in the same frame, drawn centred in it. Answers the badge allowance (w + 2, truncated; 0 without
// a badge).
int addBadge(RowLayout& layout, const RowContent& content, const RowContext& context, const Colors& colors,
             const KFont& font, double rightInset, double shift, double y);

// The send progress of an actively sending message: the bar width W − (startX + 100) truncated,
// the track at (x, y) and the progress over it once it is wider than 2.
void addSendProgress(RowLayout& layout, const RowContent& content, const Colors& colors, double startX, double x,
                     double y);

// The memo tint over the whole row and the account bar along its left edge.
void addMemoAndAccountBar(RowLayout& layout, const RowContent& content, const RowContext& context);

// The painter of layouts whose elements all carry their style.
void paintElement(KCanvas& canvas, const RowItem& item, const RowContent& content, IconProxy* pictures);
void paintStyledRow(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                    const Colors& colors);

}  // namespace rows
}  // namespace skylark
