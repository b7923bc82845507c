// The message list's scroll view: a horizontal trackpad swipe pulls the row under the pointer
// sideways (past kTrackpadThreshold it is archived or trashed, at 90 % of the width at once), the
// axis of a gesture is locked at its start, a pinch opens the row's message in a reader window,
// pulling the list down past kDimToRefresh and letting go refreshes the folder, and a classic
// wheel notch scrolls twice as far. Above the list's top, under the table, the pull header says
// "Pull to refresh" or "Release to refresh" and the selected folder's name.
#pragma once

#include <QString>

#include <functional>

#include "platform/ui/KScrollView.h"

namespace skylark {

class KView;
class MessagesTableView;

class MessageScrollView final : public KScrollView {
 public:
  static constexpr double kTrackpadThreshold = 140;
  static constexpr double kEarlyCompletion = 0.9;  // of the row's width
  static constexpr double kDimToRefresh = 60;
  static constexpr double kPinchToOpen = 0.10000000149011612;  // 0.1 in single precision

  explicit MessageScrollView(const QRectF& frame = QRectF()) : KScrollView(frame) {}

  // Set by the pane: the table inside, the useGesture preference, and the folder refresh.
  void setTable(MessagesTableView* table) { table_ = table; }
  void setGesturesOn(std::function<bool()> on) { gesturesOn_ = std::move(on); }
  void setRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }
  // The selected folder's display name, for the pull header.
  void setFolderName(std::function<QString()> name) { folderName_ = std::move(name); }
  bool goingToRefresh() const { return goingToRefresh_; }
  // The pull header (made with the first pull) and its text now.
  KView* refreshView() const { return refreshView_; }
  QString refreshText() const;
  // Redraws the header: at the start of every pull and on every change of it.
  void updateRefreshLabel();
  int horizontal() const { return horizontal_; }  // 0 undecided, 1 a row swipe, 2 scrolling

  void scrollWheel(KWheelEvent& event) override;
  void magnifyWithEvent(const KMagnifyEvent& event) override;

 private:
  MessagesTableView* table_ = nullptr;
  std::function<bool()> gesturesOn_;
  std::function<void()> refresh_;
  std::function<QString()> folderName_;
  KView* refreshView_ = nullptr;
  bool goingToRefresh_ = false;
  int horizontal_ = 0;
};

}  // namespace skylark
