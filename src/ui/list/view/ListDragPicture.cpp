// The drag picture, drawn in the image's own y-up coordinates.
#include "ui/list/view/ListDragPicture.h"

#include <algorithm>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark {

// Sizes a transparent image for the whole stack, paints the cards from the rearmost to the front
// one, then lays the badge over the front card's upper left corner.
QImage dragPicture(const QImage& rowPicture, qint64 rows, qint64 badge, bool candy) {
  const double ratio = rowPicture.devicePixelRatio() > 0 ? rowPicture.devicePixelRatio() : 1;
  const QSizeF row = rowPicture.deviceIndependentSize();
  // Zero rows still give one card, and 40 give nine.
  const qint64 cards = std::clamp<qint64>(rows, 1, 9);
  // Three cards add 3 * 6 + 18 = 36 points to each side of the row.
  const QSizeF size(row.width() + cards * 6 + 2 + 16, row.height() + cards * 6 + 2 + 16);
  QImage image(QSize(int(size.width() * ratio), int(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialized pixels, so it must be cleared before drawing.
  image.fill(Qt::transparent);
  QPainterCanvas canvas(image, false);
  const KImage picture(rowPicture);
  const QColor grey = KColor::hsbDegrees(211, 0, 0.9f, 1);
  for (qint64 i = cards - 1; i >= 0; --i) {
    // With three cards the front one (i = 0) starts at (16, 20) and the rearmost at (28, 8), lower
    // because y grows upwards.
    const QPointF origin(double(i) * 6 + 16, double(cards - 1 - i) * 6 + 8);
    if (candy) {
      if (i == 0) canvas.drawImage(picture, QRectF(origin, row), QRectF(), KCompositing::sourceOver, 1, true);
      continue;
    }
    // The half point shift lets the one-point outline cover whole points instead of straddling
    // two.
    const KPath card = KPath::roundedRect(QRectF(origin + QPointF(0.5, 0.5), row), 2, 2);
    canvas.drawGradient(card, {{grey, 0}, {grey, 0.5}}, 90);
    if (i == 0) canvas.drawImage(picture, QRectF(origin, row), QRectF(), KCompositing::sourceOver, 1, true);
    KPath outline = card;
    outline.setLineWidth(1);
    canvas.setStrokeColor(KColor::hsbDegrees(211, 0, 0.5f, 1));
    // Stroked after the picture, which would otherwise cover the outline's inner half.
    canvas.stroke(outline);
  }
  if (badge > 1) {
    const KFont font = KFont::named(QStringLiteral("helvetica bold"), 12);
    const QString number = QString::number(badge);
    // The minimum keeps a single digit's badge wider than its 24-point height.
    const double width = std::max(32.0, KCanvas::measure(number, font, 24).width());
    canvas.setFillColor(KColor::deviceHSB(0, 1, 1, 1));
    canvas.fill(KPath::roundedRect(QRectF(0, size.height() - 24, width, 24), 12, 12));
    KTextCell cell(number, font, KColor::white());
    cell.setAlignment(KTextCell::Alignment::centre);
    cell.setDrawsBackground(false);
    canvas.drawText(cell, QRectF(0, size.height() - 24, width, 20));
  }
  return image;
}

}  // namespace skylark
