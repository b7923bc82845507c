// Plus-darker: black, white and grey sources at three opacities over an opaque and a
// half-transparent destination, against values worked out by hand; the same through the
// layer path, on a widget and at device-pixel ratio 2.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KPath.h"
#include "platform/ui/PlusDarker.h"

using namespace skylark;
using skylark::testing::drawInView;

namespace {

struct Case {
  const char* name;
  float value, alpha;        // source grey and opacity
  double overOpaque;         // result over opaque grey 0.6
  double overTranslucent;    // premultiplied result over white at opacity 0.4
  double translucentAlpha;   // and its alpha
};

// Over opaque d: max(0, d - a(1 - v)). Over the translucent white (premultiplied 0.4, alpha 0.4):
// ao = min(1, a + 0.4), c = max(0, ao - a(1 - v) - (0.4 - 0.4)).
const Case kCases[] = {
    {"black .5", 0, 0.5f, 0.10, 0.40, 0.9}, {"black .7", 0, 0.7f, 0.00, 0.30, 1.0}, {"black .9", 0, 0.9f, 0.00, 0.10, 1.0},
    {"white .5", 1, 0.5f, 0.60, 0.90, 0.9}, {"white .7", 1, 0.7f, 0.60, 1.00, 1.0}, {"white .9", 1, 0.9f, 0.60, 1.00, 1.0},
    {"grey .5", 0.5f, 0.5f, 0.35, 0.65, 0.9}, {"grey .7", 0.5f, 0.7f, 0.25, 0.65, 1.0}, {"grey .9", 0.5f, 0.9f, 0.15, 0.55, 1.0},
};

const QColor kOpaque = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
const QColor kTranslucent = QColor(255, 255, 255, 102);

// 8-bit rounding of the premultiplied source and of the result: within 1.5 levels.
void expectLevel(int actual, double expected) { EXPECT_NEAR(actual, expected * 255, 1.5); }

std::function<void(KCanvas&)> plusDarkerFill(const Case& c, const KPath& path) {
  return [&c, path](KCanvas& k) {
    k.setCompositing(KCompositing::plusDarker);
    k.setFillColor(QColor::fromRgbF(c.value, c.value, c.value, c.alpha));
    k.fill(path);
  };
}

}  // namespace

TEST(PlusDarker, HandComputedValues) {
  // A rectangle takes the fast path; a rounded one goes through a layer. Both must agree.
  const KPath paths[] = {KPath::rect(QRectF(0, 0, 8, 8)), KPath::roundedRect(QRectF(0, 0, 8, 8), 2, 2)};
  for (const auto& path : paths) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << path.describe().toStdString());
      const QImage opaque = drawInView({8, 8}, true, plusDarkerFill(c, path), kOpaque);
      const QRgb o = opaque.pixel(4, 4);
      expectLevel(qRed(o), c.overOpaque);
      expectLevel(qBlue(o), c.overOpaque);
      EXPECT_EQ(qAlpha(o), 255);  // the destination stays opaque
      const QImage translucent = drawInView({8, 8}, true, plusDarkerFill(c, path), kTranslucent);
      const QRgb t = reinterpret_cast<const QRgb*>(translucent.constScanLine(4))[4];  // premultiplied
      expectLevel(qRed(t), c.overTranslucent);
      expectLevel(qAlpha(t), c.translucentAlpha);
    }
  }
}

TEST(PlusDarker, CombineOfOnePixel) {
  EXPECT_EQ(plusdarker::combine(qRgba(0, 0, 0, 0), qRgba(10, 20, 30, 40)), qRgba(10, 20, 30, 40));  // no source: unchanged
  EXPECT_EQ(plusdarker::combine(qRgba(0, 0, 0, 255), qRgba(200, 200, 200, 255)), qRgba(0, 0, 0, 255));
  EXPECT_EQ(plusdarker::combine(qRgba(255, 255, 255, 255), qRgba(200, 100, 50, 255)), qRgba(200, 100, 50, 255));
  EXPECT_EQ(plusdarker::combine(qRgba(100, 100, 100, 200), qRgba(0, 0, 0, 0)), qRgba(100, 100, 100, 200));
}

