// The swipe background a row view paints beside its cell pushed sideways: the fill, icon and
// caption by side, threshold and folder kind, the icon following the cell short of the threshold
// and stopping once the cell has moved far, nothing at rest or while the row is being removed;
// and a golden of three pulled rows.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KNumberText.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

// The lines of the background drawn with the cell at `x` in a 380 × 86 row.
QStringList background(double x, bool labelMode = false, bool removing = false) {
  MessageRowView row{QRectF(0, 0, 380, 86)};
  row.addSubview(new KView(QRectF(0, 0, 380, 86)));
  row.setSwipeX(x);
  row.labelMode = labelMode;
  row.removeAnimating = removing;
  RecordingCanvas canvas;
  row.drawBackgroundInRect(canvas, QRectF(0, 0, 380, 86));
  return canvas.lines();
}

QString fillLine(const QRectF& r, const QColor& c) {
  return QStringLiteral("fill rect=(%1) color=%2 op=sourceOver").arg(rectText(r), KColor::describe(c));
}

QString iconLine(const char* name, double x, double alpha) {
  return QStringLiteral("image name=%1 size=30x30 rect=%2 from=0,0,0,0 alpha=%3 flipped=respect op=sourceOver")
      .arg(QLatin1String(name), rectText(QRectF(x, 28, 30, 30)), numberText(alpha));
}

QString captionOf(const QStringList& lines) {
  for (const QString& l : lines)
    if (l.startsWith(QLatin1String("text "))) return l.section(u'"', 1, 1) + u'@' + l.section(QStringLiteral(" rect="), 1).section(u' ', 0, 0);
  return {};
}

TEST(MessageRowView, TheSwipeBackgroundBySideThresholdAndFolder) {
  const QColor green = QColor::fromHsvF(160.0 / 360, 1, 0.85), orange = QColor::fromHsvF(24.0 / 360, 1, 1),
               red = QColor::fromHsvF(338.0 / 360, 0.97, 1), grey = QColor::fromHsvF(190.0 / 360, 0.03, 0.7);
  struct Case {
    double x;
    bool labelMode;
    QString fill, icon, caption;
  };
  const QRectF whole(0, 0, 380, 86);
  const Case cases[] = {
      // Short of the threshold the icon follows the cell's left edge, half opaque, and no caption.
      {40, false, fillLine(whole, grey), iconLine("archive_icon", -10, 0.5), {}},
      {70, false, fillLine(whole, grey), iconLine("archive_icon", 20, 0.5), {}},
      {71, false, fillLine(whole, green), iconLine("archive_icon", 20, 1), QStringLiteral("Archive@-80,30,200,30")},
      // A Gmail label: the message leaves the label.
      {71, true, fillLine(whole, orange), iconLine("erase_icon", 20, 1), QStringLiteral("Delete@-80,30,200,30")},
      {30, true, fillLine(whole, grey), iconLine("erase_icon", -20, 0.5), {}},
      // To the left: red from exactly 70 points, the icon opaque and the caption only past them.
      {-70, false, fillLine(QRectF(-70, 0, 450, 86), red), iconLine("delete_icon", 330, 0.5), {}},
      {-71, true, fillLine(QRectF(-71, 0, 451, 86), red), iconLine("delete_icon", 329, 1), QStringLiteral("Trash@369,30,80,30")},
      // Past 150 points the icon and the caption stay while the cell moves on.
      {-200, false, fillLine(QRectF(-200, 0, 580, 86), red), iconLine("delete_icon", 250, 1), QStringLiteral("Trash@290,30,80,30")},
  };
  for (const Case& c : cases) {
    const QStringList lines = background(c.x, c.labelMode);
    ASSERT_GE(lines.size(), 2) << c.x;
    EXPECT_EQ(lines[0], c.fill) << c.x;
    EXPECT_EQ(lines[1], c.icon) << c.x;
    EXPECT_EQ(captionOf(lines), c.caption) << c.x;
  }
  EXPECT_TRUE(background(0).isEmpty());
  EXPECT_TRUE(background(120, false, true).isEmpty());  // being removed: nothing, wherever the cell is
}

TEST(MessageRowView, TheIconsAreOurOwnDrawings) {
  MessageRowView::registerSwipeIcons();
  for (const QString& name : {MessageRowView::kArchiveIcon, MessageRowView::kEraseIcon, MessageRowView::kDeleteIcon}) {
    const KImage icon = KImageRegistry::shared().imageNamed(name);
    ASSERT_FALSE(icon.isNull()) << name.toStdString();
    EXPECT_EQ(icon.size(), QSizeF(30, 30));
  }
}

TEST(MessageRowView, PulledRowsGolden) {
  KFont::registerFaces();
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  rowtest::RecordingHost host;
  struct Pull {
    double x;
    bool labelMode;
  };
  const Pull pulls[] = {{120, false}, {120, true}, {-170, false}, {-40, false}};
  QImage image(380, 86 * 4, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  int i = 0;
  for (const Pull& p : pulls) {
    MessageRowView row{QRectF(0, 0, 380, 86)};
    auto* cell = new MessageCellView(QRectF(0, 0, 380, 86));
    row.addSubview(cell);
    cell->bindContent(LightModel::init(), rowtest::plainRow(i), &host);
    row.labelMode = p.labelMode;
    row.setSwipeX(p.x);
    row.render(&image, QPoint(0, 86 * i++));
  }
  KTrackingArea::setPointerLocator({});
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/list_swipe_backgrounds.png"));
}

}  // namespace
}  // namespace skylark
