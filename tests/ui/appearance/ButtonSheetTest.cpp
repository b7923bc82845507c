// The golden sheet of every button look in every state, at device-pixel ratios 1 and 2: the
// eleven templates (normal, pressed, disabled, on), the badge button's badges and crosses, the
// switch button and the spinner.
#include <gtest/gtest.h>

#include "core/PreferenceModel.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KTextCell.h"
#include "support/UiHarness.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/SwitchButton.h"
#include "ui/appearance/Templates.h"

namespace skylark {
namespace {

constexpr double kLabelWidth = 200, kCellWidth = 104, kRowHeight = 36;

void label(KCanvas& c, const QString& text, double y, QColor color = KColor::black()) {
  KTextCell cell(text, KFont::system(11), color);
  cell.setTruncatesLastVisibleLine(true);
  c.drawText(cell, QRectF(6, y + 11, kLabelWidth - 8, 16));
}

void drawViewAt(KCanvas& c, KView& view, QPointF origin) {
  c.save();
  c.translate(origin.x(), origin.y());
  view.drawInto(c, view.bounds());
  c.restore();
}

// Templates meant for the dark sidebar and bars are shown on the bar's colour.
bool darkTemplate(const QString& name) {
  return name == QStringLiteral("optionButtonBlock") || name == QStringLiteral("borderlessOutlineTrasparentBlock") ||
         name == QStringLiteral("microButtonBlock");
}

QImage buttonSheet(double ratio) {
  const auto& templates = Templates::sharedTemplates().named();
  const int rows = int(templates.size()) + 3;
  const QSizeF size(kLabelWidth + 4 * kCellWidth, (rows + 1) * kRowHeight);
  QImage img((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(KColor::hsbDegrees(210, 0, 0.97f, 1));
  QPainterCanvas c(img);
  const char* states[] = {"normal", "pressed", "disabled", "on"};
  for (int s = 0; s < 4; ++s) {
    KTextCell head(QString::fromLatin1(states[s]), KFont::boldSystem(11), KColor::darkGray());
    head.setAlignment(KTextCell::Alignment::centre);
    c.drawText(head, QRectF(kLabelWidth + s * kCellWidth, 12, kCellWidth, 16));
  }
  double y = kRowHeight;
  for (const auto& [name, block] : templates) {
    if (darkTemplate(name)) {
      c.setFillColor(Colors::sharedColors().barColor());
      c.fillRect(QRectF(kLabelWidth, y, 4 * kCellWidth, kRowHeight));
    }
    label(c, name, y);
    for (int s = 0; s < 4; ++s) {
      KButtonCell cell;
      cell.setTitle(name == QStringLiteral("microButtonBlock") ? QStringLiteral("12 new") : QStringLiteral("Archive"));
      cell.setHighlighted(s == 1);
      cell.setEnabled(s != 2);
      cell.setState(s == 3 ? kOnState : kOffState);
      if (name == QStringLiteral("imageBlock")) {
        cell.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply"), ratio));
        cell.setAlternateImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded"), ratio));
      }
      c.save();
      c.translate(kLabelWidth + s * kCellWidth + 7, y + 6);
      block(c, QRectF(0, 0, 90, 24), cell, false);
      c.restore();
    }
    y += kRowHeight;
  }

  // Badges: unread red, inbox-count blue, a wide one, the error cross, large mode's cross.
  const KImage picture = KImageRegistry::shared().imageNamed(QStringLiteral("provider"), ratio);
  struct Badge {
    const char* text;
    bool inbox, error, grosso;
  } badges[] = {{"3", false, false, false}, {"128", true, false, false}, {"", false, true, false}};
  label(c, QStringLiteral("DropButton badge / cross"), y);
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_shared<PreferenceModel>();
    p->setValue(PrefKey::useBaloons, true);
    p->setValue(PrefKey::useInboxCount, badges[i].inbox);
    DropButton b(QRectF(0, 0, 40, 40), picture);
    b.setPrefs(p);
    b.AssignIndicator(QString::fromLatin1(badges[i].text));
    b.AssignError(badges[i].error);
    b.setFrameSize(QSizeF(40, kRowHeight - 2));
    drawViewAt(c, b, QPointF(kLabelWidth + i * kCellWidth + 30, y + 1));
  }
  y += kRowHeight;
  label(c, QStringLiteral("DropButton large, in error"), y);
  {
    DropButton big(QRectF(0, 0, 45, 45), picture);
    big.AssignIsGrosso(true);
    big.AssignIndicator(QStringLiteral("9"));  // never drawn in large mode
    big.AssignError(true);
    c.save();
    c.translate(kLabelWidth + 30, y - 4);
    c.concat(QTransform::fromScale(0.8, 0.8));
    big.drawInto(c, big.bounds());
    c.restore();
  }
  y += kRowHeight;
  label(c, QStringLiteral("SwitchButton off / on, spinner"), y);
  {
    const KImage off = KImageRegistry::shared().imageNamed(QStringLiteral("read"), ratio);
    const KImage on = KImageRegistry::shared().imageNamed(QStringLiteral("importantRound"), ratio);
    SwitchButton a(QRectF(0, 0, 20, 20), off, on), b(QRectF(0, 0, 20, 20), off, on);
    b.performClick();
    drawViewAt(c, a, QPointF(kLabelWidth + 40, y + 8));
    drawViewAt(c, b, QPointF(kLabelWidth + kCellWidth + 40, y + 8));
    QuillProgressIndicator spinner(QRectF(0, 0, 20, 20));
    drawViewAt(c, spinner, QPointF(kLabelWidth + 2 * kCellWidth + 40, y + 8));
  }
  return img;
}

TEST(ButtonSheet, EveryButtonInEveryStateAtBothRatios) {
  testing::expectGolden(buttonSheet(1), QStringLiteral("tests/data/golden/ui/button_sheet.png"));
  testing::expectGolden(buttonSheet(2), QStringLiteral("tests/data/golden/ui/button_sheet@2x.png"));
}

}  // namespace
}  // namespace skylark
