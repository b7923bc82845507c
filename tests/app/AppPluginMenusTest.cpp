// The plug-ins' menu items over a real host of the sample: the menu is built from the declared
// items without starting the plug-in's host, choosing one calls it with the action and the chosen
// messages, and a disabled plug-in offers nothing.
#include "app/services/AppPluginMenus.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include "../plugins/PluginTestSupport.h"
#include "app/menus/PluginMenus.h"
#include "app/services/AppPluginServices.h"
#include "model/LightModel.h"
#include "platform/ui/KMenuItem.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;

const QString kSample = QStringLiteral("org.example.skylark.sample");

// A manager over the folder holding the sample, its list read.
std::shared_ptr<SLPluginManager> sampleManager(testing::PluginFolder& folder) {
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  EXPECT_TRUE(pumpUntil([&] { return refreshed; }));
  return manager;
}

TEST(PluginMenuItems, TheDeclaredItemIsOfferedWithoutAHostAndChoosingItCallsThePlugin) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder);
  PluginMenus menus(std::make_shared<PluginMenuItems>(manager));
  auto message = std::make_shared<LightModel>();
  message->setRowid(41);

  EXPECT_TRUE(menus.PluginMenu({message}).isEmpty()) << "disabled: nothing offered";

  std::optional<Error> enabled;
  manager->setEnabled(kSample, true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  QList<KMenuItem*> items = menus.PluginMenu({message});
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->title(), QStringLiteral("Remember with Sample Footer"));
  EXPECT_EQ(items[1]->title(), QStringLiteral("Trash with Sample Footer"));
  EXPECT_EQ(manager->hostPid(kSample), 0) << "opening the menu calls no host";

  items[0]->trigger();
  const QString chosen = QDir(folder.data).filePath(kSample + QStringLiteral("/chosen.txt"));
  EXPECT_TRUE(pumpUntil([&] {
    QFile f(chosen);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "remember 41\n";
  })) << "the plug-in heard the action and the message";
  qDeleteAll(items);
}

// The sample's "trash" item asks the program to trash the chosen messages while its call runs: the
// request reaches the program's commands on the main thread, with the messages found by account
// and row id.
TEST(PluginServiceRequests, AMenuItemsCallAsksForTheTrashAndTheProgramsCommandRunsForItsMessages) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder);
  std::optional<Error> enabled;
  manager->setEnabled(kSample, true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  auto a = std::make_shared<LightModel>(), b = std::make_shared<LightModel>();
  a->setRowid(41);
  b->setRowid(42);
  QStringList ran;
  QList<LightModelPtr> given;
  PluginServiceRequests::install(*manager, {[&](qint64 account, qint64 row) -> LightModelPtr {
                                              if (account != 3) return nullptr;
                                              return row == 41 ? a : row == 42 ? b : nullptr;
                                            },
                                            [&](const QString& service, const QList<LightModelPtr>& messages) {
                                              ran << service;
                                              given = messages;
                                            }});
  const auto snapshot = [](qint64 account, qint64 row) {
    return QCborMap{{QStringLiteral("account"), account}, {QStringLiteral("idx"), row}};
  };
  bool answered = false;
  manager->call(kSample, PluginMenuItems::kHook,
                {{QStringLiteral("action"), QStringLiteral("trash")}, {QStringLiteral("messages"), QCborArray{snapshot(3, 41), snapshot(3, 42), snapshot(3, 99)}}},
                {}, [&](PluginAnswer) { answered = true; });
  ASSERT_TRUE(pumpUntil([&] { return answered && !ran.isEmpty(); }));
  EXPECT_EQ(ran, QStringList{PluginServiceRequests::kTrash});
  EXPECT_EQ(given, (QList<LightModelPtr>{a, b})) << "a row the account does not hold is left out";
}

// A request reaches only messages its call handed the plug-in, each once, in the request's order.
TEST(PluginServiceRequests, ARequestReachesOnlyTheMessagesItsCallWasHanded) {
  const auto m = [](qint64 account, qint64 row) { return QCborMap{{QStringLiteral("account"), account}, {QStringLiteral("idx"), row}}; };
  const auto asking = [](QCborArray messages) { return QCborMap{{QStringLiteral("messages"), messages}}; };
  using Keys = QList<PluginServiceRequests::Key>;
  struct Case {
    const char* what;
    QCborMap args, call;
    Keys allowed;
  };
  const std::vector<Case> cases{
      {"the call's messages", asking({m(1, 5), m(1, 6)}), asking({m(1, 6), m(1, 5)}), Keys{{1, 5}, {1, 6}}},
      {"the call's one message", asking({m(2, 9)}), QCborMap{{QStringLiteral("message"), m(2, 9)}}, Keys{{2, 9}}},
      {"a message never handed", asking({m(1, 5), m(1, 7)}), asking({m(1, 5)}), Keys{{1, 5}}},
      {"the same row of another account", asking({m(2, 5)}), asking({m(1, 5)}), Keys{}},
      {"a message named twice", asking({m(1, 5), m(1, 5)}), asking({m(1, 5)}), Keys{{1, 5}}},
      {"row ids as text", asking({QCborMap{{QStringLiteral("account"), QStringLiteral("1")}, {QStringLiteral("idx"), 5}}}), asking({m(1, 5)}), Keys{}},
      {"a call handed nothing", asking({m(1, 5)}), QCborMap{}, Keys{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PluginServiceRequests::allowed(c.args, c.call), c.allowed);
  }
}

}  // namespace
}  // namespace skylark
