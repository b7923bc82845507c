// The table: rows laid out from the height index, their views made and reused, batched updates
// with ghosts for departing rows, and code-driven selection. Events and drags are in
// KTableViewEvents.cpp.
#include "platform/ui/KTableView.h"

#include <QPainter>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KResponder.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableHeaderView.h"
#include "platform/ui/KTableRowView.h"

namespace skylark {

namespace {

// Cells kept for reuse per identifier, and plain row views kept: with rows leaving one end as
// others come in at the other, two of each cover a scroll step.

// An old row index after rows were inserted at `inserted` (final indexes, ascending).
qint64 afterInsertion(qint64 row, const KIndexSet& inserted) {
  // The ranges are final indexes, so each is compared with the row as already shifted by those
  // before it. With 1..2 and 5 inserted, old row 3 becomes 5, then 6, because the range at 5 no
  // longer starts beyond it.
  for (const KIndexRange& r : inserted.ranges()) {
    if (r.start > row) break;
    row += r.length();
  }
  return row;
}

// The row is taken out first, then put in at `to`, which is its final index. Moving 1 to 3: row 2
// becomes 1, row 3 becomes 2, and row 4 drops to 3 and returns to 4.
qint64 afterMove(qint64 row, qint64 from, qint64 to) {
  if (row == from) return to;
  if (row > from) --row;
  if (row >= to) ++row;
  return row;
}

}  // namespace

KTableView::KTableView(const QRectF& frame) : KDocumentView(frame.size()) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // Neither a delegate nor a data source is set yet, so this leaves a uniform index with no rows,
  // and the geometry methods have something to ask from the start.
  resetHeights();
}

KTableView::~KTableView() {
  // Animations of rows end with their views (their completions run); then the views go with
  // the widget tree.
  for (KTableRowView* ghost : ghosts_) delete ghost;
  ghosts_.clear();
}

void KTableView::setGridStyleMask(unsigned mask) {
  gridStyle_ = mask;
  update();
}

void KTableView::setGridColor(const QColor& color) {
  gridColor_ = color;
  update();
}

void KTableView::setBackgroundColor(const QColor& color) {
  background_ = color;
  update();
}

// ---- columns

void KTableView::setTableColumns(std::vector<KTableColumn> columns) {
  for (KTableColumn& c : columns) {
    // The maximum is raised to the minimum first, since std::clamp needs its bounds in order.
    // Minimum 50, maximum 20 and width 10 end as maximum 50 and width 50.
    c.maxWidth = std::max(c.minWidth, c.maxWidth);
    c.width = std::clamp(c.width, c.minWidth, c.maxWidth);
  }
  columns_ = std::move(columns);
  // The indicator is an index, not an identifier: it stays on its position when the list is
  // replaced and is dropped only when that position is gone.
  if (sortColumn_ >= numberOfColumns()) sortColumn_ = -1;
  columnsChanged();
}

void KTableView::addTableColumn(KTableColumn column) {
  // The change is made on a copy and goes through setTableColumns, so the new column's widths are
  // put in range and the cells are asked for again.
  std::vector<KTableColumn> columns = columns_;
  columns.push_back(std::move(column));
  setTableColumns(std::move(columns));
}

void KTableView::removeTableColumn(int column) {
  if (column < 0 || column >= numberOfColumns()) return;
  std::vector<KTableColumn> columns = columns_;
  columns.erase(columns.begin() + column);
  // This must come before setTableColumns, which checks the index against the shorter list. With
  // four columns sorted by 3, removing 1 makes it 2; left at 3 it would be dropped as out of
  // range.
  if (sortColumn_ == column) sortColumn_ = -1;
  else if (sortColumn_ > column) --sortColumn_;
  setTableColumns(std::move(columns));
}

void KTableView::columnsChanged() {
  // Cells are asked for by column: every row laid out gets its cells again.
  for (auto& [row, slot] : live_) {
    // The old cells go to the pools before new ones are asked for, so the data source can take the
    // same views back through makeViewWithIdentifier. The slot is emptied first because
    // recycleCell may have deleted some of them.
    for (KView* cell : slot.cells) recycleCell(cell);
    slot.cells.clear();
    installCells(slot, row);
  }
  if (header_) header_->update();
  update();
}

int KTableView::columnWithIdentifier(const QString& identifier) const {
  for (int i = 0; i < numberOfColumns(); ++i)
    if (columns_[std::size_t(i)].identifier == identifier) return i;
  return -1;
}

// Gives back the width in effect, which may differ from the one asked for: 10 with a minimum of 40
// gives 40. A column out of range gives 0, and an unchanged width neither moves cells nor tells
// the delegate.
double KTableView::setWidthOfColumn(int column, double width) {
  if (column < 0 || column >= numberOfColumns()) return 0;
  KTableColumn& c = columns_[std::size_t(column)];
  const double old = c.width;
  c.width = std::clamp(width, c.minWidth, c.maxWidth);
  if (c.width == old) return old;
  placeCells();
  if (header_) header_->update();
  update();
  if (auto delegate = delegate_.lock()) delegate->tableColumnDidResize(*this, column, old);
  return c.width;
}

QRectF KTableView::rectOfColumn(int column) const {
  if (column < 0 || column >= numberOfColumns()) return {};
  double x = 0;
  // The spacing lies between columns, not before the first: with widths 100 and 80 and a spacing
  // of 4, column 1 starts at 104.
  for (int i = 0; i < column; ++i) x += columns_[std::size_t(i)].width + spacing_.width();
  return QRectF(x, 0, columns_[std::size_t(column)].width, documentSize().height());
}

