// Usage events: nothing reaches a tracker unless both the build and the user allow it.
#include <QTimeZone>

#include "CoreTestSupport.h"
#include "core/Info.h"
#include "core/LogController.h"

namespace skylark {
namespace {

// Runs LogController against a tracker that records commands instead of sending them, so the tests
// see exactly what passes the build switch, the user's consent and the check for empty parts. The
// fixture shares its preferences and tracker with the controller, which lets a test change the
// consent and read the commands afterwards. The track switch lives in a process-wide object and
// acts while the controller is being made, so a test sets it before calling makeLogger. The
// remaining tests cover the minute count, script escaping and the steps of the startup report.
class RecordingTracker : public UsageTracker {
 public:
  void start() override { running = true; }
  void stop() override { running = false; }
  bool isRunning() const override { return running; }
  Error trackPageView(const QString& page) override {
    pages << page;
    return {};
  }
  Error runCommand(const QString& command) override {
    commands << command;
    return {};
  }
  bool running = false;
  QStringList pages, commands;
};

class UsageEventsTest : public testing::CapturedLogTest {
 protected:
  // Builds a controller on the fixture's own preferences and tracker. makeTracker ignores its
  // argument and hands out the same tracker each time, so tracker_ sees whatever the controller
  // sends.
  std::unique_ptr<LogController> makeLogger() {
    LogController::Setup s;
    s.newSession = [] { return qint64(1); };
    s.preferences = prefs_;
    s.makeTracker = [this](const QString&) { return tracker_; };
    return std::make_unique<LogController>(s);
  }
  std::shared_ptr<LogPreferences> prefs_ = std::make_shared<LogPreferences>();
  std::shared_ptr<RecordingTracker> tracker_ = std::make_shared<RecordingTracker>();
};

TEST_F(UsageEventsTest, TrackOffSendsNothingWhateverTheUserChose) {
  Const::sharedConst().setTrack(false);
  prefs_->setUseLogDataInMemory(true);
  auto log = makeLogger();
  EXPECT_FALSE(prefs_->useLogData()) << "the consent is turned off in memory";
  prefs_->setUseLogDataInMemory(true);  // even if the user turns it on again
  log->TrackEvent("c", "a", "l");
  log->TrackEventVersionActionInteraction("BarViewBtnNewMessage");
  log->TrackLog("page", 0);
  log->Start();
  log->Stop();
  // The controller holds no tracker at all here, although makeTracker would have supplied one;
  // turning consent on later can't bring it back.
  EXPECT_FALSE(log->tracker());
  EXPECT_TRUE(tracker_->commands.isEmpty());
  EXPECT_TRUE(tracker_->pages.isEmpty());
}

TEST_F(UsageEventsTest, EventsNeedConsentAndEveryPart) {
  Const::sharedConst().setTrack(true);
  auto log = makeLogger();
  // Making the controller is enough to start the tracker; no Start() call is needed.
  ASSERT_TRUE(tracker_->running);
  prefs_->setUseLogDataInMemory(false);
  log->TrackEvent("c", "a", "l");
  EXPECT_TRUE(tracker_->commands.isEmpty());

  prefs_->setUseLogDataInMemory(true);
  // One empty part out of three is enough to drop the event.
  log->TrackEvent("", "a", "l");
  log->TrackEvent("c", "", "l");
  log->TrackEvent("c", "a", "");
  EXPECT_TRUE(tracker_->commands.isEmpty());
  log->TrackEvent("1.0", "Preference", "GeneralPref_ChangeDock");
  // The form with two parts leaves the label out of the command altogether instead of sending an
  // empty one.
  log->TrackEvent("Session", "61");
  EXPECT_EQ(tracker_->commands,
            QStringList({"_gaq.push(['_trackEvent', '1.0', 'Preference', 'GeneralPref_ChangeDock'])",
                         "_gaq.push(['_trackEvent', 'Session', '61'])"}));
}

TEST_F(UsageEventsTest, QuotesInValuesAreEscaped) {
  Const::sharedConst().setTrack(true);
  auto log = makeLogger();
  prefs_->setUseLogDataInMemory(true);
  // Unescaped, the quotes in this value would end the script string and turn the rest into code.
  // With a backslash before each quote, the whole value stays one argument.
  log->TrackEventVersionActionAccount(QStringLiteral("it's']);alert(1);//"));
  ASSERT_EQ(tracker_->commands.size(), 1);
  EXPECT_EQ(tracker_->commands[0], QStringLiteral("_gaq.push(['_trackEvent', '%1', 'Account', 'it\\'s\\']);alert(1);//'])")
                                       .arg(Info::sharedInfo().appVersion()));
}

TEST_F(UsageEventsTest, StopSendsTheSessionLengthAndDropsTheTracker) {
  Const::sharedConst().setTrack(true);
  auto log = makeLogger();
  prefs_->setUseLogDataInMemory(true);
  log->StopTracker();
  // The length goes out before the tracker stops. The session lasted less than a minute, so it is
  // reported as 0.
  EXPECT_EQ(tracker_->commands, QStringList{"_gaq.push(['_trackEvent', 'Session', '0'])"});
  EXPECT_FALSE(tracker_->running);
  EXPECT_FALSE(log->tracker());
  log->TrackEvent("c", "a", "l");
  EXPECT_EQ(tracker_->commands.size(), 1);
}

TEST(UsageTrackerTest, SessionMinutesComponent) {
  const QDateTime start(QDate(2024, 3, 30), QTime(10, 0), QTimeZone::utc());
  // Hours are folded into minutes but whole days are left out: 65 minutes give 65, while a day and
  // 3 minutes give 3. Seconds are cut off, so 59 seconds give 0, and 23:59 gives the largest
  // value, 1439.
  const struct { qint64 seconds; qint64 minutes; } cases[] = {
      {61 * 60, 61}, {65 * 60, 65}, {24 * 3600 + 3 * 60, 3}, {24 * 3600 + 5 * 60, 5}, {59, 0}, {0, 0},
      {(23 * 60 + 59) * 60, 23 * 60 + 59},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionMinutesComponent(start, start.addSecs(c.seconds)), c.minutes) << c.seconds;
}

TEST(UsageTrackerTest, ScriptEscaping) {
  // The slash in "</script>" is escaped because a browser ends a script block at that tag even
  // inside a string. A real line break becomes a backslash and an n.
  const struct { const char* in; const char* out; } cases[] = {
      {"plain", "plain"}, {"it's", "it\\'s"}, {"a\\b", "a\\\\b"}, {"line\nbreak", "line\\nbreak"},
      {"</script>", "<\\/script>"}, {"\"q\"", "\\\"q\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(UsageTracker::escapeForScript(QString::fromLatin1(c.in)), c.out) << c.in;
}

// Fixes three answers and leaves the others at the defaults of LogPreferences; the report carries
// bar()'s 2 as text.
struct ReportPrefs : LogPreferences {
  qint64 bar() const override { return 2; }
  bool accountBar() const override { return true; }
  bool bodyView() const override { return true; }
};

TEST(UsageTrackerTest, StartupReportWithoutAccountsStillEndsWithBoot) {
  Info info;
  info.setVersion("6.1.0");
  info.setSystem("");
  info.setRam("16");
  const auto steps = StartupReportSteps(info, ReportPrefs(), {});
  ASSERT_EQ(steps.size(), 10u) << "a pause for every item, skipped ones included";
  EXPECT_TRUE(steps[3].events.empty());  // Accounts
  EXPECT_TRUE(steps[4].events.empty());  // Theme
  EXPECT_EQ(steps[5].events.at(0), std::make_pair(QString("Bar"), QString("2")));
  EXPECT_EQ(steps[8].events.at(0), std::make_pair(QString("Split"), QString("101")));
  EXPECT_EQ(steps[9].events.at(0), std::make_pair(QString("Start"), QString("Boot")));
}

TEST(UsageTrackerTest, ProviderInfoNeverCarriesThePassword) {
  Info info;
  UsageAccountFacts gmail{QStringLiteral("Gmail"), 10, {{"host", "imap.gmail.com"}, {"rPswd", "hunter2"},
                                                       {"oAuthAccessToken", "ya29.secret"}}};
  // An account with no provider name and no facts: it still takes a step of its own, but one
  // without events.
  UsageAccountFacts plain{QString(), 3, {}};
  const auto steps = StartupReportSteps(info, LogPreferences(), {gmail, plain});
  // The ten fixed steps come first and each account adds one, so the accounts sit at indexes 10
  // and 11, after the Boot step at 9.
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[3].events.at(0).second, "2");
  ASSERT_EQ(steps[10].events.size(), 2u);
  EXPECT_EQ(steps[10].events[0], std::make_pair(QString("Provider"), QString("Gmail")));
  // Masking goes by key: the host stays readable, while the values under the password and token
  // keys are left out.
  const QString described = steps[10].events[1].second;
  EXPECT_TRUE(described.contains("imap.gmail.com"));
  EXPECT_FALSE(described.contains("hunter2"));
  EXPECT_FALSE(described.contains("ya29"));
  EXPECT_TRUE(steps[11].events.empty());
}

}  // namespace
}  // namespace skylark
