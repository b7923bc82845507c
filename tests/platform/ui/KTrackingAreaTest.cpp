// Tracking areas: the replay at (re)installation with the pointer already inside or outside, the
// owner's update on geometry changes, enter, move and leave from the view's events, and the
// key-window rule.
#include "platform/ui/KTrackingArea.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

namespace skylark {
namespace {

struct Tracking : ::testing::Test {
  QWidget window;
  QWidget* button = new QWidget(&window);
  QPoint pointer{-500, -500};  // global
  QStringList log;
  KTrackingArea::Handlers handlers{[this] { log << "entered"; }, [this] { log << "exited"; },
                                   [this](const QPointF& p) { log << QStringLiteral("moved %1,%2").arg(p.x()).arg(p.y()); }};

  void SetUp() override {
    window.setGeometry(100, 100, 300, 200);
    button->setGeometry(10, 10, 40, 40);
    window.show();
    KTrackingArea::setPointerLocator([this] { return pointer; });
  }
  void TearDown() override { KTrackingArea::setPointerLocator({}); }
  void move(const QPoint& local) {
    pointer = button->mapToGlobal(local);
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(pointer), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &e);
  }
};

TEST_F(Tracking, InstallingUnderAPointerAlreadyInsidePlaysEntered) {
  pointer = button->mapToGlobal(QPoint(20, 20));
  KTrackingArea area(button, button->rect(), KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveAlways,
                     handlers);
  EXPECT_EQ(log, QStringList{"entered"});
  EXPECT_TRUE(area.pointerInside());
}

TEST_F(Tracking, InstallingWithThePointerOutsidePlaysExited) {
  KTrackingArea area(button, button->rect(), KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveAlways,
                     handlers);
  EXPECT_EQ(log, QStringList{"exited"});
  EXPECT_FALSE(area.pointerInside());
}

TEST_F(Tracking, AGeometryChangeRunsTheOwnersUpdateAndReplays) {
  auto* area = new KTrackingArea(button, button->rect(),
                                 KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveAlways, handlers);
  int updates = 0;
  area->setUpdate([&](KTrackingArea& a) {
    ++updates;
    a.setRect(QRectF(a.view()->rect()));
  });
  log.clear();
  pointer = button->mapToGlobal(QPoint(60, 20));  // outside the old bounds, inside the new
  button->resize(80, 40);
  EXPECT_GE(updates, 1);
  EXPECT_EQ(area->rect(), QRectF(0, 0, 80, 40));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.back(), "entered");
  // Replaying while inside plays entered again: the owner's handler ignores a repeat.
  log.clear();
  area->reinstall();
  EXPECT_EQ(log, QStringList{"entered"});
}

TEST_F(Tracking, MovesReportEnteringMovingAndLeavingTheRectangle) {
  KTrackingArea area(button, QRectF(0, 0, 20, 40),
                     KTrackingArea::MouseEnteredAndExited | KTrackingArea::MouseMoved | KTrackingArea::ActiveAlways,
                     handlers);
  log.clear();
  move(QPoint(30, 5));  // in the view, outside the rectangle
  move(QPoint(10, 5));
  move(QPoint(12, 6));
  move(QPoint(25, 6));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_EQ(log, (QStringList{"entered", "moved 10,5", "moved 12,6", "exited"}));
}

TEST_F(Tracking, AnAreaActiveOnlyInTheKeyWindowIsQuietElsewhere) {
  window.hide();  // a window that is not the key window
  pointer = button->mapToGlobal(QPoint(20, 20));
  ASSERT_FALSE(window.isActiveWindow());
  KTrackingArea area(button, button->rect(), KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveInKeyWindow,
                     handlers);
  move(QPoint(5, 5));
  EXPECT_TRUE(log.isEmpty());
  EXPECT_TRUE(area.pointerInside()) << "it still knows where the pointer is";
}

}  // namespace
}  // namespace skylark
