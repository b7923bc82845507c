// Shared row elements and the painter of styled elements.
#include "ui/list/rows/RowElements.h"

#include <QHash>

#include <cmath>
#include <vector>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/list/rows/RowDrawingSteps.h"
#include "platform/ui/KTextCellMetrics.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

// ---- styles ----

RowStyle textStyle(const KFont& font, const QColor& color, std::optional<QColor> background,
                   KTextCell::Alignment alignment, bool truncates, bool wraps) {
  RowStyle s;
  s.kind = RowStyle::Kind::text;
  // The style keeps the font's address, not a copy, so the font must outlive every layout holding
  // the style; paintText dereferences it later.
  s.font = &font;
  s.color = color;
  s.background = std::move(background);
  s.alignment = alignment;
  s.truncates = truncates;
  s.wraps = wraps;
  return s;
}

RowStyle fillStyle(const QColor& color, double radius, std::initializer_list<float> stops, bool plusDarker) {
  RowStyle s;
  s.kind = RowStyle::Kind::fill;
  s.color = color;
  s.radius = radius;
  s.plusDarker = plusDarker;
  // The default count of 2 is cleared so that the given list replaces the default stops. {0.3f, 1}
  // ends with a count of 2, and a fifth value would be dropped because the array holds four. The
  // stops matter only for a radius above 0, since paintFill ignores them on square corners.
  s.stopCount = 0;
  for (float at : stops)
    if (s.stopCount < s.stops.size()) s.stops[s.stopCount++] = at;
  return s;
}

RowStyle triangleStyle(const QColor& color) {
  RowStyle s;
  s.kind = RowStyle::Kind::triangle;
  s.color = color;
  s.plusDarker = true;
  return s;
}

RowStyle markStyle(const QString& name, const QColor& tint, QSizeF size, bool respectFlipped, bool imageFlipped) {
  RowStyle s;
  s.kind = RowStyle::Kind::mark;
  s.image = name;
  s.color = tint;
  s.size = size;
  // The two flags act at different moments: imageFlipped is set on the image by tintedMark and is
  // part of its cache key, while respectFlipped is passed along when the mark is drawn.
  s.respectFlipped = respectFlipped;
  s.imageFlipped = imageFlipped;
  return s;
}

RowStyle avatarStyle(qint64 cacheTheme, QSizeF prepared, double radius) {
  RowStyle s;
  s.kind = RowStyle::Kind::avatar;
  s.avatarTheme = cacheTheme;
  s.size = prepared;
  s.radius = radius;
  s.respectFlipped = false;
  return s;
}

RowStyle accountPictureStyle(double radius, bool respectFlipped) {
  RowStyle s;
  s.kind = RowStyle::Kind::accountPicture;
  s.size = QSizeF(16, 16);
  // The sign picks the branch in paintAccountPicture: 0 still makes a scaled copy, and a negative
  // value uses the picture as it is.
  s.radius = radius;
  s.respectFlipped = respectFlipped;
  return s;
}

// ---- shared elements ----

double measuredWidth(const QString& text, const KFont& font, double height) {
  // Returning before the insets are added keeps an empty string at 0 instead of two insets wide.
  if (text.isEmpty()) return 0;
  return KCanvas::measure(text, font, height).width() + 2 * textcell::kInsetX;
}

KImage tintedMark(const QString& name, const QColor& color, QSizeF size, bool flipped) {
  static QHash<MarkKey, KImage> cache;  // main thread, as the drawing
  // Everything that changes the finished image has to be in the key, or rows with different looks
  // would share one entry. rgba() holds 8 bits per channel, so colours closer than that do share.
  const MarkKey key{name, color.rgba(), true, size.width(), size.height(), flipped};
  auto it = cache.find(key);
  if (it == cache.end()) {
    KImage image = KImageRegistry::shared().imageNamed(name);
    if (!image.isNull()) {
      image = image.tinted(color);
      image.setFlipped(flipped);
      image.setSize(size);
    }
    // A null image is stored too, so a missing name is looked up once and then stays null. The
    // insertion can rehash the table, which is why the iterator is taken from its result.
    it = cache.insert(key, image);
  }
  return *it;
}

