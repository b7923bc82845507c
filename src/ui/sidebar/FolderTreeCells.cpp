/*
 * Paints the rows and cells of the folder outline. Account rows get a flat bar and no selection
 * band, while folder rows show a triangle, a name and an unread count. A cell draws from what
 * populate last stored, so it must be populated again whenever its row's state changes.
 */
#include "ui/sidebar/FolderTreeCells.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarText.h"

namespace skylark {


void FolderOutlineRowView::drawBackgroundInRect(KCanvas& canvas, const QRectF&) {
  if (!group_) return;
  canvas.setFillColor(Colors::sharedColors().barColor());
  canvas.fillRect(bounds());
}

// Group rows skip the band, while folder rows keep the one the base class paints.
void FolderOutlineRowView::drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) {
  if (!group_) FolderRowView::drawSelectionInRect(canvas, dirty);
}

// The row's own state is stored before setFolder, so anything that call sets off already sees the
// new values.
void FolderOutlineCellView::populate(const SidebarFolder& folder, bool group, qint64 level, bool expandable, bool expanded) {
  group_ = group;
  level_ = level;
  expandable_ = expandable;
  expanded_ = expanded;
  setFolder(folder);
}

void FolderOutlineCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!hasFolder()) return;
  const Colors& colors = Colors::sharedColors();
  const bool selected = isSelected();
  const double W = bounds().width(), H = bounds().height();
  // At level 2 the indent starts at 34, the triangle is centred on 39 and the name begins at 50.
  const double x0 = 4 + kIndent * double(level_);
  if (group_) {
    const SidebarAccount* a = sidebar_.account(folder_.key.account);
    QColor color = colors.folderText();
    if (a && sidebar_.prefs().profileColor && a->color.isValid()) color = KColor::withAlpha(a->color, 0.9f);
    // The title falls back from the user name to the mail address, and to the folder record's name
    // when the account is not found.
    KTextCell cell(displayName(a ? (a->userName.isEmpty() ? a->mail : a->userName) : folder_.name), folderBold12(), color);
    cell.setTruncatesLastVisibleLine(true);
    cell.setWraps(false);
    canvas.drawText(cell, QRectF(10, 3, std::max(0.0, W - 20), H - 4));
    return;
  }
  if (expandable_) {
    // The disclosure triangle: pointing right while closed, down while open.
    const QPointF c(x0 + 5, H / 2);
    KPath tri;
    if (expanded_) {
      tri.moveTo(QPointF(c.x() - 4, c.y() - 2));
      tri.lineTo(QPointF(c.x() + 4, c.y() - 2));
      tri.lineTo(QPointF(c.x(), c.y() + 3));
    } else {
      tri.moveTo(QPointF(c.x() - 2, c.y() - 4));
      tri.lineTo(QPointF(c.x() + 3, c.y()));
      tri.lineTo(QPointF(c.x() - 2, c.y() + 4));
    }
    tri.close();
    canvas.setFillColor(KColor::withAlpha(colors.folderText(), selected ? 1.0f : 0.6f));
    canvas.fill(tri);
  }
  const QString count = folder_.unread;
  const double wc = count.isEmpty() ? 0 : folderPlain12().metrics().horizontalAdvance(count);
  QColor nameColor = folder_.hidden ? KColor::deviceHSB(0, 0.03f, 0.8f, 0.3f) : colors.folderText();
  // Selection overrides the faint colour of a hidden folder, which would be hard to read on the
  // band.
  if (selected) nameColor = KColor::white();
  KTextCell name(displayName(folder_.name), folderBold12(), nameColor);
  name.setTruncatesLastVisibleLine(true);
  name.setWraps(false);
  // The name gives way to the count. In a 200 point cell at level 1 with a count 14 wide, the name
  // gets 131 points and ends at 166, and the count's box runs from 168 to 192. In a very narrow
  // cell the width stops at zero.
  canvas.drawText(name, QRectF(nameX(), 3, std::max(0.0, W - nameX() - wc - 20), H - 4));
  if (!count.isEmpty()) {
    KTextCell cell(count, folderPlain12(), selected ? KColor::white() : colors.folderText());
    cell.setWraps(false);
    cell.setAlignment(KTextCell::Alignment::right);
    canvas.drawText(cell, QRectF(W - wc - 18, 3, wc + 10, H - 4));
  }
}

}  // namespace skylark
