// The glyphs: simple strokes and fills in a 20-point box (y upwards, as images are drawn).
#include "ui/main/BarImages.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"

#include <cmath>
#include <functional>
#include <mutex>

namespace skylark {

namespace {

// Draws the bar glyphs as paths and registers them by name. The draw functions share one
// signature, so RegisterBarImages() can pair any of them with a fixed "filled" flag and hand the
// registry a closure. Points are fractions of the side s, so one function serves both the 18-point
// and the 20-point images; line widths are plain points and do not grow with s.
const QColor kInk = KColor::deviceWhite(0.25f, 1.f);

using Draw = std::function<void(KCanvas&, double s, bool filled)>;

// Sets the width on the caller's path, which keeps it afterwards.
void strokeInk(KCanvas& c, KPath& p, double width) {
  p.setLineWidth(width);
  c.setStrokeColor(kInk);
  c.stroke(p);
}

// Filled for the "on" and pressed looks, outlined otherwise.
void paint(KCanvas& c, KPath& p, bool filled, double width) {
  // The width counts for the outline only; a filled glyph has no stroke around it.
  if (!filled) {
    strokeInk(c, p, width);
    return;
  }
  c.setFillColor(kInk);
  c.fill(p);
}

void reply(KCanvas& c, double s, bool) {
  KPath p;  // a curved arrow pointing left
  p.moveTo(QPointF(s * 0.85, s * 0.2));
  // The end point comes first, then the two control points. The shaft ends at (0.25, 0.55), inside
  // the head drawn next, so no gap shows between them.
  p.curveTo(QPointF(s * 0.25, s * 0.55), QPointF(s * 0.85, s * 0.6), QPointF(s * 0.6, s * 0.55));
  strokeInk(c, p, 1.6);
  KPath head;
  head.moveTo(QPointF(s * 0.08, s * 0.55));
  head.lineTo(QPointF(s * 0.38, s * 0.82));
  head.lineTo(QPointF(s * 0.38, s * 0.28));
  head.close();
  c.setFillColor(kInk);
  c.fill(head);
}

void trash(KCanvas& c, double s, bool) {
  KPath can;
  can.moveTo(QPointF(s * 0.25, s * 0.75));
  can.lineTo(QPointF(s * 0.32, s * 0.1));
  can.lineTo(QPointF(s * 0.68, s * 0.1));
  can.lineTo(QPointF(s * 0.75, s * 0.75));
  strokeInk(c, can, 1.4);
  KPath lid;
  lid.moveTo(QPointF(s * 0.15, s * 0.8));
  lid.lineTo(QPointF(s * 0.85, s * 0.8));
  // A second stroke in the same path: moveTo lifts the pen, so the handle is not joined to the
  // lid's right end.
  lid.moveTo(QPointF(s * 0.4, s * 0.8));
  lid.lineTo(QPointF(s * 0.42, s * 0.9));
  lid.lineTo(QPointF(s * 0.58, s * 0.9));
  lid.lineTo(QPointF(s * 0.6, s * 0.8));
  strokeInk(c, lid, 1.4);
}

void archive(KCanvas& c, double s, bool) {
  KPath box = KPath::rect(QRectF(s * 0.18, s * 0.12, s * 0.64, s * 0.5));
  strokeInk(c, box, 1.4);
  // The lid starts at 0.62, exactly where the box ends (0.12 + 0.5); move one and the other must
  // follow.
  KPath top = KPath::rect(QRectF(s * 0.1, s * 0.62, s * 0.8, s * 0.18));
  strokeInk(c, top, 1.4);
  KPath slot;
  slot.moveTo(QPointF(s * 0.4, s * 0.45));
  slot.lineTo(QPointF(s * 0.6, s * 0.45));
  strokeInk(c, slot, 1.4);
}

void spam(KCanvas& c, double s, bool filled) {
  KPath octagon;  // a stop sign; filled while the selection is spam already
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees gives the sign a flat top: the corners at 67.5 and 112.5 degrees
    // have the same height, about 0.87 of s.
    const double a = (22.5 + 45 * i) * M_PI / 180;
    const QPointF p(s * 0.5 + s * 0.4 * std::cos(a), s * 0.5 + s * 0.4 * std::sin(a));
    if (i == 0) octagon.moveTo(p);
    else octagon.lineTo(p);
  }
  octagon.close();
  paint(c, octagon, filled, 1.4);
  KPath bang;
  bang.moveTo(QPointF(s * 0.5, s * 0.72));
  bang.lineTo(QPointF(s * 0.5, s * 0.4));
  // The mark's dot is a very short stroke, 0.05 of s, or one point at size 20.
  bang.moveTo(QPointF(s * 0.5, s * 0.32));
  bang.lineTo(QPointF(s * 0.5, s * 0.27));
  bang.setLineWidth(1.6);
  // Drawn after the octagon, which would otherwise cover it, and in white on the filled sign,
  // where ink on ink could not be seen.
  c.setStrokeColor(filled ? KColor::white() : kInk);
  c.stroke(bang);
}

void compose(KCanvas& c, double s, bool) {
  KPath pad = KPath::rect(QRectF(s * 0.1, s * 0.1, s * 0.62, s * 0.62));
  strokeInk(c, pad, 1.4);
  KPath pen;
  pen.moveTo(QPointF(s * 0.42, s * 0.38));
  pen.lineTo(QPointF(s * 0.88, s * 0.84));
  strokeInk(c, pen, 2.2);
}

void refresh(KCanvas& c, double s, bool) {
  KPath ring;
  // The arc runs from 60 to 360 degrees and leaves a gap of 60, with the arrow head at its start.
  ring.appendArc(QPointF(s * 0.5, s * 0.5), s * 0.33, 60, 360);
  strokeInk(c, ring, 1.6);
  KPath head;
  const double a = 60 * M_PI / 180;
  // The point of the ring at 60 degrees, about (0.665, 0.786) of s. It takes the ring's radius of
  // 0.33, so both must change together.
  const QPointF tip(s * 0.5 + s * 0.33 * std::cos(a), s * 0.5 + s * 0.33 * std::sin(a));
  head.moveTo(tip + QPointF(-s * 0.2, s * 0.06));
  head.lineTo(tip + QPointF(s * 0.08, s * 0.14));
  head.lineTo(tip + QPointF(0, -s * 0.18));
  head.close();
  c.setFillColor(kInk);
  c.fill(head);
}

void unread(KCanvas& c, double s, bool filled) {
  KPath dot = KPath::oval(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5));
  paint(c, dot, filled, 1.4);
}

