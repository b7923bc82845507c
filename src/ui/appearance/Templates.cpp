// The drawing templates: title rectangles, shapes and colours by state.
#include "ui/appearance/Templates.h"

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KGeometry.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"

namespace skylark {

// Holds the drawing routines for the program's buttons as a table of callable blocks, plus a maker
// of tooltips. Most button blocks work alike: they read the pressed, on or enabled state from the
// cell, choose colours for it, draw a shape or picture and set the cell's title over it. The
// blocks are reached through one shared Templates object, and creating it also registers the
// selector picture, so code that looks the picture up by name must ask for the templates first.
const QString Templates::kSelectorImage = QStringLiteral("f_selector");

namespace {

using Align = KTextCell::Alignment;

// The system's version is always the current one here, so every template takes the system
// font in place of the face its older look named.
void title(KCanvas& c, const KButtonCell& cell, const KFont& font, Align align, const QColor& color,
           const QRectF& rect) {
  KTextCell text(cell.title(), font, color);
  text.setAlignment(align);
  text.setTruncatesLastVisibleLine(true);
  c.drawText(text, rect);
}

// The two ends of the fill, then the outline and the title colour, for one state of a button.
struct Look {
  QColor from, to, outline, text;
};

void shape(KCanvas& c, const KPath& path, const Look& look) {
  c.drawGradient(path, {{look.from, 0}, {look.to, 1}}, 90);
  // The width is set on a copy because the caller's path is const. The stroke is centred on the
  // path: in wideShape a 100-point button has its edges at 0.5 and 99.5, so the one-point outline
  // covers exactly 0 to 100.
  KPath outline = path;
  outline.setLineWidth(1);
  c.setStrokeColor(look.outline);
  c.stroke(outline);
}

// The shape of the action, option and both outline templates.
KPath wideShape(const QRectF& f) { return KPath::roundRect(QRectF(0.5, 0.5, f.width() - 1, f.height() - 1), 4); }

const QColor& transparent() {
  static const QColor c = KColor::clear();
  return c;
}

// Pressing turns the outline from dark to bright while the fill gets darker. Like the other shaped
// templates, it uses only the frame's size and draws from the origin.
void actionBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const bool p = cell.isHighlighted();
  const Look look = p ? Look{KColor::calibratedHsbDegrees(208.8f, 0.60f, 0.77f, 1),
                             KColor::calibratedHsbDegrees(212.4f, 0.95f, 0.67f, 1),
                             KColor::calibratedHsbDegrees(219.6f, 0.92f, 0.98f, 1), KColor::white()}
                      : Look{KColor::calibratedHsbDegrees(208.8f, 0.89f, 0.97f, 1),
                             KColor::calibratedHsbDegrees(212.4f, 0.95f, 0.87f, 1),
                             KColor::calibratedHsbDegrees(219.6f, 0.92f, 0.48f, 1), KColor::white()};
  shape(c, wideShape(f), look);
  title(c, cell, KFont::boldSystem(12), Align::centre, look.text, flooredRectRule(0, 2, f.width(), f.height()));
}

void optionBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const Colors& colors = Colors::sharedColors();
  // Pressed, the fill is plain black and the hover colour marks the edge; otherwise the brightness
  // runs from 0.30 to 0.20.
  const Look look = cell.isHighlighted()
                        ? Look{KColor::black(), KColor::black(), colors.hover(), KColor::white()}
                        : Look{KColor::hsbDegrees(201, 0.10f, 0.30f, 1), KColor::hsbDegrees(201, 0.10f, 0.20f, 1),
                               colors.barColor(), KColor::white()};
  shape(c, wideShape(f), look);
  title(c, cell, KFont::boldSystem(12), Align::centre, look.text, rectRule(0, 2, f.width(), f.height()));
}

// The advanced and cancel templates: an outline that fills while pressed.
Look tintedLook(bool pressed) {
  // One tint serves both states: released it colours outline and title over a clear fill; pressed
  // it becomes the fill and the title turns white.
  const QColor tint = Colors::sharedColors().tintColorActive();
  return pressed ? Look{tint, tint, tint, KColor::white()} : Look{transparent(), transparent(), tint, tint};
}

void advBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const Look look = tintedLook(cell.isHighlighted());
  // Taking off 2 instead of 1 leaves a free point at the far edges: at width 80 the path ends at
  // 78.5 and its outline at 79.
  shape(c, KPath::roundRect(QRectF(0.5, 0.5, f.width() - 2, f.height() - 2), 3), look);
  title(c, cell, KFont::system(11), Align::centre, look.text, rectRule(0, 3, f.width(), f.height()));
}

void cancelBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const Look look = tintedLook(cell.isHighlighted());
  // Rounding up keeps the far edge on a half point for fractional sizes: width 60.4 gives 58.4,
  // then 59, so the path ends at 59.5 and the outline at 60.
  shape(c, KPath::roundRect(QRectF(0.5, 0.5, std::ceil(f.width() - 2), std::ceil(f.height() - 2)), 3), look);
  title(c, cell, KFont::system(10), Align::centre, look.text, rectRule(0, 4, f.width(), 24));
}

void outlineBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const Colors& colors = Colors::sharedColors();
  // Released, the fill is an even white at 0.8 and the outline takes the table's clear colour;
  // pressed, the white thins out to 0.3 and outline and title share one colour.
  const Look look = cell.isHighlighted()
                        ? Look{KColor::deviceWhite(1, 0.8f), KColor::deviceWhite(1, 0.3f), colors.suggestion(),
                               colors.suggestion()}
                        : Look{KColor::deviceWhite(1, 0.8f), KColor::deviceWhite(1, 0.8f), colors.clear(),
                               colors.excerptColor()};
  shape(c, wideShape(f), look);
  // The title's rectangle starts 7 points before the middle, so at height 24 it begins at 5.
  title(c, cell, KFont::boldSystem(11), Align::centre, look.text, rectRule(0, f.height() / 2 - 7, f.width(), f.height()));
}

void outlineTransparentBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  // Outline and title are white in both states, so only the faint fill tells that the button is
  // pressed.
  const Look look = cell.isHighlighted()
                        ? Look{KColor::deviceWhite(1, 0.5f), KColor::deviceWhite(1, 0.1f), KColor::white(), KColor::white()}
                        : Look{transparent(), transparent(), KColor::white(), KColor::white()};
  shape(c, wideShape(f), look);
  title(c, cell, KFont::boldSystem(11), Align::centre, look.text, rectRule(0, f.height() / 2 - 7, f.width(), f.height()));
}

void microBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  // There is no shape here; a press shows only as stronger text, 0.7 instead of 0.5.
  const QColor text = KColor::withAlpha(Colors::sharedColors().folderText(), cell.isHighlighted() ? 0.7f : 0.5f);
  title(c, cell, KFont::system(9), Align::right, text, flooredRectRule(0, 0, f.width(), f.height()));
}

void borderlessBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  const bool p = cell.isHighlighted();
  QColor text = KTextCell().textColor();  // the mixed state keeps the cell's default colour
  // While pressed, the title takes the colour of the opposite state, so an on button held down
  // already looks off.
  if ((cell.state() == kOffState && !p) || (cell.state() == kOnState && p)) text = KColor::darkGray();
  else if ((cell.state() == kOnState && !p) || (cell.state() == kOffState && p)) text = Colors::sharedColors().suggestion();
  // This comes last because being disabled overrides the colour chosen by state.
  if (!cell.isEnabled()) text = KColor::withAlpha(KColor::darkGray(), float(Templates::kDisabledAlpha));
  title(c, cell, KFont::system(13), Align::centre, text, rectRule(0, 2, f.width(), f.height()));
}

void imageBlock(KCanvas& c, const QRectF&, KButtonCell& cell, bool) {
  if (cell.image().isNull()) return;
  // Must happen before the choice below, which would otherwise pick an empty picture for a cell
  // that is on.
  if (cell.alternateImage().isNull()) cell.setAlternateImage(cell.image());  // stays on the button
  const KImage& image =
      cell.state() == kOnState && !cell.isHighlighted() ? cell.alternateImage() : cell.image();
  const QSizeF s = image.size();
  // Drawn at the picture's own size from the origin; the frame does not scale it.
  c.drawImage(image, flooredRectRule(0, 0, s.width(), s.height()), QRectF(), KCompositing::sourceOver,
              cell.isEnabled() ? 1.0 : Templates::kDisabledAlpha, true);
}

QColor dropdownText(const KButtonCell& cell) {
  return KColor::withAlpha(KColor::darkGray(), cell.isEnabled() ? 1.f : float(Templates::kDisabledAlpha));
}

void dropdownPopBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  // The title starts at 21, just past the 20-point selector, and is drawn first so that it appears
  // even when there is no selector.
  title(c, cell, KFont::system(13), Align::left, dropdownText(cell), QRectF(f.x() + 21, f.y() + 8, f.width(), f.height()));
  KImage selector = KImageRegistry::shared().imageNamed(Templates::kSelectorImage);
  if (selector.isNull()) return;
  selector = selector.tinted(KColor::darkGray());
  // The flip, tint and size are set on this local KImage just before it is drawn.
  selector.setFlipped(true);
  selector.setSize(QSizeF(20, 20));
  c.drawImage(selector, QRectF(f.x(), 7, 20, 20), QRectF(), KCompositing::sourceOver,
              cell.isEnabled() ? 1.0 : Templates::kDisabledAlpha, false);
}

void dropdownPopPureBlock(KCanvas& c, const QRectF& f, KButtonCell& cell, bool) {
  // With no selector to clear, the title starts one point in; the colour rule is the same as for
  // the drop-down with an arrow.
  title(c, cell, KFont::system(13), Align::left, dropdownText(cell), QRectF(f.x() + 1, f.y() + 8, f.width(), f.height()));
}

