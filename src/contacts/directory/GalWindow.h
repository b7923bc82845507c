// The global address list window: the toolbar strip with the spinner and the search field (it
// searches after a pause in typing and on Return; its clear button cancels), and the one-column
// table of what the directories found, each row with its "Add" button, over the empty state.
// Everything it shows comes from the shared controller; it only draws and hands over clicks.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "contacts/directory/GalController.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"

class QLineEdit;

namespace skylark {

class BlockBtn;
class KScrollView;
class KTableView;
class GalTableSource;

// The spinner beside the search field: turns while the current text's searches run.
class GalSpinner final : public KView {
 public:
  explicit GalSpinner(const QRectF& frame);
  void setSpinning(bool on);
  bool spinning() const { return timer_.isActive(); }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

// One row's cell: the name, the address in bold over it from 200 points on, and "Add".
class GalCellView final : public KView {
 public:
  GalCellView(const QRectF& frame, std::weak_ptr<GalController> controller);
  void Populate(qsizetype row);
  qsizetype row() const { return row_; }
  BlockBtn* addButton() const { return add_; }
  bool isSelected() const;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  std::weak_ptr<GalController> controller_;
  BlockBtn* add_ = nullptr;
  qsizetype row_ = -1;
};

class GalRowView final : public KTableRowView {
 public:
  using KTableRowView::KTableRowView;
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
  void drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty) override;
};

// The window's content: the flat grey under the rows, or the empty state with the emblem.
class GalView final : public KView {
 public:
  GalView(const QRectF& frame, QImage emblem);
  void setHasRows(bool rows);
  bool hasRows() const { return rows_; }
  // A line under the empty text saying why nothing can be found (no Exchange account).
  void setNote(const QString& note);
  QString note() const { return note_; }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  static QString emptyText();

 private:
  QImage emblem_;
  bool rows_ = false;
  QString note_;
};

class GalWindow final : public KWindow {
  Q_OBJECT
 public:
  static constexpr double kRowHeight = 24;

  GalWindow(std::shared_ptr<GalController> controller, QImage emblem, QWidget* parent = nullptr);
  ~GalWindow() override;

  QLineEdit* searchField() const { return search_; }
  KTableView* table() const { return table_; }
  GalSpinner* spinner() const { return spinner_; }
  GalView* view() const { return view_; }
  const std::shared_ptr<GalController>& controller() const { return controller_; }
  // Why nothing can be found, asked again whenever the rows change and the window shows
  // (empty: nothing to say).
  void setNoteSource(std::function<QString()> source) {
    noteSource_ = std::move(source);
    rowsChanged();
  }
  // The cell of a row, made and on screen; null past the rows.
  GalCellView* cell(qsizetype row) const;

 private:
  void rowsChanged();
  void showEvent(QShowEvent* event) override;

  std::shared_ptr<GalController> controller_;
  std::function<QString()> noteSource_;
  QLineEdit* search_ = nullptr;
  GalSpinner* spinner_ = nullptr;
  GalView* view_ = nullptr;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  std::shared_ptr<GalTableSource> source_;
};

}  // namespace skylark
