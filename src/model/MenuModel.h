// Plain menu models that the records build (address menus, attachment menus); the interface layer
// turns them into real menus.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace skylark {

struct MenuModel;

struct MenuItemModel {
  QString title;
  qint64 tag = 0;
  int state = 0;           // 0 off, 1 on, -1 mixed
  bool separator = false;
  bool enabled = true;
  QString keyEquivalent;
  QImage image;
  QString actionName;      // the command's name, for validation and logging
  std::function<void(const MenuItemModel&)> action;  // empty: no action
  std::shared_ptr<void> representedObject;
  std::shared_ptr<MenuModel> submenu;

  static MenuItemModel separatorItem() {
    MenuItemModel item;
    item.separator = true;
    return item;
  }
  template <class T>
  std::shared_ptr<T> represented() const { return std::static_pointer_cast<T>(representedObject); }
};

struct MenuModel {
  QString title;
  bool autoenablesItems = true;
  QList<MenuItemModel> items;
};

}  // namespace skylark
