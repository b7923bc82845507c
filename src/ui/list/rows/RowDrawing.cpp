// The row-drawing entry and the layers every theme shares.
#include "ui/list/rows/RowDrawing.h"

#include <cmath>
#include <stdexcept>

#include "core/LogController.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/MinimalTheme.h"
#include "ui/list/rows/ProSlimTheme.h"
#include "ui/list/rows/ProTheme.h"
#include "ui/list/rows/RowElements.h"
#include "ui/list/rows/BuggyTheme.h"
#include "ui/list/rows/CandyTheme.h"
#include "ui/list/rows/NightlinerTheme.h"
#include "ui/list/rows/RowPaintingModel.h"
#include "ui/list/rows/StarryNightTheme.h"
#include "ui/list/rows/StarryNightXLTheme.h"

namespace skylark::rows {

namespace {

// Turns a row's content and circumstances into a list of placed items, paints that list and finds
// the item under a point. One table picks a theme's layout and painter together, so layoutRow and
// paintRow must be given the same theme value. layoutRow appends the shared veil and priority
// items after the theme's own; paintRow runs the theme's painter first and then walks the same
// list for those items, so they lie on top. hitTest reads that layout too, so it has to be the one
// last painted. The flag here makes paintRow throw before it paints anything.
bool themeFault = false;

// The placeholder's layers: the veil, and the card theme's card, words and picture.
enum { kVeil, kVeilCard, kVeilWords, kVeilPicture };

// The veil over a placeholder row, stopping a point above the row's bottom edge.
void paintVeil(KCanvas& canvas, const RowItem& item) {
  switch (item.index) {
    case kVeilCard: {
      KPath card = KPath::roundedRect(item.frame, 6, 6);
      card.transform(QTransform::fromTranslate(0.5, 0.5));
      // The save and restore around the fill keep the veil's colour from reaching whatever is
      // drawn next.
      canvas.save();
      canvas.setFillColor(KColor::deviceHSB(0.5833333f, 0, 1, 0.8f));
      canvas.fill(card);
      canvas.restore();
      break;
    }
    case kVeilWords: {
      // Hue 0.1138889 is 41 degrees of 360, at full saturation and brightness: an amber.
      KTextCell words(item.text, KFont::named(QStringLiteral("helvetica Neue Bold"), 12),
                      KColor::deviceHSB(0.1138889f, 1, 1, 1));
      words.setTruncatesLastVisibleLine(true);
      canvas.drawText(words, item.frame);
      break;
    }
    case kVeilPicture: {
      KImage sync = KImageRegistry::shared().imageNamed(item.text);
      // A missing picture is skipped alone; the card and the words are layers of their own and
      // still show.
      if (sync.isNull()) break;
      sync.setSize(QSizeF(18, 18));
      canvas.drawImage(sync, item.frame, QRectF(), KCompositing::sourceOver, 1, true);
      break;
    }
    // kVeil lands here. Both stops are the same white at 80 percent, so the wash is even and a
    // fifth of the row shows through.
    default:
      canvas.drawGradient(KPath::roundedRect(item.frame, 0, 0),
                          {{KColor::deviceHSB(0, 0, 1, 0.8f), 0}, {KColor::deviceHSB(0, 0, 1, 0.8f), 1}}, 0);
  }
}

// Takes the line's colour from the middle pixel of the named picture, pixel (4, 4) in one of 9 by
// 9. A name that finds no picture draws nothing.
void paintPriority(KCanvas& canvas, const RowItem& item) {
  const QString name = item.text;
  const KImage pattern = KImageRegistry::shared().imageNamed(name);
  if (pattern.isNull()) return;
  // Our tints are flat colours, so the pattern's phase cannot show: the pattern is its colour.
  const QImage& pixels = pattern.pixels();
  canvas.setFillColor(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2));
  canvas.fill(KPath::roundedRect(item.frame, 0, 0));
}

// A theme's two methods: its layout, and the painting of that layout.
struct ThemeMethods {
  RowLayout (*layout)(const RowContent&, const RowContext&, QSizeF, const RowButtonSizes&);
  void (*paint)(KCanvas&, const RowLayout&, const RowContent&, const RowContext&, const Colors&);
};

// Five entries share paintStyledRow and differ in their layout at most; the others bring a painter
// of their own. A new theme needs a case here and, if its buttons move, one in themeButtonFrames.
ThemeMethods themeMethods(qint64 theme) {
  switch (theme) {
    case 3: return {layoutPro, paintStyledRow};
    case 4: return {layoutMinimal, paintStyledRow};
    case 6: return {layoutEcho, paintEcho};
    case 10: return {layoutProSlim, paintStyledRow};
    case 12: return {layoutProXL, paintStyledRow};
    case 2: return {layoutCandy, paintCandy};
    case 5: return {layoutStarryNight, paintStarryNight};
    case 7: return {layoutBuggy, paintBuggy};
    case 8: return {layoutStarryNightXL, paintStarryNightXL};
    case 11: return {layoutNightliner, paintNightliner};
    default: return {layoutMinimal, paintStyledRow};  // Evo (9) and every value outside 2..12
  }
}

}  // namespace

