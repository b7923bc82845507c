// The controllers of the flat sidebar tables: the standard-folder section, the lower section and
// the account bar's icon list. Each lists its folders for the selected account and the settings,
// makes its rows and cells, and takes drops: dragged messages move (or, with Ctrl or Alt, copy)
// into the folder of the row's kind in each message's account; dropped message files go into the
// folder of the row they were dropped on.
#pragma once

#include <QDate>

#include <cstdint>

#include "ui/sidebar/FolderGenericController.h"

namespace skylark {

// The drop rules the three tables share; `takesDrops` says which rows take anything at all.
class FolderDropController : public FolderGenericController {
 public:
  using FolderGenericController::FolderGenericController;
  Qt::DropAction validateDrop(const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) override;
  bool acceptDrop(const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) override;

 protected:
  virtual bool rowTakesMessages(const SidebarFolder& folder) const = 0;
  virtual bool acceptsFiles() const { return true; }
};

class StandardFolderLayoutController : public FolderDropController {
 public:
  using FolderDropController::FolderDropController;
  void RefreshDataFolder() override;
  FolderCellKind cellKind() const override { return FolderCellKind::standard; }

 protected:
  // Every row takes messages except the virtual ones (Search).
  bool rowTakesMessages(const SidebarFolder& f) const override { return !f.isVirtual(); }
};

class DownFolderLayoutController : public FolderDropController {
 public:
  explicit DownFolderLayoutController(Sidebar& sidebar);
  ~DownFolderLayoutController() override;
  void RefreshDataFolder() override;
  FolderCellKind cellKind() const override { return FolderCellKind::lower; }
  // The list's height in the column: 18 points a row plus the 14-point strip.
  double myCalculateH() const;
  // Reloads at the next local midnight, so Today follows the date; called again after each reload.
  void scheduleMidnightReload();
  std::uint64_t reloads() const { return reloads_; }

 protected:
  bool rowTakesMessages(const SidebarFolder& f) const override;

 private:
  std::uint64_t midnightTimer_ = 0;
  std::uint64_t reloads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AccountLeftFolderLayoutController : public FolderDropController {
 public:
  using FolderDropController::FolderDropController;
  void RefreshDataFolder() override;
  FolderCellKind cellKind() const override { return FolderCellKind::accountBar; }
  // The rows the list shows for an account (the account bar sizes the list by them).
  QList<SidebarFolder> ArrayDataFolderForAccount(const SidebarAccount* account) const;
  // The bar or the column was shown or hidden: a shown tooltip bubble goes.
  void ResetTooltips();

 protected:
  bool rowTakesMessages(const SidebarFolder& f) const override { return !f.isVirtual(); }
  // The icon list takes messages only, as its table registers.
  bool acceptsFiles() const override { return false; }
};

}  // namespace skylark
