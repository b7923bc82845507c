// Starry Night XL, the two-line row theme (50 points) in two columns: on the left the pictures,
// the marks, the sender, the conversation badge and the date; on the right, from a fixed x, the
// subject and, below it, the folder chips followed by the excerpt, or the send progress.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

RowLayout layoutStarryNightXL(const RowContent& content, const RowContext& context, QSizeF size,
                              const RowButtonSizes& buttons = {});
void paintStarryNightXL(KCanvas& canvas, const RowLayout& layout, const RowContent& content,
                        const RowContext& context, const Colors& colors);

}  // namespace rows
}  // namespace skylark
