// The system-wide hot keys on an X server of the test's own (Xvfb): a recorded Ctrl+Alt+M is
// grabbed on the root window and a press made through XTest runs "New Message" once, with NumLock
// off and on; a combination another client grabbed first is refused as the desktop's; the stored
// form round-trips and an unknown key code installs nothing. Then the same through the desktop
// portal, for Wayland.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/GlobalHotKeys.h"
#include "app/PortalShortcuts.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeShortcutsPortal.h"
#include "support/OwnXDisplay.h"
#include "support/RequirePeer.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

bool pumpUntil(const std::function<bool()>& condition) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

constexpr int kCtrlAlt = int(Qt::ControlModifier | Qt::AltModifier);

TEST(GlobalHotKeys, AGrabbedCombinationRunsItsHandlerOnceWithNumLockOffAndOn) {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) SKYLARK_MISSING_PEER("Xvfb is not installed");
  testing::OwnXDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));
  int newMessages = 0, shown = 0;
  auto validator = std::make_shared<ShortcutValidator>([](int, int) { return std::optional<QString>(); });
  GlobalHotKeys keys(&defaults, {[&] { ++newMessages; }, [&] { ++shown; }}, validator, nullptr, display.name());
  ASSERT_EQ(keys.backend(), GlobalHotKeys::Backend::X11);
  EXPECT_TRUE(keys.unavailableNote().isEmpty());
  EXPECT_FALSE(keys.setShortcut(GlobalHotKeys::NewMessage, Qt::Key_M, kCtrlAlt));
  EXPECT_TRUE(keys.installed(GlobalHotKeys::NewMessage));
  EXPECT_EQ(GlobalHotKeys::unarchive(defaults.dataValue(QStringLiteral("GlobalShortcut3"))),
            (GlobalHotKeys::Shortcut{Qt::Key_M, kCtrlAlt}));

  testing::XTestClient client(display.name());
  ASSERT_FALSE(client.numLockOn());
  client.pressCtrlAlt('m');
  ASSERT_TRUE(pumpUntil([&] { return newMessages == 1; }));
  client.toggleNumLock();
  ASSERT_TRUE(pumpUntil([&] { return client.numLockOn(); }));
  client.pressCtrlAlt('m');
  ASSERT_TRUE(pumpUntil([&] { return newMessages == 2; }));
  // Another key afterwards proves no second run of the first press is pending.
  EXPECT_FALSE(keys.setShortcut(GlobalHotKeys::ShowApp, Qt::Key_J, kCtrlAlt));
  client.pressCtrlAlt('j');
  ASSERT_TRUE(pumpUntil([&] { return shown == 1; }));
  EXPECT_EQ(newMessages, 2);
  EXPECT_EQ(keys.handledPresses(), 3);

  // The other hot key may not take New Message's combination: the validator names it.
  const auto clash = keys.setShortcut(GlobalHotKeys::ShowApp, Qt::Key_M, kCtrlAlt);
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->holder, QStringLiteral("New Message"));

  // A combination another program grabbed first is the desktop's.
  testing::XTestClient other(display.name());
  ASSERT_TRUE(other.grabCtrlAlt('k'));
  const auto refused = keys.setShortcut(GlobalHotKeys::ShowApp, Qt::Key_K, kCtrlAlt);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, ShortcutValidator::Refusal::Kind::SystemWide);
  EXPECT_EQ(keys.shortcut(GlobalHotKeys::ShowApp), (GlobalHotKeys::Shortcut{Qt::Key_J, kCtrlAlt})) << "the old one stays";
  EXPECT_TRUE(keys.installed(GlobalHotKeys::ShowApp));

  // Cleared: nothing stored, nothing grabbed.
  EXPECT_FALSE(keys.setShortcut(GlobalHotKeys::NewMessage, 0, 0));
  EXPECT_FALSE(keys.installed(GlobalHotKeys::NewMessage));
  EXPECT_FALSE(defaults.contains(QStringLiteral("GlobalShortcut3")));
}