int KTableView::columnAtPoint(QPointF point) const {
  double left = 0;
  for (int i = 0; i < numberOfColumns(); ++i) {
    const double w = columns_[std::size_t(i)].width;
    // The right edge is excluded, so the spacing belongs to no column. With the first column 100
    // wide and a spacing of 4, x 102 gives -1.
    if (point.x() >= left && point.x() < left + w) return i;
    left += w + spacing_.width();
  }
  return -1;
}

// The frame is in the row view's coordinates, so y is 0. A table without columns has one cell,
// number 0, as wide as the table; a row out of range gives height 0.
QRectF KTableView::frameOfCellAtColumn(int column, qint64 row) const {
  const double height = row >= 0 && row < numberOfRows() ? heights_.heightOfRow(row) : 0;
  if (columns_.empty()) return column == 0 ? QRectF(0, 0, tableWidth(), height) : QRectF();
  const QRectF at = rectOfColumn(column);
  return at.isNull() ? QRectF() : QRectF(at.x(), 0, at.width(), height);
}

void KTableView::setHeaderView(KTableHeaderView* header) {
  if (header_ == header) return;
  // Both ends of the link change together: the former header must forget this table before the new
  // one is tied to it.
  if (header_) header_->table_ = nullptr;
  header_ = header;
  if (header_) {
    header_->table_ = this;
    header_->update();
  }
}

KTableHeaderView* KTableView::headerView() const { return header_; }

void KTableView::setSortIndicator(int column, bool ascending) {
  // A column out of range, such as -1, clears the indicator.
  sortColumn_ = column >= 0 && column < numberOfColumns() ? column : -1;
  sortAscending_ = ascending;
  if (header_) header_->update();
}

void KTableView::clickTableColumn(int column) {
  if (column < 0 || column >= numberOfColumns()) return;
  if (auto delegate = delegate_.lock()) delegate->didClickTableColumn(*this, column);
}

// ---- places

double KTableView::tableWidth() const {
  // Inside a clip view its width rules, so rows follow it when it is resized; the document's own
  // width counts only without one.
  if (const KClipView* clip = clipView()) return clip->frame().width();
  return documentSize().width();
}

QRectF KTableView::rectOfRow(qint64 row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  return QRectF(0, heights_.yOfRow(row), tableWidth(), heights_.heightOfRow(row));
}

qint64 KTableView::rowAtPoint(QPointF point) const {
  // Rows are as wide as the table, so only x is checked here; a y above or below the rows gives -1
  // from the height index.
  if (point.x() < 0 || point.x() >= tableWidth()) return -1;
  return heights_.rowAtY(point.y());
}

KRowRange KTableView::rowsInRect(const QRectF& rect) const {
  const KIndexRange r = heights_.rowsInSpan(rect.top(), rect.bottom());
  return {r.start, r.length()};
}

KRowRange KTableView::visibleRows() const { return rowsInRect(visibleRect()); }

void KTableView::scrollRowToVisible(qint64 row) {
  if (row < 0 || row >= numberOfRows()) return;
  scrollRectToVisible(rectOfRow(row));
}

QSizeF KTableView::tableSize() const {
  // As wide as the clip view, as tall as the rows and at least as tall as the clip view between
  // its insets, so that what a subclass draws under the rows (an empty list's message) has room.
  double height = heights_.totalHeight();
  if (const KClipView* clip = clipView()) {
    const KEdgeInsets in = clip->contentInsets();
    height = std::max(height, clip->frame().height() - in.top - in.bottom);
  }
  return QSizeF(tableWidth(), height);
}

void KTableView::tileVisibleRect(const QRectF& visibleRect) {
  const QSizeF size = tableSize();
  // Rows are not placed in this pass, because visibleRect was taken for the old size. The next
  // pass finds the sizes equal and goes on to layoutRows.
  if (size != documentSize()) {
    setDocumentSize(size);
    setNeedsTile();  // from inside the tiling: once more, with the rectangle of the new size
    return;
  }
  layoutRows(visibleRect);
}

void KTableView::retile() {
  if (updateDepth_ > 0) return;  // the batch lays out once, at its end
  // Cleared here so that a layout queued by noteHeightOfRowsWithIndexesChangedSoon finds nothing
  // left to do if another change has laid out the table first.
  needsLayout_ = false;
  const QSizeF size = tableSize();
  if (size != documentSize()) setDocumentSize(size);
  setNeedsTile();
}

// ---- heights

void KTableView::resetHeights() {
  auto delegate = delegate_.lock();
  auto source = dataSource_.lock();
  // Without a data source the table has no rows, and a negative count is taken as 0.
  const qint64 count = source ? std::max<qint64>(0, source->numberOfRowsInTableView(*this)) : 0;
  // An empty answer from the delegate means rows of their own heights; without a delegate
  // rowHeight_ serves for all rows.
  const std::optional<double> uniform = delegate ? delegate->uniformRowHeight(*this) : std::optional<double>(rowHeight_);
  if (uniform) {
    heights_.resetUniform(count, *uniform);
    return;
  }
  // The index calls this later, when an offset is first needed, so the delegate is looked up at
  // each call instead of being held. If it has gone by then, rows get rowHeight_. The lambda lives
  // in heights_, a member of the table whose `this` it captures.
  heights_.resetVariable(count, [this](qint64 first, qint64 n, double* out) {
    auto d = delegate_.lock();
    for (qint64 i = 0; i < n; ++i) out[i] = d ? d->heightOfRow(*this, first + i) : rowHeight_;
  });
}

