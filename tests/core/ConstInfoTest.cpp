// Build switches and application information.
#include <QTemporaryDir>
#include <QFile>
#include <QRegularExpression>

#include "CoreTestSupport.h"
#include "core/Info.h"

namespace skylark {
namespace {

using testing::CapturedLogTest;

// Works on a local Const, not the shared one, so it sees untouched defaults and has nothing to
// restore.
TEST(ConstTest, InitializeSetsTheSwitchesOfThisBuild) {
  Const c;
  c.setTest(true);  // Initialize must turn it off again
  c.Initialize();
  EXPECT_FALSE(c.test());
  EXPECT_FALSE(c.track());
  EXPECT_FALSE(c.testbtn());
  EXPECT_FALSE(c.skoppia());
  EXPECT_FALSE(c.hockeyButtons());
  EXPECT_FALSE(c.loggyConn());
  EXPECT_TRUE(c.pluginEnabled());
  EXPECT_TRUE(c.sharingAccountEnabled());
  EXPECT_TRUE(c.idle());
  EXPECT_TRUE(c.update());
  EXPECT_TRUE(c.fetch());
  EXPECT_EQ(c.hockeyAppLevel(), 3);
  EXPECT_EQ(c.hockeyId(), "5a9c0e2b7d4f61a8c3e05b9d2f7a6c14");
  EXPECT_EQ(c.xMailer(), "Skylark");
  EXPECT_EQ(c.runType(), "STORE");
  // Never set by Initialize, and not before the preferences load.
  EXPECT_FALSE(c.boottest());
  EXPECT_FALSE(c.loggyProvider());
  EXPECT_FALSE(c.loggyConnMailcore());
  EXPECT_FALSE(c.loggy());
  EXPECT_FALSE(c.safeMode());
  EXPECT_FALSE(c.isBeta());
  // isBeta must stay false even with both button switches on, so neither of them may feed into it.
  c.setTestbtn(true);
  c.setHockeyButtons(true);
  EXPECT_FALSE(c.isBeta());
}

// These tests change test and loggy on the shared Const; the base fixture restores both and
// collects the lines they write.
class ConstLinesTest : public CapturedLogTest {};

TEST_F(ConstLinesTest, TestAndLoggyLinesFollowTheirSwitches) {
  Const& c = Const::sharedConst();
  // Counts how often the callable given to Const::Test runs. Test takes a callable so that costly
  // text is built only when it will be written; Loggy takes a finished string.
  int formatted = 0;
  c.setTest(false);
  Const::Test([&] { ++formatted; return QStringLiteral("expensive"); });
  EXPECT_EQ(formatted, 0) << "nothing is formatted while test is off";
  c.setLoggy(false);
  Const::Loggy(QStringLiteral("quiet"));
  EXPECT_TRUE(lines().isEmpty());

  c.setTest(true);
  Const::Test([&] { ++formatted; return QStringLiteral("step %1").arg(2); });
  c.setLoggy(true);
  Const::Loggy(QStringLiteral("fetch 5"));
  EXPECT_EQ(formatted, 1);
  // The quiet first half left nothing behind, so exactly the two later lines appear, in call
  // order.
  EXPECT_EQ(lines(), QStringList({"[DEBUG] step 2", "[DEBUG] fetch 5"}));
}

TEST(InfoTest, VersionFromRelease) {
  // The result has exactly three numeric parts. A fourth part or a suffix is dropped and a missing
  // part becomes 0. Reading stops at the first part that is no number: "4.x.7" gives 4.0.0, not
  // 4.0.7.
  const struct { const char* release; const char* version; } cases[] = {
      {"6.1.0-18-amd64", "6.1.0"}, {"5.15.146.1-microsoft-standard-WSL2", "5.15.146"},
      {"6.8", "6.8.0"},            {"", "0.0.0"},
      {"x.y", "0.0.0"},            {"4.x.7", "4.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Info::VersionFromRelease(QString::fromLatin1(c.release)), c.version) << c.release;
}

TEST(InfoTest, RamInWholeDecimalGigabytes) {
  // The divisor is 10^9 and the fraction is cut, not rounded: 8589934592 bytes are 8.59 GB and
  // give "8", while 999999999 gives "0".
  const struct { quint64 bytes; const char* text; } cases[] = {
      {8589934592ULL, "8"}, {17179869184ULL, "17"}, {999999999ULL, "0"}, {1000000000ULL, "1"}, {0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Info::RamText(c.bytes), c.text) << c.bytes;
}

// Qt treats a null and an empty QString as equal, so the two states need separate checks here.
TEST(InfoTest, HardwareModelIsEmptyNotNullWhenUnreadable) {
  const QString model = Info::HardwareModelFromFile(QStringLiteral("/nonexistent/product_name"));
  EXPECT_FALSE(model.isNull());
  EXPECT_TRUE(model.isEmpty());

  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("product_name")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The newline at the end of the file must not reach the returned model.
  file.write("ThinkPad X1 Carbon\n");
  // Closing flushes the buffered bytes; without it the read below could find an empty file.
  file.close();
  EXPECT_EQ(Info::HardwareModelFromFile(file.fileName()), "ThinkPad X1 Carbon");
}

class InfoLinesTest : public CapturedLogTest {};

TEST_F(InfoLinesTest, InitializeFillsEveryFieldAndWritesTheStartLine) {
  Const::sharedConst().setTest(false);  // the line is written whatever the switches say
  Info info;
  info.Initialize();
  EXPECT_EQ(info.appId(), "com.skylark.Skylark");
  EXPECT_FALSE(info.appVersion().isEmpty());
  // Exactly three dotted numbers, the same shape VersionFromRelease produces.
  EXPECT_TRUE(info.version().contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))));
  EXPECT_FALSE(info.system().isNull());
  // A failed conversion returns 0, which would pass the comparison below, so the flag is checked
  // as well.
  bool ok = false;
  EXPECT_GE(info.ram().toLongLong(&ok), 0);
  EXPECT_TRUE(ok);
  // Must stop the test when nothing was logged, because first() on an empty list is not allowed.
  ASSERT_EQ(lines().size(), 1);
  EXPECT_EQ(lines().first(), QStringLiteral("[DEBUG] Skylark Type:%1 OSX:%2 Version:%3")
                                 .arg(Const::sharedConst().runType(), info.version(), info.appVersion()));
}

}  // namespace
}  // namespace skylark
