// Rows of any list theme for the drawing benchmarks: an Echo row with every element, in two
// folders so the tab, chip and corner themes draw theirs, and a data source of message cells of
// one theme, each row as tall as the theme makes it.
#pragma once

#include "EchoRows.h"

namespace skylark::bench {

// The theme's row height for a row in two folders outside the overview folders.
inline double themeRowHeight(qint64 theme) {
  switch (theme) {
    case 2: case 7: return 100 + 15 * 2;
    case 5: return 29;
    case 8: return 50;
    case 11: return 90;
    default: return 86;
  }
}

inline RowContent themeRow(qint64 i) {
  RowContent c = echoRow(i);
  const QList<RowFolder> folders{{QStringLiteral("Work"), QColor(230, 120, 40), 40 + i},
                                 {QStringLiteral("Travel"), QColor(60, 170, 90), 7}};
  c.folders = c.foldersInOrder = c.allFolders = c.otherFolders = folders;
  c.isForwarded = i % 4 == 0;
  return c;
}

class ThemeHost : public EchoHost {
 public:
  RowContext context;
  RowContext rowContext() const override { return context; }
};

class ThemeRows : public EchoRows {
 public:
  ThemeHost themeHost;
  explicit ThemeRows(qint64 theme) { themeHost.context.theme = theme; }

  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = static_cast<MessageCellView*>(table.makeViewWithIdentifier(MessageCellView::kIdentifier));
    if (!cell) {
      cell = new MessageCellView(QRectF(0, 0, table.frame().width(), themeRowHeight(themeHost.context.theme)));
      ++cellsMade;
    }
    cell->bindContent(record, themeRow(row), &themeHost);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return themeRowHeight(themeHost.context.theme); }
};

}  // namespace skylark::bench
