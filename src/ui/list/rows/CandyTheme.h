// Candy, the card row theme drawn for the stored theme value 2 (no entry of the theme list
// offers it): a white card with rounded corners on a dark backing, a stack of coloured folder
// tabs hanging below it, a darkened frame around a selected card, the priority strip along the
// card's top edge, and the memo colour and the account tint over the card.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
class KCanvas;

namespace rows {

RowLayout layoutCandy(const RowContent& content, const RowContext& context, QSizeF size,
                      const RowButtonSizes& buttons = {});
void paintCandy(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                const Colors& colors);

// The folders the card theme shows as tabs: every folder in Search and both All Mail folders,
// the message's folders in the Archive, the folders other than the one shown elsewhere.
const QList<RowFolder>& candyTabs(const RowContent& content, qint64 selectedFolderCode);

}  // namespace rows
}  // namespace skylark
