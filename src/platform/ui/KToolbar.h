// A window's toolbar of selectable items: identifier, label, image and tag, one item selected at
// a time (an exclusive group), text under the image. The user cannot move, float or rearrange it.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QToolBar>

#include <functional>

class QAction;
class QActionGroup;

namespace skylark {

struct KToolbarItem {
  QString identifier;
  QString label;
  QString iconName;  // from the desktop's icon theme; a drawn image stands in when it has none
  qint64 tag = 0;
};

class KToolbar : public QToolBar {
 public:
  using Action = std::function<void(const KToolbarItem& item)>;
  explicit KToolbar(const QString& identifier, QWidget* parent = nullptr);

  void setItems(const QList<KToolbarItem>& items);
  QList<KToolbarItem> items() const { return items_; }
  // Marks the item selected without sending its action.
  void setSelectedItemIdentifier(const QString& identifier);
  QString selectedItemIdentifier() const;
  // Sent when the user chooses an item (also the one already selected).
  void setItemAction(Action action) { action_ = std::move(action); }
  // A click on an item from code, as the user's would be.
  void clickItem(const QString& identifier);
  QAction* actionFor(const QString& identifier) const;

  // The image an item shows: the theme's icon, else one drawn from the label's first letter.
  static QIcon iconFor(const KToolbarItem& item);

 private:
  QList<KToolbarItem> items_;
  QList<QAction*> actions_;
  QActionGroup* group_;
  Action action_;
};

}  // namespace skylark
