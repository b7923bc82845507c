// The message table's data source.
#include "ui/list/view/MessageListDataSource.h"

#include "core/PreferenceModel.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KTableRowView.h"
#include "ui/list/MessageListController.h"
#include "ui/list/rows/RowPaintingModel.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessageListTransfer.h"
#include "ui/list/view/MessageRowView.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark {

MessageListDataSource::MessageListDataSource(MessagesTableView* table) : table_(table) {}

qint64 MessageListDataSource::numberOfRowsInTableView(KTableView&) {
  const auto list = controller();
  return list ? list->DataCount() : 0;
}

KView* MessageListDataSource::viewForTableColumn(KTableView& table, const QString&, qint64 row) {
  auto* cell = static_cast<MessageCellView*>(table.makeViewWithIdentifier(MessageCellView::kIdentifier));
  if (!cell) {
    cell = new MessageCellView(QRectF(0, 0, table.frame().width(), heightOfRow(table, row)));
    ++cellsMade_;
  }
  const auto list = controller();
  cell->Layoutx(list ? list->MessageForRow(row) : nullptr, this);
  return cell;
}

KTableRowView* MessageListDataSource::rowViewForRow(KTableView& table, qint64) {
  if (KTableRowView* reused = table.dequeueRowView()) return reused;
  return new MessageRowView();
}

std::optional<double> MessageListDataSource::uniformRowHeight(KTableView&) {
  const qint64 theme = prefs_ ? prefs_->Theme() : 6;
  // The themes whose height depends on the message's folders ask row by row.
  if (theme == 2 || theme == 7) return std::nullopt;
  // The others are as tall with no row as with many: rows that arrive later take this height.
  const auto list = controller();
  return list ? double(list->HForRowM(0)) : 86;
}

double MessageListDataSource::heightOfRow(KTableView&, qint64 row) {
  const auto list = controller();
  return list ? double(list->HForRowM(row)) : 86;
}

void MessageListDataSource::tableViewSelectionDidChange(KTableView&) {
  if (const auto list = controller()) list->tableViewSelectionDidChange();
}

void MessageListDataSource::doubleAction(KTableView&) {
  if (const auto list = controller()) list->doubleClickx();
}

QList<qint64> MessageListDataSource::selectedRows() const {
  QList<qint64> rows;
  if (!table_) return rows;
  for (qint64 r : table_->selectedRowIndexes().toVector()) rows.push_back(r);
  return rows;
}

qint64 MessageListDataSource::numberOfRows() const { return table_ ? table_->numberOfRows() : 0; }

void MessageListDataSource::selectRow(qint64 row, bool scroll, bool extend, bool firstResponder) {
  if (table_) table_->SelectRow(row, scroll, extend, firstResponder);
}

void MessageListDataSource::reloadData() {
  if (table_) table_->reloadData();
}

void MessageListDataSource::reloadData(const QList<qint64>& selected) {
  if (!table_) return;
  if (table_->selectedRowIndexes().isEmpty()) {
    table_->reloadData();
    KIndexSet rows;
    for (qint64 r : selected) rows.add(r);
    if (!rows.isEmpty()) table_->selectRowIndexes(rows, false);
    return;
  }
  // Every row selected before answers one key, and after the reload only the rows given do: the
  // table selects exactly those and tells its delegate once, not the rows' old numbers between.
  const QSet<qint64> after(selected.begin(), selected.end());
  table_->reloadData([](qint64) -> qint64 { return 0; }, [&after](qint64 row) -> qint64 { return after.contains(row) ? 0 : -1; });
}

