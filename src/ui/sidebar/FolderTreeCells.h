// The folder tree's rows and cells: account rows painted flat in the bar's colour, the selection
// band and the drop highlight; cells with the disclosure triangle, the name and the unread count,
// indented 15 points a level up to the drawn cap.
#pragma once

#include "ui/sidebar/FolderCells.h"

namespace skylark {

class FolderOutlineRowView : public FolderRowView {
 public:
  void setGroup(bool group) { group_ = group; }
  bool isGroup() const { return group_; }
  void drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty) override;
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  bool group_ = false;
};

class FolderOutlineCellView : public FolderCell {
 public:
  static inline const QString kIdentifier = QStringLiteral("MyView_FolderCenterOutl");
  static constexpr double kIndent = 15;
  using FolderCell::FolderCell;
  void populate(const SidebarFolder& folder, bool group, qint64 level, bool expandable, bool expanded);
  qint64 level() const { return level_; }
  // Where the name starts: past the triangle of the row's level.
  double nameX() const { return 20 + kIndent * double(level_); }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  bool group_ = false, expandable_ = false, expanded_ = false;
  qint64 level_ = 0;
};

}  // namespace skylark
