// The launch order, what a failing step means, and the safe-boot choice.
#include "app/life/LaunchSequence.h"
#include "app/life/SafeBoot.h"

#include <gtest/gtest.h>

#include <set>

namespace skylark {
namespace {

struct RecordingSteps : LaunchSteps {
  std::vector<LaunchStep> performed;
  std::map<LaunchStep, Error> failing;
  QStringList lines;
  std::vector<LaunchStep> alerted;
  Error perform(LaunchStep step) override {
    // Noted before the lookup, so a failing step is in the list too; the tests below read it as
    // the last entry.
    performed.push_back(step);
    auto it = failing.find(step);
    return it == failing.end() ? Error() : it->second;
  }
  void log(const QString& line) override { lines << line; }
  void alertFatal(LaunchStep step, const Error&) override { alerted.push_back(step); }
};

// An ordinary failure, as opposed to the special value handedOver() returns, which stage 1 treats
// differently.
const Error kBroken(QStringLiteral("test"), 7, QStringLiteral("broken"));

// Both stages run on one recorder, so `performed` holds stage 1's steps followed directly by stage
// 2's.
TEST(LaunchSequence, RunsTheWholeStartUpInItsOrder) {
  RecordingSteps steps;
  ASSERT_TRUE(LaunchSequence::runStage1(steps).proceed);
  ASSERT_TRUE(LaunchSequence::runStage2(steps).proceed);
  // The order of start-up, with the one-instance rule taken before the safe-boot question (so a
  // second launch never asks and a rebuild runs only under the lock) and the window's delegate
  // named as its own step.
  using S = LaunchStep;
  const std::vector<LaunchStep> expected{
      S::SingleInstance, S::SafeBootPrompt, S::BuildSwitches, S::InitializeLogic, S::SafeStart,
      S::NotificationDelegate, S::MainMenuController, S::HelpMenu, S::MenuItemTitles, S::TopMenuTitles,
      S::FileNotifications, S::Hockey, S::WindowTitles, S::InitZeroLogin, S::MainWindowDelegate, S::CheckDock,
      S::PostInitialize, S::AddMonitors, S::ServicesProvider};
  // Comparing whole vectors also catches a step that is missing, added or run twice, not just a
  // swapped pair.
  EXPECT_EQ(steps.performed, expected);
  EXPECT_TRUE(steps.lines.isEmpty());
}

// Two kinds of failure: HelpMenu ends stage 1 early but leaves proceed true with exit code 0,
// while InitializeLogic and SingleInstance stop the launch with exit code 1 and an alert. Both
// kinds log one line.
TEST(LaunchSequence, AFailedStepEndsItsStageAndAFatalOneTheLaunch) {
  struct Case {
    LaunchStep failing;
    bool proceed;
    int exitCode;
    // Equal to `failing` in each row: nothing may run after the step that failed.
    LaunchStep lastPerformed;
    bool alerted;
  };
  const Case cases[] = {
      {LaunchStep::HelpMenu, true, 0, LaunchStep::HelpMenu, false},            // the rest of stage 1 skipped
      {LaunchStep::InitializeLogic, false, 1, LaunchStep::InitializeLogic, true},  // no half-made controller
      {LaunchStep::SingleInstance, false, 1, LaunchStep::SingleInstance, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(launchStepName(c.failing).toStdString());
    RecordingSteps steps;
    steps.failing[c.failing] = kBroken;
    const LaunchSequence::Outcome outcome = LaunchSequence::runStage1(steps);
    EXPECT_EQ(outcome.proceed, c.proceed);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(steps.performed.back(), c.lastPerformed);
    EXPECT_EQ(steps.alerted.size(), c.alerted ? 1u : 0u);
    // Must be an ASSERT, since the next line indexes the list and an empty one would be read out
    // of range.
    ASSERT_EQ(steps.lines.size(), 1);
    EXPECT_TRUE(steps.lines[0].startsWith(QStringLiteral("[***ERROR***] awakeFromNib  ")));
  }
}

// The same step as the last row above, but the outcome depends on the error: kBroken there gives
// exit code 1, an alert and a log line, handedOver() here gives 0 and neither.
TEST(LaunchSequence, AHandedOverLaunchEndsAtOnceWithStatusZero) {
  RecordingSteps steps;
  steps.failing[LaunchStep::SingleInstance] = LaunchSequence::handedOver();
  const LaunchSequence::Outcome outcome = LaunchSequence::runStage1(steps);
  EXPECT_FALSE(outcome.proceed);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(steps.performed, std::vector<LaunchStep>{LaunchStep::SingleInstance});
  EXPECT_TRUE(steps.alerted.empty());
  EXPECT_TRUE(steps.lines.isEmpty());
}

// Answers with a preset button index and keeps the texts it was given. The index follows the
// button order: 0 Safe Mode, 1 Rebuild All Accounts, 2 Normal Boot.
struct RecordingPrompt : SafeBootPrompt {
  int answer = 2;
  int shown = 0;
  QString message, informative;
  QStringList buttons;
  int run(const QString& m, const QString& i, const QStringList& b) override {
    ++shown;
    message = m;
    informative = i;
    buttons = b;
    return answer;
  }
};

TEST(SafeBoot, ShiftOrTheArgumentAsksAndTheAnswerDecides) {
  struct Case {
    QStringList arguments;
    Qt::KeyboardModifiers modifiers;
    int answer;
    SafeBoot::Choice choice;
    bool rebuilt, safeMode;
  };
  const QStringList none, flag{QStringLiteral("--safe-mode")};
  // The first two rows preset answer 0, which would mean SafeMode if the prompt were consulted, so
  // NotAsked shows it was not. Shift with Alt still asks: Shift need not be the sole modifier.
  const Case cases[] = {
      {none, Qt::NoModifier, 0, SafeBoot::Choice::NotAsked, false, false},
      {none, Qt::ControlModifier, 0, SafeBoot::Choice::NotAsked, false, false},
      {none, Qt::ShiftModifier, 0, SafeBoot::Choice::SafeMode, false, true},
      {none, Qt::ShiftModifier | Qt::AltModifier, 1, SafeBoot::Choice::RebuildAllAccounts, true, false},
      {none, Qt::ShiftModifier, 2, SafeBoot::Choice::NormalBoot, false, false},
      {flag, Qt::NoModifier, 0, SafeBoot::Choice::SafeMode, false, true},
      {flag, Qt::NoModifier, -1, SafeBoot::Choice::NormalBoot, false, false},  // closed another way
  };
  for (const Case& c : cases) {
    RecordingPrompt prompt;
    prompt.answer = c.answer;
    int rebuilds = 0;
    const SafeBoot::Choice choice = SafeBoot::run(c.arguments, c.modifiers, prompt, [&] { ++rebuilds; });
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(rebuilds, c.rebuilt ? 1 : 0);
    EXPECT_EQ(SafeBoot::safeMode(choice), c.safeMode);
    // A count rather than a flag, so asking twice fails as well.
    EXPECT_EQ(prompt.shown, c.choice == SafeBoot::Choice::NotAsked ? 0 : 1);
    if (prompt.shown) {
      EXPECT_EQ(prompt.message, QStringLiteral("Safe Boot"));
      EXPECT_EQ(prompt.informative, QStringLiteral("All accounts will be disabled, to avoid potential issues"));
      // Order matters here, because the answer is a position in this list.
      EXPECT_EQ(prompt.buttons, (QStringList{QStringLiteral("Safe Mode"), QStringLiteral("Rebuild All Accounts"),
                                             QStringLiteral("Normal Boot")}));
    }
  }
  // A later launch forwards everything but the flag, which means nothing to a running instance.
  EXPECT_EQ(SafeBoot::forwardable({QStringLiteral("--safe-mode"), QStringLiteral("mailto:a@b")}),
            QStringList{QStringLiteral("mailto:a@b")});
}

}  // namespace
}  // namespace skylark
