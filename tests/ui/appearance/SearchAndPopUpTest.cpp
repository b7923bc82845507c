// The search field's background by system version and the pop-up button's drawing.
#include <gtest/gtest.h>

#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/SearchAndPopUp.h"

namespace skylark {
namespace {

TEST(SearchAndPopUp, Drawing) {
  RecordingCanvas c;
  c.clear();
  // The frame's origin is ignored: the background starts at (0, 0).
  quill::drawSearchFieldBackground(c, QRectF(30, 40, 180, 22), 3);
  const QString flat = c.log();
  EXPECT_TRUE(flat.contains(QStringLiteral("rrect(0,0,180,22,6,6)"))) << flat.toStdString();
  c.clear();
  quill::drawSearchFieldBackground(c, QRectF(0, 0, 180, 22), 2);
  const QString rim = c.log();
  EXPECT_TRUE(rim.contains(QStringLiteral("rrect(0,0,180,22,10,10)")));
  EXPECT_TRUE(rim.contains(QStringLiteral("rrect(1,1,178,20,10,10)")));
  c.clear();
  quill::drawPopUpButton(c, QRectF(0, 0, 160, 22), QStringLiteral("A rather long account name here"), true, false);
  quill::drawPopUpButton(c, QRectF(0, 30, 160, 22), QStringLiteral("Work"), false, true);
  testing::expectRecording(flat + rim + c.log(), QStringLiteral("tests/data/ui/search_popup.log"));
}

}  // namespace
}  // namespace skylark
