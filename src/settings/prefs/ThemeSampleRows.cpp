// Sample rows of the list themes.
#include "settings/prefs/ThemeSampleRows.h"

#include "core/Localized.h"

#include <QCoreApplication>

#include "platform/ui/QPainterCanvas.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawing.h"

namespace skylark {

double ThemeSampleRows::rowHeight(qint64 theme) {
  // The list's heights for a message in one folder, outside the overview folders.
  switch (theme) {
    case 2: case 7: return 115;
    case 3: return 89;
    case 4: return 84;
    case 5: return 29;
    case 6: return 86;
    case 8: return 50;
    case 9: return 95;
    case 10: return 50;
    case 11: return 90;
    case 12: return 107;
    default: return 95;
  }
}

RowContent ThemeSampleRows::sampleContent() {
  RowContent c;
  c.isUnreadX = true;
  c.isReplied = true;
  c.attachmentCount = 1;
  c.threadCountx = 3;
  c.sender = L("Anna Berg");
  c.getReceiverX = QStringLiteral("Team <team@example.org>");
  c.getDataStringX = QStringLiteral("09:41");
  c.subject = L("Plans for the spring meeting");
  c.excerpt = L("Here is the agenda for Thursday; the room is booked from ten.");
  c.avatarAddress = QStringLiteral("anna@example.org");
  c.triangle = RowFolder{QStringLiteral("Work"), QColor(230, 120, 40)};
  c.foldersFast = {*c.triangle};
  c.accountColor = QColor(40, 120, 230);
  c.revision = 1;
  return c;
}

QImage ThemeSampleRows::image(qint64 theme, double pixelRatio) {
  const QSizeF size(kWidth, rowHeight(theme));
  QImage pixels((size * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
  pixels.setDevicePixelRatio(pixelRatio);
  pixels.fill(Qt::white);
  RowContext context;
  context.theme = theme;
  const RowContent content = sampleContent();
  const RowLayout layout = rows::layoutRow(content, context, size);
  {
    QPainterCanvas canvas(pixels, true);
    // A theme that fails to paint leaves what it drew; the chooser still lists it.
    (void)rows::paintRow(canvas, layout, content, context, Colors::sharedColors());
  }
  return pixels;
}

}  // namespace skylark
