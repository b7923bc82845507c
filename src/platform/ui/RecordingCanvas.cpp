// The recording canvas: operations as text.
#include "platform/ui/RecordingCanvas.h"

#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KNumberText.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

namespace {

// Backslashes are doubled first: done last, that step would also double the ones put before quotes
// and newlines. The text a"b comes out as "a\"b", and a newline inside a cell becomes the two
// characters \n, so one operation stays one line.
QString quoted(const QString& s) {
  QString q = s;
  q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
  return u'"' + q + u'"';
}

// The normal style leaves the switch by break, so the return below serves it and also a value
// outside the enumeration.
QString styleName(KTextCell::BackgroundStyle s) {
  switch (s) {
    case KTextCell::BackgroundStyle::raised: return QStringLiteral("raised");
    case KTextCell::BackgroundStyle::lowered: return QStringLiteral("lowered");
    case KTextCell::BackgroundStyle::normal: break;
  }
  return QStringLiteral("normal");
}

}  // namespace

// Gives an empty string when nothing was logged; otherwise the last line ends in a newline too.
QString RecordingCanvas::log() const {
  QString out;
  for (const QString& l : lines_) out += l + u'\n';
  return out;
}

// The drawing methods all write through here. Plus-darker shows as a wrapper around the line,
// without an op= field; any other operation is appended by name.
void RecordingCanvas::draw(const QString& what, KCompositing op) {
  if (op == KCompositing::plusDarker)
    lines_ << QStringLiteral("plusDarker{ ") + what + QStringLiteral(" }");
  else
    lines_ << what + QStringLiteral(" op=") + compositingName(op);
}

void RecordingCanvas::save() {
  state_.push();
  lines_ << QStringLiteral("save");
}

void RecordingCanvas::restore() {
  // Logged only when pop() returns true; otherwise the call leaves no trace in the log.
  if (state_.pop()) lines_ << QStringLiteral("restore");
}

// Maps the point to device space, rounds it down there and maps it back. With a translation of
// (0.5, 0), the point (1.2, 3.7) lies at (1.7, 3.7), is floored to (1, 3) and returns as (0.5, 3).
// floor() goes towards negative infinity, so -0.2 becomes -1, not 0.
QPointF RecordingCanvas::pixelAlignedPoint(QPointF p) const {
  const QTransform& t = state_.current.ctm;
  const QPointF d = t.map(p);
  return t.inverted().map(QPointF(std::floor(d.x()), std::floor(d.y())));
}

void RecordingCanvas::translate(double dx, double dy) {
  // The new transform stands on the left because QTransform maps row vectors: it acts first, in
  // user space. Under a scale of 2, translating by 3 takes x = 1 to (1 + 3) * 2 = 8; the reverse
  // order would give 5.
  state_.current.ctm = QTransform::fromTranslate(dx, dy) * state_.current.ctm;
  lines_ << QStringLiteral("translate ") + numberText(dx) + u',' + numberText(dy);
}

void RecordingCanvas::concat(const QTransform& t) {
  state_.current.ctm = t * state_.current.ctm;
  // Writes the six affine terms; the projective column of the matrix does not appear in the log.
  lines_ << QStringLiteral("concat [%1,%2,%3,%4,%5,%6]")
                .arg(numberText(t.m11()), numberText(t.m12()), numberText(t.m21()), numberText(t.m22()),
                     numberText(t.dx()), numberText(t.dy()));
}

// The clip is logged but kept nowhere, so later drawing lines are written in full even when they
// lie outside it.
void RecordingCanvas::clip(const KPath& path) { lines_ << QStringLiteral("clip path=") + path.describe(); }

void RecordingCanvas::setFlipped(bool flipped) {
  state_.current.flipped = flipped;
  lines_ << (flipped ? QStringLiteral("flipped yes") : QStringLiteral("flipped no"));
}

