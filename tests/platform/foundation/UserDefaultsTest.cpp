// User defaults: typed values survive a reopen, keys stay exactly as given, removal, and a
// file that cannot be written is reported.
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace skylark {
namespace {

TEST(UserDefaults, TypedValuesSurviveAReopen) {
  QTemporaryDir temp;
  // A fresh temporary directory holds no General directory, so the first setValue below succeeds
  // only if the missing directory is made on the way.
  const QString path = temp.path() + "/General/UserDefaults.ini";
  {
    // The inner braces end this object's life before the same path is opened again, so the values
    // read below come from a second object.
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setValue("_max_session_", 41).ok());
    ASSERT_TRUE(defaults.setValue("KEYSPLITSAVEX", QVariantMap{{"left", 200}, {"right", 610.5}}).ok());
    ASSERT_TRUE(defaults.setValue("AppleLanguages", QStringList{"de", "en"}).ok());
    // The length is passed because the first byte is NUL: taken as a C string, the data would be
    // empty.
    ASSERT_TRUE(defaults.setValue("GlobalShortcut3", QByteArray("\x00\x01\xff", 3)).ok());
    ASSERT_TRUE(defaults.setValue("flag", true).ok());
    ASSERT_TRUE(defaults.setValue("ratio", 0.25).ok());
    ASSERT_TRUE(defaults.setValue("text", QStringLiteral("a, b; \"c\" = d")).ok());
  }
  UserDefaults reopened(path);
  EXPECT_EQ(reopened.integerValue("_max_session_"), 41);
  EXPECT_EQ(reopened.mapValue("KEYSPLITSAVEX").value("right").toDouble(), 610.5);
  EXPECT_EQ(reopened.stringListValue("AppleLanguages"), (QStringList{"de", "en"}));
  EXPECT_EQ(reopened.dataValue("GlobalShortcut3"), QByteArray("\x00\x01\xff", 3));
  EXPECT_TRUE(reopened.boolValue("flag"));
  EXPECT_EQ(reopened.doubleValue("ratio"), 0.25);
  EXPECT_EQ(reopened.stringValue("text"), QStringLiteral("a, b; \"c\" = d"));
  // Missing or unreadable as the asked type: the fallback.
  EXPECT_EQ(reopened.integerValue("missing", 60), 60);
  EXPECT_EQ(reopened.integerValue("text", 5), 5);
  EXPECT_TRUE(reopened.boolValue("text", true));
  EXPECT_EQ(reopened.mapValue("text"), QVariantMap());
}

TEST(UserDefaults, KeysStayExactlyAsGiven) {
  QTemporaryDir temp;
  const QString path = temp.path() + "/d.ini";
  // Each key stores its own index. Were "a/b" written as "a%2Fb" with the percent sign itself left
  // alone, both would share one entry and the first would read back as 1 instead of 0. A lost key
  // reads as -1, which is no index.
  const QStringList keys = {"a/b", "a%2Fb", "a\\b", "a_b", "General", "with space", "ünï"};
  {
    UserDefaults defaults(path);
    for (int i = 0; i < keys.size(); ++i) ASSERT_TRUE(defaults.setValue(keys[i], i).ok());
  }
  UserDefaults reopened(path);
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(reopened.integerValue(keys[i], -1), i) << keys[i].toStdString();
  QStringList listed = reopened.keys();
  listed.sort();
  QStringList expected = keys;
  expected.sort();
  EXPECT_EQ(listed, expected);
  ASSERT_TRUE(reopened.remove("a/b").ok());
  EXPECT_FALSE(reopened.contains("a/b"));
  EXPECT_TRUE(reopened.contains("a%2Fb"));
  EXPECT_FALSE(reopened.setValue("", 1).ok());
}

TEST(UserDefaults, AFileThatCannotBeWrittenIsReported) {
  // On Linux /proc takes no new directories, not even from root, so the failure does not depend on
  // who runs the test.
  UserDefaults defaults("/proc/skylark-cannot-write/d.ini");
  EXPECT_FALSE(defaults.setValue("k", 1).ok());
}

}  // namespace
}  // namespace skylark
