// The default mail client through xdg-mime, against a scripted xdg-mime.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "PreferenceTestSupport.h"

using namespace skylark;
using namespace skylark::testing;

class DefaultClientHelperTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  UserDefaults defaults{dir.path() + QStringLiteral("/defaults.ini")};
  FakeXdgMime xdg;
  DefaultClientHelper helper{xdg.runner(), &defaults};
};

TEST_F(DefaultClientHelperTest, OnlyOurExactDesktopFileCounts) {
  const struct {
    const char* handler;
    bool installed;
    bool isDefault;
  } cases[] = {
      {"skylark.desktop", true, true},   {"Skylark.desktop", true, false}, {"thunderbird.desktop", true, false},
      {"", true, false},                 {"skylark.desktop", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    xdg.handler = QString::fromLatin1(c.handler);
    xdg.installed = c.installed;
    EXPECT_EQ(helper.IsDefault(), c.isDefault);
  }
  EXPECT_EQ(xdg.commands.first(), "xdg-mime query default x-scheme-handler/mailto");
}

TEST_F(DefaultClientHelperTest, TakingOverRecordsTheHandlerAndGivingUpRestoresIt) {
  xdg.handler = QStringLiteral("org.gnome.Evolution.desktop");
  ASSERT_TRUE(helper.BecomeDefault().ok());
  EXPECT_EQ(xdg.handler, DefaultClientHelper::kDesktopFile);
  // Taking over twice keeps the first record, not ourselves.
  ASSERT_TRUE(helper.BecomeDefault().ok());
  EXPECT_EQ(helper.RecordedHandler(), "org.gnome.Evolution.desktop");
  // The record survives the helper (a later run gives up what an earlier one took).
  DefaultClientHelper later(xdg.runner(), &defaults);
  ASSERT_TRUE(later.GiveUpDefault().ok());
  EXPECT_EQ(xdg.handler, "org.gnome.Evolution.desktop");
  EXPECT_EQ(xdg.commands.last(), "xdg-mime default org.gnome.Evolution.desktop x-scheme-handler/mailto");
}

TEST_F(DefaultClientHelperTest, NothingRecordedOrAHostileRecordChangesNothing) {
  xdg.handler = DefaultClientHelper::kDesktopFile;
  EXPECT_FALSE(helper.GiveUpDefault().ok());
  for (const char* hostile : {"--help.desktop", "../x.desktop", "a b.desktop", "evil", "x.desktop;rm -rf ~"}) {
    SCOPED_TRACE(hostile);
    ASSERT_TRUE(defaults.setValue(DefaultClientHelper::kPreviousHandlerKey, QString::fromLatin1(hostile)).ok());
    xdg.commands.clear();
    EXPECT_FALSE(helper.GiveUpDefault().ok());
    EXPECT_TRUE(xdg.commands.isEmpty());
    EXPECT_EQ(xdg.handler, DefaultClientHelper::kDesktopFile);
  }
}

TEST_F(DefaultClientHelperTest, AMissingXdgMimeIsAnError) {
  xdg.installed = false;
  EXPECT_FALSE(helper.BecomeDefault().ok());
  EXPECT_EQ(helper.CurrentHandler(), "");
}

TEST(RunCommandTest, PassesArgumentsWithoutAShell) {
  const CommandResult r = RunCommand(QStringLiteral("/bin/echo"), {QStringLiteral("a;b"), QStringLiteral("$HOME")});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a;b $HOME\n");
  EXPECT_FALSE(RunCommand(QStringLiteral("/nonexistent/xdg-mime"), {}).started);
}
