/*
 * Builds the pop-up menus for fonts, sizes and pictures. Each item gets the shared action of its
 * menu, the caller's target and its choice as represented object, so the target need not parse a
 * title.
 */
#include "platform/ui/StyleMenus.h"

#include "platform/ui/KMenuItem.h"

namespace skylark {

const QStringList& fontMenuNames() {
  static const QStringList names{"Helvetica", "Lucida", "Times"};
  return names;
}

QString fontFamilyForMenuName(const QString& name) {
  if (name == QLatin1String("Helvetica")) return QStringLiteral("Liberation Sans");
  if (name == QLatin1String("Lucida")) return QStringLiteral("DejaVu Sans");
  if (name == QLatin1String("Times")) return QStringLiteral("Liberation Serif");
  // Any other name passes through unchanged.
  return name;
}

const QList<int>& sizeMenuSizes() {
  static const QList<int> sizes{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 24, 36, 48, 64, 72, 96, 144, 288};
  return sizes;
}

KMenu* FontMenu(QObject* target) {
  auto* menu = new KMenu;
  for (const QString& name : fontMenuNames()) {
    auto* item = new KMenuItem(name, kSelectedFontAction, QString(), menu);
    item->setTarget(target);
    // This is the menu's name, not the installed family; fontFamilyForMenuName() does that
    // mapping.
    item->setRepresentedObject(name);
    menu->addItem(item);
  }
  return menu;
}

KMenu* SizesMenu(QObject* target) {
  auto* menu = new KMenu;
  for (int size : sizeMenuSizes()) {
    auto* item = new KMenuItem(QString::number(size), kSelectedSizeAction, QString(), menu);
    item->setTarget(target);
    item->setRepresentedObject(size);
    menu->addItem(item);
  }
  return menu;
}

KMenu* ProfileIconMenu(const QList<QImage>& pictures, QObject* target, const QList<QImage>& thumbnails) {
  auto* menu = new KMenu;
  // Thumbnails are used only when there is one for each picture. With five pictures and four
  // thumbnails, or none, the pictures themselves are shown, so thumbnails[i] stays in range.
  const bool small = thumbnails.size() == pictures.size();
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    const QImage& picture = pictures[i];
    auto* item = new KMenuItem(QString(), kSelectedImageAction, QString(), menu);
    item->setTarget(target);
    // The full picture is what the choice hands on, even when the item shows a thumbnail.
    item->setRepresentedObject(picture);
    item->setImage(small ? thumbnails[i] : picture, 32);
    menu->addItem(item);
  }
  return menu;
}

}  // namespace skylark
