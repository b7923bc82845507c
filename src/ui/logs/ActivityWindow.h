// The activity window: one 17-point row per live server connection of every account, with the
// account's picture and address, the state ("Connected", "Idle"), the seconds left before an
// unused connection is let go and its operation, and the folder it works in; an idle row in grey.
// Stop cancels the operation of the chosen row. "No Activity" over an empty table.
#pragma once

#include <memory>

#include "platform/ui/KImage.h"
#include "platform/ui/KWindow.h"
#include "ui/logs/DrawnTable.h"

class QPushButton;

namespace skylark {

class ActivityController;
class ActivityTableSource;
class KScrollView;
class KTableView;

class ActivityWindow final : public KWindow {
 public:
  static constexpr double kWidth = 760;

  explicit ActivityWindow(std::shared_ptr<ActivityController> controller, QWidget* parent = nullptr);
  ~ActivityWindow() override;

  const std::shared_ptr<ActivityController>& controller() const { return controller_; }
  KTableView* table() const { return table_; }
  QPushButton* stopButton() const { return stop_; }
  bool showsEmptyState() const;
  // The picture faded above "No Activity"; none by default.
  void setEmptyPicture(const KImage& picture);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class ActivityTableSource;
  void rowsChanged();
  void selectionChanged();
  void followVisibility();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<ActivityController> controller_;
  std::shared_ptr<ActivityTableSource> source_;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  EmptyState empty_;
  QPushButton* stop_ = nullptr;
};

}  // namespace skylark