// The flag holds for every row painted until it is set back to false.
void setThemeFaultForTesting(bool fault) { themeFault = fault; }

// Offsets count from the right edge, so the buttons follow it as the row is resized: in theme 2 a
// row 400 wide has its menu button at x 363.
RowButtonFrames themeButtonFrames(qint64 theme, double W) {
  RowButtonFrames f;
  // Cancel's left edge is rounded up to a whole point: a width of 400.5 with dx 130 gives 271.
  auto cancelAt = [W](double dx, double y) { return rectRule(std::ceil(W - dx), y, 80, 20); };
  switch (theme) {
    case 2: f.db = rectRule(W - 37, 7, 30, 30); f.cr = rectRule(W - 73, 65, 18, 18); break;
    case 3: f.db = rectRule(W - 40, 4, 30, 30); f.cr = rectRule(W - 71, 60, 16, 16); f.cancelSend = cancelAt(130, 60); break;
    case 4: f.db = rectRule(W - 37, 0, 30, 30); f.cr = rectRule(W - 73, 58, 18, 18); f.cancelSend = cancelAt(130, 60); break;
    case 5: f.db = rectRule(W - 33, 0, 30, 30); f.cr = rectRule(W - 85, 5, 18, 18); f.cancelSend = cancelAt(160, 5); break;
    case 6: f.db = rectRule(W - 40, -1, 30, 30); f.cr = rectRule(W - 71, 62, 16, 16); f.cancelSend = cancelAt(130, 55); break;
    case 8: f.db = rectRule(W - 34, 1, 30, 30); f.cr = rectRule(W - 73, 31, 18, 18); f.cancelSend = cancelAt(130, 24); break;
    case 10: f.db = rectRule(W - 40, 2, 30, 30); f.cr = rectRule(W - 73, 33, 18, 18); f.cancelSend = cancelAt(180, 24); break;
    // The menu button alone is placed here; frames left unset are passed over by hitTest.
    case 11: f.db = rectRule(W - 43, 5, 30, 30); break;
    case 12: f.db = rectRule(W - 40, 3, 30, 30); f.cr = rectRule(W - 73, 33, 18, 18); f.cancelSend = cancelAt(130, 60); break;
    default: break;  // 7, 9 and every value outside 2..12 move no button
  }
  return f;
}

