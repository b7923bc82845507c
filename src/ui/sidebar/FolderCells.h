// The rows and cells of the flat sidebar tables: the standard section's (24 points, name and
// count), the lower section's (18 points, name and count, Today with its date, Sending with the
// outbox count) and the account bar's icon list (24 × 24 icons, faint unless selected or
// hovered). Cells paint from their folder record alone; names go through displayName().
#pragma once

#include <QDate>

#include "platform/ui/KTableRowView.h"
#include "ui/sidebar/FolderTable.h"
#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

class KAttachedWindow;

class KCanvas;
class KFont;
class Sidebar;

// The highlight of a row a drop would land on: a rounded blue frame inset 4 and 2.5 points.
void drawSidebarDropHighlight(KCanvas& canvas, const QRectF& rowBounds);
// The selection band: selection1 to selection3 while the table has the focus, the x variants otherwise.
void drawSidebarSelectionBand(KCanvas& canvas, const QRectF& rowBounds, bool active);

// The folder cells' fonts, made once: a font and its metrics cost more than drawing a cell.
const KFont& folderBold12();
const KFont& folderPlain11();
const KFont& folderPlain12();

class FolderCell : public KView {
 public:
  explicit FolderCell(Sidebar& sidebar) : sidebar_(sidebar) {}
  const SidebarFolder& folder() const { return folder_; }
  bool hasFolder() const { return !folder_.key.isNull(); }
  // Takes the record and asks for one repaint.
  void setFolder(const SidebarFolder& folder);
  // The row view holding the cell is selected.
  bool isSelected() const;
  // Whether the cell's table has the keyboard focus.
  bool tableIsActive() const;

 protected:
  Sidebar& sidebar_;
  SidebarFolder folder_;
};

class FolderRowView : public KTableRowView {
 public:
  const SidebarFolder& folder() const { return folder_; }
  void setFolder(const SidebarFolder& folder) { folder_ = folder; }
  void drawDraggingDestinationFeedbackInRect(KCanvas& canvas, const QRectF& dirty) override;
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
  bool tableIsActive() const;

 protected:
  SidebarFolder folder_;
};

// ---- the standard section
using FolderTopRowView = FolderRowView;

class FolderTopCellView : public FolderCell {
 public:
  using FolderCell::FolderCell;
  static constexpr double kRowHeight = 24;
  // The count a standard folder shows: Drafts and Starred their message count, the inbox its
  // message count when the setting says so, every other folder its unread count.
  static QString countText(const SidebarFolder& folder, bool inboxCount);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
};

// ---- the lower section
class FolderDownRowVew : public FolderRowView {
 public:
  // To Do, Done and Memo select in colours of their own.
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
};

class FolderDownCellView : public FolderCell {
 public:
  using FolderCell::FolderCell;
  static constexpr double kRowHeight = kLowerFolderRowHeight;
  // "Today, Dec 17" for the Today row; the display name otherwise.
  static QString nameText(const SidebarFolder& folder, const QDate& today);
  // Important its unread count, Sending the outbox count (none at 0), the rest their message count.
  static QString countText(const SidebarFolder& folder, qint64 sending);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
};

// ---- the account bar's icon list
class AccountLeftRowView : public FolderRowView {
 public:
  // The list shows its selection as the icon's opacity.
  void drawSelectionInRect(KCanvas&, const QRectF&) override {}
};

// The account bar's folder icon: half opacity at rest, full when selected or hovered; while the
// folder column is hidden, resting on it for kTooltipDelayMs shows the folder's name in a bubble
// beside it, gone when the pointer leaves or the bar or the column is shown or hidden.
class AccountLeftCellView : public FolderCell {
 public:
  explicit AccountLeftCellView(Sidebar& sidebar);
  ~AccountLeftCellView() override;
  static constexpr double kRowHeight = 33;
  static constexpr double kRestingAlpha = 0.5;
  static constexpr int kTooltipDelayMs = 400;
  bool isHovered() const { return hovered_; }
  double iconAlpha() const { return isSelected() || hovered_ ? 1.0 : kRestingAlpha; }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // The bubble, made on first use and kept for the cell's life; shown only while attached.
  KAttachedWindow* tooltipWindow() const { return tooltip_; }
  bool isShowingTooltip() const;
  QString tooltipText() const;
  void ResetAttWin();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void showTooltip();

  bool hovered_ = false;
  std::uint64_t pending_ = 0;  // the scheduled tooltip step
  KAttachedWindow* tooltip_ = nullptr;
  class TooltipLabel* label_ = nullptr;
};

}  // namespace skylark