std::unique_ptr<KAttachedWindow> basicTooltip(KButton& button, const QString& text) {
  auto* label = new KLabel(QRectF(30, 0, 180, 20));
  label->setFont(KFont::boldSystem(12));
  label->setTextColor(KColor::hsbDegrees(10, 0, 0.80f, 1));
  label->setStringValue(text);
  // Font and text must be set before this, since the fitted size depends on both; the 180 x 20
  // frame is only a starting size.
  label->sizeToFit();
  // The anchor is the button's centre in its window's coordinates, because the tooltip is attached
  // to that window and not to the button.
  const QPointF anchor = button.mapTo(button.window(), button.bounds().center());
  auto w = std::make_unique<KAttachedWindow>(label, button.window(), anchor, KAttachedWindow::Side::right, 10);
  w->setBorderColor(KColor::deviceWhite(0, 0.3f));
  w->setBackgroundColor(KColor::hsbDegrees(211, 0.20f, 0.30f, 0.95f));
  w->setViewMargin(7);
  w->setBorderWidth(2);
  w->setCornerRadius(40);
  w->setHasArrow(true);
  w->setDrawsRoundCornerBesideArrow(true);
  w->setArrowBaseWidth(0);
  w->setArrowHeight(6);
  // The caller owns the window, and the tooltip lasts only as long as the caller keeps it.
  return w;
}

// Our selector: two small chevrons, up over down, in a y-up 20 x 20 space.
void drawSelector(KCanvas& c, QSizeF s) {
  const double w = s.width(), h = s.height();
  KPath p;
  // Points are fractions of the size. At 20 x 20 the upper chevron runs (7, 11.6), (10, 14.4),
  // (13, 11.6), the lower one dips to (10, 5.6), and the line is 1.6 wide.
  p.moveTo(QPointF(w * 0.35, h * 0.58));
  p.lineTo(QPointF(w * 0.5, h * 0.72));
  p.lineTo(QPointF(w * 0.65, h * 0.58));
  // A fresh moveTo keeps the two chevrons from being joined by a line.
  p.moveTo(QPointF(w * 0.35, h * 0.42));
  p.lineTo(QPointF(w * 0.5, h * 0.28));
  p.lineTo(QPointF(w * 0.65, h * 0.42));
  p.setLineWidth(w * 0.08);
  // Black is only a base; the drawing code tints the picture before use.
  c.setStrokeColor(KColor::black());
  c.stroke(p);
}

}  // namespace

const Templates& Templates::sharedTemplates() {
  // Built at the first call and never again, so the registration in the constructor runs once.
  static const Templates templates;
  return templates;
}

// The skylark:: prefix is needed where a member and a drawing function share a name: inside the
// constructor the bare name means the member, which would then be initialised from itself.
Templates::Templates()
    : actionButtonBlock(actionBlock),
      optionButtonBlock(optionBlock),
      advButtonBlock(advBlock),
      cancelButtonBlock(cancelBlock),
      borderlessOutlineBlock(outlineBlock),
      borderlessOutlineTrasparentBlock(outlineTransparentBlock),
      microButtonBlock(microBlock),
      borderlessBlock(skylark::borderlessBlock),
      imageBlock(skylark::imageBlock),
      dropdownPopBlock(skylark::dropdownPopBlock),
      dropdownPopPureBlock(skylark::dropdownPopPureBlock),
      basicTooltipBlock(basicTooltip) {
  // A picture already registered under this name is kept, and the drawn chevrons only fill the
  // gap.
  if (!KImageRegistry::shared().contains(kSelectorImage))
    KImageRegistry::shared().registerImage(kSelectorImage, QSizeF(20, 20), drawSelector);
}

// Pairs the button blocks with their member names. The tooltip maker is not in the list, as it
// takes a button and a text and answers a window instead of drawing. A new block has to be added
// here by hand to be listed.
QList<std::pair<QString, Templates::Block>> Templates::named() const {
  return {
      {QStringLiteral("actionButtonBlock"), actionButtonBlock},
      {QStringLiteral("optionButtonBlock"), optionButtonBlock},
      {QStringLiteral("advButtonBlock"), advButtonBlock},
      {QStringLiteral("cancelButtonBlock"), cancelButtonBlock},
      {QStringLiteral("borderlessOutlineBlock"), borderlessOutlineBlock},
      {QStringLiteral("borderlessOutlineTrasparentBlock"), borderlessOutlineTrasparentBlock},
      {QStringLiteral("microButtonBlock"), microButtonBlock},
      {QStringLiteral("borderlessBlock"), borderlessBlock},
      {QStringLiteral("imageBlock"), imageBlock},
      {QStringLiteral("dropdownPopBlock"), dropdownPopBlock},
      {QStringLiteral("dropdownPopPureBlock"), dropdownPopPureBlock},
  };
}

}  // namespace skylark