TEST(GlobalHotKeys, TheStoredFormAndAnUnknownKeyCode) {
  const QByteArray bytes = GlobalHotKeys::archive({Qt::Key_M, kCtrlAlt});
  ASSERT_FALSE(bytes.isEmpty());
  const Unarchived u = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u.value.entries());
  EXPECT_EQ(u.value.entries()->value(ArchiveValue("KeyCode")).toInt64(), 46);
  EXPECT_EQ(u.value.entries()->value(ArchiveValue("ModifierFlags")).toInt64(), 0x100000 | 0x80000);
  EXPECT_EQ(GlobalHotKeys::unarchive(bytes), (GlobalHotKeys::Shortcut{Qt::Key_M, kCtrlAlt}));
  const QByteArray unknown =
      KeyedArchive::archive(ArchiveValue::dictionary(ArchiveDictionary{{ArchiveValue("KeyCode"), ArchiveValue(999)}, {ArchiveValue("ModifierFlags"), ArchiveValue(0x100000)}}));
  EXPECT_FALSE(GlobalHotKeys::unarchive(unknown));
  EXPECT_FALSE(GlobalHotKeys::unarchive(QByteArray("not an archive")));

  // Off X11 (the tests' offscreen platform) the hot keys say why they are not there.
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));
  ASSERT_TRUE(defaults.setValue(QStringLiteral("GlobalShortcut3"), bytes).ok());
  GlobalHotKeys none(&defaults, {}, nullptr);
  EXPECT_EQ(none.backend(), GlobalHotKeys::Backend::None);
  EXPECT_EQ(none.unavailableNote(), QStringLiteral("Global shortcuts are not available on this desktop."));
  EXPECT_EQ(none.shortcut(GlobalHotKeys::NewMessage), (GlobalHotKeys::Shortcut{Qt::Key_M, kCtrlAlt}));
  EXPECT_FALSE(none.installed(GlobalHotKeys::NewMessage));
}

