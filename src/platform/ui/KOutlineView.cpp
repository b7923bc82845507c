/*
 * Shows a data source's tree in a flat table: flatten() walks the expanded items into rows_, and
 * the table asks the Adapter for views, selection and drops by row number. Row numbers hold only
 * until the next flatten(), so expanding, collapsing and reloading carry the selection across by
 * key and then call reloadData(). For drops, validateProposal() leaves a place in dropProposal_,
 * which dropFeedback() draws and acceptProposal() consumes. source_ is a weak reference locked
 * anew on each use; without a source the outline flattens to no rows.
 */
#include "platform/ui/KOutlineView.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KIndexSet.h"

namespace skylark {

namespace {
// The line between rows where a drop would insert; nothing hits it.
class KLineView : public KView {
 public:
  KLineView() { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void drawRect(KCanvas& canvas, const QRectF&) override {
    canvas.setFillColor(KColor::deviceHSB(0.5833333f, 0.8f, 0.9f, 1.0f));
    canvas.fillRect(bounds());
  }
};
}  // namespace

// The table's data source and delegate, answering from the flat rows.
class KOutlineView::Adapter : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit Adapter(KOutlineView& o) : o_(o) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return qint64(o_.rows_.size()); }
  KView* viewForTableColumn(KTableView&, const QString&, qint64 row) override {
    auto s = o_.source_.lock();
    return s && row < qint64(o_.rows_.size()) ? s->viewForItem(o_, o_.rows_[size_t(row)].key, row) : nullptr;
  }
  KTableRowView* rowViewForRow(KTableView&, qint64 row) override {
    auto s = o_.source_.lock();
    return s && row < qint64(o_.rows_.size()) ? s->rowViewForItem(o_, o_.rows_[size_t(row)].key, row) : nullptr;
  }
  std::optional<double> uniformRowHeight(KTableView& t) override { return t.rowHeight(); }
  bool shouldSelectRow(KTableView&, qint64 row) override {
    // Group rows are refused whatever the source says; with no source, other rows are allowed.
    if (row < 0 || row >= qint64(o_.rows_.size()) || o_.rows_[size_t(row)].group) return false;
    auto s = o_.source_.lock();
    return !s || s->shouldSelect(o_, o_.rows_[size_t(row)].key);
  }
  void tableViewSelectionDidChange(KTableView&) override {
    if (auto s = o_.source_.lock()) s->selectionDidChange(o_);
  }
  void selectionIsChanging(KTableView&) override {
    if (auto s = o_.source_.lock()) s->selectionIsChanging(o_);
  }
  bool shouldTypeSelectForEvent(KTableView&, const QKeyEvent&, const QString&) override { return false; }

  bool writeRowsWithIndexes(KTableView&, const KIndexSet& rows, KPasteboard& pasteboard) override {
    auto s = o_.source_.lock();
    if (!s) return false;
    QList<KOutlineKey> items;
    for (qint64 row : rows.toVector()) items << o_.itemAtRow(row);
    return s->writeItems(o_, items, pasteboard);
  }
  Qt::DropAction validateDrop(KTableView&, const KDraggingInfo& info, qint64, KTableViewDropOperation) override {
    // The row and operation the table worked out are dropped: the outline derives its own place
    // from info.location.
    return o_.validateProposal(info);
  }
  bool acceptDrop(KTableView&, const KDraggingInfo& info, qint64, KTableViewDropOperation) override {
    return o_.acceptProposal(info);
  }

 private:
  KOutlineView& o_;
};

KOutlineView::KOutlineView(const QRectF& frame) : KTableView(frame), adapter_(std::make_shared<Adapter>(*this)) {
  setDataSource(adapter_);
  setDelegate(adapter_);
  // Reloading, collapsing and the arrow keys read a single selectedRow() and restore that one
  // alone.
  setAllowsMultipleSelection(false);
  setRowHeight(22);
}

KOutlineView::~KOutlineView() = default;