RowLayout layoutRow(const RowContent& content, const RowContext& context, QSizeF size, const RowButtonSizes& sizes) {
  RowLayout layout = themeMethods(context.theme).layout(content, context, size, sizes);
  const RowButtonFrames table = themeButtonFrames(context.theme, size.width());
  // These three are overwritten even when the table leaves them unset, so a theme's layout cannot
  // place them itself. The important, flag, unread and star frames stay as the theme set them.
  layout.buttons.db = table.db;
  layout.buttons.cr = table.cr;
  layout.buttons.cancelSend = table.cancelSend;
  if (content.isFake) {
    layout.items.push_back({RowPart::veil, QRectF(0, 0, size.width(), size.height() - 1), {}, kVeil});
    // The card theme's placeholder also shows a card that says what the row waits for.
    if (context.theme == 2) {
      const double W = size.width();
      // Pushed in paint order, the card before what stands on it. At a width of 400 the card runs
      // from 8 to 391, the picture from 200 to 218, and the words start at 223.
      layout.items.push_back({RowPart::veil, QRectF(8, 4, W - 17, 90), {}, kVeilCard});
      layout.items.push_back({RowPart::veil, QRectF(W - 177, 10, 200, 30), QStringLiteral("Performing Sync"), kVeilWords});
      layout.items.push_back({RowPart::veil, QRectF(W - 200, 11, 18, 18), QStringLiteral("sync"), kVeilPicture});
    }
  }
  if (content.xPriority > 0 && context.usePriority && context.theme != 2) {
    // With profile colours on in the All Accounts scope the line ends 4 points early: 396 long on
    // a row 400 wide.
    const double inset = context.useProfileColor && context.allInbox ? 4 : 0;
    QString pattern;
    if (content.xPriority == 1 || content.xPriority == 2) pattern = QStringLiteral("tintred");
    if (content.xPriority == 4 || content.xPriority == 5) pattern = QStringLiteral("tintyellow");
    // Priority 3 and values above 5 pass the outer test but name no pattern, and so add no line.
    if (!pattern.isEmpty())
      layout.items.push_back({RowPart::priorityLine, QRectF(0, 0, size.width() - inset, 1), pattern, -1});
  }
  return layout;
}

bool paintRow(KCanvas& canvas, const RowLayout& layout, const RowContent& content, const RowContext& context,
              const Colors& colors) {
  // One guard covers the theme and the shared layers. Only exceptions derived from std::exception
  // are caught; others go on to the caller.
  try {
    if (themeFault) throw std::runtime_error("theme fault for testing");
    themeMethods(context.theme).paint(canvas, layout, content, context, colors);
    // Follows the order of the list, so the veil comes before its card, words and picture, and the
    // priority line is painted over them.
    for (const RowItem& item : layout.items) {
      if (item.part == RowPart::veil) paintVeil(canvas, item);
      if (item.part == RowPart::priorityLine) paintPriority(canvas, item);
    }
    return true;
  } catch (const std::exception& e) {
    LogController::sharedcontroller().LogException(QStringLiteral("MessageCellView Draw"), e, kDrawCode, nullptr);
    return false;
  }
}

RowPart hitTest(const RowLayout& layout, QPointF point) {
  // Where frames overlap the first entry wins, so the order of this array is the precedence. The
  // pointers refer into the layout and copy nothing.
  const std::pair<const std::optional<QRectF>*, RowPart> buttons[] = {
      {&layout.buttons.cancelSend, RowPart::cancelButton}, {&layout.buttons.cr, RowPart::crossButton},
      {&layout.buttons.db, RowPart::menuButton},           {&layout.buttons.important, RowPart::importantButton},
      {&layout.buttons.flag, RowPart::flagButton},         {&layout.buttons.unread, RowPart::unreadButton},
      {&layout.buttons.star, RowPart::starButton}};
  for (const auto& [frame, part] : buttons)
    if (*frame && (*frame)->contains(point)) return part;
  // Walks backwards because the last item added is painted topmost. Veil, memo and background are
  // passed over, so on a placeholder row a point still finds the element under the veil. The
  // priority line is not passed over and can be the answer.
  for (auto it = layout.items.rbegin(); it != layout.items.rend(); ++it) {
    if (it->part == RowPart::veil || it->part == RowPart::memo || it->part == RowPart::background) continue;
    if (it->frame.contains(point)) return it->part;
  }
  return RowPart::background;
}

}  // namespace skylark::rows
