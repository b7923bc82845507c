// The open panel: given several file types it opens on all of them at once, so a folder shows every
// file it can take; given one, only that one.
#include "platform/ui/KOpenPanel.h"

#include <QFileDialog>
#include <QPointer>
#include <gtest/gtest.h>

using namespace skylark;

TEST(KOpenPanel, SeveralTypesOpenOnAllOfThemAtOnce) {
  KOpenPanel::Options o;
  o.mimeTypes = KOpenPanel::imageMimeTypes();
  ASSERT_GT(o.mimeTypes.size(), 2);
  QString chosen = QStringLiteral("unset");
  QPointer<QFileDialog> panel = KOpenPanel::begin(nullptr, o, [&chosen](const QString& path) { chosen = path; });
  ASSERT_TRUE(panel);
  const QString filter = panel->selectedNameFilter();
  EXPECT_EQ(filter, panel->nameFilters().first());
  for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp"})
    EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern << " missing from " << filter.toStdString();
  ASSERT_GT(panel->nameFilters().size(), 2);
  EXPECT_LT(panel->nameFilters().at(1).size(), filter.size()) << "each type keeps a filter of its own too";
  panel->reject();
  EXPECT_EQ(chosen, QString());
}

TEST(KOpenPanel, OneTypeOpensOnThatType) {
  KOpenPanel::Options o;
  o.mimeTypes = {QStringLiteral("image/png")};
  QPointer<QFileDialog> panel = KOpenPanel::begin(nullptr, o, [](const QString&) {});
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->nameFilters().size(), 1);
  EXPECT_TRUE(panel->selectedNameFilter().contains(QLatin1String("*.png")));
  EXPECT_FALSE(panel->selectedNameFilter().contains(QLatin1String("*.jpg")));
  panel->reject();
}