// Rebuilds rows_ depth first. With A open over A1 and A2, then B, the rows are A (level 0, parent
// -1, index 0), A1 (1, 0, 0), A2 (1, 0, 1) and B (0, -1, 1). A row's parent is a row number, while
// its index counts among its siblings in the source. The table must be told by reloadData()
// afterwards.
void KOutlineView::flatten() {
  ++flattens_;
  rows_.clear();
  firstRow_.clear();
  auto source = source_.lock();
  if (!source) return;
  // An explicit stack of (parent row, next child index, child count): no recursion, any depth.
  struct Frame {
    qint64 row;
    KOutlineKey key;
    qint64 next, count;
    qint32 level;
  };
  std::vector<Frame> stack;
  QSet<KOutlineKey> onPath;  // the open ancestors: a data source naming an item its own descendant is not followed round
  stack.push_back({-1, KOutlineKey{}, 0, source->childCount(*this, KOutlineKey{}), 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.count) {
      // The key may be opened again on another branch, just not beneath itself.
      onPath.remove(f.key);
      stack.pop_back();
      continue;
    }
    const qint64 index = f.next++;
    const KOutlineKey key = source->child(*this, f.key, index);
    Row r;
    r.key = key;
    r.level = f.level;
    r.parent = f.row;
    r.index = index;
    r.group = source->isGroup(*this, key);
    r.expandable = source->isExpandable(*this, key);
    const qint64 row = qint64(rows_.size());
    rows_.push_back(r);
    if (r.expandable && expanded_.contains(key) && !onPath.contains(key)) {
      // f points into the stack and push_back() may move it, so its level is read first and f
      // isn't touched afterwards.
      const qint32 level = f.level + 1;
      const qint64 count = source->childCount(*this, key);
      onPath.insert(key);
      stack.push_back({row, key, 0, count, level});
    }
  }
  // The first row showing a key answers for it (a key may show twice).
  for (qint64 i = qint64(rows_.size()) - 1; i >= 0; --i) firstRow_[rows_[size_t(i)].key] = i;
}

// Splits a row by height. For a row 22 high with its top at 44, y = 48 gives f = 0.18, before the
// row; 55 gives 0.5, on it, with index -1; 63 gives 0.86, after it, or before its first child when
// it is open.
KOutlineDropProposal KOutlineView::proposedDrop(QPointF point) const {
  const qint64 count = qint64(rows_.size());
  const qint64 row = count == 0 ? -1 : rowAtPoint(point);
  auto topCount = [&] {
    auto source = source_.lock();
    return source ? source->childCount(const_cast<KOutlineView&>(*this), KOutlineKey{}) : 0;
  };
  if (row < 0 || row >= count) return {KOutlineKey{}, topCount()};
  const Row& r = rows_[size_t(row)];
  const QRectF rect = rectOfRow(row);
  const double f = rect.height() > 0 ? (point.y() - rect.top()) / rect.height() : 0.5;
  const KOutlineKey parent = r.parent >= 0 ? rows_[size_t(r.parent)].key : KOutlineKey{};
  if (f < 0.25) return {parent, r.index};
  if (f < 0.75) return {r.key, -1};
  // The lower quarter of an open row with children: before its first child.
  if (r.expandable && expanded_.contains(r.key) && row + 1 < count && rows_[size_t(row + 1)].parent == row) return {r.key, 0};
  return {parent, r.index + 1};
}

Qt::DropAction KOutlineView::validateProposal(const KDraggingInfo& info) {
  auto s = source_.lock();
  // Cleared first, so a refusal or a missing source leaves no older proposal to be accepted.
  dropProposal_.reset();
  if (!s) return Qt::IgnoreAction;
  KOutlineDropProposal proposal = proposedDrop(info.location);
  const Qt::DropAction action = s->validateDrop(*this, info, proposal);
  if (action != Qt::IgnoreAction) dropProposal_ = proposal;
  return action;
}

bool KOutlineView::acceptProposal(const KDraggingInfo& info) {
  auto s = source_.lock();
  // The table validated this very drop just before: its proposal, as the data source left it.
  const std::optional<KOutlineDropProposal> proposal = std::exchange(dropProposal_, std::nullopt);
  return s && proposal && s->acceptDrop(*this, info, *proposal);
}

Qt::DropAction KOutlineView::validateDropAt(const KDraggingInfo& info) {
  const Qt::DropAction action = validateProposal(info);
  dropFeedback(rowAtPoint(info.location), KTableViewDropOperation::On, action != Qt::IgnoreAction);
  return action;
}

bool KOutlineView::acceptDropAt(const KDraggingInfo& info) {
  if (validateProposal(info) == Qt::IgnoreAction) return false;
  // Takes the marks away but keeps dropProposal_, which acceptProposal() consumes next.
  dropFeedback(-1, KTableViewDropOperation::On, false);
  return acceptProposal(info);
}