void KTableView::noteHeightOfRowsWithIndexesChanged(const KIndexSet& rows) {
  if (heights_.isUniform()) {
    // The delegate may have stopped answering one height for all.
    auto delegate = delegate_.lock();
    const std::optional<double> uniform = delegate ? delegate->uniformRowHeight(*this) : std::optional<double>(rowHeight_);
    // With one height for all rows, `rows` itself says nothing: only a different answer matters.
    // An empty answer also differs, and resetHeights then turns the index to variable heights and
    // reads the row count anew.
    if (uniform == heights_.uniformHeight()) return;
    resetHeights();
  } else {
    heights_.noteHeightsChanged(rows);
  }
  retile();
}

void KTableView::noteHeightOfRowsWithIndexesChangedSoon(const KIndexSet& rows) {
  if (heights_.isUniform()) {
    // A uniform table has no single rows to mark, so the change is dealt with at once instead of
    // being queued.
    noteHeightOfRowsWithIndexesChanged(rows);
    return;
  }
  // The index learns of the change at once, so offsets asked for before the queued layout are
  // already right; only the placing of views waits.
  heights_.noteHeightsChanged(rows);
  // Further calls before the queued block runs add their rows above and share its one layout.
  if (needsLayout_) return;
  needsLayout_ = true;
  // The table may be deleted before the main queue reaches the block; the QPointer is then null
  // and nothing is done.
  QPointer<KTableView> self(this);
  MainQueue::shared()->async([self] {
    if (self) self->layoutIfNeeded();
  });
}

void KTableView::layoutIfNeeded() {
  if (needsLayout_) retile();
}

// The change is taken to be at the end of the table: going from 5 to 8 rows inserts 5..7, going
// back removes them. Rows below the smaller count keep their views, cells and heights, so a change
// in the middle needs insertRowsAtIndexes or removeRowsAtIndexes.
void KTableView::noteNumberOfRowsChanged() {
  auto source = dataSource_.lock();
  const qint64 count = source ? std::max<qint64>(0, source->numberOfRowsInTableView(*this)) : 0;
  const qint64 old = numberOfRows();
  if (count > old) {
    heights_.insertRows(KIndexSet::range(old, count - old));
  } else if (count < old) {
    // The map is ordered by row, so everything from this iterator on lies past the new end.
    for (auto it = live_.lower_bound(count); it != live_.end();) {
      recycleSlot(it->second);
      it = live_.erase(it);
    }
    heights_.removeRows(KIndexSet::range(count, old - count));
    // The copy tells whether the cut took a selected row; otherwise the delegate hears nothing.
    const KIndexSet before = selection_;
    selection_.truncate(count);
    if (before != selection_) selectionChanged();
  }
  retile();
}

// ---- row and cell views

void KTableView::placeRow(KTableRowView* view, double documentY, double height) {
  // The top is stored without the slide, so each animation step can place the view again from it.
  // A top of 120 with a slide of -20 is drawn at 100.
  view->rowY_ = documentY;
  placeSubview(view, QRectF(QPointF(0, documentY) + view->slide_, QSizeF(tableWidth(), height)));
}

// The height comes from where the view stands, not from the height index: a ghost goes through
// here too, and its row is no longer in the index.
void KTableView::placeBySlide(KTableRowView* view) { placeRow(view, view->rowY_, placedRect(view).height()); }

void KTableView::installCells(Slot& slot, qint64 row) {
  auto source = dataSource_.lock();
  // A table without columns still has one cell per row, asked for under the identifier column_.
  const int n = std::max(1, numberOfColumns());
  // The vector is indexed by column, so a column for which the data source gives no view keeps a
  // null entry; code walking the cells must expect it.
  slot.cells.assign(std::size_t(n), nullptr);
  for (int c = 0; c < n; ++c) {
    const QString& id = columns_.empty() ? column_ : columns_[std::size_t(c)].identifier;
    KView* cell = source ? source->viewForTableColumn(*this, id, row) : nullptr;
    slot.cells[std::size_t(c)] = cell;
    if (!cell) continue;
    // A cell from the pool is still a child of the table and moves into the row here; one already
    // in this row view is not added again.
    if (cell->parentWidget() != slot.rowView) slot.rowView->addSubview(cell);
    if (columns_.empty()) {
      // The one cell fills the row and follows it.
      cell->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
      cell->setFrame(slot.rowView->bounds());
    } else {
      // A column's cell keeps the column's width and follows the row's height.
      cell->setAutoresizingMask(kViewHeightSizable);
      const QRectF at = rectOfColumn(c);
      cell->setFrame(QRectF(at.x(), 0, at.width(), slot.rowView->bounds().height()));
    }
    // Needed for reused cells: Qt hides a widget when its parent changes, as happens on the way
    // into the pool.
    cell->show();
  }
}

void KTableView::placeCells() {
  if (columns_.empty()) return;
  for (auto& [row, slot] : live_) {
    const double height = slot.rowView->bounds().height();
    // Bounded by both sizes, since a slot's cells and the columns are separate vectors.
    for (std::size_t c = 0; c < slot.cells.size() && c < columns_.size(); ++c) {
      if (!slot.cells[c]) continue;
      const QRectF at = rectOfColumn(int(c));
      slot.cells[c]->setFrame(QRectF(at.x(), 0, at.width(), height));
    }
  }
}

