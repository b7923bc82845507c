// The font, size and profile-picture menus: titles, represented objects, actions and targets,
// and pictures shown at 32 points without changing the library's images.
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/KMenuItem.h"
#include "platform/ui/StyleMenus.h"

namespace skylark {
namespace {

TEST(StyleMenus, FontsSizesAndPicturesAsTheTargetReadsThem) {
  QObject target;
  // The caller owns the returned menu. The target is declared before it and so outlives it.
  std::unique_ptr<KMenu> fonts(FontMenu(&target));
  QStringList titles;
  for (KMenuItem* item : fonts->items()) {
    titles << item->title();
    EXPECT_EQ(item->action(), kSelectedFontAction);
    EXPECT_EQ(item->targetObject(), &target);
    ASSERT_TRUE(item->representedAs<QString>());
    // The represented object is the title as shown, not an installed family; fontFamilyForMenuName
    // makes that step, as from "Times" to "Liberation Serif" below.
    EXPECT_EQ(*item->representedAs<QString>(), item->title());
  }
  EXPECT_EQ(titles, (QStringList{"Helvetica", "Lucida", "Times"}));
  EXPECT_EQ(fontFamilyForMenuName("Times"), "Liberation Serif");

  std::unique_ptr<KMenu> sizes(SizesMenu(&target));
  ASSERT_EQ(sizes->numberOfItems(), 18);
  QStringList sizeTitles;
  for (KMenuItem* item : sizes->items()) {
    sizeTitles << item->title();
    EXPECT_EQ(item->action(), kSelectedSizeAction);
    ASSERT_TRUE(item->representedAs<int>());
    EXPECT_EQ(QString::number(*item->representedAs<int>()), item->title());
  }
  // Indexes 8 to 10 of the 18 sizes, where the steps stop being single points.
  EXPECT_EQ(sizeTitles.mid(8, 3), (QStringList{"17", "18", "24"})) << "18 is followed by 24";
  EXPECT_EQ(sizeTitles.last(), "288");

  QImage library(128, 128, QImage::Format_ARGB32);
  library.fill(Qt::red);
  // The same picture is passed twice and must give two items, so duplicates are not merged.
  std::unique_ptr<KMenu> pictures(ProfileIconMenu({library, library}, &target));
  ASSERT_EQ(pictures->numberOfItems(), 2);
  KMenuItem* first = pictures->items().first();
  EXPECT_TRUE(first->title().isEmpty());
  EXPECT_EQ(first->action(), kSelectedImageAction);
  // The item hands its target the picture at its full 128 pixels; just the icon is scaled down.
  EXPECT_EQ(*first->representedAs<QImage>(), library);
  EXPECT_EQ(library.size(), QSize(128, 128)) << "the library's picture keeps its size";
  // 32 × 2 = 64 pixels. With no size available, value(0) gives an invalid QSize, so the check
  // fails without reading past the list.
  EXPECT_EQ(first->icon().availableSizes().value(0), QSize(64, 64)) << "32 points at a ratio of 2";
  // An empty library still gives a menu object, with no items in it.
  std::unique_ptr<KMenu> none(ProfileIconMenu({}, &target));
  EXPECT_EQ(none->numberOfItems(), 0);
}

}  // namespace
}  // namespace skylark
