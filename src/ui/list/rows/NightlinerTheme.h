// Nightliner, the dark row theme (90 points): a blue-grey row with a dark separator, light
// half-transparent texts (bright blue while unread), the sender's picture in a thin darkened
// frame, a corner for every folder of the message but the one shown, and while a message goes
// out a track with a blue bar and the theme's own send words.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

RowLayout layoutNightliner(const RowContent& content, const RowContext& context, QSizeF size,
                           const RowButtonSizes& buttons = {});
void paintNightliner(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                     const Colors& colors);

}  // namespace rows
}  // namespace skylark
