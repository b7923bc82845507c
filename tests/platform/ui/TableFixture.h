// A table of named rows for the table tests and the table benchmark: a data source and delegate
// that count what they are asked, text cells reused by identifier, and a window holding the
// table in a plain viewport.
#pragma once

#include "platform/ui/KCanvas.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTrackingArea.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <vector>

namespace skylark::testing {

class NameCell : public KView {
 public:
  NameCell() { setViewId(QStringLiteral("name")); }
  QString name;
  static inline double drawnArea = 0;  // every cell's drawn area, for the repaint tests
  void drawRect(KCanvas& canvas, const QRectF& dirty) override {
    drawnArea += dirty.width() * dirty.height();
    KTextCell cell(name);
    canvas.drawText(cell, bounds().adjusted(4, 2, -4, -2));
  }
};

class NamedRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit NamedRows(qint64 count = 0) {
    for (qint64 i = 0; i < count; ++i) names.push_back(QStringLiteral("row %1").arg(i));
  }

  std::vector<QString> names;
  std::optional<double> uniform = 20;
  std::vector<double> heights;  // used when uniform is empty; 20 for rows beyond
  KIndexSet refused;            // rows shouldSelectRow turns down

  int cellsMade = 0;
  std::vector<qint64> cellRequests;
  qint64 heightRequests = 0;
  int selectionChanges = 0;
  int doubleActions = 0;

  qint64 numberOfRowsInTableView(KTableView&) override { return qint64(names.size()); }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<NameCell*>(table.makeViewWithIdentifier(QStringLiteral("name")));
    if (!cell) {
      cell = new NameCell;
      ++cellsMade;
    }
    cellRequests.push_back(row);
    if (row >= 0 && row < qint64(names.size())) cell->name = names[std::size_t(row)];
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return uniform; }
  double heightOfRow(KTableView&, qint64 row) override {
    ++heightRequests;
    return row < qint64(heights.size()) ? heights[std::size_t(row)] : 20;
  }
  bool shouldSelectRow(KTableView&, qint64 row) override { return !refused.contains(row); }
  void tableViewSelectionDidChange(KTableView&) override { ++selectionChanges; }
  void doubleAction(KTableView&) override { ++doubleActions; }
  QString typeSelectStringForTableColumn(KTableView&, const QString&, qint64 row) override {
    return names[std::size_t(row)];
  }
};

// A window with a scroll view (width x height) around a table of `rows`; the pointer is kept far
// away so the overlay scroller stays out of the way.
struct TableWindow {
  explicit TableWindow(std::shared_ptr<NamedRows> rows, QSizeF size = {300, 200}, bool show = true)
      : source(std::move(rows)), scroll(QRectF(QPointF(0, 0), size)) {
    KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
    table = new KTableView(QRectF(QPointF(0, 0), size));
    table->setAllowsMultipleSelection(true);
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
    scroll.setDocumentView(table);
    if (show) scroll.show();
    settle();
  }
  ~TableWindow() { KTrackingArea::setPointerLocator({}); }
  NameCell* cell(qint64 row) const { return static_cast<NameCell*>(table->viewAtColumn(0, row, false)); }
  // Scrolls and lets the posted copy and tiling run.
  void scrollTo(double y) {
    scroll.contentView()->scrollToPoint(QPointF(0, y));
    settle();
  }
  static void settle() { QCoreApplication::sendPostedEvents(); }

  std::shared_ptr<NamedRows> source;
  KScrollView scroll;
  KTableView* table = nullptr;  // the clip view's document
};

}  // namespace skylark::testing