// A layer of odd width over an odd area, so whole groups of pixels and the ones left over are
// both combined: each pixel must be what combining that one pixel gives.
TEST(PlusDarker, LayerPixelsCombineLikeSinglePixels) {
  QImage layer(23, 5, QImage::Format_ARGB32_Premultiplied), dst(30, 7, QImage::Format_ARGB32_Premultiplied);
  quint32 seed = 7;
  auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % quint32(below + 1));
  };
  auto at = [](QImage& img, int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(img.scanLine(y))[x]; };
  auto premultiplied = [&next] {
    const int a = next(255);
    return qRgba(next(a), next(a), next(a), a);
  };
  for (int y = 0; y < layer.height(); ++y)
    for (int x = 0; x < layer.width(); ++x) at(layer, x, y) = y == 0 && x < 4 ? 0u : premultiplied();
  for (int y = 0; y < dst.height(); ++y)
    for (int x = 0; x < dst.width(); ++x) at(dst, x, y) = premultiplied();
  QImage before = dst.copy();
  const QPoint origin(3, 1);
  const QRect area(4, 1, 21, 5);
  ASSERT_TRUE(plusdarker::compositeLayer(layer, origin, dst, area));
  for (int y = 0; y < dst.height(); ++y)
    for (int x = 0; x < dst.width(); ++x) {
      const QRgb was = at(before, x, y);
      const QRgb want = area.contains(x, y) ? plusdarker::combine(at(layer, x - origin.x(), y - origin.y()), was) : was;
      EXPECT_EQ(at(dst, x, y), want) << x << "," << y;
    }
}

TEST(PlusDarker, LeavesPixelsOutsideTheElementAlone) {
  Case c{"black .5", 0, 0.5f, 0.1, 0, 0};
  const QImage img = drawInView({20, 8}, true, plusDarkerFill(c, KPath::rect(QRectF(2.5, 0, 5, 8))), kOpaque);
  EXPECT_EQ(QColor(img.pixel(15, 4)), kOpaque);
  EXPECT_NEAR(qRed(img.pixel(2, 4)), (0.6 - 0.25) * 255, 1.5);  // half covered edge pixel
  EXPECT_NEAR(qRed(img.pixel(4, 4)), 0.1 * 255, 1.5);
}

TEST(PlusDarker, AtDevicePixelRatioTwo) {
  const Case& c = kCases[6];
  const QImage img = drawInView({10, 10}, true, plusDarkerFill(c, KPath::rect(QRectF(0, 0, 5, 10))), kOpaque, 2);
  EXPECT_EQ(img.width(), 20);
  expectLevel(qRed(img.pixel(9, 10)), c.overOpaque);  // last device pixel inside 5 points
  EXPECT_EQ(QColor(img.pixel(10, 10)), kOpaque);
}

TEST(PlusDarker, OnAWidgetThroughItsBackingImage) {
  // A strip view inside a grey pane, at an offset: the combination must land where the strip is.
  KView pane({0, 0, 60, 40});
  pane.setDrawingBlock([](KView&, KCanvas& k, const QRectF& r) {
    k.setFillColor(kOpaque);
    k.fillRect(r);
  });
  auto* strip = new KView({20, 10, 6, 20});
  const Case& c = kCases[0];
  strip->setDrawingBlock([&](KView&, KCanvas& k, const QRectF& r) { plusDarkerFill(c, KPath::rect(r))(k); });
  pane.addSubview(strip);
  const QImage img = pane.grab().toImage();
  expectLevel(qRed(img.pixel(22, 20)), c.overOpaque);
  EXPECT_EQ(QColor(img.pixel(10, 20)), kOpaque);
  EXPECT_EQ(QColor(img.pixel(22, 5)), kOpaque);
  // The same through a layer (a rounded strip) lands at the same place.
  strip->setDrawingBlock([&](KView&, KCanvas& k, const QRectF& r) { plusDarkerFill(c, KPath::roundedRect(r, 1, 1))(k); });
  const QImage img2 = pane.grab().toImage();
  expectLevel(qRed(img2.pixel(22, 20)), c.overOpaque);
  EXPECT_EQ(QColor(img2.pixel(18, 20)), kOpaque);
}
