// Minimal, the light flat theme (also Evo and every theme value without a method of its own):
// plain white rows with a hairline above and below, a bold state word and the sender on the first
// line with the date at the right, the subject and an excerpt block, a 16-point sender picture at
// the top left, the reply and forward marks at the bottom left, the account's picture, the
// conversation badge, up to six folder chips in the extended layout and the folder triangle.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;

namespace rows {

// Every element of the row, each with its style, in paint order, with the frames of the buttons
// the theme places; `paintStyledRow` paints it.
RowLayout layoutMinimal(const RowContent& content, const RowContext& context, QSizeF size,
                        const RowButtonSizes& buttons = {});

}  // namespace rows
}  // namespace skylark
