// Escaped tool tips: markup in the text is shown, never rendered.
#include "platform/ui/PlainToolTip.h"

#include <QStringList>

namespace skylark::quill {

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = line.toHtmlEscaped();
  // Always rich text, so Qt never guesses; white-space:pre keeps runs of spaces.
  return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

}  // namespace skylark::quill
