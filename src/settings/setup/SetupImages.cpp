// Drawn set-up pictures.
#include "settings/setup/SetupImages.h"

#include <mutex>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"

namespace skylark {

namespace {

// A bird in flight over an envelope, in thin lines (drawn unflipped, y upwards).
void drawMark(KCanvas& c, QSizeF s, const QColor& colour, double line) {
  // All places are fractions of the size, so at 84 wide the envelope starts at 11.76; `line` is
  // absolute and does not scale with the image.
  const double w = s.width(), h = s.height();
  KPath envelope = KPath::roundRect(QRectF(w * 0.14, h * 0.16, w * 0.72, h * 0.46), w * 0.05);
  envelope.setLineWidth(line);
  c.setStrokeColor(colour);
  c.stroke(envelope);
  // The flap starts just under the envelope's top edge (0.16 + 0.46 = 0.62 of the height) and dips
  // to 0.36, lower on the picture because y runs upwards.
  KPath flap;
  flap.moveTo(QPointF(w * 0.14, h * 0.60));
  flap.lineTo(QPointF(w * 0.50, h * 0.36));
  flap.lineTo(QPointF(w * 0.86, h * 0.60));
  flap.setLineWidth(line);
  c.stroke(flap);
  // Two wings swept up from the body, in one stroke.
  KPath bird;
  bird.moveTo(QPointF(w * 0.30, h * 0.88));
  bird.curveTo(QPointF(w * 0.50, h * 0.76), QPointF(w * 0.40, h * 0.84), QPointF(w * 0.47, h * 0.80));
  bird.curveTo(QPointF(w * 0.70, h * 0.88), QPointF(w * 0.53, h * 0.80), QPointF(w * 0.60, h * 0.84));
  bird.setLineWidth(line);
  c.stroke(bird);
}

}  // namespace

// Grey at one edge turns to white at the other. Turning the angle by 180 degrees for a flipped
// canvas keeps the grey at the same edge of the picture.
void SetupImages::drawBase(KCanvas& c, QSizeF s, bool yDown) {
  const KPath all = KPath::rect(QRectF(QPointF(0, 0), s));
  c.drawGradient(all, {{KColor::deviceWhite(0.90f, 1), 0}, {KColor::deviceWhite(0.985f, 1), 0.55}, {KColor::deviceWhite(1.f, 1), 1}},
                 yDown ? 270 : 90);
}

void SetupImages::registerImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    KImageRegistry& r = KImageRegistry::shared();
    r.registerImage(QStringLiteral("base"), QSizeF(700, 700), [](KCanvas& c, QSizeF s) { drawBase(c, s); });
    r.registerImage(QStringLiteral("iosoutlinethin_y"), QSizeF(84, 84), [](KCanvas& c, QSizeF s) {
      drawMark(c, s, QColor(0x3a, 0x6e, 0xa5), 2.0);
    });
    // Registered only if the name is still free, so a picture put under it earlier stays; the two
    // names above are registered without asking.
    if (!r.contains(QStringLiteral("iconx")))
      r.registerImage(QStringLiteral("iconx"), QSizeF(42, 42), [](KCanvas& c, QSizeF s) {
        drawMark(c, s, KColor::black(), 2.5);
      });
  });
}

}  // namespace skylark
