// The shared drawing steps of the row themes.
#include "ui/list/rows/RowDrawingSteps.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "ui/list/rows/IconProxy.h"

namespace skylark::rows {

// Gives the row themes their common paint operations, from words, fills and outlines to badges,
// marks and pictures. Named marks go through preparedMark, whose cache is the one thing kept here
// between calls and ties this code to the main thread. The functions that take an item and answer
// a bool say whether they knew its part, so a theme can try them in turn and draw the rest itself.
// Words are looked up in the MessageCellView context, and a key without a translation comes back
// as it is.
QString localized(const char* key) { return QCoreApplication::translate("MessageCellView", key); }

void drawTextCell(KCanvas& canvas, const QString& string, const KFont& font, const QColor& color, const QRectF& frame,
                  std::optional<QColor> background, TextLook look) {
  KTextCell cell(string, font, color);
  cell.setTruncatesLastVisibleLine(look.truncates);
  cell.setAlignment(look.alignment);
  cell.setWraps(look.wraps);
  // Depends on whether a colour was passed, not on which one.
  cell.setDrawsBackground(bool(background));
  if (background) cell.setBackgroundColor(*background);
  canvas.drawText(cell, frame);
}

void flatFill(KCanvas& canvas, const KPath& path, const QColor& color, std::initializer_list<double> locations) {
  std::vector<KGradientStop> stops;
  stops.reserve(locations.size());
  // Every stop gets the same colour, so the locations do not show in the result.
  for (double at : locations) stops.push_back({color, at});
  canvas.drawGradient(path, stops, 90);
}

void flatRect(KCanvas& canvas, const QRectF& rect, const QColor& color) {
  // Kept and put back, so a caller that chose a fill colour before this call still has it
  // afterwards.
  const QColor keep = canvas.fillColor();
  canvas.setFillColor(color);
  canvas.fillRect(rect);
  canvas.setFillColor(keep);
}

void gradientFill(KCanvas& canvas, const KPath& path, std::vector<KGradientStop> stops) {
  canvas.drawGradient(path, stops, 90);
}

// A one-point line is centred on its path. With the edge at x 10 it would cover 9.5 to 10.5 and
// blur over two pixels; at 10.5 it covers 10 to 11.
KPath halfShifted(const QRectF& rect, double radius) {
  KPath path = KPath::roundedRect(rect, radius, radius);
  path.transform(QTransform::fromTranslate(0.5, 0.5));
  return path;
}

KImage preparedMark(const QString& name, const QColor& tint, QSizeF size, bool flipped) {
  static QHash<MarkKey, KImage> cache;  // main thread, as the drawing
  // Whether there is a tint is a field of its own, because an untinted mark is stored with colour
  // 0, which is also the value of fully transparent black.
  const MarkKey key{name, tint.isValid() ? tint.rgba() : 0, tint.isValid(), size.width(), size.height(), flipped};
  auto it = cache.find(key);
  if (it == cache.end()) {
    KImage image = KImageRegistry::shared().imageNamed(name);
    // A null image skips the preparation but is still cached, so an unknown name is looked up once
    // per key and a picture registered later under it is not noticed. The flag and size are set
    // after tinting because tinted() answers another image.
    if (!image.isNull()) {
      if (tint.isValid()) image = image.tinted(tint);
      image.setFlipped(flipped);
      image.setSize(size);
    }
    it = cache.insert(key, image);
  }
  return *it;
}

KImage senderPicture(IconProxy* pictures, const QString& address, qint64 themeValue, QSizeF size, bool hiRez,
                     double cornerRadius, bool flip) {
  // The scaler captures its values by copy, so it does not depend on this call's arguments staying
  // alive.
  KImage picture = IconProxy::pictureIn(
      pictures, address, themeValue, [=](const KImage& source) {
        KImage copy = source;
        return copy.scaledCopy(size, 1.0, hiRez, cornerRadius, flip);
      });
  if (!picture.isNull()) picture.setSize(size);
  return picture;
}

}  // namespace skylark::rows

#include "platform/ui/KColor.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark::rows {

// The ground goes in first, as it covers the whole row and would hide the lines. A selected row
// gets the ground alone.
void addWhiteCard(std::vector<RowItem>& items, double W, double H, bool selected) {
  items.push_back({RowPart::background, QRectF(0, 0, W, H), {}});
  if (selected) return;
  items.push_back({RowPart::bottomLine, QRectF(0, H - 1, W, 1), {}});
  items.push_back({RowPart::topLine, QRectF(0, 0, W, 1), {}});
}

bool paintWhiteCard(KCanvas& canvas, const RowItem& item, const RowContext& ctx, const Colors& colors) {
  switch (item.part) {
    case RowPart::background:
      // The selection is read from the context, not from the item, so the layout must have been
      // built with the same selected state; otherwise hairlines would cross the selection colour.
      if (ctx.selected) flatRect(canvas, item.frame, ctx.focused ? colors.selGrad2() : colors.selGrad2x());
      else flatRect(canvas, item.frame, KColor::calibratedHSB(0.6111111f, 0, 1, 1));
      return true;
    case RowPart::bottomLine:
      flatRect(canvas, item.frame, KColor::deviceHSB(0.5833333f, 0, 0.95f, 1));
      return true;
    case RowPart::topLine:
      flatRect(canvas, item.frame, KColor::deviceHSB(0.5833333f, 0, 1, 1));
      return true;
    default:
      return false;
  }
}

