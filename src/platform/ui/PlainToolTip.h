// Tool tips for text that comes from mail or a server. Qt shows a tip that looks like markup as
// rich text (tags rendered, images loaded, a stray "<" eating the rest), so such text is always
// handed over escaped, its lines kept as typed.
#pragma once

#include <QString>

namespace skylark::quill {

// The tip that shows `text` exactly as typed, one line per line; empty for empty text (no tip).
QString PlainToolTip(const QString& text);

}  // namespace skylark::quill
