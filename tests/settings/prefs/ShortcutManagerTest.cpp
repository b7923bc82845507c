// The shared judge of the in-window recorders: a combination held by any registered recorder is
// refused (the asking recorder's own value too), with the beep and an alert, and nothing is
// recorded; the same key with other modifiers is free; a recorder registers once. The "ping"
// recorder keeps its value in the user defaults, written off the main thread.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ShortcutArchive.h"
#include "settings/prefs/ShortCutView.h"
#include "settings/prefs/ShortcutManager.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

constexpr int kCtrl = int(Qt::ControlModifier);
constexpr int kCtrlAlt = int(Qt::ControlModifier | Qt::AltModifier);

TEST(ShortcutManager, RefusesWhatAnyRegisteredRecorderHoldsItsOwnValueIncluded) {
  ShortcutManager manager;
  QStringList alerts;
  manager.setAlert([&](const QString& message, const QString& informative) { alerts << message + u'|' + informative; });
  EXPECT_FALSE(manager.taken(Qt::Key_K, kCtrl)) << "no recorder, no clash";

  KShortcutRecorder first(QRectF(0, 0, 170, 22)), second(QRectF(0, 0, 170, 22));
  EXPECT_TRUE(manager.addRecorder(&first));
  EXPECT_TRUE(manager.addRecorder(&second));
  EXPECT_FALSE(manager.addRecorder(&first)) << "a recorder registers once";
  EXPECT_EQ(manager.recorders(), (QList<KShortcutRecorder*>{&first, &second}));
  first.setValue(Qt::Key_K, kCtrl);

  struct Case {
    const char* what;
    KShortcutRecorder* asker;
    int key, modifiers;
    bool refused;
  };
  const Case cases[] = {
      {"another recorder's combination", &second, Qt::Key_K, kCtrl, true},
      {"the same key with other modifiers", &second, Qt::Key_K, kCtrlAlt, false},
      {"the recorder's own value again", &first, Qt::Key_K, kCtrl, true},
      {"a free combination", &first, Qt::Key_L, kCtrl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    const int keyBefore = c.asker->key();
    c.asker->beginRecording();
    const bool recorded = c.asker->record(c.key, Qt::KeyboardModifiers::fromInt(c.modifiers));
    EXPECT_EQ(recorded, !c.refused);
    if (c.refused) {
      EXPECT_EQ(c.asker->key(), keyBefore) << "nothing is recorded";
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_TRUE(alerts[0].startsWith(ShortcutValidator::alertTitle(c.key, c.modifiers))) << alerts[0].toStdString();
      EXPECT_TRUE(alerts[0].contains(ShortcutManager::clashReason())) << alerts[0].toStdString();
      c.asker->endRecording();
    } else {
      EXPECT_EQ(c.asker->key(), c.key);
      EXPECT_TRUE(alerts.isEmpty());
    }
  }
  // The first recorder now holds Ctrl+L, the second Ctrl+Alt+K: the old Ctrl+K is free again.
  EXPECT_FALSE(manager.taken(Qt::Key_K, kCtrl));
  EXPECT_TRUE(manager.taken(Qt::Key_L, kCtrl));
  EXPECT_TRUE(manager.taken(Qt::Key_K, kCtrlAlt));
}

TEST(ShortcutManager, ThePingRecorderKeepsItsValueInTheDefaultsAndRegistersAtItsMaking) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.filePath(QStringLiteral("UserDefaults.ini"));
  auto writes = SerialQueue::create(QStringLiteral("test defaults"));
  ShortcutManager manager;
  {
    UserDefaults defaults(ini);
    ShortCutView view(QRectF(0, 0, 170, 22), nullptr, &defaults, writes, &manager);
    EXPECT_EQ(manager.recorders(), QList<KShortcutRecorder*>{&view});
    EXPECT_FALSE(view.hasValue());
    view.beginRecording();
    EXPECT_TRUE(view.record(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(testing::waitFor([&] { return !defaults.dataValue(ShortCutView::defaultsKey()).isEmpty(); }));
  }
  EXPECT_TRUE(manager.recorders().isEmpty()) << "a recorder gone is no longer asked";
  UserDefaults again(ini);
  EXPECT_EQ(ShortcutArchive::unarchive(again.dataValue(ShortCutView::defaultsKey())),
            (ShortcutArchive::Shortcut{Qt::Key_P, kCtrlAlt}));
  ShortCutView shown(QRectF(0, 0, 170, 22), nullptr, &again, writes, &manager);
  EXPECT_EQ(shown.key(), int(Qt::Key_P)) << "the stored value is shown";
  EXPECT_EQ(shown.modifiers(), kCtrlAlt);
}

}  // namespace
}  // namespace skylark