// The row must not be in live_ yet: the assignment at the end would overwrite its slot and lose
// track of the old views. Callers look there first. The reference returned stays good until the
// row's entry is erased or the map is rebuilt by an update.
KTableView::Slot& KTableView::makeSlot(qint64 row) {
  auto source = dataSource_.lock();
  Slot slot;
  // The data source's own row view comes first, then one from the pool, then a new plain one.
  slot.rowView = source ? source->rowViewForRow(*this, row) : nullptr;
  if (!slot.rowView) slot.rowView = dequeueRowView();
  if (!slot.rowView) slot.rowView = new KTableRowView;
  if (slot.rowView->parentWidget() != this) addSubview(slot.rowView);
  // The row view gets its size before the cells are installed, because they take their height from
  // its bounds.
  placeRow(slot.rowView, heights_.yOfRow(row), heights_.heightOfRow(row));
  slot.rowView->setSelected(selection_.contains(row));
  slot.rowView->setDropTarget(row == dropTargetRow_);
  slot.rowView->show();
  installCells(slot, row);
  return live_[row] = std::move(slot);
}

// Returns null when no cell with this identifier waits, and the caller then makes its own. A cell
// handed out has left the pool but is still a hidden child of the table until installCells puts it
// in a row.
KView* KTableView::makeViewWithIdentifier(const QString& identifier) {
  auto it = cellPool_.find(identifier);
  if (it == cellPool_.end() || it->empty()) return nullptr;
  KView* cell = it->back();
  it->pop_back();
  return cell;
}

KTableRowView* KTableView::dequeueRowView() {
  if (rowPool_.empty()) return nullptr;
  KTableRowView* view = rowPool_.back();
  rowPool_.pop_back();
  view->prepareForReuse();
  return view;
}

void KTableView::recycleCell(KView* cell) {
  if (!cell) return;
  const QString id = cell->viewId();
  std::vector<KView*>& pool = cellPool_[id];
  // The pool's size is held to the larger of two limits: the usual one and poolLimit_, which
  // layoutRows and reloadData raise while many rows change hands. A cell with no id cannot be
  // asked for by one, so it is deleted.
  if (id.isEmpty() || pool.size() >= std::max(cellPoolLimit_, poolLimit_)) {
    delete cell;
    return;
  }
  // Kept as a hidden child of the table, out of every row.
  cell->setParent(this);
  pool.push_back(cell);
}

void KTableView::stopSlides(KTableRowView* view) {
  KAnimator& animator = KAnimator::shared();
  // With no animation running the slide is left as it stands; prepareForReuse clears it if the
  // view is taken again.
  if (!animator.isAnimating(view)) return;
  // A zero-length group ends running slides where they are headed; their completions run.
  animator.runAnimationGroup([&](KAnimationContext& ctx) {
    ctx.setDuration(0);
    animator.animator(view).setValue("slideX", 0);
    animator.animator(view).setValue("slideY", 0);
    animator.animator(view).setAlphaValue(1);
  });
}

void KTableView::recycleRowView(KTableRowView* view) {
  if (!view) return;
  // Slides end before the view is pooled; a running one would go on moving it after another row
  // had taken it.
  stopSlides(view);
  if (batch_) batch_->shownY.erase(view);  // when it comes back it is another row's
  if (rowPool_.size() >= std::max(rowPoolLimit_, poolLimit_)) {
    delete view;
    return;
  }
  view->hide();
  rowPool_.push_back(view);
}

// Brings the pools back to their usual limits once a pass that raised poolLimit_ is over.
void KTableView::trimPools() {
  for (auto& pool : cellPool_)
    while (pool.size() > cellPoolLimit_) {
      delete pool.back();
      pool.pop_back();
    }
  while (rowPool_.size() > rowPoolLimit_) {
    delete rowPool_.back();
    rowPool_.pop_back();
  }
}

void KTableView::recycleSlot(Slot& slot) {
  // Cells leave first: recycleRowView may delete the row view, and Qt would delete the cells still
  // inside it, leaving their pointers in the pool dangling.
  for (KView* cell : slot.cells) recycleCell(cell);
  slot.cells.clear();
  recycleRowView(slot.rowView);
  slot.rowView = nullptr;
}

void KTableView::layoutRows(const QRectF& v) {
  if (updateDepth_ > 0) return;  // the batch lays out once, at its end
  const qint64 count = numberOfRows();
  KIndexRange range = heights_.rowsInSpan(v.top(), v.bottom());
  // One row beyond each end, so the next scroll step finds it made.
  range.start = std::max<qint64>(0, range.start - 1);
  // With rows 10..19 in sight the range is 10 to 20 with its end excluded, and becomes 9 to 21:
  // twelve rows. Both ends are held within the table.
  range.end = std::min(count, range.end + 1);
  // Views leaving in this pass wait in the pools for the rows coming in (a jump or an insertion
  // at the top replaces every row); what is left over is trimmed after.
  const std::size_t oldLimit = poolLimit_;
  // If 30 rows are laid out and a jump replaces them, up to 30 row views wait in the pool instead
  // of being deleted and made again.
  poolLimit_ = std::max(poolLimit_, live_.size());
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->first < range.start || it->first >= range.end) {
      recycleSlot(it->second);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  // Rows that stay are placed again too, since a height changed above them moves their tops.
  for (qint64 row = range.start; row < range.end; ++row) {
    auto it = live_.find(row);
    if (it == live_.end())
      makeSlot(row);
    else
      placeRow(it->second.rowView, heights_.yOfRow(row), heights_.heightOfRow(row));
  }
  poolLimit_ = oldLimit;
  // A limit still above zero was set by reloadData, which trims the pools itself when it is done.
  if (poolLimit_ == 0) trimPools();
}

