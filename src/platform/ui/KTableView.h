// The kit's table: rows drawn by row and cell views that exist only for the visible rows and one
// beyond each end, cells reused by identifier. With no columns each row holds one cell filling
// it; with columns, one cell per column at the column's place, resized with it, under a header
// view that shows the columns' titles and sort indicator; row offsets from a height
// index; a selection of rows changed by clicks, keys and code; batched row updates that the model
// and the table make in the same step, with departing rows drawn by ghosts that nothing hits;
// drags through a pasteboard and drops of files. It is the document view of a scroll view and
// shows rows only inside one.
#pragma once

#include "platform/ui/KAnimator.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KIndexSet.h"
#include "platform/ui/KTableColumn.h"
#include "platform/ui/KTableRowHeights.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KView.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDrag;

namespace skylark {

class KMenu;
class KPasteboard;
class KTableHeaderView;
class KTableRowView;

// How rows come and go (the values callers store).
enum KTableViewAnimation : unsigned {
  kTableViewAnimationEffectNone = 0,
  kTableViewAnimationEffectFade = 0x1,
  kTableViewAnimationEffectGap = 0x2,
  kTableViewAnimationSlideUp = 0x10,
  kTableViewAnimationSlideDown = 0x20,
  kTableViewAnimationSlideLeft = 0x30,
  kTableViewAnimationSlideRight = 0x40,
};

enum KTableViewGridStyle : unsigned {
  kTableViewGridNone = 0,
  kTableViewSolidVerticalGridLine = 1,
  kTableViewSolidHorizontalGridLine = 2,
};

// A run of rows as a first row and a count.
struct KRowRange {
  qint64 location = 0;
  qint64 length = 0;
  qint64 end() const { return location + length; }
  bool operator==(const KRowRange&) const = default;
};

// The picture a drag shows and where the pointer holds it.
struct KTableDragImage {
  QImage image;
  QPointF hotSpot;  // in the image's points, from its top-left corner
};

class KTableView : public KDocumentView {
 public:
  using DragExecutor = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;

  explicit KTableView(const QRectF& frame = QRectF());
  ~KTableView() override;

  // ---- links
  void setDataSource(std::weak_ptr<KTableViewDataSource> source) { dataSource_ = std::move(source); }
  void setDelegate(std::weak_ptr<KTableViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- configuration
  // The identifier the one cell of a row is asked for by, while the table has no columns.
  QString columnIdentifier() const { return column_; }
  void setColumnIdentifier(const QString& identifier) { column_ = identifier; }
  unsigned gridStyleMask() const { return gridStyle_; }
  void setGridStyleMask(unsigned mask);
  QColor gridColor() const { return gridColor_; }
  void setGridColor(const QColor& color);
  // Clear unless set: the clip view's background shows under the rows.
  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& color);
  QSizeF intercellSpacing() const { return spacing_; }
  void setIntercellSpacing(QSizeF spacing) { spacing_ = spacing; }
  // The height of every row when there is no delegate.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool on) { allowsMultiple_ = on; }
  bool allowsEmptySelection() const { return allowsEmpty_; }
  void setAllowsEmptySelection(bool on) { allowsEmpty_ = on; }
  // How many cells of one identifier (2 unless set) and row views (4) wait for reuse beyond the
  // rows laid out: a table of costly cells keeps those a reload hands back instead of making
  // them again.
  void setPoolLimits(std::size_t cells, std::size_t rows) {
    cellPoolLimit_ = cells;
    rowPoolLimit_ = rows;
  }
  Qt::DropActions draggingSourceOperationMask() const { return dragActions_; }
  void setDraggingSourceOperationMask(Qt::DropActions actions) { dragActions_ = actions; }
  // The menu menuForEvent answers by default (not owned).
  void setMenu(KMenu* menu) { menu_ = menu; }
  KMenu* menu() const { return menu_; }

