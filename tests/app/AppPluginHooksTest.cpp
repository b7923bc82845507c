// The notify hook: a new message's snapshot reaches each enabled plug-in that declares the hook,
// from whatever thread the notifier runs on, with the sender as the notifier read it, and a
// disabled one hears nothing. The rules' plug-in action and a composer's recipients likewise.
#include "app/services/AppPluginHooks.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include "model/LightModel.h"
#include "platform/mail/MCOAddress.h"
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

// A manager over a Plugins folder in `dir` holding one copy of a test plug-in, its list read.
std::shared_ptr<SLPluginManager> managerOver(const QTemporaryDir& dir, const char* built) {
  const QString plugins = dir.filePath(QStringLiteral("Plugins"));
  QDir().mkpath(plugins);
  QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString file = QDir(plugins).filePath(QFileInfo(QString::fromUtf8(built)).fileName());
  if (!QFile::copy(QString::fromUtf8(built), file)) return nullptr;
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      plugins, dir.filePath(QStringLiteral("General/Plugins.json")), dir.filePath(QStringLiteral("PluginsData")),
      QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  return pumpUntil([&] { return refreshed; }) ? manager : nullptr;
}

TEST(PluginNewMailHooks, ANewMessageReachesTheEnabledPluginsThatAskForItAsASnapshot) {
  QTemporaryDir dir;
  const auto manager = managerOver(dir, SKYLARK_TEST_PLUGIN_FAULTY);
  ASSERT_TRUE(manager);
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

// A composer's recipients, told from its background queue: a disabled plug-in starts no host; an
// enabled one hears each field's addresses, the list cut at the bound.
TEST(PluginRecipientHooks, AComposersRecipientsReachTheEnabledPluginsAsAddressesOnly) {
  QTemporaryDir dir;
  const auto manager = managerOver(dir, SKYLARK_TEST_PLUGIN_FAULTY);
  ASSERT_TRUE(manager);
  PluginRecipientHooks hooks(manager);
  const QString heard = dir.filePath(QStringLiteral("PluginsData/org.example.skylark.faulty/recipients.txt"));
  const QList<MCOAddress> to{MCOAddress::addressWithDisplayName(QStringLiteral("Ann <b>Smith</b>"), QStringLiteral("ann@example.org")),
                             MCOAddress::addressWithMailbox(QStringLiteral("carl@example.org"))};
  const QList<MCOAddress> bcc{MCOAddress::addressWithMailbox(QStringLiteral("bob@example.org"))};
  std::thread([&] { hooks.recipientsChanged(to, {}, bcc); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(manager->hostPid(QStringLiteral("org.example.skylark.faulty")), 0);
  EXPECT_FALSE(QFile::exists(heard));

  std::optional<Error> enabled;
  manager->setEnabled(QStringLiteral("org.example.skylark.faulty"), true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  std::thread([&] { hooks.recipientsChanged(to, {}, bcc); }).join();
  ASSERT_TRUE(pumpUntil([&] {
    QFile f(heard);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "to ann@example.org, carl@example.org; cc ; bcc bob@example.org\n";
  })) << "the plug-in never heard of the recipients";

  QList<MCOAddress> many;
  for (int i = 0; i < PluginRecipientHooks::kMaxRecipients + 20; ++i)
    many << MCOAddress::addressWithMailbox(QStringLiteral("p%1@example.org").arg(i));
  const QCborMap snapshot = PluginRecipientHooks::snapshotOf(many, {}, {});
  EXPECT_EQ(snapshot.value(QStringLiteral("to")).toArray().size(), PluginRecipientHooks::kMaxRecipients);
  EXPECT_EQ(snapshot.value(QStringLiteral("to")).toArray().first().toMap().value(QStringLiteral("name")).toString(), QString());
}

// The rules' "Plug-ins" action over a real host of the sample: disabled, it answers no and no
// host starts; enabled, the sample hears the rule's name and the matches' row ids.
TEST(PluginRuleActions, AnEnabledPluginHearsTheRulesMatchesAndADisabledOneIsNeverCalled) {
  QTemporaryDir dir;
  const auto manager = managerOver(dir, SKYLARK_TEST_PLUGIN_SAMPLE);
  ASSERT_TRUE(manager);
  const QString id = QStringLiteral("org.example.skylark.sample");
  auto message = std::make_shared<LightModel>();
  message->setRowid(41);

  bool ran = true;
  std::thread([&] { ran = PluginRuleActions::run(manager, id, QStringLiteral("Filed"), {message}); }).join();
  EXPECT_FALSE(ran) << "disabled: the action answers no";
  QCoreApplication::processEvents();
  EXPECT_EQ(manager->hostPid(id), 0) << "and no host started";

  std::optional<Error> enabled;
  manager->setEnabled(id, true, [&](Error e) { enabled = e; });
  ASSERT_TRUE(pumpUntil([&] { return enabled.has_value(); }));
  ASSERT_TRUE(enabled->ok());
  std::thread([&] { ran = PluginRuleActions::run(manager, id, QStringLiteral("Filed"), {message}); }).join();
  EXPECT_TRUE(ran);
  const QString heard = dir.filePath(QStringLiteral("PluginsData/org.example.skylark.sample/rules.txt"));
  EXPECT_TRUE(pumpUntil([&] {
    QFile f(heard);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "Filed 41\n";
  })) << "the plug-in never heard of the rule's run";
}

}  // namespace
}  // namespace skylark
