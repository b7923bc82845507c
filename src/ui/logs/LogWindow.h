// The log window: the stored log's rows, newest first, in nine columns below a bar with the
// level and operation-code filters, Clean (after a question, deletes every stored row and says
// how many went) and Refresh (reads the store again). Rows of this launch are black, older grey.
#pragma once

#include <memory>

#include "platform/ui/KWindow.h"
#include "ui/logs/DrawnTable.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace skylark {

class KScrollView;
class KTableView;
class LogTableModel;
class LogTableSource;

class LogWindow final : public KWindow {
 public:
  static constexpr double kWidth = 1000;
  static constexpr double kBarHeight = 32;

  explicit LogWindow(std::shared_ptr<LogTableModel> model, QWidget* parent = nullptr);
  ~LogWindow() override;

  const std::shared_ptr<LogTableModel>& model() const { return model_; }
  KTableView* table() const { return table_; }
  // The rows' shared pictures (the background with its grid, the level marks), each drawn once.
  RowPictures& rowPictures() { return pictures_; }
  QComboBox* levelPopUp() const { return level_; }
  QComboBox* codePopUp() const { return code_; }
  QPushButton* cleanButton() const { return clean_; }
  QPushButton* refreshButton() const { return refresh_; }
  // What the last Clean said ("N log entries deleted."); empty before one.
  QString cleanedText() const;

  // A column's left edge and width in a row, in the order drawn (the header uses the same).
  struct Column {
    const char* header;
    double x, width;
  };
  static const QList<Column>& columns();

 private:
  friend class LogTableSource;
  void askToClean();
  void rowsChanged();

  std::shared_ptr<LogTableModel> model_;
  std::shared_ptr<LogTableSource> source_;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  QComboBox* level_ = nullptr;
  QComboBox* code_ = nullptr;
  QPushButton* clean_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QLabel* said_ = nullptr;
  RowPictures pictures_;
};

}  // namespace skylark
