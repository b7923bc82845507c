// The preview sheet of a rule: its title, a progress bar, the counter, the table of matched
// messages (fifteen block-drawn columns) with the rule's summary under it, and Open Message,
// Show, "Apply to previous messages" and the stop button (Stop Test, then Cancel, then Close).
// It follows the run of its ProcessRuleController; every press of the stop button cancels the
// run's phase and closes the sheet. Main thread.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KView.h"
#include "rules/preview/ProcessRuleController.h"

namespace skylark {

class KButton;
class KLabel;
class KScrollView;
class ProcessRulesSource;

// The fifteen columns, in order.
struct ProcessRuleColumn {
  QString identifier, title;
  double minimum, width, maximum;
};
const QList<ProcessRuleColumn>& processRuleColumns();

// A determinate bar: value of maximum (an empty bar while the maximum is 0).
class ProcessRuleProgress : public KView {
 public:
  explicit ProcessRuleProgress(const QRectF& frame);
  void setMaxValue(double v);
  void setDoubleValue(double v);
  double maxValue() const { return max_; }
  double doubleValue() const { return value_; }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  double max_ = 0, value_ = 0;
};

// One cell, drawn by its block with the row's message.
class ProcessRuleBlockCellView : public KView {
 public:
  using Block = std::function<void(ProcessRuleBlockCellView& cell, KCanvas& canvas)>;
  explicit ProcessRuleBlockCellView(const QRectF& frame);
  // The row it draws; a reused cell takes its new row's at once.
  ProcessRulePtr processRule() const { return row_; }
  void setProcessRule(ProcessRulePtr row) { row_ = std::move(row); }
  void setBlock(Block block) { block_ = std::move(block); }
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  ProcessRulePtr row_;
  Block block_;
};

class ProcessRulesRowView : public KTableRowView {
 public:
  using KTableRowView::KTableRowView;
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
};

// The table: fixed rows of 16 points; the space bar opens the selected message.
class ProcessRulesTable : public KTableView {
 public:
  explicit ProcessRulesTable(const QRectF& frame);
  std::function<void()> openSelected;
  void keyDown(QKeyEvent* event) override;
};

class ProcessRulesView : public KView {
 public:
  struct Ports {
    std::function<void(const LightModelPtr&)> openMessage;  // a reader window
    std::function<void(const LightModelPtr&)> showMessage;  // selected in the main window
  };
  // The sheet for the rule copy `rule` (held here) and its controller; W by H.
  ProcessRulesView(const QRectF& frame, RulePtr rule, std::shared_ptr<ProcessRuleController> controller, Ports ports);
  ~ProcessRulesView() override;

  const std::shared_ptr<ProcessRuleController>& controller() const { return controller_; }
  // What tests and the journeys read and press.
  ProcessRuleProgress* progress() const { return progress_; }
  KLabel* counter() const { return count_; }
  KLabel* title() const { return title_; }
  KLabel* summary() const { return summary_; }
  ProcessRulesTable* table() const { return table_; }
  KView* header() const { return header_; }
  KButton* applyButton() const { return apply_; }
  KButton* stopButton() const { return stop_; }
  KButton* openButton() const { return open_; }
  KButton* showButton() const { return show_; }
  bool killed() const { return killed_; }
  // The column cells of a row as the table shows it (tests).
  QList<ProcessRuleBlockCellView*> cellsOfRow(qint64 row) const;
  // A click on a column's header: sorted by it, a second click reverses.
  void sortByColumn(int column);

  // The controller's news (the listener forwards here).
  void previewChanged();
  void rowsInserted(qsizetype first, qsizetype count);
  void rowsUpdated(const QList<qsizetype>& rows);

  // Called when the sheet was closed (the stop button): the owner ends the panel.
  std::function<void()> closeSheet;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void stop();
  void selectionChanged();
  ProcessRulePtr selected() const;

  RulePtr rule_;
  std::shared_ptr<ProcessRuleController> controller_;
  Ports ports_;
  std::shared_ptr<ProcessRuleController::Listener> listener_;
  std::shared_ptr<ProcessRulesSource> source_;
  KLabel *title_ = nullptr, *count_ = nullptr, *summary_ = nullptr;
  ProcessRuleProgress* progress_ = nullptr;
  KScrollView* scroll_ = nullptr;
  ProcessRulesTable* table_ = nullptr;
  KView* header_ = nullptr;
  KButton *open_ = nullptr, *show_ = nullptr, *apply_ = nullptr, *stop_ = nullptr;
  bool killed_ = false;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  friend class ProcessRulesSource;
};

}  // namespace skylark