LayoutStart startLayout(const RowContent& c, const RowContext& ctx, const Colors& colors, QSizeF size) {
  LayoutStart start;
  start.layout.width = size.width();
  start.layout.height = size.height();
  start.field = colorforTextFields(ctx, colors);
  // The exact opposite of unreadLooking: a read row counts here only while the highlight is on.
  // With the highlight off, read and unread rows both get the subject colour.
  start.readHighlighted = !c.isUnreadX && ctx.unreadHighlight;
  start.lineColour = start.readHighlighted ? colors.excerptColorNew() : colors.subjectColor();
  return start;
}

RowLayout finishLayout(RowLayout& l, double stateWidth, double senderWidth, int badgeAllowance) {
  l.stateWidth = stateWidth;
  l.senderWidth = senderWidth;
  l.badgeAllowance = badgeAllowance;
  // The items are moved out of the caller's layout, so this must be the last use of it; elements
  // added to it afterwards would not reach the returned layout.
  return std::move(l);
}

void addElement(RowLayout& layout, RowPart part, const QRectF& frame, const RowStyle& style, QString text, int index) {
  // Items are painted in the order they are appended, so a later element covers an earlier one.
  // The item's own colour stays invalid because the style carries the colour.
  layout.items.push_back({part, frame, std::move(text), index, QColor(), style});
}

// Call this before adding other elements, as its fill spans the row and would cover them. It
// relies on the width and height that startLayout has set. A selected row returns early and so
// gets no hairlines.
void addBackground(RowLayout& l, const RowContext& ctx, const Colors& colors, const RowCard& card) {
  const QRectF whole(0, 0, l.width, l.height);
  if (ctx.selected) {
    addElement(l, RowPart::background, whole, fillStyle(ctx.focused ? colors.selGrad2() : colors.selGrad2x(), 0,
                                                         {0, 0.01f, 0.07f}));
    return;
  }
  addElement(l, RowPart::background, whole, fillStyle(card.card, 0, {0, 0.95f}));
  if (card.bottomLine.isValid())
    addElement(l, RowPart::bottomLine, QRectF(0, l.height - 1, l.width, 1), fillStyle(card.bottomLine, 0));
  if (card.topLine.isValid()) addElement(l, RowPart::topLine, QRectF(0, 0, l.width, 1), fillStyle(card.topLine, 0));
}

void addChips(RowLayout& l, const QList<RowFolder>& folders, const KFont& font, const ChipRow& row) {
  // With x0 = 10.6 and a name 30.4 wide, x starts at 10, the chip is 34 wide and the next x is
  // trunc(50.4) = 50. That leaves 6 between the chips, whatever chipDx is.
  double x = std::trunc(row.x0);
  for (int i = 0; i < folders.size(); ++i) {
    const RowFolder& folder = folders[i];
    const double w = measuredWidth(folder.cleanedName, font, 18);
    // The index i ties both the chip and its text to the folder's place in the list, so a chip
    // found in the layout can be traced back to its folder.
    addElement(l, RowPart::chip, QRectF(x + row.chipDx, row.y, std::floor(w) + 4, 18),
               fillStyle(folder.color, row.radius, {0.3f, 1}), {}, i);
    addElement(l, RowPart::chipText, QRectF(x + row.textDx, row.y + 3, w, 18),
               textStyle(font, KColor::white(), std::nullopt, KTextCell::Alignment::left, false), folder.cleanedName, i);
    if (i == 5) break;
    x = std::trunc(x + w + 10);
  }
}

