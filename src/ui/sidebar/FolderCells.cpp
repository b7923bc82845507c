/*
 * Paints the rows and cells of the flat sidebar tables and runs the name bubble of the account
 * bar's icons. A cell's record comes in through setFolder(), which asks for a repaint; drawRect()
 * then turns the record and the row's selection into text, colours and frames, and draws nothing
 * while the folder key is null. Selection is read from the parent row view and focus from the
 * table further up, so a cell stores neither. For the bubble, enterEvent() schedules showTooltip()
 * on the main queue, and leaveEvent(), ResetAttWin() or the destructor cancels that step.
 */
#include "ui/sidebar/FolderCells.h"

#include <QLocale>

#include <cmath>

#include <QPointer>

#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KCanvas.h"
#include "core/KScheduler.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarText.h"

namespace skylark {

// Built on the first call and kept until the program ends, so callers may hold a reference or a
// pointer to it, as FolderDownCellView::drawRect does with nameFont.
const KFont& folderBold12() {
  static const KFont f = KFont::boldSystem(12);
  return f;
}
const KFont& folderPlain11() {
  static const KFont f = KFont::system(11);
  return f;
}
const KFont& folderPlain12() {
  static const KFont f = KFont::system(12);
  return f;
}

namespace {

const QColor kDropBlue = KColor::deviceHSB(0.5833333f, 1, 1, 1);

// Walks up from the widget itself; the nearest enclosing table decides. A row or cell that is not
// in a table counts as unfocused.
bool tableHasFocus(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* table = dynamic_cast<const KTableView*>(w)) return table->hasFocus();
  return false;
}

double textWidth(const KFont& font, const QString& text) { return text.isEmpty() ? 0 : font.metrics().horizontalAdvance(text); }

KTextCell labelCell(const QString& text, const KFont& font, const QColor& color) {
  KTextCell cell(text, font, color);
  cell.setTruncatesLastVisibleLine(true);
  cell.setWraps(false);
  return cell;
}

// A count, right-aligned against the end of its frame, never truncated: the frame has room to
// spare, since a measured width can fall a fraction short of what the layout needs.
KTextCell countCell(const QString& text, const KFont& font, const QColor& color) {
  KTextCell cell(text, font, color);
  cell.setWraps(false);
  cell.setAlignment(KTextCell::Alignment::right);
  return cell;
}

}  // namespace

void drawSidebarDropHighlight(KCanvas& canvas, const QRectF& b) {
  KPath path = KPath::roundedRect(QRectF(b.x() + 4, b.y() + 2.5, b.width() - 8, b.height() - 4), 6, 6);
  canvas.setFillColor(KColor::withAlpha(kDropBlue, 0.3f));
  canvas.fill(path);
  path.setLineWidth(2);
  canvas.setStrokeColor(kDropBlue);
  canvas.stroke(path);
}

void drawSidebarSelectionBand(KCanvas& canvas, const QRectF& b, bool active) {
  const Colors& c = Colors::sharedColors();
  // Both outer stops use c1, so the band starts and ends in the same colour: c1 blends into c2
  // over the first 5%, c2 into c3 up to 95%, and c3 back to c1 over the last 5%.
  const QColor c1 = active ? c.selection1() : c.selection1x(), c2 = active ? c.selection2() : c.selection2x(),
               c3 = active ? c.selection3() : c.selection3x();
  canvas.drawGradient(KPath::rect(b), {{c1, 0.0}, {c2, 0.05}, {c3, 0.95}, {c1, 1.0}}, 90);
}

// ---- FolderCell

void FolderCell::setFolder(const SidebarFolder& folder) {
  folder_ = folder;
  update();
}

bool FolderCell::isSelected() const {
  // The cell must be a direct child of its row view. With another parent, or none, the cast gives
  // null and the cell draws as unselected.
  auto* row = dynamic_cast<const KTableRowView*>(parentWidget());
  return row && row->isSelected();
}

