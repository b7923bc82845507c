// Starry Night, the one-line row theme (29 points): the reply mark, the account's picture, the
// star, the provider picture and the sender's picture, the flag, the conversation badge, the
// state word and the sender, the attachment mark, the subject and the excerpt after it, the
// date at the far end, the folder corner; while a message goes out, a thin bar and a send word
// in place of subject and excerpt.
#pragma once

#include <QSizeF>

#include "ui/list/rows/EchoTheme.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark {

class Colors;
class KCanvas;
class KFont;

namespace rows {

RowLayout layoutStarryNight(const RowContent& content, const RowContext& context, QSizeF size,
                            const RowButtonSizes& buttons = {});
void paintStarryNight(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                      const Colors& colors);

// The send word of the Starry Night themes: "Queued" in the given colour until a state names
// another ("Success", then "Sending", "Waiting", "Canceled", "Failed" or "Pending"); no offline test.
StateWord queuedSendWord(const RowContent& content, const Colors& colors, const QColor& queuedColor);

// The parts both Starry Night themes draw alike: the faded reply and forward marks, the provider
// picture, the send track, bar and word, the memo tint and the account bar. False for the others.
bool paintStarryPart(KCanvas& canvas, const RowItem& item, const RowContent& content, const Colors& colors,
                     const KFont& sendFont);

}  // namespace rows
}  // namespace skylark