int addBadge(RowLayout& l, const RowContent& c, const RowContext& ctx, const Colors& colors, const KFont& font,
             double rightInset, double shift, double y) {
  if (!ctx.useThreads || c.threadCountx <= 1) return 0;
  const QString count = QString::number(c.threadCountx);
  const double w = measuredWidth(count, font, 14);
  // In a row 300 wide, a count 18.5 wide with an inset of 10 and no shift starts at 271.5 and ends
  // 10 before the right edge. The allowance returned is int(20.5) = 20.
  const double x = l.width - w - rightInset + shift;
  addElement(l, RowPart::badge, QRectF(x, y, w, 14), fillStyle(colors.threads(), 2, {0.3f, 1}));
  // Measured to fit its frame exactly: truncating it inside the cell's insets would leave an
  // ellipsis where the count belongs.
  addElement(l, RowPart::badgeText, QRectF(x, y, w, 14),
             textStyle(font, KColor::deviceHSB(0, 0, 1, 1), std::nullopt, KTextCell::Alignment::centre, false), count);
  return int(w + 2);
}

void addSendProgress(RowLayout& l, const RowContent& c, const Colors& colors, double startX, double x, double y) {
  if (!c.isSending() || !c.isActivelySending()) return;
  // A row 400 wide with startX 80 gives a bar of 220. The cast truncates, so a remaining width of
  // 0.9 becomes 0 and nothing is added.
  const qint64 bar = qint64(l.width - (startX + 100));
  // A row too narrow for a bar shows no track either.
  if (bar < 1) return;
  addElement(l, RowPart::sendTrack, QRectF(x, y, double(bar), 5),
             fillStyle(KColor::deviceHSB(41.0f / 360.0f, 0, 0.7f, 0.8f), 3, {0, 0.5f}));
  // Multiplying before dividing matters in whole numbers: 220 * 45 / 100 is 99, while 45 / 100
  // first would give 0. The progress is a percentage, and 100 fills the track exactly.
  const qint64 progress = bar * qint64(c.sendingProgress) / 100;
  // On a bar of 220, 1 percent gives 2 and draws nothing yet; 2 percent gives 4 and shows.
  if (progress > 2) addElement(l, RowPart::sendBar, QRectF(x, y, double(progress), 5), fillStyle(colors.sending(), 3));
}

void addMemoAndAccountBar(RowLayout& l, const RowContent& c, const RowContext& ctx) {
  // Elements added before this one lie under the tint, and those added after it lie on top.
  if (c.memocolor) addElement(l, RowPart::memo, rectRule(0, 0, l.width, l.height), fillStyle(*c.memocolor, 0));
  if (ctx.useProfileColor && c.accountColor) {
    QColor bar = *c.accountColor;
    bar.setAlphaF(0.9f);
    addElement(l, RowPart::accountBar, QRectF(0, 0, 6, l.height), fillStyle(bar, 0, {0.5f, 0.8f, 0.9f, 1}, true));
  }
}

// ---- painting ----

