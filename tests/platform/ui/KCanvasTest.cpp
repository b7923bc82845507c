// Canvases: gradient direction in flipped and unflipped views, compositing operations, clips,
// shadows and the recording log's form.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/RecordingCanvas.h"

using namespace skylark;
using skylark::testing::drawInView;
using skylark::testing::probe;

namespace {

const std::vector<KGradientStop> kRedToBlue = {{QColor(255, 0, 0), 0}, {QColor(0, 0, 255), 1}};

void gradientBlock(KCanvas& c) { c.drawGradient(KPath::roundedRect(QRectF(0, 0, 20, 100), 0, 0), kRedToBlue, 90); }

}  // namespace

TEST(KCanvas, GradientAt90RunsTowardsGrowingY) {
  RecordingCanvas rec;
  gradientBlock(rec);
  EXPECT_EQ(rec.log(),
            QStringLiteral("fill path=rrect(0,0,20,100,0,0) grad=[hsb(0,1,1,1)@0,hsb(240,1,1,1)@1] angle=90 op=sourceOver\n"));

  // Flipped: +y is down, so the first stop is at the top.
  const QImage flipped = drawInView({20, 100}, true, gradientBlock);
  EXPECT_GT(probe(flipped, 10, 2).red(), 240);
  EXPECT_GT(probe(flipped, 10, 97).blue(), 240);
  EXPECT_NEAR(probe(flipped, 10, 50).red(), 127, 4);
  // Unflipped: +y is up, so the first stop is at the bottom.
  const QImage unflipped = drawInView({20, 100}, false, gradientBlock);
  EXPECT_GT(probe(unflipped, 10, 97).red(), 240);
  EXPECT_GT(probe(unflipped, 10, 2).blue(), 240);
}

TEST(KCanvas, GradientAt0RunsAlongXAndPadsBeyondItsStops) {
  const QImage img = drawInView({100, 10}, true, [](KCanvas& c) {
    c.drawGradient(KPath::rect(QRectF(0, 0, 100, 10)), {{QColor(255, 0, 0), 0.25}, {QColor(0, 0, 255), 0.75}}, 0);
  });
  EXPECT_EQ(probe(img, 5, 5), QColor(255, 0, 0));   // before the first stop: its colour
  EXPECT_EQ(probe(img, 95, 5), QColor(0, 0, 255));  // after the last stop: its colour
  EXPECT_NEAR(probe(img, 50, 5).red(), 127, 6);
}

TEST(KCanvas, FlatGradientIsAPlainFill) {
  const QColor c = KColor::hsbDegrees(210, 1, 1, 1);
  const QImage img = drawInView({10, 10}, true, [&](KCanvas& k) {
    k.drawGradient(KPath::roundedRect(QRectF(0, 0, 10, 10), 0, 0), {{c, 0}, {c, 1}}, 90);
  });
  EXPECT_EQ(probe(img, 5, 5).rgb(), c.rgb());
}

TEST(KCanvas, InitialFillColourIsBlack) {
  const QImage img = drawInView({4, 4}, true, [](KCanvas& c) { c.fillRect(QRectF(0, 0, 4, 4)); });
  EXPECT_EQ(probe(img, 2, 2), QColor(Qt::black));
}

TEST(KCanvas, CompositingOperations) {
  // Over a half-transparent red square on transparent ground, a half-transparent blue fill.
  struct Case {
    KCompositing op;
    QRgb inside;   // premultiplied, over the red square
    QRgb outside;  // over the transparent ground
  };
  const Case cases[] = {
      {KCompositing::sourceOver, qRgba(64, 0, 128, 192), qRgba(0, 0, 128, 128)},
      {KCompositing::copy, qRgba(0, 0, 128, 128), qRgba(0, 0, 128, 128)},
      {KCompositing::sourceAtop, qRgba(64, 0, 64, 128), qRgba(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(compositingName(c.op).toStdString());
    const QImage img = drawInView({20, 10}, true, [&](KCanvas& k) {
      k.setFillColor(QColor(255, 0, 0, 128));
      k.fillRect(QRectF(0, 0, 10, 10));
      k.setCompositing(c.op);
      k.setFillColor(QColor(0, 0, 255, 128));
      k.fillRect(QRectF(0, 0, 20, 10));
    }, Qt::transparent);
    auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2 &&
             std::abs(qAlpha(a) - qAlpha(b)) <= 2;
    };
    EXPECT_TRUE(near(img.pixel(5, 5), c.inside)) << std::hex << img.pixel(5, 5);
    EXPECT_TRUE(near(img.pixel(15, 5), c.outside)) << std::hex << img.pixel(15, 5);
  }
}

TEST(KCanvas, SaveRestoreAndClip) {
  const QImage img = drawInView({20, 20}, true, [](KCanvas& c) {
    c.save();
    c.clip(KPath::rect(QRectF(0, 0, 10, 20)));
    c.setFillColor(QColor(255, 0, 0));
    c.fillRect(QRectF(0, 0, 20, 20));
    c.restore();
    c.fillRect(QRectF(0, 15, 20, 5));  // the fill colour is black again, the clip gone
  });
  EXPECT_EQ(probe(img, 5, 5), QColor(255, 0, 0));
  EXPECT_EQ(probe(img, 15, 5), QColor(Qt::white));
  EXPECT_EQ(probe(img, 15, 17), QColor(Qt::black));
}

TEST(KCanvas, ShadowOffsetIsUpwardsInBothOrientations) {
  for (bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    const QImage img = drawInView({40, 40}, flipped, [](KCanvas& c) {
      c.setShadow(KShadow{QPointF(0, 6), 0, QColor(0, 0, 0)});
      c.setFillColor(QColor(255, 0, 0));
      c.fillRect(QRectF(10, 10, 20, 20));
    });
    // The shadow shows above the square on screen, not below it.
    const int top = flipped ? 10 : 10;  // the square spans screen rows 10..29 either way
    EXPECT_EQ(probe(img, 20, top - 3), QColor(Qt::black));
    EXPECT_EQ(probe(img, 20, top + 22), QColor(Qt::white));
  }
}

TEST(KCanvas, RecordingLogForm) {
  RecordingCanvas rec;
  rec.save();
  rec.translate(1.5, 2);
  rec.setCompositing(KCompositing::plusDarker);
  rec.setFillColor(KColor::hsbDegrees(210, 0.12f, 0.35f, 1));
  rec.fill(KPath::roundedRect(QRectF(0, 0, 6, 100), 0, 0));
  rec.restore();
  rec.restore();  // unbalanced: ignored
  EXPECT_EQ(rec.log(), QStringLiteral("save\ntranslate 1.5,2\nplusDarker{ fill path=rrect(0,0,6,100,0,0) color=hsb(210,0.12,0.35,1) }\n"
                                      "restore\n"));
}

TEST(KCanvas, MeasureEmptyStringIsZero) {
  EXPECT_EQ(KCanvas::measure(QString(), KFont::system(13), 20), QSizeF(0, 0));
  EXPECT_GT(KCanvas::measure(QStringLiteral("Inbox"), KFont::system(13), 20).width(), 20);
}
