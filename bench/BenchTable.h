// The utility windows' scroll figures: frames of a table scrolled 34 points at a time from row
// 2,000 (the main thread's CPU time each), and the anchor they are held against, a bare table of
// one text cell a row.
#pragma once

#include <QApplication>

#include <algorithm>
#include <functional>
#include <vector>

#include "BenchStats.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"

namespace skylark::bench {

// Sorted frame times in milliseconds; `settle` runs between frames, untimed (rows read off the
// main thread come in there, as between frames on screen).
inline std::vector<double> scrollFrames(KScrollView& viewport, const std::function<void()>& settle = {}) {
  viewport.contentView()->scrollToPoint(QPointF(0, 17 * 2000));
  QApplication::processEvents();
  if (settle) settle();
  std::vector<double> frames;
  for (int i = 0; i < 400; ++i) {
    const double start = threadCpuSeconds();
    viewport.contentView()->scrollToPoint(QPointF(0, 17 * 2000 + 34.0 * (i + 1)));
    QApplication::processEvents();
    frames.push_back((threadCpuSeconds() - start) * 1e3);
    if (settle) settle();
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

inline double p95(const std::vector<double>& sorted) { return sorted[sorted.size() * 95 / 100]; }

class AnchorCell : public KView {
 public:
  AnchorCell() { setViewId(QStringLiteral("c")); }
  QString text;
  void drawRect(KCanvas& canvas, const QRectF&) override { canvas.drawText(KTextCell(text), bounds().adjusted(4, 1, -4, -1)); }
};

// `rows` rows of one text cell, `text(row)` each.
class AnchorRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  AnchorRows(qint64 rows, std::function<QString(qint64)> text) : rows_(rows), text_(std::move(text)) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return rows_; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<AnchorCell*>(table.makeViewWithIdentifier(QStringLiteral("c")));
    if (!cell) cell = new AnchorCell;
    cell->text = text_(row);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return 17; }

 private:
  qint64 rows_;
  std::function<QString(qint64)> text_;
};

// The p95 frame of the bare table, `width` wide and 1,000 high.
inline double anchorScrollP95(qint64 rows, double width, std::function<QString(qint64)> text) {
  auto source = std::make_shared<AnchorRows>(rows, std::move(text));
  KScrollView viewport(QRectF(0, 0, width, 1000));
  auto* table = new KTableView(QRectF(0, 0, width, 1000));
  table->setDataSource(source);
  table->setDelegate(source);
  table->reloadData();
  viewport.setDocumentView(table);
  viewport.show();
  QApplication::processEvents();
  return p95(scrollFrames(viewport));
}

}  // namespace skylark::bench
