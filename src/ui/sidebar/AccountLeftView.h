// The account bar along the window's left edge: the selected account's picture with its inbox
// badge, the account's name running down the bar, one picture button per account stacked up from
// the bottom (All Accounts set apart at the top of the stack), each with its inbox badge and the
// error mark, and, while the folder column is hidden, the selected account's standard folders as
// icons. Account notices are coalesced into one rebuild a frame; scaled pictures are cached.
#pragma once

#include <QHash>
#include <QList>

#include <cstdint>
#include <tuple>

#include "platform/ui/KImage.h"
#include "platform/ui/KView.h"

namespace skylark {

class DropButton;
class KScrollView;
class KTableView;
class Sidebar;
struct SidebarAccount;

class AccountLeftView : public KView {
 public:
  explicit AccountLeftView(const QRectF& frame, qint64 osVersion = 3);
  ~AccountLeftView() override;

  void attach(Sidebar* sidebar);
  // Rebuilds the account buttons from the sidebar's records.
  void RefreshAccountViews();
  // The selected account's picture, name, counters and the folder list's size.
  void RefreshReal();
  // Badges and error marks of the picture and every button.
  void RefreshCounters();

  // An account's hover text: its name, followed by its error while it is in error.
  static QString hoverText(const SidebarAccount& account);

  DropButton* db() const { return db_; }
  const QList<DropButton*>& accViewsArray() const { return buttons_; }
  // The account each button stands for, by the button's index.
  qint64 accountOfButton(int index) const { return index >= 0 && index < accountIds_.size() ? accountIds_[index] : 0; }
  KTableView* folderTable() const { return table_; }
  KScrollView* folderList() const { return scroll_; }
  QString nameText() const { return name_; }
  std::uint64_t pictureScalings() const { return scalings_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 private:
  KImage scaledPicture(const SidebarAccount& account, double side);
  void countsChanged(const void* batch);

  Sidebar* sidebar_ = nullptr;
  std::uint64_t accountsListener_ = 0, countsListener_ = 0;
  double startHeight_ = 46;
  DropButton* db_ = nullptr;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  QList<DropButton*> buttons_;
  QList<qint64> accountIds_;
  QString name_;
  QColor nameColor_;
  double firstButtonTop_ = -1;
  // Scaled pictures by (account, picture revision, side × pixel ratio).
  QHash<QString, KImage> pictures_;
  std::uint64_t scalings_ = 0;
};

}  // namespace skylark
