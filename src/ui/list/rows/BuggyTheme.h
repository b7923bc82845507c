// Buggy, the tab-stack row theme: a white rounded card lying on a stack of coloured tabs, one
// for each folder that holds the message, each naming the folder and the message's uid there;
// on the card the state word, the sender, the badge, the marks, an embossed subject, the date,
// the excerpt and the pictures. Selection and focus do not change it.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

RowLayout layoutBuggy(const RowContent& content, const RowContext& context, QSizeF size,
                      const RowButtonSizes& buttons = {});
void paintBuggy(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                const Colors& colors);

}  // namespace rows
}  // namespace skylark
