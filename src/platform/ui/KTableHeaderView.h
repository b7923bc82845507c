// The header over a kit table's columns: each column's title, width and width limits, a click
// on a title handed to the owner (which sorts), a sort indicator on one column, and resizing by
// dragging a column's right edge, kept within that column's limits. It draws and measures only;
// the table's cells take their columns' places from it.
#pragma once

#include "platform/ui/KView.h"

#include <QString>

#include <functional>
#include <vector>

namespace skylark {

struct KTableColumn {
  QString identifier;
  QString title;
  double minWidth = 16, width = 100, maxWidth = 1000;
  bool resizable() const { return minWidth < maxWidth; }
};

class KTableHeaderView : public KView {
 public:
  static constexpr double kHeight = 22;
  // How near a column's right edge a press starts resizing it.
  static constexpr double kResizeZone = 3;

  explicit KTableHeaderView(const QRectF& frame = QRectF());

  void setColumns(std::vector<KTableColumn> columns);
  const std::vector<KTableColumn>& columns() const { return columns_; }
  int columnCount() const { return int(columns_.size()); }
  double columnWidth(int column) const;
  // Sets a width within the column's limits; answers the width it took.
  double setColumnWidth(int column, double width);
  // The column's place, from the header's (and the table's) left edge.
  QRectF rectOfColumn(int column) const;
  int columnAtX(double x) const;  // -1 past the last column
  double totalWidth() const;

  // The column showing the sort indicator (-1 for none) and which way it points.
  void setSortIndicator(int column, bool ascending);
  int sortIndicatorColumn() const { return sortColumn_; }
  bool sortIndicatorAscending() const { return ascending_; }

  // A title clicked (what a press and release on it without a resize give).
  std::function<void(int column)> clicked;
  // A column's width changed.
  std::function<void(int column)> resized;
  // What a click on the title does, for code and tests.
  void clickColumn(int column);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The resizable column whose right edge is near x, or -1.
  int edgeAt(double x) const;

  std::vector<KTableColumn> columns_;
  int sortColumn_ = -1;
  bool ascending_ = true;
  int resizing_ = -1;
  double resizeFrom_ = 0, widthFrom_ = 0;
  int pressed_ = -1;
};

}  // namespace skylark
