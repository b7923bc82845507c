// Pro Slim, the compact two-line theme: the state word, the sender and the marks on the first line
// with the date at the right, the subject alone on the second (the send bar in its place while the
// message is sent), a 30-point sender picture at the left, and one row of folder chips under the
// subject in the extended layout. The grey bottom hairline is drawn over selected rows too.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark::rows {

// Every element of the row, each with its style, in paint order, with the frames of the buttons
// the theme places; `paintStyledRow` paints it.
RowLayout layoutProSlim(const RowContent& content, const RowContext& context, QSizeF size,
                        const RowButtonSizes& buttons = {});

}  // namespace skylark::rows