namespace {

void paintFill(KCanvas& canvas, const QRectF& f, const RowStyle& s) {
  if (s.radius <= 0) {
    // A flat gradient in a square-cornered path is its colour over the rectangle.
    const QColor keep = canvas.fillColor();
    // The canvas keeps its fill colour between calls, so the previous one is put back for whatever
    // is drawn next.
    canvas.setFillColor(s.color);
    canvas.fillRect(f);
    canvas.setFillColor(keep);
    return;
  }
  std::vector<KGradientStop> stops;
  stops.reserve(s.stopCount);
  for (int i = 0; i < s.stopCount; ++i) stops.push_back({s.color, s.stops[std::size_t(i)]});
  canvas.drawGradient(KPath::roundedRect(f, s.radius, s.radius), stops, 90);
}

void paintTriangle(KCanvas& canvas, const QRectF& f, const QColor& color) {
  KPath path;
  // For a frame from (0, 0) to (10, 10) the corners are (10, 10), (10, 0) and (0, 0), so the
  // slanted edge runs from the left top to the right bottom.
  path.moveTo(QPointF(f.right(), f.bottom()));
  path.lineTo(QPointF(f.right(), f.top()));
  path.lineTo(QPointF(f.left(), f.top()));
  path.close();
  canvas.setFillColor(color);
  canvas.fill(path);
}

void paintText(KCanvas& canvas, const QString& text, const QRectF& f, const RowStyle& s) {
  KTextCell cell(text, *s.font, s.color);
  cell.setTruncatesLastVisibleLine(s.truncates);
  cell.setAlignment(s.alignment);
  cell.setWraps(s.wraps);
  // Without a background the cell paints nothing behind its glyphs, and the elements below, such
  // as a chip's fill, show through.
  cell.setDrawsBackground(bool(s.background));
  if (s.background) cell.setBackgroundColor(*s.background);
  canvas.drawText(cell, f);
}

void paintAvatar(KCanvas& canvas, const RowItem& item, IconProxy* pictures) {
  const RowStyle& s = item.style;
  // For an avatar the item's text is what the picture is looked up by, not words to draw. Size and
  // radius reach the proxy only inside the function that prepares the copy, so styles that prepare
  // differently need different avatarTheme values to be told apart.
  KImage picture = IconProxy::pictureIn(
      pictures, item.text, s.avatarTheme, [size = s.size, radius = s.radius](const KImage& source) {
        KImage copy = source;
        return copy.scaledCopy(size, 1.0, true, radius, true);
      });
  if (picture.isNull()) return;
  picture.setSize(s.size);
  canvas.drawImage(picture, item.frame, QRectF(), KCompositing::sourceOver, 1, s.respectFlipped);
}

void paintAccountPicture(KCanvas& canvas, const RowItem& item, const RowContent& c) {
  if (c.accountPicture.isNull()) return;
  const RowStyle& s = item.style;
  KImage picture = c.accountPicture;
  if (s.radius >= 0) {
    picture = picture.scaledCopy(s.size, 1.0, true, s.radius, false);
  } else {
    picture.setFlipped(false);
    picture.setSize(s.size);
  }
  canvas.drawImage(picture, item.frame, QRectF(), KCompositing::sourceOver, 1, s.respectFlipped);
}

void paintUnblended(KCanvas& canvas, const RowItem& item, const RowContent& c, IconProxy* pictures) {
  const RowStyle& s = item.style;
  switch (s.kind) {
    case RowStyle::Kind::text:
      // The count's digits are placed by badgeDigitsFrame from the badge frame and the font; other
      // texts use their frame unchanged.
      paintText(canvas, item.text, item.part == RowPart::badgeText ? badgeDigitsFrame(item.frame, *s.font) : item.frame, s);
      break;
    case RowStyle::Kind::fill: paintFill(canvas, item.frame, s); break;
    case RowStyle::Kind::triangle: paintTriangle(canvas, item.frame, s.color); break;
    case RowStyle::Kind::mark: {
      const KImage mark = tintedMark(s.image, s.color, s.size, s.imageFlipped);
      if (!mark.isNull()) canvas.drawImage(mark, item.frame, QRectF(), KCompositing::sourceOver, 1, s.respectFlipped);
      break;
    }
    case RowStyle::Kind::avatar: paintAvatar(canvas, item, pictures); break;
    case RowStyle::Kind::accountPicture: paintAccountPicture(canvas, item, c); break;
    case RowStyle::Kind::none: break;
  }
}

}  // namespace

void paintElement(KCanvas& canvas, const RowItem& item, const RowContent& content, IconProxy* pictures) {
  if (item.style.plusDarker) {
    // The element must be drawn on the canvas handed to the function, not the outer one, for the
    // blending to apply to it.
    drawPlusDarker(canvas, [&](KCanvas& k) { paintUnblended(k, item, content, pictures); });
  } else {
    paintUnblended(canvas, item, content, pictures);
  }
}

void paintStyledRow(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
                    const Colors&) {
  // The colours parameter is unnamed because each style already holds its colours. The content is
  // still needed for the account's picture, and the context for the source of the avatars.
  for (const RowItem& item : layout.items) paintElement(canvas, item, content, context.pictures);
}

}  // namespace skylark::rows
