/*
 * Fills the three flat folder tables and decides what may be dropped on their rows.
 * RefreshDataFolder() builds the rows for the selected account and passes them to setData(), which
 * reloads the table; without an account it returns early. Drops go through validateDrop() while
 * the drag is over a row and again at the start of acceptDrop(), so both follow the same rules.
 * The lower section also keeps one timer that reloads it after midnight and then arms itself for
 * the next day.
 */
#include "ui/sidebar/FolderControllers.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>

#include "core/KScheduler.h"
#include "ui/sidebar/FolderLists.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarDrop.h"

namespace skylark {

// ---- drops

Qt::DropAction FolderDropController::validateDrop(const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) {
  // A drop between rows has no target folder, so it is refused in the same way as a row out of
  // range.
  const SidebarFolder* f = op == KTableViewDropOperation::On ? FolderForRow(row) : nullptr;
  if (!f) return Qt::IgnoreAction;
  // Messages are tested first and settle the matter: a drag that offers messages and is refused
  // here is not tried again as files.
  if (SidebarDrop::offersMessages(info)) {
    // A foreign drag offering our type is refused outright.
    if (!rowTakesMessages(*f) || !SidebarDrop::decodeMessages(info)) return Qt::IgnoreAction;
    return info.isCopyRequested() ? Qt::CopyAction : Qt::MoveAction;
  }
  if (!acceptsFiles() || !f->takesFiles()) return Qt::IgnoreAction;
  if (!SidebarDrop::validFiles(sidebar_.logic(), f->key, info)) return Qt::IgnoreAction;
  return Qt::CopyAction;
}

bool FolderDropController::acceptDrop(const KDraggingInfo& info, qint64 row, KTableViewDropOperation op) {
  if (validateDrop(info, row, op) == Qt::IgnoreAction) return false;
  // Validation has just shown that the row exists, so the pointer is not null. The record is
  // copied because a pointer into the list would dangle if the move or import led to a reload.
  const SidebarFolder folder = *FolderForRow(row);
  if (SidebarDrop::offersMessages(info)) {
    const std::optional<QList<DraggedMessage>> messages = SidebarDrop::decodeMessages(info);
    // validateDrop() checks that the data decodes, not that it holds anything, so an empty list is
    // turned away here.
    if (!messages || messages->isEmpty()) return false;
    return sidebar_.logic().moveMessages(*messages, folder.code, info.isCopyRequested());
  }
  // Files go into the folder of the row they were dropped on, whatever folder is selected.
  SidebarDrop::importDropped(sidebar_.logicPtr(), folder.key, info, sidebar_.importDoneHandler());
  return true;
}

// ---- standard section

void StandardFolderLayoutController::RefreshDataFolder() {
  const SidebarAccount* account = sidebar_.selectedAccount();
  if (!account) return;  // no account selected: the table keeps what it shows
  setData(standardFolderRows(*account, sidebar_.prefs()));
}

// ---- lower section

DownFolderLayoutController::DownFolderLayoutController(Sidebar& sidebar) : FolderDropController(sidebar) {}

DownFolderLayoutController::~DownFolderLayoutController() {
  *alive_ = false;
  // The step captures `this`. Cancelling it and clearing the flag above both keep it from running
  // on a destroyed controller.
  if (midnightTimer_) KScheduler::shared().cancel(midnightTimer_);
}

void DownFolderLayoutController::RefreshDataFolder() {
  const SidebarAccount* account = sidebar_.selectedAccount();
  if (!account) return;
  ++reloads_;
  setData(lowerFolderRows(*account, sidebar_.prefs()));
}

double DownFolderLayoutController::myCalculateH() const {
  // Five rows of 18 points give 90 + 14 = 104, and an empty list still takes 14. The cast drops
  // any fraction.
  return double(qint64(kLowerFolderRowHeight * GetArray().size() + 14));
}

bool DownFolderLayoutController::rowTakesMessages(const SidebarFolder& f) const { return lowerFolderTakesDrops(f.code); }

void DownFolderLayoutController::scheduleMidnightReload() {
  auto& scheduler = KScheduler::shared();
  // Cancelling the earlier timer keeps one at most, however often this is called.
  if (midnightTimer_) scheduler.cancel(midnightTimer_);
  const QDateTime now = sidebar_.now();
  // Built from the next calendar date, not by adding 24 hours, so days made shorter or longer by a
  // clock change come out right. At 23:59:30 the delay is 30,000 + 1,000 = 31,000 ms.
  const QDateTime midnight(now.date().addDays(1), QTime(0, 0), now.timeZone());
  // A second past midnight, so the new date has surely begun.
  const auto delay = std::chrono::milliseconds(std::max<qint64>(1000, now.msecsTo(midnight) + 1000));
  std::weak_ptr<bool> alive = alive_;
  midnightTimer_ = scheduler.after(delay, KScheduler::mainQueue(), [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    // Cleared before rearming, or scheduleMidnightReload() would cancel the id of a step already
    // running. The layout comes after the reload because the section's height depends on its rows.
    midnightTimer_ = 0;
    RefreshDataFolder();
    sidebar_.tablesLayout();
    scheduleMidnightReload();
  });
}

// ---- account bar list

QList<SidebarFolder> AccountLeftFolderLayoutController::ArrayDataFolderForAccount(const SidebarAccount* account) const {
  return account ? accountBarFolderRows(*account, sidebar_.prefs()) : QList<SidebarFolder>{};
}

void AccountLeftFolderLayoutController::RefreshDataFolder() {
  const SidebarAccount* account = sidebar_.selectedAccount();
  if (!account) return;
  setData(ArrayDataFolderForAccount(account));
}

void AccountLeftFolderLayoutController::ResetTooltips() {
  if (table_) table_->resetTooltips();
}

}  // namespace skylark
