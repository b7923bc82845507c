// Views: frames and their rounded widgets, autoresizing in flipped and unflipped superviews,
// unflipped coordinate conversion, drawing blocks, stacking and opacity, moves from outside.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QVBoxLayout>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KView.h"
#include "platform/ui/RecordingCanvas.h"

using namespace skylark;

namespace {

class UnflippedView : public KView {
 public:
  using KView::KView;
  bool isFlipped() const override { return false; }
};

std::unique_ptr<KView> makeSuper(bool flipped, QRectF frame) {
  if (flipped) return std::make_unique<KView>(frame);
  return std::make_unique<UnflippedView>(frame);
}

struct MaskCase {
  unsigned mask;
  bool flippedSuper;
  QRectF expected;  // the subview's frame after the superview grows from 200x100 to 300x160
  QRect widget;     // and where its widget then sits in the superview's widget
};

}  // namespace

TEST(KView, AutoresizingMasksInFlippedAndUnflippedSuperviews) {
  // The subview starts at (20, 10) size 100 x 30 in a 200 x 100 superview: right margin 80,
  // far-y margin 60. The superview grows by 100 x 60.
  const MaskCase cases[] = {
      {kViewNotSizable, true, {20, 10, 100, 30}, {20, 10, 100, 30}},
      {kViewNotSizable, false, {20, 10, 100, 30}, {20, 120, 100, 30}},  // keeps its distance to the bottom
      {kViewWidthSizable | kViewHeightSizable, true, {20, 10, 200, 90}, {20, 10, 200, 90}},
      {kViewWidthSizable | kViewHeightSizable, false, {20, 10, 200, 90}, {20, 60, 200, 90}},
      // 10: width plus the min-y margin: a banner kept on the bottom edge of a flipped pane...
      {kViewWidthSizable | kViewMinYMargin, true, {20, 70, 200, 30}, {20, 70, 200, 30}},
      // ...and on the top edge of an unflipped one (min y is the bottom margin there).
      {kViewWidthSizable | kViewMinYMargin, false, {20, 70, 200, 30}, {20, 60, 200, 30}},
      {kViewMaxYMargin, true, {20, 10, 100, 30}, {20, 10, 100, 30}},
      {kViewMaxYMargin, false, {20, 10, 100, 30}, {20, 120, 100, 30}},
      {kViewMinXMargin, true, {120, 10, 100, 30}, {120, 10, 100, 30}},
      {kViewMinXMargin | kViewMaxXMargin, true, {40, 10, 100, 30}, {40, 10, 100, 30}},  // 20:80 share of 100
      {kViewMinYMargin | kViewMaxYMargin, false, {20, 18.571, 100, 30}, {20, 111, 100, 30}},  // 10:60 share of 60
      {kViewWidthSizable | kViewMaxXMargin, true, {20, 10, 155.556, 30}, {20, 10, 156, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.mask << (c.flippedSuper ? " flipped" : " unflipped"));
    auto super = makeSuper(c.flippedSuper, {0, 0, 200, 100});
    auto* sub = new KView({20, 10, 100, 30});
    sub->setAutoresizingMask(c.mask);
    super->addSubview(sub);
    super->setFrameSize({300, 160});
    EXPECT_NEAR(sub->frame().x(), c.expected.x(), 0.001);
    EXPECT_NEAR(sub->frame().y(), c.expected.y(), 0.001);
    EXPECT_NEAR(sub->frame().width(), c.expected.width(), 0.001);
    EXPECT_NEAR(sub->frame().height(), c.expected.height(), 0.001);
    EXPECT_EQ(sub->geometry(), c.widget);
  }
}

TEST(KView, AutoresizingOffLeavesSubviewsAlone) {
  KView super({0, 0, 200, 100});
  auto* sub = new KView({0, 0, 200, 100});
  sub->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  super.addSubview(sub);
  super.setAutoresizesSubviews(false);
  super.setFrameSize({400, 300});
  EXPECT_EQ(sub->frame(), QRectF(0, 0, 200, 100));
}

TEST(KView, ResizeSubviewsHookIsCalledWithTheOldSize) {
  struct Layout : KView {
    using KView::KView;
    QSizeF seen;
    void resizeSubviewsWithOldSize(QSizeF old) override { seen = old; }
  } v(QRectF(0, 0, 50, 40));
  v.setFrameSize({80, 40});
  EXPECT_EQ(v.seen, QSizeF(50, 40));
}

TEST(KView, ExactFrameAndRoundedWidget) {
  KView super({0, 0, 300, 200});
  auto* sub = new KView({10.4, 20.6, 100.2, 30.3});
  super.addSubview(sub);
  EXPECT_EQ(sub->frame(), QRectF(10.4, 20.6, 100.2, 30.3));
  EXPECT_EQ(sub->geometry(), QRect(10, 21, 101, 30));  // edges rounded: 10..111, 21..51
  EXPECT_TRUE(sub->isFlipped());
  EXPECT_EQ(sub->bounds(), QRectF(0, 0, 100.2, 30.3));
}

TEST(KView, NoWidgetPassesTheWidgetSizeLimit) {
  KView v({0, 0, 100, 1e9});
  EXPECT_EQ(v.frame().height(), 1e9);
  EXPECT_EQ(v.height(), QWIDGETSIZE_MAX);
}

TEST(KView, UnflippedViewConvertsSubviewFramesAndDrawsYUp) {
  UnflippedView super({0, 0, 200, 100});
  auto* sub = new KView({10, 0, 50, 20});  // at the bottom of an unflipped superview
  super.addSubview(sub);
  EXPECT_EQ(sub->geometry(), QRect(10, 80, 50, 20));

  RecordingCanvas rec;
  super.setDrawingBlock([](KView&, KCanvas& c, const QRectF&) {
    c.fillRect(QRectF(0, 0, 10, 10));
    EXPECT_FALSE(c.isFlipped());
  });
  super.drawInto(rec, super.bounds());
  EXPECT_EQ(rec.lines().value(1), QStringLiteral("concat [1,0,0,-1,0,100]"));

  // Painted for real, the y-up square sits in the bottom-left corner of the widget.
  QImage img = super.grab().toImage();
  EXPECT_EQ(QColor(img.pixel(5, 95)), QColor(Qt::black));
  EXPECT_NE(QColor(img.pixel(5, 5)), QColor(Qt::black));
}

TEST(KView, DrawingBlockGetsTheViewAndTheDirtyRectangle) {
  KView v({0, 0, 100, 50});
  RecordingCanvas rec;
  EXPECT_NO_FATAL_FAILURE(v.drawInto(rec, v.bounds()));  // no block: draws nothing
  EXPECT_EQ(rec.lines().filter(QStringLiteral("fill")).size(), 0);

  KView* seen = nullptr;
  QRectF dirty;
  v.setDrawingBlock([&](KView& view, KCanvas& c, const QRectF& d) {
    seen = &view;
    dirty = d;
    c.fillRect(d);
  });
  v.drawInto(rec, QRectF(10, 5, 20, 10));
  EXPECT_EQ(seen, &v);
  EXPECT_EQ(dirty, QRectF(10, 5, 20, 10));
  EXPECT_TRUE(rec.lines().contains(QStringLiteral("fill rect=(10,5,20,10) color=hsb(0,0,0,1) op=sourceOver")));

  // A new block is used by the next draw.
  v.setDrawingBlock([](KView&, KCanvas& c, const QRectF&) { c.fillRect(QRectF(0, 0, 1, 1)); });
  rec.clear();
  v.drawInto(rec, v.bounds());
  EXPECT_TRUE(rec.lines().contains(QStringLiteral("fill rect=(0,0,1,1) color=hsb(0,0,0,1) op=sourceOver")));
}

TEST(KView, LaterSubviewsLieAbove) {
  KView super({0, 0, 40, 40});
  auto* a = new KView({0, 0, 40, 40});
  auto* b = new KView({0, 0, 40, 40});
  a->setDrawingBlock([](KView&, KCanvas& c, const QRectF& r) {
    c.setFillColor(QColor(255, 0, 0));
    c.fillRect(r);
  });
  b->setDrawingBlock([](KView&, KCanvas& c, const QRectF&) {
    c.setFillColor(QColor(0, 0, 255));
    c.fillRect(QRectF(0, 0, 20, 40));
  });
  super.addSubview(a);
  super.addSubview(b);
  EXPECT_EQ(super.subviews(), (QList<KView*>{a, b}));
  const QImage img = super.grab().toImage();
  EXPECT_EQ(QColor(img.pixel(10, 20)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(30, 20)), QColor(255, 0, 0));
}

TEST(KView, AlphaValueFadesALeafAndAContainer) {
  KView leaf({0, 0, 20, 20});
  leaf.setAutoFillBackground(false);
  leaf.setDrawingBlock([](KView&, KCanvas& c, const QRectF& r) { c.fillRect(r); });
  leaf.setAlphaValue(0.5);
  EXPECT_EQ(leaf.graphicsEffect(), nullptr);
  QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  leaf.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_NEAR(qRed(img.pixel(10, 10)), 128, 2);

  KView box({0, 0, 20, 20});
  box.addSubview(new KView({0, 0, 10, 10}));
  box.setAlphaValue(0.3);
  EXPECT_NE(box.graphicsEffect(), nullptr);
  box.setAlphaValue(1);
  EXPECT_EQ(box.graphicsEffect(), nullptr);
}

TEST(KView, ViewIdAndHiddenSubviews) {
  KView super({0, 0, 50, 50});
  EXPECT_TRUE(super.viewId().isEmpty());
  super.setViewId(QStringLiteral("MESSAGEVIEW"));
  EXPECT_EQ(super.viewId(), QStringLiteral("MESSAGEVIEW"));
  super.show();
  auto* hidden = new KView({0, 0, 5, 5});
  hidden->setHidden(true);
  super.addSubview(hidden);
  auto* shown = new KView({0, 0, 5, 5});
  super.addSubview(shown);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_FALSE(shown->isHidden());
  EXPECT_EQ(shown->superview(), &super);
  shown->removeFromSuperview();
  EXPECT_EQ(shown->superview(), nullptr);
  delete shown;
}

TEST(KView, AutoresizedFrameSharesEquallyWhenFlexiblePartsAreEmpty) {
  // A zero-width view with both margins flexible at zero: the change is split evenly.
  const QRectF f = autoresizedFrame(QRectF(0, 0, 0, 10), kViewMinXMargin | kViewWidthSizable, {0, 10}, {10, 10});
  EXPECT_DOUBLE_EQ(f.x(), 5);
  EXPECT_DOUBLE_EQ(f.width(), 5);
}

TEST(KView, FractionalOffsetOfTheFrameReachesTheDrawing) {
  KView super({0, 0, 20, 10});
  auto* sub = new KView({2.5, 0, 5, 10});
  sub->setDrawingBlock([](KView& v, KCanvas& c, const QRectF&) { c.fillRect(v.bounds()); });
  super.addSubview(sub);
  EXPECT_EQ(sub->geometry(), QRect(3, 0, 5, 10));  // 2.5 rounds to 3 (half away from zero), 7.5 to 8
  const QImage img = super.grab().toImage();
  // Drawn half a pixel to the left of the widget: its last column is only half covered.
  EXPECT_NEAR(qRed(img.pixel(4, 5)), 0, 2);
  EXPECT_GT(qRed(img.pixel(7, 5)), 60);
  EXPECT_LT(qRed(img.pixel(7, 5)), 180);
  EXPECT_EQ(sub->boundsToWidget(QRectF(0, 0, 5, 10)), QRectF(-0.5, 0, 5, 10));
}

// A view moved from outside (a Qt layout, a plain widget move) without a change of size takes the
// new place as its frame and draws there, keeping the fraction of a point its frame had.
TEST(KView, AMoveFromOutsideMovesTheFrameAndTheDrawing) {
  const struct {
    const char* name;
    bool flippedSuper;
    QRectF frame;     // the view's frame before the move
    QPoint movedTo;   // where its widget is moved
    QRectF expected;  // its frame after
  } cases[] = {
      {"whole points", true, {0, 0, 40, 10}, {0, 30}, {0, 30, 40, 10}},
      {"keeps its fraction", true, {2.25, 0, 10, 10}, {12, 5}, {12.25, 5, 10, 10}},
      {"in an unflipped superview", false, {0, 40, 40, 10}, {0, 20}, {0, 70, 40, 10}},
  };
  for (const auto& c : cases) {
    auto super = makeSuper(c.flippedSuper, {0, 0, 100, 100});
    auto* sub = new KView(c.frame);
    super->addSubview(sub);
    super->show();
    sub->move(c.movedTo);
    EXPECT_EQ(sub->frame(), c.expected) << c.name;
    EXPECT_EQ(sub->geometry().topLeft(), c.movedTo) << c.name;
  }

  // Laid out by a layout below a strip, with the size it was made with: the view fills its own
  // widget, not the place it was first put at.
  KView super({0, 0, 40, 60});
  auto* layout = new QVBoxLayout(&super);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* strip = new QWidget;
  strip->setFixedSize(40, 30);
  layout->addWidget(strip);
  auto* sub = new KView({0, 0, 40, 10});
  sub->setFixedSize(40, 10);
  sub->setDrawingBlock([](KView& v, KCanvas& c, const QRectF&) {
    c.setFillColor(QColor(255, 0, 0));
    c.fillRect(v.bounds());
  });
  layout->addWidget(sub);
  layout->addStretch(1);
  super.show();
  layout->activate();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(sub->geometry(), QRect(0, 30, 40, 10));
  EXPECT_EQ(sub->frame(), QRectF(0, 30, 40, 10));
  // The strip grows: the layout moves the shown view down without resizing it.
  strip->setFixedHeight(45);
  layout->activate();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(sub->geometry(), QRect(0, 45, 40, 10));
  EXPECT_EQ(sub->frame(), QRectF(0, 45, 40, 10));
  const QImage drawn = sub->grab().toImage();
  EXPECT_EQ(QColor(drawn.pixel(5, 5)), QColor(255, 0, 0)) << "drawn shifted off its widget";
  EXPECT_EQ(QColor(drawn.pixel(35, 9)), QColor(255, 0, 0));
}