// Without columns, column 0 names the single cell. With makeIfNecessary a row far out of sight
// gets its views at once, but the next layoutRows recycles them if the row is outside its range,
// so the pointer is not one to keep.
KView* KTableView::viewAtColumn(qint64 column, qint64 row, bool makeIfNecessary) {
  if (column < 0 || column >= std::max<qint64>(1, numberOfColumns())) return nullptr;
  auto cellOf = [column](const Slot& slot) { return std::size_t(column) < slot.cells.size() ? slot.cells[std::size_t(column)] : nullptr; };
  auto it = live_.find(row);
  if (it != live_.end()) return cellOf(it->second);
  if (!makeIfNecessary || row < 0 || row >= numberOfRows()) return nullptr;
  return cellOf(makeSlot(row));
}

KTableRowView* KTableView::rowViewAtRow(qint64 row, bool makeIfNecessary) {
  auto it = live_.find(row);
  if (it != live_.end()) return it->second.rowView;
  if (!makeIfNecessary || row < 0 || row >= numberOfRows()) return nullptr;
  return makeSlot(row).rowView;
}

// Climbs from any view inside a cell to the row view around it. Ghosts and pooled row views give
// -1, since neither stands for a row; the search covers only the rows laid out.
qint64 KTableView::rowForView(const QWidget* view) const {
  for (const QWidget* w = view; w && w != this; w = w->parentWidget()) {
    const auto* rowView = dynamic_cast<const KTableRowView*>(w);
    if (!rowView) continue;
    if (rowView->ghost_) return -1;
    for (const auto& [row, slot] : live_)
      if (slot.rowView == rowView) return row;
    return -1;
  }
  return -1;
}

std::size_t KTableView::cellsAlive() const {
  std::size_t n = 0;
  for (const auto& [row, slot] : live_)
    n += std::size_t(std::count_if(slot.cells.begin(), slot.cells.end(), [](const KView* c) { return c != nullptr; }));
  for (const auto& pool : cellPool_) n += pool.size();
  // A ghost has no slot any more, so its cells are counted as the subviews of its row view.
  for (const KTableRowView* g : ghosts_) n += g->subviews().size();
  return n;
}

std::size_t KTableView::ghostCount() const { return ghosts_.size(); }

QList<KTableRowView*> KTableView::ghostRowViews() const { return QList<KTableRowView*>(ghosts_.begin(), ghosts_.end()); }

// ---- updates

void KTableView::openBatch() {
  // Updates nest: only the outermost one records positions, and the inner ones join its batch.
  if (updateDepth_++ > 0) return;
  batch_ = std::make_unique<Batch>();
  // What is recorded is where a view is drawn now, with any slide still running: top 200 and slide
  // -30 give 170. A new animation then starts from there without a jump.
  for (const auto& [row, slot] : live_)
    batch_->shownY[slot.rowView] = slot.rowView->rowY_ + slot.rowView->slide_.y();
}

void KTableView::closeBatch() {
  // An end without a beginning is ignored. The depth must reach 0 before retile, which does
  // nothing inside a batch.
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  retile();  // views it recycles leave the batch's record of where they were
  // The batch leaves the member before the delegate is called, so updates begun from there get a
  // batch of their own.
  std::unique_ptr<Batch> batch = std::move(batch_);
  animateBatch(*batch);
  if (batch->selectionChanged)
    if (auto delegate = delegate_.lock()) delegate->tableViewSelectionDidChange(*this);
}

void KTableView::beginUpdates() { openBatch(); }

void KTableView::endUpdates() { closeBatch(); }

