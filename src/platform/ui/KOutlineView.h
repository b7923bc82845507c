// A tree shown as a table: the items answer by key, the visible rows are the items flattened from
// the expanded set (iteratively, so a hierarchy of any depth is safe), each row with its key, level
// and parent row. The same key may show at several rows; rowForItem answers the first. Expansion is
// by key and says whether the user did it, so putting saved state back writes nothing. Rows reuse
// the table's views; nothing is made for rows off screen.
#pragma once

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/KTableView.h"

namespace skylark {

// An item's identity: two numbers, as the data source chooses them. The null key is the top level.
struct KOutlineKey {
  qint64 a = 0, b = 0;
  bool isNull() const { return a == 0 && b == 0; }
  bool operator==(const KOutlineKey&) const = default;
};
inline size_t qHash(const KOutlineKey& k, size_t seed = 0) { return qHashMulti(seed, k.a, k.b); }

class KOutlineView;

// Where a drop would go: on `item` (childIndex -1), or between the children of `item` before
// `childIndex` (the null item: the top level).
struct KOutlineDropProposal {
  KOutlineKey item;
  qint64 childIndex = -1;
  bool operator==(const KOutlineDropProposal&) const = default;
};

class KOutlineDataSource {
 public:
  virtual ~KOutlineDataSource() = default;
  virtual qint64 childCount(KOutlineView& outline, const KOutlineKey& item) = 0;  // null: the top level
  virtual KOutlineKey child(KOutlineView& outline, const KOutlineKey& item, qint64 index) = 0;
  virtual bool isExpandable(KOutlineView& outline, const KOutlineKey& item) { return childCount(outline, item) > 0; }
  virtual bool isGroup(KOutlineView&, const KOutlineKey&) { return false; }
  virtual bool shouldSelect(KOutlineView&, const KOutlineKey&) { return true; }
  // The cell of a row (take a reusable one from outline.makeViewWithIdentifier first).
  virtual KView* viewForItem(KOutlineView& outline, const KOutlineKey& item, qint64 row) = 0;
  virtual KTableRowView* rowViewForItem(KOutlineView&, const KOutlineKey&, qint64) { return nullptr; }
  // Expansion changed; `byUser` is false when code (a reload) put it back.
  virtual void itemDidExpand(KOutlineView&, const KOutlineKey&, bool) {}
  virtual void itemDidCollapse(KOutlineView&, const KOutlineKey&, bool) {}
  // A right-click or a second click on an item's row, at a point of the outline: answers
  // whether a menu was shown (if not, the table's own menu is).
  virtual bool menuForItem(KOutlineView&, const KOutlineKey&, QPoint) { return false; }
  // Selection, as the table tells it.
  virtual void selectionIsChanging(KOutlineView&) {}
  virtual void selectionDidChange(KOutlineView&) {}
  // Drags of the selected items: write them to the pasteboard and answer whether the drag starts.
  virtual bool writeItems(KOutlineView&, const QList<KOutlineKey>&, KPasteboard&) { return false; }
  // Drops: the action a drop at the proposal would take (IgnoreAction refuses it); the data
  // source may retarget the proposal. Acceptance gets the proposal validation left.
  virtual Qt::DropAction validateDrop(KOutlineView&, const KDraggingInfo&, KOutlineDropProposal&) { return Qt::IgnoreAction; }
  virtual bool acceptDrop(KOutlineView&, const KDraggingInfo&, const KOutlineDropProposal&) { return false; }
};

class KOutlineView : public KTableView {
 public:
  static constexpr int kMaxDrawnLevel = 64;

  explicit KOutlineView(const QRectF& frame = QRectF());
  ~KOutlineView() override;

  void setOutlineDataSource(std::weak_ptr<KOutlineDataSource> source) { source_ = std::move(source); }
  double indentationPerLevel() const { return indentation_; }
  void setIndentationPerLevel(double points) { indentation_ = points; }

  // Flattens the expanded items again and reloads, keeping the selection by key.
  void reloadOutline();
  // Expanded keys not seen any more stay remembered, so a key that comes back opens again.
  void expandItem(const KOutlineKey& item, bool byUser = false);
  void collapseItem(const KOutlineKey& item, bool byUser = false);
  bool isItemExpanded(const KOutlineKey& item) const { return expanded_.contains(item); }
  const QSet<KOutlineKey>& expandedItems() const { return expanded_; }
  // Replaces the expanded set without notices (restoring saved state), then reloads.
  void setExpandedItems(QSet<KOutlineKey> items);

  KOutlineKey itemAtRow(qint64 row) const;
  qint64 rowForItem(const KOutlineKey& item) const;  // the first row showing it; -1 for none
  qint64 levelForRow(qint64 row) const;              // the real depth
  qint64 drawnLevelForRow(qint64 row) const { return std::min<qint64>(levelForRow(row), kMaxDrawnLevel); }
  qint64 parentRowForRow(qint64 row) const;
  // Where the disclosure triangle of a row sits, in document coordinates (empty for a leaf).
  QRectF frameOfOutlineCellAtRow(qint64 row) const;
  bool isExpandableRow(qint64 row) const;
  bool isGroupRow(qint64 row) const;
  // A drop at a point in document coordinates: the middle half of a row is on its item, the upper
  // and lower quarters between it and its neighbours among its parent's children (the lower
  // quarter of an open row: before its first child), below the last row after the top level.
  KOutlineDropProposal proposedDrop(QPointF point) const;
  // The drop a hovering drag would make, as validation left it; nothing while no drag hovers or
  // the drop is refused. A drop onto an item highlights its row; a drop between rows shows a
  // line at the level the item would take, where it would go.
  const std::optional<KOutlineDropProposal>& dropProposal() const { return dropProposal_; }
  // A drag at `info.location` validated and accepted as the drag events do (tests hand an
  // in-process source this way): the proposal, its retargeting and the feedback.
  Qt::DropAction validateDropAt(const KDraggingInfo& info);
  bool acceptDropAt(const KDraggingInfo& info);
  // The line's frame in document coordinates; empty when none shows.
  QRectF dropLineFrame() const;
  // The row of the child at `index` of `item` (the null item: the top level); -1 for none.
  qint64 rowOfChild(const KOutlineKey& item, qint64 index) const;
  // Selects the row of the item alone, without scrolling; nothing selected when it does not show.
  void selectItem(const KOutlineKey& item);

  void mouseDown(QMouseEvent* event) override;
  void keyDown(QKeyEvent* event) override;
  KMenu* menuForEvent(QContextMenuEvent* event) override;
  void dropFeedback(qint64 row, KTableViewDropOperation op, bool accepted) override;

  // The flat list, for tests and benchmarks: how many times it was built.
  std::uint64_t flattenCount() const { return flattens_; }

 private:
  class Adapter;
  struct Row {
    KOutlineKey key;
    qint32 level = 0;
    qint64 parent = -1;
    qint64 index = 0;  // among the parent's children
    bool expandable = false;
    bool group = false;
  };
  void flatten();
  Qt::DropAction validateProposal(const KDraggingInfo& info);
  bool acceptProposal(const KDraggingInfo& info);

  std::weak_ptr<KOutlineDataSource> source_;
  std::shared_ptr<Adapter> adapter_;
  double indentation_ = 15;
  std::vector<Row> rows_;
  QHash<KOutlineKey, qint64> firstRow_;
  QSet<KOutlineKey> expanded_;
  std::uint64_t flattens_ = 0;
  std::optional<KOutlineDropProposal> dropProposal_;
  KView* dropLine_ = nullptr;
};

}  // namespace skylark