// Row numbers aren't child indexes: open siblings put their own rows in between, so the scan
// compares parent and index. A null item means the top level; -1 means the child has no row.
qint64 KOutlineView::rowOfChild(const KOutlineKey& item, qint64 index) const {
  const qint64 parent = item.isNull() ? -1 : rowForItem(item);
  if (!item.isNull() && parent < 0) return -1;
  for (qint64 r = parent + 1; r < qint64(rows_.size()); ++r) {
    const Row& row = rows_[size_t(r)];
    if (parent >= 0 && row.level <= rows_[size_t(parent)].level) break;  // past the item's rows
    if (row.parent == parent && row.index == index) return r;
  }
  return -1;
}

QRectF KOutlineView::dropLineFrame() const {
  if (!dropProposal_ || dropProposal_->childIndex < 0) return {};
  const KOutlineKey item = dropProposal_->item;
  const qint64 parent = item.isNull() ? -1 : rowForItem(item);
  if (!item.isNull() && parent < 0) return {};
  const qint64 level = parent < 0 ? 0 : std::min<qint64>(levelForRow(parent) + 1, kMaxDrawnLevel);
  // Above the child now at that index; past the item's last row when the index is its end.
  qint64 at = rowOfChild(item, dropProposal_->childIndex);
  double y;
  if (at >= 0) {
    y = rectOfRow(at).top();
  } else {
    // No row has that index, so the scan passes all the item's descendants. With A open over A1
    // and A2 at rows 0 to 2 and B at 3, a drop at A's index 2 goes from 1 to 3 and draws at B's
    // top, indented as a child of A.
    at = parent + 1;
    while (at < qint64(rows_.size()) && (parent < 0 || rows_[size_t(at)].level > rows_[size_t(parent)].level)) ++at;
    // With no row left below, the line goes to the last row's bottom edge, or to 0 in an empty
    // outline.
    y = at < qint64(rows_.size()) ? rectOfRow(at).top() : (rows_.empty() ? 0 : rectOfRow(qint64(rows_.size()) - 1).bottom());
  }
  const double x = 4 + indentation_ * double(level);
  return QRectF(x, y - 1, std::max(0.0, bounds().width() - x - 4), 2);
}

void KOutlineView::dropFeedback(qint64 row, KTableViewDropOperation op, bool accepted) {
  (void)row, (void)op;  // the proposal says where, not the row under the pointer
  if (!accepted || !dropProposal_) {
    setDropTargetRow(-1);
    if (dropLine_) dropLine_->setHidden(true);
    return;
  }
  // An index of -1 means on the item: its row is marked and no line is drawn. The null item has no
  // row to mark.
  if (dropProposal_->childIndex < 0) {
    setDropTargetRow(dropProposal_->item.isNull() ? -1 : rowForItem(dropProposal_->item));
    if (dropLine_) dropLine_->setHidden(true);
    return;
  }
  setDropTargetRow(-1);
  if (!dropLine_) {
    dropLine_ = new KLineView;
    addSubview(dropLine_);
  }
  dropLine_->setFrame(dropLineFrame());
  dropLine_->setHidden(false);
  dropLine_->raise();
}

void KOutlineView::reloadOutline() {
  // The key is read before flatten() changes the row numbers. selectItem() clears the selection if
  // the key has no row any more.
  const KOutlineKey selected = itemAtRow(selectedRow());
  flatten();
  reloadData();
  if (!selected.isNull()) selectItem(selected);
}

void KOutlineView::expandItem(const KOutlineKey& item, bool byUser) {
  if (expanded_.contains(item)) return;
  expanded_.insert(item);
  reloadOutline();
  if (auto s = source_.lock()) s->itemDidExpand(*this, item, byUser);
}

void KOutlineView::collapseItem(const KOutlineKey& item, bool byUser) {
  if (!expanded_.remove(item)) return;
  // A selection inside the collapsed rows moves to the row collapsed.
  qint64 sel = selectedRow();
  const qint64 row = rowForItem(item);
  bool inside = false;
  // Climbs from the selection to the top by parent rows, which must happen before flatten()
  // replaces them. The collapsed row itself doesn't count as inside.
  for (qint64 r = sel; r >= 0 && row >= 0; r = parentRowForRow(r))
    if (r == row && sel != row) inside = true;
  const KOutlineKey selected = itemAtRow(sel);
  // reloadOutline() won't do here: it would look for the selected key, find its row gone and
  // deselect.
  flatten();
  reloadData();
  if (inside)
    selectRowIndexes(KIndexSet{rowForItem(item)}, false);
  else if (!selected.isNull())
    selectItem(selected);
  if (auto s = source_.lock()) s->itemDidCollapse(*this, item, byUser);
}

