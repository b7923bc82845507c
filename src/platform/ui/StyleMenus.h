// The small menus views pop up for a text style and a picture: three font names, eighteen
// sizes, and the profile pictures of the library. Each builder makes a new menu for its target,
// whose action reads the item's represented object (the name, the size, the picture). The
// pictures show at 32 points from a scaled copy: the library's own images keep their size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include "platform/ui/KMenu.h"

namespace skylark {

inline const QByteArray kSelectedFontAction = QByteArrayLiteral("selectedFontx:");
inline const QByteArray kSelectedSizeAction = QByteArrayLiteral("selectedSizex:");
inline const QByteArray kSelectedImageAction = QByteArrayLiteral("SelectedImage:");

// The names the menu offers, and the installed family each stands for here.
const QStringList& fontMenuNames();
QString fontFamilyForMenuName(const QString& name);
const QList<int>& sizeMenuSizes();

// New menus without a parent: the caller owns them, on the main thread.
KMenu* FontMenu(QObject* target);
KMenu* SizesMenu(QObject* target);
// `thumbnails`, when given, are the pictures already at 64 pixels (one per picture): shown as they are.
KMenu* ProfileIconMenu(const QList<QImage>& pictures, QObject* target, const QList<QImage>& thumbnails = {});

}  // namespace skylark