  // ---- columns: none unless added. Each column's cells sit at its place in every row, from the
  // table's left edge, intercellSpacing's width between columns; widths stay within the limits.
  const std::vector<KTableColumn>& tableColumns() const { return columns_; }
  int numberOfColumns() const { return int(columns_.size()); }
  void setTableColumns(std::vector<KTableColumn> columns);
  void addTableColumn(KTableColumn column);
  void removeTableColumn(int column);
  int columnWithIdentifier(const QString& identifier) const;  // -1 for none
  // Sets a width within the column's limits, moves the cells of it and of the columns after it,
  // and tells the delegate; answers the width taken.
  double setWidthOfColumn(int column, double width);
  // The column's place from the top of the document to its bottom; empty for no column.
  QRectF rectOfColumn(int column) const;
  int columnAtPoint(QPointF point) const;  // -1 off the columns
  // Where a row's cell of a column sits, in the row view's coordinates.
  QRectF frameOfCellAtColumn(int column, qint64 row) const;
  // The header showing the columns (not owned): its titles, its sort indicator, its clicks reach
  // the delegate and its drags resize the columns.
  void setHeaderView(KTableHeaderView* header);
  KTableHeaderView* headerView() const;
  // The column the header shows the sort indicator on (-1 for none) and which way it points.
  void setSortIndicator(int column, bool ascending);
  int sortIndicatorColumn() const { return sortColumn_; }
  bool sortIndicatorAscending() const { return sortAscending_; }
  // What a click on the column's title in the header does: the delegate hears of it.
  void clickTableColumn(int column);

  // ---- rows and places, in document coordinates
  qint64 numberOfRows() const { return heights_.count(); }
  QRectF rectOfRow(qint64 row) const;
  qint64 rowAtPoint(QPointF point) const;  // -1 off the rows
  KRowRange rowsInRect(const QRectF& rect) const;
  // The rows in the clip view's visible rectangle (under the content insets too): the first and
  // how many.
  KRowRange visibleRows() const;
  // Scrolls as little as brings the row out from under the insets into view.
  void scrollRowToVisible(qint64 row);

  // Asks the delegate for these rows' heights again, in O(log n) a row.
  void noteHeightOfRowsWithIndexesChanged(const KIndexSet& rows);
  // The same for heights that change every frame (a page measuring itself as it loads): the
  // index answers the new heights at once (rectOfRow, rowAtPoint), while the document's size and
  // the rows' views follow in one pass on the main queue, however many notes come before it, so
  // the rows below move once a frame. layoutIfNeeded runs that pass now.
  void noteHeightOfRowsWithIndexesChangedSoon(const KIndexSet& rows);
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  // The data source's count changed at the end of the list.
  void noteNumberOfRowsChanged();

  // ---- selection
  const KIndexSet& selectedRowIndexes() const { return selection_; }
  // Replaces the selection, or adds to it; the delegate hears of a change.
  void selectRowIndexes(const KIndexSet& rows, bool extend);
  void deselectRow(qint64 row);
  void deselectAll();
  bool isRowSelected(qint64 row) const { return selection_.contains(row); }
  qint64 numberOfSelectedRows() const { return selection_.count(); }
  // The row selected last (-1 when none).
  qint64 selectedRow() const { return selection_.contains(lead_) ? lead_ : selection_.last(); }
  qint64 minSelectedRow() const { return selection_.first(); }
  qint64 maxSelectedRow() const { return selection_.last(); }
  // The row a click or context menu was on (-1 for none).
  qint64 clickedRow() const { return clickedRow_; }
  // The column of that click (-1 for none, and always while the table has no columns).
  int clickedColumn() const { return clickedColumn_; }
  // The row a hovering drag would land on (its row view shows the drop highlight); -1 for none.
  qint64 dropTargetRow() const { return dropTargetRow_; }
  // Drag auto-scroll: while a drag hovers within kAutoscrollZone points of the clip view's top or
  // bottom edge, the clip scrolls every kAutoscrollFrameMs, from 4 points a frame at the zone's
  // inner side to 20 at the edge; it stops when the pointer leaves the zone, the drag leaves or drops.
  static constexpr double kAutoscrollZone = 16;
  static constexpr int kAutoscrollFrameMs = 30;
  bool isAutoscrolling() const { return autoscrollSpeed_ != 0; }
  double autoscrollSpeed() const { return autoscrollSpeed_; }  // points a frame; negative: upwards
  // The drag is at a point of the clip view (what the drag events report, in its coordinates).
  void dragHoversAt(QPointF pointInClip);
  void stopAutoscroll();
  // One frame of the auto-scroll (the timer's; benchmarks call it directly).
  void autoscrollStep();

  // Selects one row: clamped into the rows (an empty table selects nothing), replacing or
  // extending the selection, scrolled into view, the table made first responder on request (even
  // with no rows). On another thread the work is queued to the main thread and the call returns.
  void SelectRow(qint64 row, bool scroll = false, bool extend = false, bool xfirstResponder = false);
  // The same, returning once done; from another thread it waits at most the scheduler's
  // main-thread limit and answers false when the selection was dropped.
  bool SelectRowWait(qint64 row, bool scroll = false, bool extend = false, bool xfirstResponder = false);
  void SelectNext();  // the row after the highest selected one, scrolled to
  void SelectPrev();  // the row before the lowest selected one, scrolled to

