// The main window's bar, 38 points across the top of its content: the account picker, Refresh and
// New Message on the left, the selected folder's title (or the quick-filter bar) over the list
// column, Reply, Archive, Move To Trash and Mark As Spam over its right edge, and the global search
// field. Its buttons follow the pane widths on every "splitResize"; it dims while the window is not
// key, and a double click on it maximises the window or gives it back its normal size.
//
// The Parts name two of its buttons against their roles (btnRefresh is New Message and
// btnNewMessage is Refresh); here every field is named by its role.
#pragma once

#include "ui/main/BarLayout.h"
#include "ui/main/FlippedView.h"
#include "ui/main/GlobalSearchView.h"
#include "ui/main/SearchSuggestionView.h"

#include <QPointer>

#include <memory>


namespace skylark {

class BarPorts;
class DropAccount;
class FilterBarController;
class FolderMessageFilter;
class GlobalSearchField;
class GlobalSearchView;
class KTokenField;
class SearchSuggestions;
class SearchSuggestionView;
class KActionTarget;
class KButton;
class KMenu;
class KMenuItem;
class KLabel;
class KTrackingArea;
class KWindow;
class MainView;
class MenuButton;
class PreferenceModel;
class UserDefaults;

class BarView : public FlippedView {
 public:
  static constexpr double kHeight = BarGeometry::kHeight;
  static inline const QString kFitScreenFrameKey = QStringLiteral("_fit_screen_frame_");
  static inline const QString kMiniaturizeOnDoubleClickKey = QStringLiteral("AppleMiniaturizeOnDoubleClick");

  BarView(const QRectF& frame, std::shared_ptr<BarPorts> ports, std::shared_ptr<PreferenceModel> prefs,
          UserDefaults& defaults, qint64 osVersion = 3);
  ~BarView() override;

  // The split whose list pane the bar follows, and the window whose key state dims it.
  void setMainView(MainView* view);
  void setWindow(KWindow* window);

  // Title, filter bar and drawing brought up to date.
  void RefreshBarView();
  void updateLabel();
  // The layout against the pane widths ("splitResize").
  void splitResize();
  // The message buttons by the list's selection, then RefreshBarView ("selectedMessage").
  void CheckMessage();
  void manageBtnRefreshImage();
  void globlsearchManage(qint64 selectedFolderCode);
  void manageVisibility();
  void setWindowKey(bool key);

  // The commands of the buttons.
  void NewMessage();
  void RefreshMailsInbox();
  void ReplyMessageDirect();
  KMenu* ReplyMessageMenu();
  void ArchiveMessage();
  void TrashMessage();
  // Decided at the press on the same messages it marks: spam unless they are all spam already.
  void SpamMessage();

  // Every item sent to the bar is enabled; the search scope items (tags 1 to 4) are checked by
  // where the list's search looks, every other item is unchecked.
  bool validateMenuItem(const KMenuItem& item) const;

  // A double click on the bar: maximised and back, or minimised with the setting at 1.
  void zoomWindow();

  double f1() const { return f1_; }
  double f2() const { return f2_; }
  FilterBarController& filterController() const { return *filterController_; }
  FolderMessageFilter* filterBar() const { return filter_; }
  KLabel* folderLabel() const { return label_; }
  FlippedView* drawingView() const { return draw_; }
  KTokenField* globalSearchField() const { return search_; }
  GlobalSearchField* globalSearch() const { return searchBehaviour_; }
  SearchSuggestions* searchSuggestions() const { return suggestions_.get(); }
  SearchSuggestionView* suggestionView() const { return suggestionView_; }
  // The list pane's search header (made with the main view).
  GlobalSearchView* searchHeader() const { return header_; }
  DropAccount* accountPicker() const { return picker_; }
  KButton* refreshButton() const { return refresh_; }
  KButton* newMessageButton() const { return newMessage_; }
  MenuButton* replyButton() const { return reply_; }
  KButton* archiveButton() const { return archive_; }
  KButton* trashButton() const { return trash_; }
  KButton* spamButton() const { return spam_; }
  const BarLayoutResult& lastLayout() const { return layout_; }
  // Whether the pointer is over the filter bar's column (tests may say where it is).
  bool isInAnimationZone() const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The suggestion list follows its rows, in the field's window.
  void showSuggestions();
  void drawBackground(KCanvas& canvas);
  void applyLayout();
  void commandOrNotice(int command, const QString& what);
  bool windowActive() const;

  std::shared_ptr<BarPorts> ports_;
  std::shared_ptr<PreferenceModel> prefs_;
  UserDefaults& defaults_;
  qint64 osVersion_;
  QPointer<MainView> mainView_;
  QPointer<KWindow> window_;
  double f1_ = 0, f2_ = 0;
  BarLayoutResult layout_;

  FlippedView* draw_ = nullptr;
  KLabel* label_ = nullptr;
  FolderMessageFilter* filter_ = nullptr;
  KTokenField* search_ = nullptr;
  GlobalSearchField* searchBehaviour_ = nullptr;
  std::shared_ptr<SearchSuggestions> suggestions_;
  QPointer<SearchSuggestionView> suggestionView_;  // a child of the window, made with it
  QPointer<GlobalSearchView> header_;
  MenuButton* reply_ = nullptr;
  KButton* spam_ = nullptr;
  KButton* trash_ = nullptr;
  KButton* archive_ = nullptr;
  KButton* newMessage_ = nullptr;
  KButton* refresh_ = nullptr;
  DropAccount* picker_ = nullptr;
  KTrackingArea* tracking_ = nullptr;
  std::unique_ptr<FilterBarController> filterController_;
  std::shared_ptr<KActionTarget> replyActions_;  // the Reply button's two actions
  QPointer<KMenu> replyMenu_;
  bool windowKey_ = true;
};

}  // namespace skylark
