// The main window's root view: the account bar along the left edge and the three-pane split to
// its right, the three panes made and handed to the split, and a background by list theme.
#pragma once

#include <QColor>

#include <memory>

#include "platform/ui/KView.h"

namespace skylark {

class AccountLeftView;
class BodyView;
class FolderView;
class MessagesView;
class PreferenceModel;
class TolmSplit;
class UserDefaults;

class MainView : public KView {
 public:
  // 78 points on current systems, 66 on the oldest.
  static double accountBarWidth(qint64 osVersion) { return osVersion > 2 ? 78 : 66; }

  MainView(const QRectF& frame, std::shared_ptr<PreferenceModel> prefs, UserDefaults& defaults, qint64 osVersion = 3);
  ~MainView() override;

  // Places the account bar and the split by the account-bar preference; on the main thread.
  void layoutCustom();
  void resizeSubviewsWithOldSize(QSizeF oldSize) override { layoutCustom(); }
  void hideShowAccountBar() { layoutCustom(); }
  // Turns the account-bar preference over (the store saves and announces it).
  void changedAccountBarBtn();
  void SaveSplit();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // The background of a theme; a value outside the list's range paints Echo's.
  static QColor backgroundForTheme(qint64 theme);

  BodyView* bv() const { return bv_; }
  FolderView* fv() const { return fv_; }
  AccountLeftView* accLeft() const { return accLeft_; }
  MessagesView* mv() const { return mv_; }
  TolmSplit* splitX() const { return splitX_; }

  // Runs once after the first paint of the view has completed (the start-up's first frame).
  void setFirstFrameHandler(std::function<void()> handler) { firstFrame_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<PreferenceModel> prefs_;
  double accountBarWidth_;
  BodyView* bv_ = nullptr;
  FolderView* fv_ = nullptr;
  AccountLeftView* accLeft_ = nullptr;
  MessagesView* mv_ = nullptr;
  TolmSplit* splitX_ = nullptr;
  std::function<void()> firstFrame_;
};

}  // namespace skylark