  // ---- views
  // A reusable cell with the identifier (its viewId), or nullptr: the data source makes one.
  KView* makeViewWithIdentifier(const QString& identifier);
  // A row view from the table's pool (prepared for reuse), or nullptr.
  KTableRowView* dequeueRowView();
  // The cell of a column (an index; 0 for the one cell of a table without columns) and row.
  KView* viewAtColumn(qint64 column, qint64 row, bool makeIfNecessary);
  KTableRowView* rowViewAtRow(qint64 row, bool makeIfNecessary);
  // The row of a row view or of a view inside one; -1 for ghosts and views in no row.
  qint64 rowForView(const QWidget* view) const;
  // Cells that exist: in rows, in ghosts and in the reuse pool.
  std::size_t cellsAlive() const;
  std::size_t ghostCount() const;
  QList<KTableRowView*> ghostRowViews() const;

  // ---- updates: between beginUpdates and endUpdates, indexes refer to the rows as the earlier
  // changes of the batch left them; animations start at the outermost endUpdates, inside the
  // caller's animation group if one is being built.
  void beginUpdates();
  // How the rows left behind by removed rows close up: held where they were drawn for `delay`
  // seconds, then moved into place in a group of their own. Unset, they move with the batch's
  // own group at once. Nothing waits for the delay: the rows are already at their indexes.
  struct CloseUp {
    double delay = 0;
    double seconds = KAnimator::kDefaultDuration;
    KTiming timing = KTiming::easeInOut();
  };
  void setRemovalCloseUp(std::optional<CloseUp> closeUp) { closeUp_ = std::move(closeUp); }
  void endUpdates();
  void insertRowsAtIndexes(const KIndexSet& rows, unsigned animation);
  void removeRowsAtIndexes(const KIndexSet& rows, unsigned animation);
  void moveRowAtIndex(qint64 from, qint64 to);
  void reloadData();
  // The same, keeping the selection by key rather than by index: `keyOfRow` answers a row's key
  // (the data source's rows before the reload, then after it); the rows whose keys were selected
  // are selected again wherever they are now, and the selection changes only if the keys do.
  void reloadData(const std::function<qint64(qint64 row)>& keyOfRowBefore,
                  const std::function<qint64(qint64 row)>& keyOfRowAfter);
  void reloadDataForRowIndexes(const KIndexSet& rows);

  // ---- drags
  // The standard picture of the rows: their row views on screen, stacked from the first one's top.
  KTableDragImage dragImageForRows(const KIndexSet& rows, QPointF location);
  // The names of files promised by the last drag, written into `destination`.
  QStringList promisedFileNames(const QUrl& destination);
  // Tests put a stub in place of QDrag::exec; nullptr restores it. Answers the old one.
  static DragExecutor setDragExecutor(DragExecutor executor);

  // ---- KDocumentView: lays out the rows that meet the rectangle and one beyond each end.
  void tileVisibleRect(const QRectF& visibleRect) override;

  // ---- hooks for subclasses; each default is the standard handling
  virtual void mouseDown(QMouseEvent* event);
  virtual void mouseDragged(QMouseEvent* event);
  virtual void mouseUp(QMouseEvent* event);
  virtual KMenu* menuForEvent(QContextMenuEvent* event);
  virtual void keyDown(QKeyEvent* event);
  // Drawing under the rows, in document coordinates: the background colour, then the drawing block.
  virtual void drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clipRect);
  virtual void drawGridInClipRect(KCanvas& canvas, const QRectF& clipRect);
  // Shows where a validated drop would land: by default the row under an accepted On drop
  // shows its drop highlight; row -1 (or a refused drop) clears the feedback.
  virtual void dropFeedback(qint64 row, KTableViewDropOperation op, bool accepted);
  void setDropTargetRow(qint64 row);
  // Receives the standard picture of the dragged rows; answers the picture to drag, or nothing
  // to not start the drag. By default the standard one, unless it is empty.
  virtual std::optional<KTableDragImage> dragImage(const KTableDragImage& standard, QPointF location,
                                                   KPasteboard& pasteboard);

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;

