// The reading pane: the scroll view with the conversation table (top inset 38), the hovered-link
// field at its foot, the new-messages banner over it, and a white ground; with no conversation it
// draws the empty state, a faint emblem and how many messages are selected. Made by the main
// window's root view; the conversation controller is handed to it once it exists. Main thread,
// except ShowHideMode, which may be called from anywhere.
#pragma once

#include <QUrl>

#include <memory>

#include "platform/ui/KView.h"

namespace skylark {

class BodyAlertNewMsgView;
class BodyLayoutController;
class BodyTableView;
class FindBar;
class HoveredLinkBar;
class KScrollView;
class KLabel;

class BodyView : public KView {
 public:
  explicit BodyView(const QRectF& frame, QWidget* parent = nullptr);
  ~BodyView() override;

  void setController(const std::shared_ptr<BodyLayoutController>& controller);
  // The room above the table (the reading pane's 38 under the bar; a message window's none).
  void setTopInset(double inset);
  BodyLayoutController* controller() const { return controller_.lock().get(); }

  // 0 the empty state, 1 a conversation; any other value draws nothing.
  void ShowHideMode(quint64 mode);
  quint64 mode() const { return mode_; }
  // A message window shows one message: while its row loads it is plain white, never the pane's
  // "No Message Selected" (on by default).
  void setShowsEmptyState(bool on);
  // "webviewurl": the link under the pointer, or an empty URL when it left the link.
  void webviewurl(const QUrl& url);
  QString hoveredLinkText() const;
  // A body finished loading: an open find bar highlights in it too.
  void bodyLoaded();
  bool hoveredLinkVisible() const;
  // The bar that shows the hovered link in the colour of its kind; made with the controller,
  // whose ports give its checker and preferences. The plain address line stands in when the bar
  // shows nothing (PrefUseGPU off).
  HoveredLinkBar* hoveredLinkBar() const { return linkBar_; }

  KScrollView* scrollLeft2() const { return scroll_; }
  BodyTableView* table() const { return table_; }
  BodyAlertNewMsgView* bodyAlertNewMsg() const { return banner_; }
  FindBar* bodySearch() const { return bodySearch_; }
  // The empty state's line for a number of selected messages.
  static QString emptyStateText(qint64 selected);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 private:
  bool followsPointer() const;
  std::weak_ptr<BodyLayoutController> controller_;
  KScrollView* scroll_ = nullptr;
  BodyTableView* table_ = nullptr;
  KView* urlField_ = nullptr;
  QString urlText_;
  HoveredLinkBar* linkBar_ = nullptr;
  BodyAlertNewMsgView* banner_ = nullptr;
  FindBar* bodySearch_ = nullptr;
  quint64 mode_ = 0;
  bool emptyState_ = true;
};

}  // namespace skylark
