#include "platform/ui/KOutlineView.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/ui/KIndexSet.h"

namespace skylark {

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

 private:
  KOutlineView& o_;
};

KOutlineView::KOutlineView(const QRectF& frame) : KTableView(frame), adapter_(std::make_shared<Adapter>(*this)) {
  setDataSource(adapter_);
  setDelegate(adapter_);
  setAllowsMultipleSelection(false);
  setRowHeight(22);
}

KOutlineView::~KOutlineView() = default;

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
      const qint32 level = f.level + 1;
      const qint64 count = source->childCount(*this, key);
      onPath.insert(key);
      stack.push_back({row, key, 0, count, level});
    }
  }
  // The first row showing a key answers for it (a key may show twice).
  for (qint64 i = qint64(rows_.size()) - 1; i >= 0; --i) firstRow_[rows_[size_t(i)].key] = i;
}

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

void KOutlineView::reloadOutline() {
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
  for (qint64 r = sel; r >= 0 && row >= 0; r = parentRowForRow(r))
    if (r == row && sel != row) inside = true;
  const KOutlineKey selected = itemAtRow(sel);
  flatten();
  reloadData();
  if (inside)
    selectRowIndexes(KIndexSet{rowForItem(item)}, false);
  else if (!selected.isNull())
    selectItem(selected);
  if (auto s = source_.lock()) s->itemDidCollapse(*this, item, byUser);
}

void KOutlineView::setExpandedItems(QSet<KOutlineKey> items) {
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
  if (event->key() == Qt::Key_Right && isExpandableRow(row)) {
    expandItem(key, true);
    return;
  }
  if (event->key() == Qt::Key_Left && row >= 0) {
    if (isItemExpanded(key))
      collapseItem(key, true);
    else if (parentRowForRow(row) >= 0 && !isGroupRow(parentRowForRow(row)))
      selectRowIndexes(KIndexSet{parentRowForRow(row)}, false);
    return;
  }
  KTableView::keyDown(event);
}

}  // namespace skylark
