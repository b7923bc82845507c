// The folder column: the standard-folder section on top, the folder tree in the middle, the
// optional lower section at the bottom, over a background in the bar colour. Each layout pass
// sizes the sections from their row counts; heights never fall below zero when the column is
// shorter than its sections. The sections get their controllers when the sidebar is attached.
#pragma once

#include <QPointer>

#include "platform/ui/KMenu.h"

#include <cstdint>

class QLineEdit;

#include "platform/ui/KView.h"
#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

class BlockBtn;
class KOutlineView;
class KScrollView;
class KTableView;
class Sidebar;

// The frames of one layout pass, as a pure function of the inputs.
struct FolderColumnFrames {
  double hUp = 0, hDown = 0;
  QRectF top, center, down;
  QRectF overlay;  // from 150 points below the top to the lower section
};
FolderColumnFrames computeFolderColumn(QSizeF column, double start, double standardRowHeight, qsizetype standardRows,
                                       bool accountBar, bool downView, double downHeight);

// The standard-folder section: the header strip (the account's address while the account bar is
// hidden, red while the account is in error; a click opens the accounts menu below it) and the
// table.
class FolderTopView : public KView {
 public:
  explicit FolderTopView(const QRectF& frame);
  KTableView* table() const { return table_; }
  void attach(Sidebar* sidebar);
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  // The strip's frame; empty while the account bar shows (the strip is not there).
  QRectF headerFrame() const;
  // The accounts menu below the strip: an item makes its account the selected one.
  KMenu* ShowAccountsMenu();
  KMenu* accountsMenu() const { return menu_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Sidebar* sidebar_ = nullptr;
  QPointer<KMenu> menu_;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
};

// The folder tree with its one-line search field above (shown by the setting): every change of
// the field searches.
class FolderCenterView : public KView {
 public:
  explicit FolderCenterView(const QRectF& frame);
  KOutlineView* outline() const { return outline_; }
  QLineEdit* searchField() const { return searchField_; }
  void attach(Sidebar* sidebar);
  void layoutCustom();
  void resizeSubviewsWithOldSize(QSizeF) override { layoutCustom(); }

 private:
  Sidebar* sidebar_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  KScrollView* scroll_ = nullptr;
  KOutlineView* outline_ = nullptr;
};

// The lower section: a 14-point strip with the hidden-folders button above the table.
class FolderDownView : public KView {
 public:
  explicit FolderDownView(const QRectF& frame);
  KTableView* table() const { return table_; }
  BlockBtn* hiddenButton() const { return btnShowHide_; }
  void attach(Sidebar* sidebar);
  double myCalculateH() const;
  // The button's title: "HIDE" while hidden folders are shown, "SHOW" otherwise.
  void AdaptBtn();
  // The button's action: the setting turned over (all three tables reload on the layout change).
  void ShowHideFolder();

 private:
  Sidebar* sidebar_ = nullptr;
  BlockBtn* btnShowHide_ = nullptr;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
};

// The transparent overlay above the sections: it draws nothing, takes no event (clicks, drags
// and wheels reach the sections beneath) and repaints when the window becomes or stops being
// the active one, for the looks that follow it.
class FolderViewGradient : public KView {
 public:
  explicit FolderViewGradient(const QRectF& frame);
  std::uint64_t keyRedraws() const { return keyRedraws_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> watched_;
  std::uint64_t keyRedraws_ = 0;
};

class FolderView : public KView {
 public:
  explicit FolderView(const QRectF& frame, qint64 osVersion = 3);
  ~FolderView() override;

  FolderTopView* ftv() const { return ftv_; }
  FolderCenterView* fcv() const { return fcv_; }
  FolderDownView* fdv() const { return fdv_; }
  FolderViewGradient* fgv() const { return fgv_; }
  double hUp() const { return hUp_; }
  double hDown() const { return hDown_; }
  double start() const { return start_; }

  // Hands the sections' tables to the sidebar's controllers and follows its layout.
  void attach(Sidebar* sidebar);
  Sidebar* sidebar() const { return sidebar_; }
  // Sizes the sections from the row counts and the settings.
  void layoutCustom();
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  std::uint64_t layoutPasses() const { return layoutPasses_; }

 private:
  Sidebar* sidebar_ = nullptr;
  std::uint64_t layoutListener_ = 0;
  double hUp_ = 180, hDown_ = 143, start_ = 0;
  FolderTopView* ftv_ = nullptr;
  FolderCenterView* fcv_ = nullptr;
  FolderDownView* fdv_ = nullptr;
  FolderViewGradient* fgv_ = nullptr;
  std::uint64_t layoutPasses_ = 0;
};

}  // namespace skylark