void star(KCanvas& c, double s, bool filled) {
  KPath p;
  for (int i = 0; i < 10; ++i) {
    // Ten corners, 36 degrees apart, take turns between the outer radius 0.42 and the inner 0.19.
    // The first, at 90 degrees, is the top point, at 0.48 + 0.42 = 0.9 of s.
    const double r = (i % 2 ? 0.19 : 0.42) * s;
    const double a = (90 + 36 * i) * M_PI / 180;
    const QPointF q(s * 0.5 + r * std::cos(a), s * 0.48 + r * std::sin(a));
    if (i == 0) p.moveTo(q);
    else p.lineTo(q);
  }
  p.close();
  paint(c, p, filled, 1.2);
}

void paperclip(KCanvas& c, double s, bool filled) {
  KPath p;
  p.moveTo(QPointF(s * 0.62, s * 0.3));
  p.lineTo(QPointF(s * 0.62, s * 0.72));
  // Arcs begin and end where the straight parts do: this one goes from 0.5 + 0.12 = 0.62 to 0.38,
  // the lower one from 0.46 - 0.08 = 0.38 to 0.54. Changing a centre or radius alone would bend
  // the wire.
  p.appendArc(QPointF(s * 0.5, s * 0.72), s * 0.12, 0, 180);
  p.lineTo(QPointF(s * 0.38, s * 0.22));
  p.appendArc(QPointF(s * 0.46, s * 0.22), s * 0.08, 180, 360);
  p.lineTo(QPointF(s * 0.54, s * 0.6));
  // An open wire has no area to fill, so the pressed look is a thicker line.
  strokeInk(c, p, filled ? 1.8 : 1.2);
}

