// Echo, the default row theme: a white card with hairlines (or the flat selection), the state
// word and the embossed sender with the date, the subject, a two-line excerpt, the icon column
// with the sender's picture, marks, the conversation badge, folder chips or the folder triangle,
// the send progress, the memo tint and the account bar.
#pragma once

#include <QSizeF>

#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

// The sizes the unread dot and the flag have now: the theme moves them but keeps their size.
struct RowButtonSizes {
  QSizeF unread{12, 12};
  QSizeF flag{14, 14};
};

// Every element of the row, in paint order, with the frames of the buttons the theme places.
RowLayout layoutEcho(const RowContent& content, const RowContext& context, QSizeF size,
                     const RowButtonSizes& buttons = {});
void paintEcho(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
               const Colors& colors);

}  // namespace rows
}  // namespace skylark
