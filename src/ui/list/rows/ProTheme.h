// Pro: a flat selection or a white card with a grey bottom line; a coloured state word and the
// sender on the first line with the date at the right, the conversation badge, the subject and a
// two-line excerpt, a 34-point sender picture in the left gutter, the folder triangle, folder chips
// in the extended layout, the send progress, the memo tint and the account bar. Pro XL is the same
// row with one height for every layout: chips in every folder, no triangle, and a few values of
// its own.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark::rows {

// Every element of the row, each with its style, in paint order, with the frames of the buttons
// the theme places; `paintStyledRow` paints it.
RowLayout layoutPro(const RowContent& content, const RowContext& context, QSizeF size,
                    const RowButtonSizes& buttons = {});
RowLayout layoutProXL(const RowContent& content, const RowContext& context, QSizeF size,
                      const RowButtonSizes& buttons = {});

namespace detail {
// The two themes' common layout; `xl` picks Pro XL's values.
RowLayout layoutProFamily(const RowContent& content, const RowContext& context, QSizeF size,
                          const RowButtonSizes& buttons, bool xl);
}  // namespace detail

}  // namespace skylark::rows
