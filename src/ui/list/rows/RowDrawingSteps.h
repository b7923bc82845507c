// The drawing steps the painted themes share: text cells, flat and stepped gradient fills, marks
// tinted once per colour and size, the half-point shift of outlined paths, and the sender's
// picture through the avatar source (measured widths and font sets are the row elements').
#pragma once

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KTextCell.h"
#include "ui/list/rows/RowElements.h"

namespace skylark {

class KFont;
class KPath;

namespace rows {

// The row's words in the user's language.
QString localized(const char* key);

// A text cell made for one element: truncating unless told otherwise, a background only when
// one is named.
struct TextLook {
  KTextCell::Alignment alignment = KTextCell::Alignment::left;
  bool truncates = true;
  bool wraps = false;
};
void drawTextCell(KCanvas& canvas, const QString& string, const KFont& font, const QColor& color, const QRectF& frame,
                  std::optional<QColor> background, TextLook look = {});

// A gradient whose stops all hold one colour: a flat fill of the path.
void flatFill(KCanvas& canvas, const KPath& path, const QColor& color, std::initializer_list<double> locations);
// The same for a square-cornered path: the colour over the rectangle.
void flatRect(KCanvas& canvas, const QRectF& rect, const QColor& color);
// A gradient of the stops at angle 90.
void gradientFill(KCanvas& canvas, const KPath& path, std::vector<KGradientStop> stops);
// A rounded rectangle moved half a point right and down, as outlined paths are.
KPath halfShifted(const QRectF& rect, double radius);

// A named mark, tinted when the colour is valid, with its flipped flag and size, made once per
// name, colour, size and flag: binding a new row costs no image work. Null when the name is unknown.
KImage preparedMark(const QString& name, const QColor& tint, QSizeF size, bool flipped);

// What a prepared mark is kept under: its name, its tint to eight bits a channel (none when not
// tinted), its size and its flipped flag. Finding a mark again formats no text.
struct MarkKey {
  QString name;
  QRgb tint = 0;
  bool tinted = false;
  double width = 0, height = 0;
  bool flipped = false;
  bool operator==(const MarkKey&) const = default;
  friend size_t qHash(const MarkKey& k, size_t seed = 0) noexcept {
    return qHashMulti(seed, k.name, k.tint, k.tinted, k.width, k.height, k.flipped);
  }
};

// The sender's picture for the theme value, as the row's prepared pictures answer it (the default
// without them): the source's picture passed through a scaler of the size, high-resolution flag,
// corner radius and flip, sized again for drawing.
KImage senderPicture(IconProxy* pictures, const QString& address, qint64 themeValue, QSizeF size, bool hiRez,
                     double cornerRadius, bool flip);

}  // namespace rows
}  // namespace skylark

#include "ui/list/rows/RowLayout.h"

namespace skylark {

class Colors;
struct RowContext;

namespace rows {

// The parts the light themes draw alike: the white ground with a grey hairline at the bottom and
// a white one at the top, or the flat selection in the colour of the list's focus. Laid out by
// addWhiteCard, drawn by paintWhiteCard; false for any other part.
void addWhiteCard(std::vector<RowItem>& items, double width, double height, bool selected);
bool paintWhiteCard(KCanvas& canvas, const RowItem& item, const RowContext& context, const Colors& colors);
// The account colour's bar, plus-darker, in four stops of the colour at 90 percent.
void paintAccountBar(KCanvas& canvas, const QRectF& frame, QColor color);
// A corner triangle through the three points, in the colour; plus-darker when asked.
void paintCorner(KCanvas& canvas, QPointF a, QPointF b, QPointF c, const QColor& color, bool plusDarker);

// A layout being built: its size, and its elements added in paint order.
struct RowBuilder : RowLayout {
  explicit RowBuilder(QSizeF size) {
    width = size.width();
    height = size.height();
  }
  void add(RowPart part, QRectF frame, QString text = {}, int index = -1, QColor color = {}) {
    items.push_back({part, frame, std::move(text), index, color});
  }
};

// How a mark is drawn: its opacity, whether it respects the flipped row, its own flipped flag
// (a flipped mark drawn raw shows upright; an unflipped one upside down).
struct MarkLook {
  double fraction = 1;
  bool respectFlipped = true;
  bool flipped = false;
};
// The named mark, tinted when the colour is valid, at the size; nothing when it is unknown.
void drawMark(KCanvas& canvas, const QRectF& frame, const QString& name, const QColor& tint, QSizeF size,
              MarkLook look = {});
// The text cell's frame that puts the digits of a count in the middle of its badge: a cell sets
// its first baseline one ascent below its top, and the digits stand a cap height above it.
QRectF badgeDigitsFrame(const QRectF& badge, const KFont& font);
// The conversation badge: its fill in the `threads` colour, or its count centred in it; false for
// any other part.
bool drawBadge(KCanvas& canvas, const RowItem& item, const KFont& font, const Colors& colors, double radius = 2);
// A picture the row holds (the account's): sized, its flipped flag set when given, drawn from
// the source rectangle (the whole picture when empty).
void drawPicture(KCanvas& canvas, KImage picture, const QRectF& frame, QSizeF size, std::optional<bool> flipped,
                 const QRectF& source, bool respectFlipped);
// The sender's picture of the item's address, prepared flipped by the avatar source and drawn
// raw, so it shows upright.
void drawSenderPicture(KCanvas& canvas, const RowItem& item, IconProxy* pictures, qint64 themeValue, QSizeF size,
                       bool hiRez, double cornerRadius);
// The marks the tab and dark themes draw alike: the forward mark tinted like an excerpt, the
// attachment mark untinted, and the important mark, which they draw themselves: beside an
// attachment (index 1) an ordinary mark, alone (index 0) marked flipped and drawn raw, which
// shows it upright as well. False for any other part.
bool drawPlainMark(KCanvas& canvas, const RowItem& item, const Colors& colors);
// A rounded rectangle's outline, moved half a point in, one point wide.
void strokeOutline(KCanvas& canvas, const QRectF& rect, double radius, const QColor& color);

}  // namespace rows
}  // namespace skylark
