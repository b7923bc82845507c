// The notify hook: a new message's snapshot reaches each enabled plug-in that declares the hook,
// from whatever thread the notifier runs on, with the sender as the notifier read it, and a
// disabled one hears nothing.
#include "app/services/AppPluginHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include "model/LightModel.h"
#include "plugins/SLPluginManager.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

bool pumpUntil(const std::function<bool()>& condition) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
  });
}

TEST(PluginNewMailHooks, ANewMessageReachesTheEnabledPluginsThatAskForItAsASnapshot) {
  QTemporaryDir dir;
  const QString plugins = dir.filePath(QStringLiteral("Plugins"));
  QDir().mkpath(plugins);
  QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString file = QDir(plugins).filePath(QStringLiteral("faulty.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(SKYLARK_TEST_PLUGIN_FAULTY), file));
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      plugins, dir.filePath(QStringLiteral("General/Plugins.json")), dir.filePath(QStringLiteral("PluginsData")),
      QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
  PluginNewMailHooks hooks(manager);
  const QString heard = dir.filePath(QStringLiteral("PluginsData/org.example.skylark.faulty/notified.txt"));
  auto message = std::make_shared<LightModel>();
  message->setRowid(41);

  // Disabled: nothing is called, no host starts.
  std::thread([&] { hooks.CallNotify(message, {QStringLiteral("Ann Smith"), QStringLiteral("ann@example.org")}); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(manager->hostPid(QStringLiteral("org.example.skylark.faulty")), 0);

  std::optional<Error> enabled;
  manager->setEnabled(QStringLiteral("org.example.skylark.faulty"), true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  std::thread([&] { hooks.CallNotify(message, {QStringLiteral("Ann Smith"), QStringLiteral("ann@example.org")}); }).join();
  ASSERT_TRUE(pumpUntil([&] {
    QFile f(heard);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "41 ann@example.org\n";
  })) << "the plug-in never heard of the message";
}

}  // namespace
}  // namespace skylark
