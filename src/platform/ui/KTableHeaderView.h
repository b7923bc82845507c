// The header over a kit table's columns: each column's title, a click on a title handed to the
// table's delegate (which sorts), the table's sort indicator, and resizing by dragging a column's
// right edge, within that column's limits. The columns are the table's: the table sets itself
// as the header's table (KTableView::setHeaderView), and a header without a table shows nothing.
#pragma once

#include "platform/ui/KTableColumn.h"
#include "platform/ui/KView.h"

#include <QPointer>

#include <vector>

namespace skylark {

class KTableView;

class KTableHeaderView : public KView {
 public:
  static constexpr double kHeight = 22;
  // How near a column's right edge a press starts resizing it.
  static constexpr double kResizeZone = 3;

  explicit KTableHeaderView(const QRectF& frame = QRectF());

  KTableView* tableView() const { return table_; }

  // The table's columns, as the header shows them.
  void setColumns(std::vector<KTableColumn> columns);
  const std::vector<KTableColumn>& columns() const;
  int columnCount() const { return int(columns().size()); }
  double columnWidth(int column) const;
  // Sets a width within the column's limits; answers the width it took.
  double setColumnWidth(int column, double width);
  // The column's place, from the header's (and the table's) left edge, the header's height.
  QRectF rectOfColumn(int column) const;
  int columnAtX(double x) const;  // -1 past the last column
  double totalWidth() const;

  // The table's sort indicator: the column (-1 for none) and which way it points.
  void setSortIndicator(int column, bool ascending);
  int sortIndicatorColumn() const;
  bool sortIndicatorAscending() const;

  // What a click on the title does (the table's delegate hears of it), for code and tests.
  void clickColumn(int column);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class KTableView;
  // The resizable column whose right edge is near x, or -1.
  int edgeAt(double x) const;

  QPointer<KTableView> table_;
  int resizing_ = -1;
  double resizeFrom_ = 0, widthFrom_ = 0;
  int pressed_ = -1;
};

}  // namespace skylark
