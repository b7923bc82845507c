// The plug-ins' menu items over a real host of the sample: the menu is built from the declared
// items without starting the plug-in's host, choosing one calls it with the action and the chosen
// messages, and a disabled plug-in offers nothing.
#include "app/services/AppPluginMenus.h"

#include <gtest/gtest.h>

#include "../plugins/PluginTestSupport.h"
#include "app/menus/PluginMenus.h"
#include "model/LightModel.h"
#include "platform/ui/KMenuItem.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;

const QString kSample = QStringLiteral("org.example.skylark.sample");

TEST(PluginMenuItems, TheDeclaredItemIsOfferedWithoutAHostAndChoosingItCallsThePlugin) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
  PluginMenus menus(std::make_shared<PluginMenuItems>(manager));
  auto message = std::make_shared<LightModel>();
  message->setRowid(41);

  EXPECT_TRUE(menus.PluginMenu({message}).isEmpty()) << "disabled: nothing offered";

  std::optional<Error> enabled;
  manager->setEnabled(kSample, true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  QList<KMenuItem*> items = menus.PluginMenu({message});
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->title(), QStringLiteral("Remember with Sample Footer"));
  EXPECT_EQ(manager->hostPid(kSample), 0) << "opening the menu calls no host";

  items[0]->trigger();
  const QString chosen = QDir(folder.data).filePath(kSample + QStringLiteral("/chosen.txt"));
  EXPECT_TRUE(pumpUntil([&] {
    QFile f(chosen);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "remember 41\n";
  })) << "the plug-in heard the action and the message";
  qDeleteAll(items);
}

}  // namespace
}  // namespace skylark
