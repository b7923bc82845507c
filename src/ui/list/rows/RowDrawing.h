// The drawing of one message row: the theme table (draw method and the frames of the menu
// button, the cross and Cancel by theme value), then what every theme shares on top of its row:
// the placeholder veil, the buttons it disables and the priority line. A theme that throws leaves
// one log line and keeps what it painted.
#pragma once

#include <QPointF>
#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

inline constexpr qint64 kDrawCode = 60000;

// The frames the table gives the menu button, the cross and Cancel for a theme on a row W wide;
// unset: not moved.
RowButtonFrames themeButtonFrames(qint64 theme, double W);

// The whole row's layout: the theme's elements, then the veil and the priority line, with every
// button frame the drawing sets.
RowLayout layoutRow(const RowContent& content, const RowContext& context, QSizeF size,
                    const RowButtonSizes& sizes = {});
// Paints the layout; a theme that throws is logged ("MessageCellView Draw", code 60000) and the
// shared steps after it are skipped. Answers false then.
bool paintRow(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
              const Colors& colors);
// The element under a point: the buttons first, then the topmost element; background when none.
RowPart hitTest(const RowLayout& layout, QPointF point);

// Tests: a theme painter that throws, to show the guard.
void setThemeFaultForTesting(bool fault);

}  // namespace rows
}  // namespace skylark