void conversation(KCanvas& c, double s, bool filled) {
  for (int i = 0; i < 2; ++i) {
    KPath b = KPath::roundedRect(QRectF(s * (0.12 + 0.22 * i), s * (0.42 - 0.22 * i), s * 0.55, s * 0.38), s * 0.1, s * 0.1);
    // The second bubble, lower and to the right, is the one filled when pressed; with both filled,
    // they would run into one shape where they overlap.
    paint(c, b, filled && i == 1, 1.2);
  }
}

void flag(KCanvas& c, double s, bool filled) {
  KPath pole;
  pole.moveTo(QPointF(s * 0.25, s * 0.1));
  pole.lineTo(QPointF(s * 0.25, s * 0.88));
  strokeInk(c, pole, 1.4);
  KPath cloth;
  cloth.moveTo(QPointF(s * 0.25, s * 0.88));
  cloth.lineTo(QPointF(s * 0.8, s * 0.72));
  cloth.lineTo(QPointF(s * 0.25, s * 0.52));
  cloth.close();
  // The pole is stroked in both looks; "filled" changes the cloth alone.
  paint(c, cloth, filled, 1.2);
}

void scope(KCanvas& c, double s, bool filled) {
  KPath head = KPath::oval(QRectF(s * 0.35, s * 0.52, s * 0.3, s * 0.3));
  KPath body;
  // The path is left open, so the outlined figure has no line along its bottom.
  body.moveTo(QPointF(s * 0.15, s * 0.12));
  body.curveTo(QPointF(s * 0.85, s * 0.12), QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
  paint(c, head, filled, 1.2);
  paint(c, body, filled, 1.2);
}

void outline(KCanvas& c, double s, bool) {
  KPath ring = KPath::oval(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
  strokeInk(c, ring, 1.4);
  KPath head = KPath::oval(QRectF(s * 0.36, s * 0.46, s * 0.28, s * 0.28));
  strokeInk(c, head, 1.2);
  KPath shoulders;
  shoulders.moveTo(QPointF(s * 0.24, s * 0.2));
  shoulders.curveTo(QPointF(s * 0.76, s * 0.2), QPointF(s * 0.3, s * 0.42), QPointF(s * 0.7, s * 0.42));
  strokeInk(c, shoulders, 1.2);
}

}  // namespace

void RegisterBarImages() {
  static std::once_flag once;
  // A caller on another thread waits here until the first has finished, so the names are
  // registered whenever this function returns.
  std::call_once(once, [] {
    auto& registry = KImageRegistry::shared();
    auto add = [&registry](const char* name, double size, void (*draw)(KCanvas&, double, bool), bool filled) {
      // The closure copies the function pointer and the flag, because it runs after add() has
      // returned. It passes on the width alone, which is enough as the images are square.
      registry.registerImage(QString::fromLatin1(name), QSizeF(size, size),
                             [draw, filled](KCanvas& c, QSizeF s) { draw(c, s.width(), filled); });
    };
    add("my_reply", 20, reply, false);
    add("my_spam", 20, spam, false);
    add("my_spam_on", 20, spam, true);
    add("my_trash", 20, trash, false);
    add("my_archive", 20, archive, false);
    add("my_compose", 20, compose, false);
    add("my_refreshs", 20, refresh, false);
    add("iosoutline_y", 20, outline, false);
    add("f_unread_pro", 18, unread, false);
    add("f_starred_pro", 18, star, false);
    add("f_starred_pressed", 18, star, true);
    add("f_attachment_pro", 18, paperclip, false);
    add("f_attachment_pressed", 18, paperclip, true);
    add("f_conversation_pro", 18, conversation, false);
    add("f_conversation_pressed", 18, conversation, true);
    // The plain and "_pro" names get the same outlined flag.
    add("f_flags", 18, flag, false);
    add("f_flags_pro", 18, flag, false);
    add("f_flags_pressed", 18, flag, true);
    add("f_scope_pro", 18, scope, false);
    add("f_scope_pressed", 18, scope, true);
  });
}

}  // namespace skylark