bool FolderCell::tableIsActive() const { return tableHasFocus(this); }

bool FolderRowView::tableIsActive() const { return tableHasFocus(this); }

void FolderRowView::drawDraggingDestinationFeedbackInRect(KCanvas& canvas, const QRectF&) {
  drawSidebarDropHighlight(canvas, bounds());
}

void FolderRowView::drawSelectionInRect(KCanvas& canvas, const QRectF&) {
  // The band covers the whole row whatever part is dirty: a gradient fitted to a partial rectangle
  // would place its stops differently and not match the pixels already there.
  drawSidebarSelectionBand(canvas, bounds(), tableIsActive());
}

// ---- standard section

QString FolderTopCellView::countText(const SidebarFolder& f, bool inboxCount) {
  using namespace folder_code;
  if (f.code == kDrafts || f.code == kStarred || (f.code == kInbox && inboxCount)) return f.count;
  return f.unread;
}

void FolderTopCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!hasFolder()) return;
  const bool selected = isSelected();
  const Colors& colors = Colors::sharedColors();
  const KFont& font = folderBold12();
  canvas.save();
  const double W = bounds().width();
  const double wu = textWidth(font, folder_.unread);
  // Later assignments win: a hidden folder's faint colour replaces the normal one, and white
  // replaces both on a selected row.
  QColor nameColor = colors.folderText();
  if (folder_.hidden) nameColor = KColor::deviceHSB(0, 0.03f, 0.8f, 0.3f);
  if (selected) nameColor = KColor::white();
  // The name starts at 10 and gives up the unread text's width plus 35. With W = 200 and wu = 14
  // it is 151 wide and ends at 161. In a very narrow column the width stops at 0 instead of going
  // negative.
  canvas.drawText(labelCell(displayName(folder_.name), font, nameColor), QRectF(10, 3, std::max(0.0, W - wu - 35), 20));
  const QString count = countText(folder_, sidebar_.prefs().inboxCount);
  if (!count.isEmpty()) {
    const double wc = textWidth(font, count);
    // The frame ends 6 points before the right edge whatever the count's width, because W - wc -
    // 16 plus wc + 10 is W - 6; counts of different lengths therefore line up on the right.
    canvas.drawText(countCell(count, font, selected ? KColor::white() : colors.folderText()), QRectF(W - wc - 16, 3, wc + 10, 20));
  }
  canvas.restore();
}

// ---- lower section

void FolderDownRowVew::drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) {
  using namespace folder_code;
  const bool active = tableIsActive();
  const float alpha = active ? 1.0f : 0.5f;
  // A default QColor is invalid, which marks a row without a colour of its own; such a row falls
  // back to the shared selection band.
  QColor own;
  if (folder_.code == kToDo) own = KColor::deviceHSB(0.9444444f, 0.5f, 1, alpha);
  if (folder_.code == kDone) own = KColor::deviceHSB(0.5416667f, 0.5f, 1, alpha);
  if (folder_.code == kMemo) own = KColor::deviceHSB(0.1388889f, 0.8f, 1, alpha);
  if (!own.isValid()) {
    FolderRowView::drawSelectionInRect(canvas, dirty);
    return;
  }
  // Two equal stops make a flat fill. Its alpha is 1 with the focus and 0.5 without, where the
  // shared band switches to other colours instead.
  canvas.drawGradient(KPath::rect(bounds()), {{own, 0}, {own, 1}}, 90);
}

QString FolderDownCellView::nameText(const SidebarFolder& f, const QDate& today) {
  if (f.code == folder_code::kToday)
    return QStringLiteral("%1, %2").arg(QObject::tr("Today"), QLocale().toString(today, QStringLiteral("MMM d")));
  return displayName(f.name);
}

QString FolderDownCellView::countText(const SidebarFolder& f, qint64 sending) {
  if (f.code == folder_code::kImportant) return f.unread;
  // A count of zero gives an empty string, and drawRect() then leaves the count out altogether.
  if (f.code == folder_code::kSending) return sending > 0 ? QString::number(sending) : QString();
  return f.count;
}

void FolderDownCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!hasFolder()) return;
  const Colors& colors = Colors::sharedColors();
  const SidebarPrefs& prefs = sidebar_.prefs();
  const bool selected = isSelected();
  canvas.save();
  // Hidden is tested before high contrast, so a hidden folder stays plain and faint even with that
  // setting on. Selection changes the colour alone: a selected row in high contrast is white and
  // still bold 12.
  const KFont* nameFont = &folderPlain11();
  QColor nameColor = KColor::withAlpha(colors.folderText(), 0.5f);
  if (folder_.hidden) {
    nameColor = KColor::withAlpha(colors.folderText(), 0.35f);
  } else if (prefs.hiContrast) {
    nameFont = &folderBold12();
    nameColor = KColor::deviceHSB(0, 0.03f, 0.9f, 1);
  }
  if (selected) nameColor = KColor::white();
  const KFont& countFont = folderPlain11();
  // The Sending count is the per-account cache, never a call into the outgoing store.
  const QString count = countText(folder_, folder_.code == folder_code::kSending ? sidebar_.sendingCount(folder_.key.account) : 0);
  const double W = bounds().width();
  const double c = textWidth(folderPlain12(), folder_.count);
  // The date is asked for at each paint of the Today row, so a repaint after midnight shows the
  // new day without a new record.
  const QString name = folder_.code == folder_code::kToday ? nameText(folder_, sidebar_.today()) : displayName(folder_.name);
  canvas.drawText(labelCell(name, *nameFont, nameColor), QRectF(10, 1, std::max(0.0, W - c - 35), 17));
  if (!count.isEmpty()) {
    const double w = textWidth(countFont, count);
    // Same layout as in the standard section, but this frame ends 12 points before the right edge:
    // W - w - 22 plus w + 10 is W - 12.
    canvas.drawText(countCell(count, countFont, selected ? KColor::white() : colors.folderText()), QRectF(W - w - 22, 1, w + 10, 17));
  }
  canvas.restore();
}

// ---- account bar list

// The bubble's text: the folder's name, plain, sized to fit.
class TooltipLabel : public KView {
 public:
  void setText(const QString& text) {
    text_ = text;
    const KFont font = KFont::system(13);
    // Sized to the text, rounded up, plus 4 points. A text 51.3 wide gives a frame of 56;
    // drawRect() starts it 2 points in, which leaves 54 for it, so the unwrapped line fits.
    setFrameSize(QSizeF(std::ceil(font.metrics().horizontalAdvance(text_)) + 4, 20));
    update();
  }
  const QString& text() const { return text_; }
  void drawRect(KCanvas& canvas, const QRectF&) override {
    KTextCell cell(text_, KFont::system(13), KColor::deviceHSB(0, 0, 0.15f, 1));
    cell.setWraps(false);
    canvas.drawText(cell, bounds().adjusted(2, 2, 0, 0));
  }

 private:
  QString text_;
};

AccountLeftCellView::AccountLeftCellView(Sidebar& sidebar) : FolderCell(sidebar) { setAttribute(Qt::WA_Hover); }

AccountLeftCellView::~AccountLeftCellView() {
  // Both the waiting step and the bubble belong to this cell, so they end with it.
  if (pending_) KScheduler::shared().cancel(pending_);
  delete tooltip_;
}

bool AccountLeftCellView::isShowingTooltip() const { return tooltip_ && tooltip_->isAttached(); }

QString AccountLeftCellView::tooltipText() const { return label_ ? label_->text() : QString(); }

