// The middle pane of the main window: the list's scroll view (38 points under the window bar,
// a small overlay scroller) with the message table, the banners over and under the list (the
// search banner is still a plain view), the sync and sending strip, the keyboard menus, and the
// global-search bar shown in the Search folder.
#pragma once

#include <memory>

#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KView.h"

namespace skylark {

class KScrollView;
class MessageListController;
class MessageListDataSource;
class MessageListMenus;
class MessagesTableView;
class MessageEmptyLogView;
class MessageErrorView;
class MessageFilterLogView;
class MessageNotyView;
class MessageUpdateView;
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
  MessageEmptyLogView* melv() const { return melv_; }
  MessageFilterLogView* mflv() const { return mflv_; }
  MessageUpdateView* muv() const { return muv_; }
  MessageErrorView* mev() const { return mev_; }
  MessageNotyView* mnv() const { return mnv_; }

  // The keyboard menus over the topmost selected row (move, label, plug-ins, go to).
  MessageListMenus* menus() const { return menus_.get(); }
  void setMenus(std::unique_ptr<MessageListMenus> menus);

  bool globalSearchVisible() const { return globalSearchVisible_; }
  // The room left above the first row for a bar drawn over the pane (kTopInset by default);
  // none when the window puts its bar above the panes instead.
  void setTopInset(double inset);
  double topInset() const { return topInset_; }
  // The bar by the selected folder's code and whether the reading pane is shown.
  void searchFolderSelected(qint64 folderCode, bool bodyViewShown);
  void globalShow();
  void globalHide();
  // The pane's folder and reading-pane state, read when the selection or the reading pane
  // changes; `selection` is the subscription to the selected folder, kept as long as the pane.
  void followSelection(std::function<qint64()> folderCode, std::function<bool()> bodyViewShown,
                       NotificationCenter::Token selection);
  void searchFolderSelected();
  // Told whenever the search bar shows or hides (the application controller keeps the flag the
  // menus read).
  void setGlobalSearchVisibility(std::function<void(bool)> changed) { globalSearchChanged_ = std::move(changed); }

  // The banners under the list after a load: the filter banner at the bottom while a quick
  // filter is on, the empty-trash banner above it in a Trash or Spam folder with messages, the
  // fetch notice below the pane; hidden ones wait just below the bottom edge. The scroll view
  // fills the space between the search header and the banners. The banners slide through the
  // animators; the scroll view is set at once (and once more through its animator).
  void FilterAnimation(bool filtering, bool emptiable);
  // The same with the list controller's switches.
  void FilterAnimation();

 private:
  qint64 osVersion_;
  double topInset_ = 0;
  KScrollView* scroll_ = nullptr;
  MessagesTableView* table_ = nullptr;
  std::shared_ptr<MessageListDataSource> source_;
  KView* msv_ = nullptr;
  KView* gsv_ = nullptr;
  MessageEmptyLogView* melv_ = nullptr;
  MessageFilterLogView* mflv_ = nullptr;
  MessageUpdateView* muv_ = nullptr;
  MessageErrorView* mev_ = nullptr;
  MessageNotyView* mnv_ = nullptr;
  std::unique_ptr<MessageListMenus> menus_;
  bool globalSearchVisible_ = false;
  std::function<qint64()> folderCode_;
  std::function<bool()> bodyViewShown_;
  std::function<void(bool)> globalSearchChanged_;
  NotificationCenter::Token selection_, bodyView_;
};

}  // namespace skylark