void RecordingCanvas::setShadow(const std::optional<KShadow>& s) {
  // Kept in the state as well as logged; drawing lines do not repeat the shadow, so a reader of
  // the log must look back for it.
  state_.current.shadow = s;
  if (!s)
    lines_ << QStringLiteral("shadow none");
  else
    lines_ << QStringLiteral("shadow offset=") + numberText(s->offset.x()) + u',' + numberText(s->offset.y()) +
                  QStringLiteral(" blur=") + numberText(s->blurRadius) + QStringLiteral(" color=") + KColor::describe(s->color);
}

void RecordingCanvas::fillRect(const QRectF& r) {
  // Colour and operation are read from the state at the moment of drawing, since this class writes
  // no line when they are set.
  draw(QStringLiteral("fill rect=(") + rectText(r) + QStringLiteral(") color=") + KColor::describe(state_.current.fill),
       state_.current.op);
}

void RecordingCanvas::fill(const KPath& path) {
  draw(QStringLiteral("fill path=") + path.describe() + QStringLiteral(" color=") + KColor::describe(state_.current.fill),
       state_.current.op);
}

// The colour comes from the state, but the width comes from the path itself.
void RecordingCanvas::stroke(const KPath& path) {
  draw(QStringLiteral("stroke path=") + path.describe() + QStringLiteral(" color=") +
           KColor::describe(state_.current.stroke) + QStringLiteral(" width=") + numberText(path.lineWidth()),
       state_.current.op);
}

void RecordingCanvas::drawGradient(const KPath& path, const std::vector<KGradientStop>& stops, double angle) {
  QStringList parts;
  // Stops keep the caller's order, each as colour@location; an empty list gives grad=[].
  for (const auto& s : stops) parts << KColor::describe(s.color) + u'@' + numberText(s.location);
  draw(QStringLiteral("fill path=") + path.describe() + QStringLiteral(" grad=[") + parts.join(u',') +
           QStringLiteral("] angle=") + numberText(angle),
       state_.current.op);
}

void RecordingCanvas::drawText(const KTextCell& cell, const QRectF& frame) {
  // Font, colour and alignment are the cell's own; of the state, only the operation plays a part.
  QString s = QStringLiteral("text ") + quoted(cell.stringValue()) + QStringLiteral(" font=") + cell.font().describe() +
              QStringLiteral(" color=") + KColor::describe(cell.textColor()) + QStringLiteral(" rect=") + rectText(frame) +
              QStringLiteral(" align=") + alignmentName(cell.alignment());
  // The optional fields from here on appear only when they apply, while bg= is written for each
  // cell, as "none" without a background.
  if (cell.truncatesLastVisibleLine()) s += QStringLiteral(" trunc=last");
  if (cell.wraps()) s += QStringLiteral(" wrap");
  s += QStringLiteral(" bg=") + (cell.drawsBackground() ? KColor::describe(cell.backgroundColor()) : QStringLiteral("none"));
  if (cell.backgroundStyle() != KTextCell::BackgroundStyle::normal) s += QStringLiteral(" style=") + styleName(cell.backgroundStyle());
  draw(s, state_.current.op);
}

// The operation is the argument, not the one in the state, so the state's operation has no effect
// on the logged line.
void RecordingCanvas::drawImage(const KImage& image, const QRectF& dest, const QRectF& src, KCompositing op,
                                double fraction, bool respectFlipped) {
  if (image.isNull()) return;  // a missing image draws nothing
  const QString name = image.name().isEmpty() ? QStringLiteral("-") : image.name();
  QString flip = respectFlipped ? QStringLiteral("respect") : QStringLiteral("raw");
  if (image.isFlipped()) flip += QStringLiteral(",image");
  draw(QStringLiteral("image name=") + name + QStringLiteral(" size=") + numberText(image.size().width()) + u'x' +
           numberText(image.size().height()) + QStringLiteral(" rect=") + rectText(dest) + QStringLiteral(" from=") +
           rectText(src) + QStringLiteral(" alpha=") + numberText(fraction) + QStringLiteral(" flipped=") + flip,
       op);
}

}  // namespace skylark
