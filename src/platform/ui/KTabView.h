// A tab view: a row of tabs over one content area, each tab an identifier, a label and a view.
// Only the front tab's view is shown; the others keep their state while hidden.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

#include "platform/ui/KView.h"

class QTabBar;

namespace skylark {

struct KTabViewItem {
  QString identifier;
  QString label;
  KView* view = nullptr;
};

class KTabView : public KView {
 public:
  static constexpr double kTabBarHeight = 28;
  explicit KTabView(const QRectF& frame, QWidget* parent = nullptr);
  ~KTabView() override;

  // The view is placed in the content area, below the tabs, and owned by the tab view.
  void addTabViewItem(const KTabViewItem& item);
  int numberOfTabViewItems() const { return int(items_.size()); }
  const KTabViewItem& tabViewItemAtIndex(int index) const { return items_.at(index); }
  int indexOfTabViewItemWithIdentifier(const QString& identifier) const;
  // -1 with no tabs.
  int indexOfSelectedTabViewItem() const { return selected_; }
  void selectTabViewItemAtIndex(int index);
  // The area the tabs' views fill, in the tab view's coordinates.
  QRectF contentRect() const;
  // Called after the user or code brought another tab to the front.
  void setSelectionHandler(std::function<void(int index)> handler) { onSelect_ = std::move(handler); }
  QTabBar* tabBar() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showSelected();

  QList<KTabViewItem> items_;
  QPointer<QTabBar> bar_;
  int selected_ = -1;
  bool setting_ = false;
  std::function<void(int)> onSelect_;
};

}  // namespace skylark