void KOutlineView::setExpandedItems(QSet<KOutlineKey> items) {
  // Replaces the whole set without itemDidExpand() or itemDidCollapse() calls.
  expanded_ = std::move(items);
  reloadOutline();
}

KOutlineKey KOutlineView::itemAtRow(qint64 row) const {
  return row >= 0 && row < qint64(rows_.size()) ? rows_[size_t(row)].key : KOutlineKey{};
}

qint64 KOutlineView::rowForItem(const KOutlineKey& item) const { return firstRow_.value(item, -1); }

qint64 KOutlineView::levelForRow(qint64 row) const {
  return row >= 0 && row < qint64(rows_.size()) ? rows_[size_t(row)].level : -1;
}

qint64 KOutlineView::parentRowForRow(qint64 row) const {
  return row >= 0 && row < qint64(rows_.size()) ? rows_[size_t(row)].parent : -1;
}

bool KOutlineView::isExpandableRow(qint64 row) const { return row >= 0 && row < qint64(rows_.size()) && rows_[size_t(row)].expandable; }

bool KOutlineView::isGroupRow(qint64 row) const { return row >= 0 && row < qint64(rows_.size()) && rows_[size_t(row)].group; }

QRectF KOutlineView::frameOfOutlineCellAtRow(qint64 row) const {
  // The empty rectangle contains no point, so mouseDown() can test it on any row.
  if (!isExpandableRow(row) || isGroupRow(row)) return {};
  const QRectF r = rectOfRow(row);
  return QRectF(r.left() + 2 + indentation_ * double(drawnLevelForRow(row)), r.top(), 14, r.height());
}

void KOutlineView::selectItem(const KOutlineKey& item) {
  const qint64 row = rowForItem(item);
  if (row < 0)
    deselectAll();
  else
    selectRowIndexes(KIndexSet{row}, false);
}

void KOutlineView::mouseDown(QMouseEvent* event) {
  const QPointF p = documentPoint(event->position());
  const qint64 row = rowAtPoint(p);
  // A click on the triangle toggles without selecting; a click on an account row toggles it.
  if (row >= 0 && (frameOfOutlineCellAtRow(row).contains(p) || isGroupRow(row))) {
    const KOutlineKey key = itemAtRow(row);
    if (isItemExpanded(key))
      collapseItem(key, true);
    else
      expandItem(key, true);
    // A group row goes on to the table's own handling; a click on a triangle ends here, before the
    // table could select the row.
    if (!isGroupRow(row)) return;
  }
  KTableView::mouseDown(event);
  // The outline has no double-click command: a second click opens the item's menu.
  if (event->type() == QEvent::MouseButtonDblClick && row >= 0 && !isGroupRow(row))
    if (auto source = source_.lock()) source->menuForItem(*this, itemAtRow(row), event->position().toPoint());
}

KMenu* KOutlineView::menuForEvent(QContextMenuEvent* event) {
  const qint64 row = rowAtPoint(documentPoint(event->pos()));
  if (row >= 0)
    if (auto source = source_.lock(); source && source->menuForItem(*this, itemAtRow(row), event->pos())) return nullptr;
  return KTableView::menuForEvent(event);
}

void KOutlineView::keyDown(QKeyEvent* event) {
  const qint64 row = selectedRow();
  const KOutlineKey key = itemAtRow(row);
  // Right on an open row does nothing but is still consumed; on a leaf it goes to the table.
  if (event->key() == Qt::Key_Right && isExpandableRow(row)) {
    expandItem(key, true);
    return;
  }
  if (event->key() == Qt::Key_Left && row >= 0) {
    // The first Left closes an open row, the next moves to its parent, unless that is a group row.
    if (isItemExpanded(key))
      collapseItem(key, true);
    else if (parentRowForRow(row) >= 0 && !isGroupRow(parentRowForRow(row)))
      selectRowIndexes(KIndexSet{parentRowForRow(row)}, false);
    return;
  }
  KTableView::keyDown(event);
}

}  // namespace skylark