void MessageListDataSource::rowsChanged(const QList<qint64>& removed, const QList<qint64>& inserted, const ListRowMotion& motion) {
  if (!table_) return;
  // Nobody sees a hidden window: it reads the rows again instead of animating them.
  const QWidget* window = table_->window();
  if (!window || !window->isVisible() || window->isMinimized()) {
    table_->reloadData();
    return;
  }
  KIndexSet swiped, gone, come;
  for (qint64 r : motion.swiped) swiped.add(r);
  for (qint64 r : removed)
    if (!swiped.contains(r)) gone.add(r);
  for (qint64 r : inserted) come.add(r);
  // Indexes inside a batch refer to the rows as its earlier changes left them.
  KIndexSet rest;
  for (qint64 r : gone.toVector()) rest.add(r - swiped.countBelow(r));
  auto edit = [&] {
    table_->beginUpdates();
    if (!swiped.isEmpty()) table_->removeRowsAtIndexes(swiped, kTableViewAnimationEffectNone);
    if (!rest.isEmpty()) table_->removeRowsAtIndexes(rest, motion.slideOut ? kTableViewAnimationSlideLeft : kTableViewAnimationEffectNone);
    if (!come.isEmpty()) table_->insertRowsAtIndexes(come, motion.slideIn ? kTableViewAnimationSlideDown : kTableViewAnimationEffectNone);
    table_->endUpdates();
  };
  // Nothing waits for these: the rows are already where they belong, ghosts only draw the way
  // out. Without a motion the rows jump to their places (a group of no duration).
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
    if (!motion.slideIn && !motion.slideOut) {
      context.setDuration(0);
    } else if (motion.standard) {
      context.setDuration(KAnimator::kDefaultDuration);  // the table's own removal, in one update
      context.setTiming(KTiming::easeInOut());
    } else if (motion.slideIn) {
      context.setDuration(kInsertSeconds);
      context.setTiming(KTiming::cubic(0.17, 0.6, 0.18, 1.0));
    } else {
      context.setDuration(kRemoveSeconds);
      context.setTiming(KTiming::easeInOut());
    }
    // Removed rows slide out for half a second; the rows below wait a tenth of one, then close up.
    if (motion.slideOut && !motion.slideIn && !motion.standard)
      table_->setRemovalCloseUp(KTableView::CloseUp{kCloseUpDelay, kCloseUpSeconds, KTiming::cubic(0.51, 0.52, 0.48, 1.0)});
    edit();
    table_->setRemovalCloseUp(std::nullopt);
  });
}

void MessageListDataSource::redrawRows(const QList<qint64>& rows) {
  if (!table_) return;
  for (qint64 row : rows)
    if (auto* cell = dynamic_cast<MessageCellView*>(table_->viewAtColumn(0, row, false))) cell->Refreshx();
}

std::pair<qint64, qint64> MessageListDataSource::visibleRows() const {
  if (!table_) return {0, 0};
  const KRowRange r = table_->visibleRows();
  return {r.location, r.length};
}

RowContext MessageListDataSource::rowContext() const {
  RowContext context = context_ ? context_() : RowContext();
  context.readPreferences(prefs_.get());
  context.extendedLayout = rows::isExtendedLayout(selectedFolderCode());
  context.folderCode = selectedFolderCode();
  context.pictures = pictures_.get();
  if (table_ && !context_) context.focused = table_->hasFocus();
  return context;
}

qint64 MessageListDataSource::selectedFolderCode() const { return folderCode_ ? folderCode_() : 0; }

void MessageListDataSource::markMessage(const LightModelPtr& message, int code) {
  if (mark_) mark_(message, code);
}

void MessageListDataSource::showMenu(MessageCellView& cell, int tag) {
  const auto list = controller();
  if (list && table_) {
    const qint64 row = list->RowForMessage(cell.message());
    if (row != LayoutController::kNotFound) table_->SelectRow(row, false, false, true);
  }
  if (menu_) menu_(cell, tag);
}

// ---- drags and drops: the transfer's

bool MessageListDataSource::writeRowsWithIndexes(KTableView&, const KIndexSet&, KPasteboard& pasteboard) {
  return transfer_ && transfer_->writeDrag(pasteboard);
}

QStringList MessageListDataSource::namesOfPromisedFilesDroppedAtDestination(KTableView&, const QUrl& destination,
                                                                            const KIndexSet& rows) {
  if (!transfer_ || !destination.isLocalFile()) return {};
  const std::vector<qint64> indexes = rows.toVector();
  return transfer_->writePromisedFiles(destination.toLocalFile(), QList<qint64>(indexes.begin(), indexes.end()));
}

Qt::DropAction MessageListDataSource::validateDrop(KTableView&, const KDraggingInfo& info, qint64,
                                                   KTableViewDropOperation) {
  return transfer_ && transfer_->validateDrop(info) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool MessageListDataSource::acceptDrop(KTableView&, const KDraggingInfo& info, qint64, KTableViewDropOperation) {
  return transfer_ && transfer_->acceptDrop(info);
}

}  // namespace skylark