void KTableView::animateBatch(Batch& batch) {
  KAnimator& animator = KAnimator::shared();
  // Rows that were on screen slide from where they were drawn; rows new to the screen through
  // the shift follow the row above them; inserted rows come in by their effect.
  double lastShift = 0;
  // The delayed closing applies only to batches that remove rows and insert none; otherwise rows
  // slide at once.
  const bool closingUp = closeUp_ && batch.removed && batch.inserted.isEmpty();
  std::vector<QPointer<KTableRowView>> closing;
  // The map goes from top to bottom, which lastShift relies on: a row new to the screen takes the
  // shift of the nearest row above it that was already shown.
  for (auto& [row, slot] : live_) {
    KTableRowView* view = slot.rowView;
    const double y = heights_.yOfRow(row);
    auto shown = batch.shownY.find(view);
    double from = 0;
    bool fade = false;
    if (shown != batch.shownY.end()) {
      // If a 20-high row at 60 is removed, the one after it was drawn at 80 and now belongs at 60:
      // it starts with a slide of 20 and runs to 0.
      from = shown->second - y;
      lastShift = from;
    } else if (batch.inserted.contains(row)) {
      const unsigned effect = batch.insertAnimation;
      if (effect == kTableViewAnimationSlideDown) {
        // A 24-high row starts 24 above its place and slides down into it.
        from = -heights_.heightOfRow(row);
        view->lower();  // it comes out from behind the row above
      } else if (effect == kTableViewAnimationSlideUp) {
        from = heights_.heightOfRow(row);
      }
      fade = effect == kTableViewAnimationEffectFade;
    } else {
      from = lastShift;
    }
    if (from != 0) {
      // The slide is set first, so the view is drawn at its old place before anything moves. Rows
      // waiting to close up simply stay there, leaving the gap open until closeUp runs.
      view->setSlideY(from);
      if (closingUp) closing.push_back(view);
      else animator.animator(view).setValue("slideY", 0);
    }
    if (fade) {
      view->setAlphaValue(0);
      animator.animator(view).setAlphaValue(1);
    }
  }
  for (auto& [ghost, effect] : batch.ghosts) {
    ghost->raise();
    ghost->ghostEndX_ = effect == kTableViewAnimationSlideLeft    ? -tableWidth()
                        : effect == kTableViewAnimationSlideRight ? tableWidth()
                                                                  : 0;
    // A removal without a sideways effect has no end to slide to, so it fades in place whatever
    // its effect.
    ghost->ghostFades_ = effect == kTableViewAnimationEffectFade || ghost->ghostEndX_ == 0;
    // When the progress reaches 1, the row view calls ghostProgressed, and the ghost is retired
    // there.
    animator.animator(ghost).setValue("ghostProgress", 1);
  }
  if (closing.empty()) return;
  // The block may run after the delay, so it holds its own copy of the settings and guarded
  // pointers that turn null when a view is deleted.
  auto closeUp = [closing = std::move(closing), settings = *closeUp_] {
    KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
      context.setDuration(settings.seconds);
      context.setTiming(settings.timing);
      // A view handed to another row meanwhile was placed afresh: it has nothing to close.
      for (const QPointer<KTableRowView>& view : closing)
        if (view && !view->ghost_ && view->slideY() != 0) KAnimator::shared().animator(view.data()).setValue("slideY", 0);
    });
  };
  // The delay is in seconds and the scheduler is given milliseconds: 0.15 becomes 150.
  if (closeUp_->delay <= 0) closeUp();
  else KScheduler::shared().after(std::chrono::milliseconds(qint64(std::lround(closeUp_->delay * 1000))), MainQueue::shared(), std::move(closeUp));
}

// The data source must already hold the new rows: closing the batch lays rows out and asks for
// cells by the final indexes. The table's own count grows by the set given here, without asking
// the source.
void KTableView::insertRowsAtIndexes(const KIndexSet& rows, unsigned animation) {
  if (rows.isEmpty() || rows.first() < 0) return;
  // Opened before any index changes, so that the record shows where the views stood beforehand.
  openBatch();
  std::map<qint64, Slot> moved;
  // Slots move to their new keys with their views, so rows that only shift are not asked for cells
  // again.
  for (auto& [row, slot] : live_) moved[afterInsertion(row, rows)] = std::move(slot);
  live_.swap(moved);
  heights_.insertRows(rows);
  selection_.shiftForInsertion(rows);
  if (anchor_ >= 0) anchor_ = afterInsertion(anchor_, rows);
  if (lead_ >= 0) lead_ = afterInsertion(lead_, rows);
  // Rows inserted earlier in the same batch move as well: with 2 inserted before and 0 now, the
  // set becomes 0 and 3.
  batch_->inserted.shiftForInsertion(rows);
  batch_->inserted.add(rows);
  // One effect serves all insertions of a batch: the last that is not None wins.
  if (animation != kTableViewAnimationEffectNone) batch_->insertAnimation = animation;
  closeBatch();
}

void KTableView::removeRowsAtIndexes(const KIndexSet& rows, unsigned animation) {
  KIndexSet gone = rows;
  // Indexes past the end or below zero are dropped, so the counts below deal only with rows that
  // exist.
  gone.truncate(numberOfRows());
  gone.removeRange(std::numeric_limits<qint64>::min(), 0);
  if (gone.isEmpty()) return;
  openBatch();
  std::map<qint64, Slot> kept;
  for (auto& [row, slot] : live_) {
    if (!gone.contains(row)) {
      // With 2 and 5 removed, row 7 becomes 5. The indexes in `gone` are those from before the
      // removal.
      kept[row - gone.countBelow(row)] = std::move(slot);
      continue;
    }
    if (animation == kTableViewAnimationEffectNone) {
      recycleSlot(slot);
      continue;
    }
    // The row leaves the table now; its view stays on screen, out of reach, for the slide.
    KTableRowView* ghost = slot.rowView;
    // The cells stay inside the ghost and go with it instead of returning to the pools. Each ghost
    // keeps its own effect, unlike insertions, which share one per batch.
    ghost->ghost_ = true;
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    ghost->setSelected(false);
    ghosts_.push_back(ghost);
    batch_->ghosts.emplace_back(ghost, animation);
    batch_->shownY.erase(ghost);
  }
  live_.swap(kept);
  batch_->removed = true;
  heights_.removeRows(gone);
  // Comparing counts is enough here: a removal can only take rows out of the selection, never add
  // any.
  const qint64 selectedBefore = selection_.count();
  selection_.shiftForRemoval(gone);
  // Rows that only moved keep their selection silently; a selected row that left changes it.
  if (selection_.count() != selectedBefore) batch_->selectionChanged = true;
  auto shift = [&](qint64& index) {
    if (index < 0) return;
    // An anchor or lead on a removed row becomes -1, meaning none; others move up by the removed
    // rows above them.
    index = gone.contains(index) ? -1 : index - gone.countBelow(index);
  };
  shift(anchor_);
  shift(lead_);
  batch_->inserted.shiftForRemoval(gone);
  closeBatch();
}

