// How one row element is drawn, as data its theme's layout fills in: a text cell, a flat fill,
// the folder triangle, a tinted mark, the sender's picture or the account's picture. A theme whose
// layout styles every element needs no painter of its own; an element without a style is left to
// its theme.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

#include <array>
#include <initializer_list>
#include <optional>

#include "platform/ui/KTextCell.h"

namespace skylark {

class KFont;

struct RowStyle {
  enum class Kind : quint8 { none, text, fill, triangle, mark, avatar, accountPicture };
  Kind kind = Kind::none;
  bool plusDarker = false;
  // Texts: the font (made once by the theme), colour, background and alignment of the cell.
  const KFont* font = nullptr;
  QColor color;  // also a fill's or triangle's colour and a mark's tint
  std::optional<QColor> background;
  KTextCell::Alignment alignment = KTextCell::Alignment::left;
  bool truncates = true, wraps = false;
  // Fills: the corner radius and the gradient's stop locations, every stop of one colour. For the
  // pictures, the corner radius of the prepared copy (below 0: the picture as it is).
  double radius = 0;
  std::array<float, 4> stops{0, 1, 0, 0};
  quint8 stopCount = 2;
  // Marks and pictures: the named image, its size (a picture's prepared size), its own flipped
  // flag and whether it is drawn respecting the flipped row.
  QString image;
  QSizeF size;
  bool imageFlipped = false, respectFlipped = true;
  qint64 avatarTheme = 0;  // the theme value the sender's picture is cached under
};

namespace rows {

RowStyle textStyle(const KFont& font, const QColor& color, std::optional<QColor> background = std::nullopt,
                   KTextCell::Alignment alignment = KTextCell::Alignment::left, bool truncates = true,
                   bool wraps = false);
RowStyle fillStyle(const QColor& color, double radius, std::initializer_list<float> stops = {0, 1},
                   bool plusDarker = false);
// The closed three-point path in the frame's top-right half (right bottom, right top, left top),
// plus-darker.
RowStyle triangleStyle(const QColor& color);
RowStyle markStyle(const QString& name, const QColor& tint, QSizeF size, bool respectFlipped,
                   bool imageFlipped = false);
// The picture from the avatar source, prepared at `prepared` with the corner radius and flipped,
// drawn into the element's frame without respecting the flipped row.
RowStyle avatarStyle(qint64 cacheTheme, QSizeF prepared, double radius);
// The account's picture at 16 × 16: a rounded copy when radius is 0 or more, else the picture
// itself, unflipped.
RowStyle accountPictureStyle(double radius, bool respectFlipped = true);

}  // namespace rows
}  // namespace skylark
