// The frames of a message cell, and the texts its header draws.
#include <QList>
#include <gtest/gtest.h>

#include "ui/reader/CellLayout.h"
#include "ui/reader/HeaderText.h"

using namespace skylark;

// Pins the geometry of a message cell and the wording of its header by calling plain functions and
// comparing exact results. The layout tests fill a CellLayoutInput, pass it to layoutCell and read
// the returned frames, so a changed input field shows up as moved rectangles or switched
// visibility flags. The header tests compare whole strings, direction marks included. Each test
// builds its own inputs, so none depends on another having run.
TEST(CellLayout, FramesByRowAndBars) {
  struct Case {
    const char* name;
    CellLayoutInput in;
    QRectF body, calendar, loadImages, star;
  };
  const auto input = [](bool open, bool calendar, bool images, double qr) {
    CellLayoutInput in;
    in.cellWidth = in.tableWidth = 900;
    in.cellHeight = 800;
    in.openRow = open;
    in.showingFull = true;
    in.calendar = calendar;
    in.loadImages = images;
    in.quickReplyHeight = qr;
    in.bodyHeight = 300;
    return in;
  };
  // The tops add up from the cell's top: quick reply, header, bars, then a gap of 20 above the
  // body. The header takes 90 in the open row and 40 in another, so the third case gives 90 + 40 +
  // 40 + 20 = 190 and the last 120 + 90 + 20 = 230. An absent bar keeps its position with height
  // 0.
  const QList<Case> cases = {
      {"open row, no bars", input(true, false, false, 0), {42, 110, 816, 300}, {0, 90, 900, 0}, {0, 90, 900, 0}, {19, 45, 18, 18}},
      {"other row, no bars", input(false, false, false, 0), {42, 60, 816, 300}, {0, 40, 900, 0}, {0, 40, 900, 0}, {19, 10, 18, 18}},
      {"open row, meeting and images bars", input(true, true, true, 0), {42, 190, 816, 300}, {0, 90, 900, 40},
       {0, 130, 900, 40}, {19, 45, 18, 18}},
      {"a quick reply 120 high moves everything down", input(true, false, false, 120), {42, 230, 816, 300},
       {0, 210, 900, 0}, {0, 210, 900, 0}, {19, 165, 18, 18}},
  };
  for (const Case& c : cases) {
    const CellLayoutFrames f = layoutCell(c.in);
    EXPECT_EQ(f.body, c.body) << c.name;
    EXPECT_EQ(f.calendar, c.calendar) << c.name;
    EXPECT_EQ(f.loadImages, c.loadImages) << c.name;
    EXPECT_EQ(f.star, c.star) << c.name;
  }
  // The plug-ins' banners sit under the bars and push the body down by their height.
  CellLayoutInput banners = input(true, false, true, 0);
  banners.bannersHeight = 32;
  const CellLayoutFrames withBanners = layoutCell(banners);
  EXPECT_EQ(withBanners.loadImages, QRectF(0, 90, 900, 40));
  EXPECT_EQ(withBanners.banners, QRectF(0, 130, 900, 32));
  EXPECT_EQ(withBanners.body, QRectF(42, 182, 816, 300));
  EXPECT_EQ(layoutCell(input(true, false, false, 0)).banners.height(), 0);
  CellLayoutInput qr = input(true, false, false, 120);
  qr.chipsWidth = 50;
  EXPECT_EQ(layoutCell(qr).chips.y(), 118) << "the chips follow the quick reply";
}

TEST(CellLayout, BodyWidthAndLocalMessagesAndTheStrip) {
  // At 900 both margins of 42 come off whatever the flag says: 900 - 84 = 816. At 700 and 600 the
  // flag decides: true takes off both, 700 - 84 = 616, false only one, 700 - 42 = 658.
  EXPECT_EQ(bodyWidthFor(900, 42, false), 816);
  EXPECT_EQ(bodyWidthFor(900, 42, true), 816);
  EXPECT_EQ(bodyWidthFor(700, 42, true), 616);
  EXPECT_EQ(bodyWidthFor(700, 42, false), 658);
  EXPECT_EQ(bodyWidthFor(600, 42, false), 558);
  EXPECT_EQ(bodyWidthFor(600, 42, true), 516);

  CellLayoutInput local;
  local.cellWidth = local.tableWidth = 900;
  local.cellHeight = 200;
  local.openRow = true;
  local.local = true;
  const CellLayoutFrames f = layoutCell(local);
  EXPECT_FALSE(f.actionStripVisible);
  EXPECT_FALSE(f.starVisible);
  EXPECT_FALSE(f.labelsVisible);
  EXPECT_FALSE(f.stripMoved) << "a cell lower than its strip leaves the strip where it was";
  CellLayoutInput tall = local;
  tall.cellHeight = 700;
  // The strip is 300 high and rests on the cell's bottom edge, 700 - 300 = 400; the cell of 200
  // above has no room for it.
  EXPECT_EQ(layoutCell(tall).strip, QRectF(6, 400, 894, 300));
  CellLayoutInput closed = tall;
  closed.openRow = false;
  closed.local = false;
  closed.showingFull = false;
  EXPECT_FALSE(layoutCell(closed).actionStripVisible) << "a closed row shows no buttons";
  closed.showingFull = true;
  EXPECT_TRUE(layoutCell(closed).actionStripVisible);
}

TEST(HeaderText, ExcerptsAndRecipients) {
  struct Case {
    QString excerpt, expected;
  };
  // The first mark ends the excerpt and stays in it, so "What? Yes. No" stops at the question
  // mark. Text without a mark is cut at 100 characters.
  const QList<Case> cases = {
      {QStringLiteral("(no subject) and more"), QStringLiteral("(")},
      {QStringLiteral("Hello: world"), QStringLiteral("Hello:")},
      {QStringLiteral("First sentence. Second"), QStringLiteral("First sentence.")},
      {QStringLiteral("What? Yes. No"), QStringLiteral("What?")},
      {QString(250, QLatin1Char('a')), QString(100, QLatin1Char('a'))},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(cutExcerpt(c.excerpt), c.expected) << c.excerpt.toStdString();

  const QChar fsi(0x2068), pdi(0x2069);
  EXPECT_EQ(fullRowRecipientsText(QStringLiteral("Bob"), {}), QStringLiteral("To: ") + fsi + "Bob" + pdi + ":");
  EXPECT_EQ(openRecipientsText(QStringLiteral("Bob"), QStringLiteral("Carol")),
            QStringLiteral("To: ") + fsi + "Bob" + pdi + " - CC: " + fsi + "Carol" + pdi);
  EXPECT_EQ(closedRowText(QStringLiteral("Bob"), {}), QStringLiteral("To: ") + fsi + "Bob" + pdi + " - ")
      << "an empty excerpt still shows the dash";
  // A right-to-left override in a name stays inside its isolate.
  const QString hostile = QStringLiteral("invoice") + QChar(0x202E) + QStringLiteral("fdp.exe");
  // The override is kept in the text; the closing mark ends its effect, so whatever is drawn after
  // the name keeps its own direction.
  EXPECT_EQ(isolated(hostile), fsi + hostile + pdi);
}