// `to` is the index the row has afterwards. The view stays with its row, so the batch slides it
// and the rows it passes from their old places, with no ghost. The selection follows without a
// report to the delegate.
void KTableView::moveRowAtIndex(qint64 from, qint64 to) {
  const qint64 count = numberOfRows();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  openBatch();
  std::map<qint64, Slot> moved;
  for (auto& [row, slot] : live_) moved[afterMove(row, from, to)] = std::move(slot);
  live_.swap(moved);
  heights_.moveRow(from, to);
  selection_.shiftForMove(from, to);
  if (anchor_ >= 0) anchor_ = afterMove(anchor_, from, to);
  if (lead_ >= 0) lead_ = afterMove(lead_, from, to);
  batch_->inserted.shiftForMove(from, to);
  closeBatch();
}

void KTableView::ghostProgressed(KTableRowView* ghost) {
  // The last frame of its way out; another animation may still hold it (a replaced slide).
  if (KAnimator::shared().isAnimating(ghost)) return;
  retireGhost(ghost);
}

void KTableView::retireGhost(KTableRowView* ghost) {
  auto it = std::find(ghosts_.begin(), ghosts_.end(), ghost);
  // A ghost already dropped or retired is no longer listed, so a second call does nothing.
  if (it == ghosts_.end()) return;
  ghosts_.erase(it);
  ghost->hide();
  // Not now: the animator may be writing this very view.
  ghost->deleteLater();
}

void KTableView::dropGhosts() {
  std::vector<KTableRowView*> ghosts;
  // The list is emptied before the views are deleted: a completion run by a deletion that comes
  // back to retireGhost finds nothing to retire twice.
  ghosts.swap(ghosts_);
  for (KTableRowView* g : ghosts) delete g;  // their animations end, their completions run
}

// The selection is kept by index and only cut at the new end: selected row 4 stays 4 whatever it
// now shows. To follow the rows themselves, use the overload taking keys.
void KTableView::reloadData() {
  dropGhosts();
  // Every view goes back to the pools, to be taken again by the rows that are laid out now.
  poolLimit_ = live_.size();
  for (auto& [row, slot] : live_) recycleSlot(slot);
  live_.clear();
  resetHeights();
  const KIndexSet before = selection_;
  selection_.truncate(numberOfRows());
  if (anchor_ >= numberOfRows()) anchor_ = -1;
  if (lead_ >= numberOfRows()) lead_ = -1;
  // Inside an open batch the records are stale: the ghosts were deleted above and the row views
  // now wait for other rows. Without the clearing, animateBatch would reach deleted views.
  if (updateDepth_ > 0 && batch_) {
    batch_->shownY.clear();
    batch_->inserted.clear();
    batch_->ghosts.clear();
  }
  retile();
  poolLimit_ = 0;
  trimPools();
  update();
  if (before != selection_) selectionChanged();
}

void KTableView::reloadData(const std::function<qint64(qint64 row)>& keyOfRowBefore,
                            const std::function<qint64(qint64 row)>& keyOfRowAfter) {
  QSet<qint64> keys;
  qint64 anchorKey = 0, leadKey = 0;
  // Keys are read before anything is reset, so keyOfRowBefore must still answer for the old order
  // at this point, and keyOfRowAfter for the new one once reloadData has run.
  for (qint64 row : selection_.toVector()) keys.insert(keyOfRowBefore(row));
  if (anchor_ >= 0) anchorKey = keyOfRowBefore(anchor_);
  if (lead_ >= 0) leadKey = keyOfRowBefore(lead_);
  const KIndexSet before = selection_;
  const bool hadAnchor = anchor_ >= 0, hadLead = lead_ >= 0;
  // The reload itself must not report the selection by index in between.
  selection_ = KIndexSet{};
  anchor_ = lead_ = -1;
  reloadData();
  KIndexSet after;
  const qint64 n = numberOfRows();
  // With nothing selected the scan ends at once; otherwise it goes through the rows to the end.
  // Anchor and lead come back only if their keys are among the selected ones, and are -1
  // otherwise.
  for (qint64 row = 0; row < n && !keys.isEmpty(); ++row) {
    const qint64 key = keyOfRowAfter(row);
    if (!keys.contains(key)) continue;
    after.add(row);
    if (hadAnchor && key == anchorKey) anchor_ = row;
    if (hadLead && key == leadKey) lead_ = row;
  }
  selection_ = after;
  for (auto& [row, slot] : live_)
    if (slot.rowView) slot.rowView->setSelected(selection_.contains(row));
  update();
  // Told only when rows were lost or gained: three selected rows that merely changed places stay
  // silent, while one missing from the new data is reported.
  if (qint64(keys.size()) != after.count() || before.count() != after.count()) selectionChanged();
}

void KTableView::reloadDataForRowIndexes(const KIndexSet& rows) {
  // Only rows laid out have cells to renew; others ask for theirs when they come into sight.
  // Heights are not asked again.
  for (auto& [row, slot] : live_) {
    if (!rows.contains(row)) continue;
    std::vector<KView*> old;
    // The slot is emptied before recycling, and the old cells are pooled before installCells asks
    // for new ones, so they can be used again.
    old.swap(slot.cells);
    for (KView* cell : old) recycleCell(cell);
    installCells(slot, row);
  }
}

// ---- selection

