// The conversation's own small pictures, drawn once at first use: the attachment mark, the star,
// the action strip's Reply, Reply All, Forward and menu glyphs, and the empty pane's emblem.
#pragma once

#include <QColor>
#include <QString>

#include "platform/ui/KImage.h"

namespace skylark::artwork {

KImage attachmentMark();            // "attachbg", 17 x 16
KImage star(bool filled);           // 18 x 18
KImage reply(const QColor& color);  // 20 x 20
KImage replyAll(const QColor& color);  // 34 x 20
KImage forward(const QColor& color);   // 20 x 20
KImage plus(const QColor& color);      // 30 x 30
KImage emblem();                    // "iosoutlinethin_y", 220 x 220

}  // namespace skylark::artwork