void AccountLeftCellView::showTooltip() {
  // Cleared first, because the step has now run: its id must not be cancelled later, and
  // enterEvent() schedules nothing while pending_ is non-zero.
  pending_ = 0;
  // Conditions are tested again here, since the pointer may have left or the record may have
  // changed during the delay.
  if (!hovered_ || isShowingTooltip() || !hasFolder() || !window()) return;
  const QPointF point = mapTo(window(), bounds().center().toPoint());
  if (!tooltip_) {
    label_ = new TooltipLabel;
    label_->setText(displayName(folder_.name));
    tooltip_ = new KAttachedWindow(label_, window(), point, KAttachedWindow::Side::right, 32);
    tooltip_->setBackgroundColor(KColor::deviceHSB(0.5861111f, 0, 1, 0.9f));
    tooltip_->setViewMargin(9);
    tooltip_->setBorderWidth(0);
    tooltip_->setCornerRadius(30);
    tooltip_->setHasArrow(true);
    tooltip_->setDrawsRoundCornerBesideArrow(true);
    tooltip_->setArrowBaseWidth(0);
    tooltip_->setArrowHeight(6);
  } else {
    // The bubble outlives a single hover, so text and anchor are renewed: the cell may have been
    // given another folder or have moved since the last time.
    label_->setText(displayName(folder_.name));
    tooltip_->setPoint(point, KAttachedWindow::Side::right);
  }
  // The label's size follows its text, so the window is fitted again after setText() and before it
  // appears.
  tooltip_->refit();
  tooltip_->attach();
}

// Stops a bubble that is still waiting and takes down one that is showing. The window is detached,
// not deleted, and showTooltip() uses it again. hovered_ stays as it is, so if the pointer is
// still on the icon, no new bubble is scheduled until it enters again.
void AccountLeftCellView::ResetAttWin() {
  if (pending_) KScheduler::shared().cancel(pending_);
  pending_ = 0;
  if (tooltip_) tooltip_->detach();
}

void AccountLeftCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!hasFolder()) return;
  const QImage& image = isSelected() ? folder_.iconSelected : folder_.iconNotSelected;
  const double W = bounds().width();
  // Centres the 24-point icon and rounds its left edge up to a whole point: at W = 55, 27.5 - 12 =
  // 15.5 becomes 16. A fractional edge would blur the icon.
  const QRectF dest(std::ceil(W / 2 - 12), 4, 24, 24);
  canvas.save();
  if (image.isNull()) {
    // No icon for the folder: its initial in a round mark.
    canvas.setFillColor(KColor::withAlpha(Colors::sharedColors().folderText(), float(0.25 * iconAlpha())));
    canvas.fill(KPath::oval(dest));
    KTextCell cell(displayName(folder_.name).left(1).toUpper(), folderBold12(),
                   KColor::withAlpha(Colors::sharedColors().folderText(), float(iconAlpha())));
    cell.setAlignment(KTextCell::Alignment::centre);
    canvas.drawText(cell, dest.adjusted(0, 4, 0, 0));
  } else {
    KImage icon(image);
    // The source is the whole image, whatever its size, scaled into the 24-point square.
    canvas.drawImage(icon, dest, QRectF(QPointF(0, 0), image.size()), KCompositing::sourceOver, iconAlpha(), true);
  }
  canvas.restore();
}

void AccountLeftCellView::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  const SidebarPrefs& prefs = sidebar_.prefs();
  // The bubble is for the bar without the folder column, where names are not on view. The test of
  // pending_ keeps a second enter event from starting another step whose id would overwrite the
  // first.
  if (prefs.accountBar && !prefs.folderView && !pending_) {
    // The table may delete the cell during the delay; the guarded pointer then reads null and the
    // step does nothing.
    QPointer<AccountLeftCellView> self(this);
    pending_ = KScheduler::shared().after(std::chrono::milliseconds(kTooltipDelayMs), KScheduler::mainQueue(), [self] {
      if (self) self->showTooltip();
    });
  }
  KView::enterEvent(event);
}

void AccountLeftCellView::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  // Runs after hovered_ is cleared, and covers both cases: a pointer that left before the delay
  // was over and one that left a bubble showing.
  ResetAttWin();
  KView::leaveEvent(event);
}

}  // namespace skylark