// The colour is taken by value, so the change to 90 percent opacity stays in here.
void paintAccountBar(KCanvas& canvas, const QRectF& frame, QColor color) {
  color.setAlphaF(0.9f);
  drawPlusDarker(canvas, [&](KCanvas& k) { flatRect(k, frame, color); });
}

void paintCorner(KCanvas& canvas, QPointF a, QPointF b, QPointF c, const QColor& color, bool plusDarker) {
  // Draws into the canvas it is handed, as the plus-darker way may supply another than the row's.
  // It captures by reference and so must run before this function returns.
  auto draw = [&](KCanvas& k) {
    KPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.close();
    k.setFillColor(color);
    k.fill(path);
  };
  if (plusDarker) {
    drawPlusDarker(canvas, draw);
    return;
  }
  // The direct way sets the fill colour on the row's own canvas, hence the save and restore.
  canvas.save();
  draw(canvas);
  canvas.restore();
}

}  // namespace skylark::rows

namespace skylark::rows {

void drawMark(KCanvas& canvas, const QRectF& frame, const QString& name, const QColor& tint, QSizeF size,
              MarkLook look) {
  // Opacity and respectFlipped are applied at drawing and are not part of the cache key, so one
  // prepared mark serves every opacity.
  const KImage mark = preparedMark(name, tint, size, look.flipped);
  if (!mark.isNull()) canvas.drawImage(mark, frame, QRectF(), KCompositing::sourceOver, look.fraction, look.respectFlipped);
}

// Solves for the cell top that puts the baseline half a cap height below the badge's middle. A
// badge at 10, 14 high, with cap height 8 and ascent 11 gives 10 + 11 - 11 = 10: the baseline
// falls at 21 and the digits fill 13 to 21, with 3 points free on either side.
QRectF badgeDigitsFrame(const QRectF& badge, const KFont& font) {
  const QFontMetricsF& fm = font.metrics();
  // Whole points: a baseline between two pixels would blur the digits.
  const double top = std::round(badge.top() + (badge.height() + fm.capHeight()) / 2 - fm.ascent());
  // At least the font's full height, so a low badge does not give the cell less than a line.
  return QRectF(badge.left(), top, badge.width(), std::max(badge.height(), fm.height()));
}

bool drawBadge(KCanvas& canvas, const RowItem& item, const KFont& font, const Colors& colors, double radius) {
  // Fill and count are separate items; the layout has to add the fill first, or it would cover the
  // count.
  if (item.part == RowPart::badge) {
    flatFill(canvas, KPath::roundedRect(item.frame, radius, radius), colors.threads(), {0.3, 1});
    return true;
  }
  if (item.part != RowPart::badgeText) return false;
  // Measured to fit its frame: truncating it inside the cell's insets would leave an ellipsis
  // where the count belongs.
  // Dark on the light badge: white on it could hardly be read (a contrast of about 1.7 to 1).
  drawTextCell(canvas, item.text, font, KColor::deviceHSB(210.f / 360, 0.25f, 0.28f, 1), badgeDigitsFrame(item.frame, font),
               std::nullopt, {KTextCell::Alignment::centre, false});
  return true;
}

void drawPicture(KCanvas& canvas, KImage picture, const QRectF& frame, QSizeF size, std::optional<bool> flipped,
                 const QRectF& source, bool respectFlipped) {
  if (picture.isNull()) return;
  // An unset value leaves the flag the picture came with, while false clears it.
  if (flipped) picture.setFlipped(*flipped);
  picture.setSize(size);
  canvas.drawImage(picture, frame, source, KCompositing::sourceOver, 1, respectFlipped);
}

void drawSenderPicture(KCanvas& canvas, const RowItem& item, IconProxy* pictures, qint64 themeValue, QSizeF size,
                       bool hiRez, double cornerRadius) {
  // The item's text holds the address here, not words to draw. The flip asked for and the raw
  // drawing below belong together: changing one alone would turn the picture upside down.
  const KImage picture = senderPicture(pictures, item.text, themeValue, size, hiRez, cornerRadius, true);
  if (!picture.isNull()) canvas.drawImage(picture, item.frame, QRectF(), KCompositing::sourceOver, 1, false);
}

bool drawPlainMark(KCanvas& canvas, const RowItem& item, const Colors& colors) {
  switch (item.part) {
    case RowPart::forwardMark:
      drawMark(canvas, item.frame, QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12});
      return true;
    case RowPart::attachment:
      drawMark(canvas, item.frame, QStringLiteral("attach"), QColor(), {17, 16});
      return true;
    case RowPart::importantMark: {
      // Only index 0 counts as alone and gives opacity 1, raw, flipped. Any other index, the
      // builder's default of -1 included, is drawn as an ordinary mark.
      const bool alone = item.index == 0;
      drawMark(canvas, item.frame, QStringLiteral("importantRound"), QColor(), {12, 12}, {1, !alone, alone});
      return true;
    }
    default:
      return false;
  }
}

void strokeOutline(KCanvas& canvas, const QRectF& rect, double radius, const QColor& color) {
  // Keeps the stroke colour set below from outlasting the outline.
  canvas.save();
  KPath outline = halfShifted(rect, radius);
  outline.setLineWidth(1);
  canvas.setStrokeColor(color);
  canvas.stroke(outline);
  canvas.restore();
}

}  // namespace skylark::rows
