// The golden sheet of every button look in every state, at device-pixel ratios 1 and 2: the
// eleven templates (normal, pressed, disabled, on), the badge button's badges and crosses, the
// switch button and the spinner.
#include <gtest/gtest.h>

#include "core/PreferenceModel.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/DragButton.h"
#include "ui/appearance/MenuButton.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/SwitchButton.h"
#include "ui/appearance/Templates.h"

namespace skylark {
namespace {

// Checks button drawing in two ways: as one painted sheet compared with golden images, and as a
// text log of drawing calls compared with a recording. buttonSheet() works down the image with a
// running y, one row height at a time; template blocks are called directly with a bare cell, while
// whole views go through drawViewAt(). The log test draws each view into its own recording canvas
// and joins the results. Position and order are part of the stored files, so adding, removing or
// reordering an entry changes them.
constexpr double kLabelWidth = 200, kCellWidth = 104, kRowHeight = 36;

// The text runs from x = 6 to 198 and is truncated there, so a long name cannot reach the first
// state column at 200.
void label(KCanvas& c, const QString& text, double y, QColor color = KColor::black()) {
  KTextCell cell(text, KFont::system(11), color);
  cell.setTruncatesLastVisibleLine(true);
  c.drawText(cell, QRectF(6, y + 11, kLabelWidth - 8, 16));
}

// Views draw from their own origin; save and restore keep one view's shift from adding to the
// next.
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
  // The three extra rows are the badges, the large button, and the switch with the spinner; the
  // height below adds one more for the headings. Eleven templates give 14 rows and a sheet of 616
  // by 540. A further row drawn below needs this number raised, or it falls off the image.
  const int rows = int(templates.size()) + 3;
  const QSizeF size(kLabelWidth + 4 * kCellWidth, (rows + 1) * kRowHeight);
  QImage img((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  // The image has size times ratio pixels, but with the ratio set all coordinates below stay the
  // same for both sheets.
  img.setDevicePixelRatio(ratio);
  img.fill(KColor::hsbDegrees(210, 0, 0.97f, 1));
  QPainterCanvas c(img);
  // The order is tied to the tests on s below: 1 is highlighted, 2 disabled, 3 on.
  const char* states[] = {"normal", "pressed", "disabled", "on"};
  for (int s = 0; s < 4; ++s) {
    KTextCell head(QString::fromLatin1(states[s]), KFont::boldSystem(11), KColor::darkGray());
    head.setAlignment(KTextCell::Alignment::centre);
    c.drawText(head, QRectF(kLabelWidth + s * kCellWidth, 12, kCellWidth, 16));
  }
  double y = kRowHeight;
  for (const auto& [name, block] : templates) {
    if (darkTemplate(name)) {
      // Painted before the cells so it lies under them, and only right of the label, whose black
      // text stays on the light ground.
      c.setFillColor(Colors::sharedColors().barColor());
      c.fillRect(QRectF(kLabelWidth, y, 4 * kCellWidth, kRowHeight));
    }
    label(c, name, y);
    for (int s = 0; s < 4; ++s) {
      // A new cell for each state, so nothing set for one column carries over to the next.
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
      // Centres the 90 by 24 button in its 104 by 36 place: 7 left and right, 6 above and below.
      c.translate(kLabelWidth + s * kCellWidth + 7, y + 6);
      // The last argument is the hover flag; the sheet shows no hovering look.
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
    // Each button gets its own preferences, so the inbox-count setting of one cannot change
    // another.
    auto p = std::make_shared<PreferenceModel>();
    p->setValue(PrefKey::useBaloons, true);
    p->setValue(PrefKey::useInboxCount, badges[i].inbox);
    DropButton b(QRectF(0, 0, 40, 40), picture);
    b.setPrefs(p);
    b.AssignIndicator(QString::fromLatin1(badges[i].text));
    b.AssignError(badges[i].error);
    // Made 34 high to fit the 36 row with a margin of 1 on either side.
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
    // Scaled after the shift, so the button shrinks towards its own top left corner. 45 * 0.8 = 36
    // is a full row height; starting at y - 4, it reaches 4 into the row above.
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
    // Both switches have the same pictures; the click is what turns the second one on.
    b.performClick();
    drawViewAt(c, a, QPointF(kLabelWidth + 40, y + 8));
    drawViewAt(c, b, QPointF(kLabelWidth + kCellWidth + 40, y + 8));
    // Not started here, so it draws the same picture on every run.
    QuillProgressIndicator spinner(QRectF(0, 0, 20, 20));
    drawViewAt(c, spinner, QPointF(kLabelWidth + 2 * kCellWidth + 40, y + 8));
  }
  return img;
}

// A mismatch does not end the test, so the second ratio is still checked when the first one fails.
TEST(ButtonSheet, EveryButtonInEveryStateAtBothRatios) {
  testing::expectGolden(buttonSheet(1), QStringLiteral("tests/data/golden/ui/button_sheet.png"));
  testing::expectGolden(buttonSheet(2), QStringLiteral("tests/data/golden/ui/button_sheet@2x.png"));
}

// Each button class in each of its states, as a drawing log.
TEST(ButtonSheet, EveryButtonClassInEveryStateAsRecorded) {
  QString log;
  // The heading line before each view's calls shows in the log which button a difference belongs
  // to.
  auto record = [&](const QString& what, KView& view) {
    RecordingCanvas c;
    view.drawInto(c, view.bounds());
    log += QStringLiteral("# ") + what + u'\n' + c.log();
  };
  const KImage picture = KImageRegistry::shared().imageNamed(QStringLiteral("provider"));
  struct Badge {
    const char* what;
    const char* text;
    bool inbox, error, grosso, enabled;
  } badges[] = {
      {"DropButton plain", "", false, false, false, true},
      {"DropButton unread badge", "3", false, false, false, true},
      {"DropButton inbox badge", "128", true, false, false, true},
      {"DropButton in error", "", false, true, false, true},
      {"DropButton large in error", "9", false, true, true, true},
      {"DropButton disabled", "3", false, false, false, false},
  };
  // Declared before the buttons, so they are destroyed first and detach from it. In the other
  // order the parent would try to delete objects that live on the stack.
  QWidget parent;
  for (const Badge& b : badges) {
    auto p = std::make_shared<PreferenceModel>();
    p->setValue(PrefKey::useBaloons, true);
    p->setValue(PrefKey::useInboxCount, b.inbox);
    DropButton button(QRectF(0, 0, 45, 45), picture, &parent);
    button.setPrefs(p);
    button.AssignIndicator(QString::fromLatin1(b.text));
    button.AssignError(b.error);
    button.AssignIsGrosso(b.grosso);
    button.setEnabled(b.enabled);
    record(QString::fromLatin1(b.what), button);
  }
  for (int s = 0; s < 4; ++s) {
    // The log names these by number: 0 normal, 1 pressed, 2 disabled, 3 on.
    BlockBtn button(QRectF(0, 0, 80, 24), &parent);
    button.setTitle(QStringLiteral("Send"));
    button.setBlockDrawingBlock(Templates::sharedTemplates().actionButtonBlock);
    button.setHighlighted(s == 1);
    button.setEnabled(s != 2);
    button.setState(s == 3 ? kOnState : kOffState);
    record(QStringLiteral("BlockBtn action %1").arg(s), button);
  }
  const KImage off = KImageRegistry::shared().imageNamed(QStringLiteral("read"));
  const KImage on = KImageRegistry::shared().imageNamed(QStringLiteral("importantRound"));
  for (int s : {kOffState, kOnState}) {
    SwitchButton button(QRectF(0, 0, 18, 18), off, on, &parent);
    // Set directly rather than by a click; the constant's value is written into the log, so
    // changing it changes the recording.
    button.setState(s);
    record(QStringLiteral("SwitchButton state %1").arg(s), button);
  }
  MenuButton menu(QRectF(0, 0, 30, 30), &parent);
  menu.setImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_reply")));
  menu.setAlternateImage(KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded")));
  record(QStringLiteral("MenuButton resting"), menu);
  // The same object is drawn a second time, so the resting record has to come first.
  menu.setHighlighted(true);
  record(QStringLiteral("MenuButton pressed"), menu);
  DragButton drop(QRectF(0, 0, 30, 30), KImageRegistry::shared().imageNamed(QStringLiteral("attach")), &parent);
  record(QStringLiteral("DragButton"), drop);
  QuillProgressIndicator spinner(QRectF(0, 0, 16, 16), &parent);
  record(QStringLiteral("QuillProgressIndicator stopped"), spinner);
  // All views share one recording, and a failure reports just the first line that differs.
  testing::expectRecording(log, QStringLiteral("tests/data/ui/appearance_buttons.log"));
}

}  // namespace
}  // namespace skylark
