// The operation-history window: the history's records newest first, each row with its state,
// account, count, kind, folders, subject and date, and the one of Cancel, Revert and Redo its
// record allows; "Delete Operation History" clears the finished records after asking.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/KImage.h"
#include "platform/ui/KWindow.h"
#include "ui/logs/DrawnTable.h"

class QLabel;
class QPushButton;

namespace skylark {

class HistoryTableModel;
class HistoryTableSource;
class KButton;
class KImageView;
class KScrollView;
class KTableView;

class HistoryWindow final : public KWindow {
 public:
  // Wide enough for the row's button at its place (x 820, 85 wide) inside the 20-point margins.
  static constexpr double kWidth = 980;

  explicit HistoryWindow(std::shared_ptr<HistoryTableModel> model, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  const std::shared_ptr<HistoryTableModel>& model() const { return model_; }
  KTableView* table() const { return table_; }
  // The badges and buttons the rows share, each drawn once.
  RowPictures& rowPictures() { return pictures_; }
  QPushButton* cleanButton() const { return clean_; }
  KButton* helpButton() const { return help_; }
  // One usage event after the finished operations were deleted ("Advanced_CleanAll").
  void setUsage(std::function<void(const QString& event)> usage) { usage_ = std::move(usage); }
  // Whether "No Operations History" shows (no rows).
  bool showsEmptyState() const;
  // The picture faded above "No Operations History" (the default account picture); none by default.
  void setEmptyPicture(const KImage& picture);
  KImageView* emptyPicture() const { return emptyPicture_; }

  // The row's button: where it sits in a row's cell, and its title.
  static QRectF buttonRect();

 private:
  friend class HistoryTableSource;
  void askToClean();
  void rowsChanged();
  void placeEmptyState();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<HistoryTableModel> model_;
  std::shared_ptr<HistoryTableSource> source_;
  std::shared_ptr<void> listener_;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  QLabel* empty_ = nullptr;
  KImageView* emptyPicture_ = nullptr;
  KImage picture_;
  RowPictures pictures_;
  QPushButton* clean_ = nullptr;
  KButton* help_ = nullptr;
  std::function<void(const QString&)> usage_;
};

}  // namespace skylark