 private:
  friend class KTableRowView;
  struct Slot {
    KTableRowView* rowView = nullptr;
    // The row's cells: one per column, or the one cell when there are no columns; null where the
    // data source gave none.
    std::vector<KView*> cells;
  };
  struct Batch {
    std::map<KTableRowView*, double> shownY;  // where each row view was drawn at the start
    KIndexSet inserted;                       // rows inserted in the batch, final indexes
    bool removed = false;                     // rows left the table in the batch
    unsigned insertAnimation = 0;
    std::vector<std::pair<KTableRowView*, unsigned>> ghosts;  // made in the batch, with their effect
    bool selectionChanged = false;  // told to the delegate once, at the end
  };

  // The rows' width: the clip view's.
  double tableWidth() const;
  QSizeF tableSize() const;
  void resetHeights();
  // The document's size follows the rows; then the visible rows are laid out again.
  void retile();
  void layoutRows(const QRectF& visibleRect);
  Slot& makeSlot(qint64 row);
  void installCells(Slot& slot, qint64 row);
  // The columns changed: the header is drawn again and every row gets its cells afresh.
  void columnsChanged();
  // The cells of the rows laid out move to their columns' places.
  void placeCells();
  void placeRow(KTableRowView* view, double documentY, double height);
  void placeBySlide(KTableRowView* view);
  void recycleCell(KView* cell);
  void recycleRowView(KTableRowView* view);
  void recycleSlot(Slot& slot);
  void trimPools();
  void stopSlides(KTableRowView* view);
  void retireGhost(KTableRowView* ghost);
  void dropGhosts();
  void openBatch();
  void closeBatch();
  void animateBatch(Batch& batch);
  void setSelection(KIndexSet rows, qint64 lead);
  void selectionChanged();
  void selectRowInternal(qint64 row, bool scroll, bool extend, bool xfirstResponder);
  void moveSelection(qint64 target, bool extend);
  void clickSelect(qint64 row, bool command, bool shift);
  // Whether a press on the row (with those keys) would change the selection.
  bool clickChangesSelection(qint64 row, bool command, bool shift);
  bool typeSelect(QKeyEvent* event);
  void startDrag(QMouseEvent* event);
  bool shouldSelect(qint64 row);
  KDraggingInfo draggingInfo(const QDropEvent* event) const;
  std::pair<qint64, KTableViewDropOperation> dropTarget(QPointF documentPoint) const;
  bool validate(QDropEvent* event);
  void ghostProgressed(KTableRowView* ghost);

  std::weak_ptr<KTableViewDataSource> dataSource_;
  std::weak_ptr<KTableViewDelegate> delegate_;

  QString column_ = QStringLiteral("col");
  std::vector<KTableColumn> columns_;
  QPointer<KTableHeaderView> header_;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  unsigned gridStyle_ = kTableViewGridNone;
  QColor gridColor_ = QColor(204, 204, 204);
  QColor background_ = QColor(0, 0, 0, 0);
  QSizeF spacing_{0, 0};
  double rowHeight_ = 17;
  bool allowsMultiple_ = false;
  bool allowsEmpty_ = true;
  Qt::DropActions dragActions_ = Qt::CopyAction;
  KMenu* menu_ = nullptr;

  KTableRowHeights heights_;
  std::map<qint64, Slot> live_;
  std::vector<KTableRowView*> ghosts_;
  QHash<QString, std::vector<KView*>> cellPool_;
  std::vector<KTableRowView*> rowPool_;
  std::size_t poolLimit_ = 0;  // above the usual limits while a reload hands every view back
  std::size_t cellPoolLimit_ = 2, rowPoolLimit_ = 4;

  KIndexSet selection_;
  qint64 anchor_ = -1;  // where Shift extends from
  qint64 lead_ = -1;    // where the arrows move from

  int updateDepth_ = 0;
  bool needsLayout_ = false;  // heights noted, the rows not yet placed by them
  std::optional<CloseUp> closeUp_;
  std::unique_ptr<Batch> batch_;

  qint64 clickedRow_ = -1;
  int clickedColumn_ = -1;
  bool pressed_ = false;
  bool dragStarted_ = false;
  qint64 pendingSingle_ = -1;  // a press inside a multiple selection: single-selects on release
  QPointF pressPoint_;
  KIndexSet lastDragRows_;
  Qt::DropAction lastValidated_ = Qt::IgnoreAction;
  qint64 dropTargetRow_ = -1;  // the row showing the drop highlight
  void armAutoscroll();  // the next frame's timer, unless one is set
  double autoscrollSpeed_ = 0;
  std::uint64_t autoscrollTimer_ = 0;

  QString typeSelect_;
  double typeSelectAt_ = -1e9;  // seconds on the scheduler's clock
};

}  // namespace skylark