void KTableView::selectionChanged() {
  // The views show the new selection at once, even inside a batch; only the delegate's call is put
  // off.
  for (auto& [row, slot] : live_) slot.rowView->setSelected(selection_.contains(row));
  if (updateDepth_ > 0 && batch_) {
    batch_->selectionChanged = true;  // told once, when the batch ends
    return;
  }
  if (auto delegate = delegate_.lock()) delegate->tableViewSelectionDidChange(*this);
}

void KTableView::setSelection(KIndexSet rows, qint64 lead) {
  rows.truncate(numberOfRows());
  rows.removeRange(std::numeric_limits<qint64>::min(), 0);
  // The lead is stored even when the set stays the same, so it can move without a report.
  lead_ = lead;
  if (rows == selection_) return;
  selection_ = std::move(rows);
  selectionChanged();
}

void KTableView::selectRowIndexes(const KIndexSet& rows, bool extend) {
  KIndexSet next = extend ? selection_ : KIndexSet();
  next.add(rows);
  // With single selection the last row given wins: asking for 2 and 5 selects 5, even when
  // extending.
  if (!allowsMultiple_ && next.count() > 1) next = KIndexSet{rows.last()};
  const qint64 lead = rows.isEmpty() ? lead_ : rows.last();
  if (!rows.isEmpty()) anchor_ = rows.last();
  setSelection(std::move(next), lead);
}

void KTableView::deselectRow(qint64 row) {
  if (!selection_.contains(row)) return;
  KIndexSet next = selection_;
  next.remove(row);
  setSelection(std::move(next), lead_);
}

void KTableView::deselectAll() { setSelection({}, -1); }

void KTableView::selectRowInternal(qint64 row, bool scroll, bool extend, bool xfirstResponder) {
  const qint64 count = numberOfRows();
  // A row out of range goes to the nearest one, so -1 selects the first row. In an empty table it
  // becomes 0, which the next test refuses, though the table may still become first responder.
  row = std::clamp<qint64>(row, 0, std::max<qint64>(0, count - 1));
  if (row < count) {
    selectRowIndexes(KIndexSet{row}, extend);
    if (scroll) scrollRowToVisible(row);
  }
  if (xfirstResponder) KResponderChain::makeFirstResponder(window(), this);
}

// From another thread this returns before the selection is made, and does nothing if the table is
// gone when the main thread gets to it.
void KTableView::SelectRow(qint64 row, bool scroll, bool extend, bool xfirstResponder) {
  if (MainQueue::isMainThread()) {
    selectRowInternal(row, scroll, extend, xfirstResponder);
    return;
  }
  QPointer<KTableView> self(this);
  KScheduler::shared().dispatchMain([self, row, scroll, extend, xfirstResponder] {
    if (self) self->selectRowInternal(row, scroll, extend, xfirstResponder);
  });
}

// As SelectRow, but from another thread it waits for the main thread and passes on the result of
// that wait. On the main thread it selects directly instead of waiting for the thread it is
// running on.
bool KTableView::SelectRowWait(qint64 row, bool scroll, bool extend, bool xfirstResponder) {
  if (MainQueue::isMainThread()) {
    selectRowInternal(row, scroll, extend, xfirstResponder);
    return true;
  }
  QPointer<KTableView> self(this);
  return KScheduler::shared().dispatchMainWait([self, row, scroll, extend, xfirstResponder] {
    if (self) self->selectRowInternal(row, scroll, extend, xfirstResponder);
  });
}

// Past the last row the index is clamped, so the last row stays selected; SelectPrev does the same
// at the top. Neither extends, so a selection of several rows shrinks to one.
void KTableView::SelectNext() { SelectRow(maxSelectedRow() + 1, true, false); }

void KTableView::SelectPrev() { SelectRow(minSelectedRow() - 1, true, false); }

// ---- drawing

void KTableView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  drawBackgroundInClipRect(canvas, dirty);
  drawGridInClipRect(canvas, dirty);
}

void KTableView::drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clipRect) {
  // A fully transparent colour is skipped, leaving what lies behind the table visible.
  if (background_.alpha() > 0) {
    canvas.setFillColor(background_);
    canvas.fillRect(clipRect);
  }
  KView::drawRect(canvas, clipRect);
}

void KTableView::drawGridInClipRect(KCanvas& canvas, const QRectF& clipRect) {
  // Vertical lines stand at the right edge of each column (a table without columns has none);
  // horizontal lines under each row.
  canvas.setFillColor(gridColor_);
  if (gridStyle_ & kTableViewSolidVerticalGridLine)
    for (int c = 0; c < numberOfColumns(); ++c) {
      const QRectF at = rectOfColumn(c);
      // The line takes the last pixel inside the column: one ending at 100 has it from 99 to 100.
      // Columns whose line lies outside the clip are passed over.
      if (at.right() >= clipRect.left() && at.right() - 1 <= clipRect.right())
        canvas.fillRect(QRectF(at.right() - 1, clipRect.top(), 1, clipRect.height()));
    }
  if (!(gridStyle_ & kTableViewSolidHorizontalGridLine)) return;
  // Only rows meeting the clip are visited, so the cost does not grow with the table. For the last
  // row, yOfRow(r + 1) is the total height, which the index allows.
  const KIndexRange rows = heights_.rowsInSpan(clipRect.top(), clipRect.bottom());
  for (qint64 r = rows.start; r < rows.end; ++r)
    canvas.fillRect(QRectF(clipRect.left(), heights_.yOfRow(r + 1) - 1, clipRect.width(), 1));
}

}  // namespace skylark
