// The middle pane of the main window: the list's scroll view (38 points under the window bar,
// a small overlay scroller) with the message table, the banners that later come over and under
// the list (plain views until theirs exist), and the global-search bar shown in the Search folder.
#pragma once

#include <memory>

#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KView.h"

namespace skylark {

class KScrollView;
class MessageListController;
class MessageListDataSource;
class MessagesTableView;
class PreferenceModel;

class MessagesView : public KView {
 public:
  static constexpr double kTopInset = 38;

  explicit MessagesView(const QRectF& frame, qint64 osVersion = 3);
  ~MessagesView() override;

  // Connects the table to the list's controller: the data source becomes the table's port.
  void AssignController(const std::shared_ptr<MessageListController>& controller,
                        std::shared_ptr<PreferenceModel> prefs);

  KScrollView* scrollLeft2() const { return scroll_; }
  MessagesTableView* table() const { return table_; }
  const std::shared_ptr<MessageListDataSource>& dataSource() const { return source_; }
  KView* msv() const { return msv_; }
  KView* gsv() const { return gsv_; }
  KView* melv() const { return melv_; }
  KView* mflv() const { return mflv_; }
  KView* muv() const { return muv_; }
  KView* mev() const { return mev_; }
  KView* mnv() const { return mnv_; }

  bool globalSearchVisible() const { return globalSearchVisible_; }
  // The bar by the selected folder's code and whether the reading pane is shown.
  void searchFolderSelected(qint64 folderCode, bool bodyViewShown);
  void globalShow();
  void globalHide();
  // The pane's folder and reading-pane state, read when the selection or the reading pane
  // changes; `selection` is the subscription to the selected folder, kept as long as the pane.
  void followSelection(std::function<qint64()> folderCode, std::function<bool()> bodyViewShown,
                       NotificationCenter::Token selection);
  void searchFolderSelected();

 private:
  qint64 osVersion_;
  KScrollView* scroll_ = nullptr;
  MessagesTableView* table_ = nullptr;
  std::shared_ptr<MessageListDataSource> source_;
  KView* msv_ = nullptr;
  KView* gsv_ = nullptr;
  KView* melv_ = nullptr;
  KView* mflv_ = nullptr;
  KView* muv_ = nullptr;
  KView* mev_ = nullptr;
  KView* mnv_ = nullptr;
  bool globalSearchVisible_ = false;
  std::function<qint64()> folderCode_;
  std::function<bool()> bodyViewShown_;
  NotificationCenter::Token selection_, bodyView_;
};

}  // namespace skylark
