// The interface's named images, drawn here in code.
#include "platform/ui/KImageRegistry.h"

#include <QMutexLocker>

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"

namespace skylark {

namespace {

// The drawings work in a y-up space of the image's own size, as every image does.
// Three wires a clear stroke apart: the inner one rises to the small top loop, which comes down
// the left side into the wide bottom loop, which goes up the right side higher than the inner.
void paperclip(KCanvas& c, QSizeF s) {
  KPath p;
  const double w = s.width(), h = s.height();
  // Each arc below is centred midway between two wires with half their gap as its radius, so it
  // starts and ends exactly on them. At 17 points wide, inner is 8.5 and left 4.76, which gives
  // the small loop a radius of 1.87.
  const double left = w * 0.28, inner = w * 0.50, right = w * 0.72;
  p.moveTo(QPointF(inner, h * 0.66));
  p.lineTo(QPointF(inner, h * 0.28));
  p.appendArc(QPointF((left + inner) / 2, h * 0.28), (inner - left) / 2, 0, 180, true);
  p.lineTo(QPointF(left, h * 0.70));
  p.appendArc(QPointF((left + right) / 2, h * 0.70), (right - left) / 2, 180, 0, true);
  p.lineTo(QPointF(right, h * 0.18));
  p.setLineWidth(1.3);
  c.setStrokeColor(KColor::deviceWhite(0.35f, 1.f));
  c.stroke(p);
}

// A cloud: three puffs over a flat base, filled; the composer's button that shares files as links.
void cloud(KCanvas& c, QSizeF s) {
  const double w = s.width(), h = s.height();
  c.setFillColor(KColor::deviceWhite(0.35f, 1.f));
  // The radius is half the height of the slab (at 16 points 2.4 of 4.8), so its ends are half
  // circles. The shapes overlap, which does not show because they share one opaque grey.
  c.fill(KPath::roundRect(QRectF(w * 0.10, h * 0.50, w * 0.80, h * 0.30), h * 0.15));
  c.fill(KPath::oval(QRectF(w * 0.14, h * 0.38, w * 0.34, h * 0.36)));
  c.fill(KPath::oval(QRectF(w * 0.32, h * 0.18, w * 0.40, h * 0.46)));
  c.fill(KPath::oval(QRectF(w * 0.56, h * 0.36, w * 0.30, h * 0.34)));
}

void arrow(KCanvas& c, QSizeF s, bool forward) {
  const double w = s.width(), h = s.height();
  KPath p;
  // One outline serves both values: dir mirrors it about the middle, since 0.15 + 0.70 = 0.85. At
  // 16 points the x positions are 2.4, 8 and 13.6, or the same three in reverse.
  const double dir = forward ? 1 : -1, x0 = forward ? w * 0.15 : w * 0.85;
  p.moveTo(QPointF(x0, h * 0.5));
  p.lineTo(QPointF(x0 + dir * w * 0.35, h * 0.85));
  p.lineTo(QPointF(x0 + dir * w * 0.35, h * 0.65));
  p.lineTo(QPointF(x0 + dir * w * 0.70, h * 0.65));
  p.lineTo(QPointF(x0 + dir * w * 0.70, h * 0.35));
  p.lineTo(QPointF(x0 + dir * w * 0.35, h * 0.35));
  p.lineTo(QPointF(x0 + dir * w * 0.35, h * 0.15));
  p.close();
  c.setFillColor(KColor::deviceWhite(0.35f, 1.f));
  c.fill(p);
}

void dot(KCanvas& c, QSizeF s, const QColor& color) {
  // Taking the shorter side keeps the disc round and inside a box that is not square. In a 10 by
  // 10 box d is 6 and the disc starts at (2, 2).
  const double d = std::min(s.width(), s.height()) * 0.6;
  c.setFillColor(color);
  c.fill(KPath::oval(QRectF((s.width() - d) / 2, (s.height() - d) / 2, d, d)));
}

void ring(KCanvas& c, QSizeF s, bool withArrow) {
  const double r = std::min(s.width(), s.height()) * 0.34;
  const QPointF m(s.width() / 2, s.height() / 2);
  KPath p;
  // With the arrow the arc stops 70 degrees short of a full turn, leaving a gap for the head; 390
  // is 30 plus a whole turn.
  p.appendArc(m, r, 30, withArrow ? 320 : 390);
  p.setLineWidth(std::max(1.0, r * 0.28));
  c.setStrokeColor(KColor::deviceWhite(0.35f, 1.f));
  c.stroke(p);
  if (withArrow) {
    // The head sits where the arc ends, so this angle must stay equal to the 320 above. In a 16
    // point box r is 5.44 and the point is about (12.17, 4.50); the base of the triangle is
    // centred there and its apex lies half a radius higher.
    const double a = 320 * M_PI / 180;
    const QPointF tip(m.x() + r * std::cos(a), m.y() + r * std::sin(a));
    KPath head;
    head.moveTo(tip + QPointF(-r * 0.45, 0));
    head.lineTo(tip + QPointF(r * 0.45, 0));
    head.lineTo(tip + QPointF(0, r * 0.5));
    head.close();
    c.setFillColor(KColor::deviceWhite(0.35f, 1.f));
    c.fill(head);
  }
}

void stripes(KCanvas& c, QSizeF s, const QColor& color) {
  c.setFillColor(color);
  // Bands 2 wide every 4 points, each leaning right by the full height. Starting at -height lets
  // the slanted bands reach the upper left corner: at 16 by 16 the first runs from x = -16 at y 0
  // to x = 0 at the far edge. Sides that are multiples of 4 let the pattern continue across copies
  // laid side by side.
  for (double x = -s.height(); x < s.width(); x += 4) {
    KPath p;
    p.moveTo(QPointF(x, 0));
    p.lineTo(QPointF(x + 2, 0));
    p.lineTo(QPointF(x + 2 + s.height(), s.height()));
    p.lineTo(QPointF(x + s.height(), s.height()));
    p.close();
    c.fill(p);
  }
}

void cross(KCanvas& c, QSizeF s) {
  // The disc goes down first, as the white strokes need it behind them. At 14 points its radius is
  // 4.2 and the arms reach about 2.4 from the centre, so they stay inside it.
  dot(c, s, KColor::deviceWhite(0.45f, 1.f));
  const double w = s.width(), h = s.height();
  KPath p;
  p.moveTo(QPointF(w * 0.38, h * 0.38));
  p.lineTo(QPointF(w * 0.62, h * 0.62));
  p.moveTo(QPointF(w * 0.62, h * 0.38));
  p.lineTo(QPointF(w * 0.38, h * 0.62));
  p.setLineWidth(1.2);
  c.setStrokeColor(KColor::white());
  c.stroke(p);
}

// A white ring with a cross inside: the picture the directory rows' and the operations' buttons
// hold beside their titles.
void ringedCross(KCanvas& c, QSizeF s) {
  // At 14 points r is 5.88, and half the 1.2 stroke brings the outer edge to 6.48, still within
  // the 7 points available.
  const double w = s.width(), h = s.height(), r = std::min(w, h) * 0.42;
  KPath ring = KPath::oval(QRectF(w / 2 - r, h / 2 - r, 2 * r, 2 * r));
  ring.setLineWidth(1.2);
  c.setStrokeColor(KColor::white());
  c.stroke(ring);
  KPath p;
  p.moveTo(QPointF(w * 0.36, h * 0.36));
  p.lineTo(QPointF(w * 0.64, h * 0.64));
  p.moveTo(QPointF(w * 0.64, h * 0.36));
  p.lineTo(QPointF(w * 0.36, h * 0.64));
  p.setLineWidth(1.2);
  c.stroke(p);
}

}  // namespace

KImageRegistry& KImageRegistry::shared() {
  // Built on the first call, and the language makes that safe when several threads arrive at once.
  static KImageRegistry registry;
  return registry;
}

// Only the painters and sizes are stored here; nothing is drawn until a name is first looked up.
KImageRegistry::KImageRegistry() {
  const QColor grey = KColor::deviceWhite(0.35f, 1.f);
  registerImage(QStringLiteral("attach"), {17, 16}, paperclip);
  registerImage(QStringLiteral("cloud"), {18, 16}, cloud);
  registerImage(QStringLiteral("b_reply"), {16, 16}, [](KCanvas& c, QSizeF s) { arrow(c, s, false); });
  registerImage(QStringLiteral("b_forwarded"), {16, 16}, [](KCanvas& c, QSizeF s) { arrow(c, s, true); });
  registerImage(QStringLiteral("sync"), {16, 16}, [](KCanvas& c, QSizeF s) { ring(c, s, true); });
  registerImage(QStringLiteral("refresh"), {16, 16}, [](KCanvas& c, QSizeF s) { ring(c, s, true); });
  registerImage(QStringLiteral("read"), {10, 10}, [](KCanvas& c, QSizeF s) { dot(c, s, KColor::hsbDegrees(210, 1, 1, 1)); });
  registerImage(QStringLiteral("importantRound"), {10, 10},
                [](KCanvas& c, QSizeF s) { dot(c, s, KColor::hsbDegrees(41, 1, 1, 1)); });
  // The grey is captured by value because the painter outlives this constructor; a reference would
  // dangle.
  registerImage(QStringLiteral("provider"), {16, 16}, [grey](KCanvas& c, QSizeF s) {
    c.setFillColor(grey);
    c.fill(KPath::roundRect(QRectF(1, 3, s.width() - 2, s.height() - 6), 2));
  });
  registerImage(QStringLiteral("tintred"), {16, 16},
                [](KCanvas& c, QSizeF s) { stripes(c, s, KColor::hsbDegrees(0, 1, 1, 0.35f)); });
  registerImage(QStringLiteral("tintyellow"), {16, 16},
                [](KCanvas& c, QSizeF s) { stripes(c, s, KColor::hsbDegrees(50, 1, 1, 0.35f)); });
  registerImage(QStringLiteral("x_pressed"), {14, 14}, cross);
  registerImage(QStringLiteral("o_cancel"), {14, 14}, ringedCross);
  // A bare cross on the right of its box, tinted by its users (the label chips' remove button
  // draws it white at the end of the chip, just after the name).
  registerImage(QStringLiteral("x"), {14, 14}, [](KCanvas& c, QSizeF s) {
    KPath p;
    p.moveTo(QPointF(s.width() * 0.68, s.height() * 0.37));
    p.lineTo(QPointF(s.width() * 0.94, s.height() * 0.63));
    p.moveTo(QPointF(s.width() * 0.94, s.height() * 0.37));
    p.lineTo(QPointF(s.width() * 0.68, s.height() * 0.63));
    p.setLineWidth(1.3);
    // Black serves only as a solid shape for tinting, which repaints the colour and keeps the
    // alpha.
    c.setStrokeColor(KColor::black());
    c.stroke(p);
  });
}

// Replacing a name also drops its drawings at every pixel ratio, or lookups would go on returning
// the old picture. Handles already given out keep their old pixels.
void KImageRegistry::registerImage(const QString& name, QSizeF size, Painter painter) {
  QMutexLocker lock(&mutex_);
  entries_.insert(name, Entry{size, std::move(painter)});
  // The part of the key before the first '@' is taken as the name ("cloud@2" gives "cloud"), so
  // names must not contain that character. Erasing yields the next iterator, which is why the loop
  // header does not advance.
  for (auto it = drawn_.begin(); it != drawn_.end();)
    it = it.key().section(u'@', 0, 0) == name ? drawn_.erase(it) : std::next(it);
}

bool KImageRegistry::contains(const QString& name) const {
  QMutexLocker lock(&mutex_);
  return entries_.contains(name);
}

QStringList KImageRegistry::names() const {
  QMutexLocker lock(&mutex_);
  // The order is that of the hash, so it is arbitrary; sort the list before showing it.
  return entries_.keys();
}

// The lock is held while the painter runs, so two threads never draw the same entry twice. The
// mutex is not recursive: a painter that calls back into the registry would deadlock.
KImage KImageRegistry::imageNamed(const QString& name, double pixelRatio) {
  QMutexLocker lock(&mutex_);
  const QString key = name + u'@' + QString::number(pixelRatio);
  if (auto it = drawn_.constFind(key); it != drawn_.constEnd()) return it.value();  // a fresh handle: a copy
  auto e = entries_.constFind(name);
  // A miss is not cached, so a name registered later is found by the next lookup.
  if (e == entries_.constEnd()) return {};
  const Entry entry = e.value();
  KImage img = KImage::drawn(entry.size, pixelRatio, [&](KCanvas& c) { entry.painter(c, entry.size); }, name);
  drawn_.insert(key, img);
  return img;
}

}  // namespace skylark