// Through the desktop portal (Wayland), against a fake portal on a private bus: the session
// opens at the start, a recorded combination is bound with it as the preferred trigger and the
// desktop's answer is what the row shows, the desktop's Activated runs the handler once (only for
// our session), a trigger the user changed in the desktop is taken, and a portal without global
// shortcuts leaves the hot keys unavailable.
TEST(GlobalHotKeysPortal, BindsTheRecordedTriggerRunsOnActivatedAndFollowsTheDesktopsChange) {
  testing::PrivatePortalBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));
  // A Show App key stored before: bound as soon as the session opens.
  ASSERT_TRUE(defaults.setValue(QStringLiteral("GlobalShortcut4"), GlobalHotKeys::archive({Qt::Key_K, kCtrlAlt})).ok());
  int newMessages = 0, shown = 0, changes = 0;
  auto validator = std::make_shared<ShortcutValidator>([](int, int) { return std::optional<QString>(); });
  GlobalHotKeys keys(&defaults, {[&] { ++newMessages; }, [&] { ++shown; }}, validator, nullptr, QString(), bus.address());
  QObject::connect(&keys, &GlobalHotKeys::changed, [&] { ++changes; });
  ASSERT_EQ(keys.backend(), GlobalHotKeys::Backend::Portal);
  EXPECT_TRUE(keys.available()) << "usable while the desktop is asked";
  ASSERT_TRUE(pumpUntil([&] { return bus.bindCount() == 1 && keys.installed(GlobalHotKeys::ShowApp); }));
  EXPECT_EQ(keys.boundTrigger(GlobalHotKeys::ShowApp), QStringLiteral("Ctrl+Alt+K"));
  EXPECT_FALSE(keys.installed(GlobalHotKeys::NewMessage));

  EXPECT_FALSE(keys.setShortcut(GlobalHotKeys::NewMessage, Qt::Key_J, kCtrlAlt));
  ASSERT_TRUE(pumpUntil([&] { return keys.installed(GlobalHotKeys::NewMessage); }));
  const QList<PortalShortcut> asked = bus.lastBind();
  ASSERT_EQ(asked.size(), 2) << "a binding carries the session's whole set";
  EXPECT_EQ(asked[0].id, GlobalHotKeys::portalId(GlobalHotKeys::NewMessage));
  EXPECT_EQ(asked[0].options.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+j"));
  EXPECT_EQ(asked[0].options.value(QStringLiteral("description")).toString(), QStringLiteral("New Message"));
  EXPECT_EQ(keys.boundTrigger(GlobalHotKeys::NewMessage), QStringLiteral("Ctrl+Alt+J"));
  EXPECT_EQ(GlobalHotKeys::unarchive(defaults.dataValue(QStringLiteral("GlobalShortcut3"))), (GlobalHotKeys::Shortcut{Qt::Key_J, kCtrlAlt}));

  // A press of another program's session first: not ours. The bus keeps the order, so once ours
  // has run the other one was seen and ignored.
  bus.activate(QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), GlobalHotKeys::portalId(GlobalHotKeys::NewMessage));
  bus.activate(bus.session(), GlobalHotKeys::portalId(GlobalHotKeys::NewMessage));
  ASSERT_TRUE(pumpUntil([&] { return newMessages >= 1; }));
  bus.activate(bus.session(), GlobalHotKeys::portalId(GlobalHotKeys::ShowApp));
  ASSERT_TRUE(pumpUntil([&] { return shown == 1; }));
  EXPECT_EQ(newMessages, 1);
  EXPECT_EQ(keys.handledPresses(), 2);

  // The user gave New Message another trigger in the desktop's settings.
  const int before = changes;
  bus.changeTriggers(bus.session(), {PortalShortcut{GlobalHotKeys::portalId(GlobalHotKeys::NewMessage),
                                                    {{QStringLiteral("trigger_description"), QStringLiteral("Super+M")}}},
                                     PortalShortcut{QStringLiteral("not-ours"), {{QStringLiteral("trigger_description"), QStringLiteral("F1")}}}});
  ASSERT_TRUE(pumpUntil([&] { return keys.boundTrigger(GlobalHotKeys::NewMessage) == QStringLiteral("Super+M"); }));
  EXPECT_GT(changes, before) << "the row is told";
  EXPECT_TRUE(keys.boundTrigger(GlobalHotKeys::ShowApp).isEmpty()) << "a trigger the desktop no longer lists is not shown";

  // Cleared: bound again without it.
  EXPECT_FALSE(keys.setShortcut(GlobalHotKeys::NewMessage, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return bus.bindCount() == 3; }));
  ASSERT_EQ(bus.lastBind().size(), 1);
  EXPECT_EQ(bus.lastBind()[0].id, GlobalHotKeys::portalId(GlobalHotKeys::ShowApp));
}

TEST(GlobalHotKeysPortal, APortalWithoutGlobalShortcutsLeavesTheHotKeysUnavailable) {
  testing::PrivatePortalBus bus;
  QString why;
  if (!bus.start(&why, false)) SKYLARK_MISSING_PEER(why.toStdString());
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));
  auto validator = std::make_shared<ShortcutValidator>([](int, int) { return std::optional<QString>(); });
  GlobalHotKeys keys(&defaults, {}, validator, nullptr, QString(), bus.address());
  ASSERT_TRUE(pumpUntil([&] { return !keys.available(); }));
  EXPECT_FALSE(keys.unavailableNote().isEmpty());
  EXPECT_TRUE(PortalShortcuts::triggerFor(Qt::Key_F5, 0) == QStringLiteral("F5"));
  EXPECT_TRUE(PortalShortcuts::triggerFor(Qt::Key_Home, int(Qt::ControlModifier)).isEmpty()) << "no name: the desktop chooses";
}

}  // namespace
}  // namespace skylark
