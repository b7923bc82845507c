// The two launch stages, step by step.
#include "app/life/LaunchSequence.h"

namespace skylark {

// Keeps the order of the launch steps and decides what a failed one means; the work itself is done
// by the LaunchSteps object passed in. Both stages go through run(), which performs their steps
// one after another and stops at the first error. The outcome tells the caller whether to go on,
// and with which exit code to end if not. The names given here serve the log line of a failed
// step.
QString launchStepName(LaunchStep step) {
  switch (step) {
    case LaunchStep::SingleInstance: return QStringLiteral("SingleInstance");
    case LaunchStep::SafeBootPrompt: return QStringLiteral("SafeBootPrompt");
    case LaunchStep::BuildSwitches: return QStringLiteral("BuildSwitches");
    case LaunchStep::InitializeLogic: return QStringLiteral("InitializeLogic");
    case LaunchStep::SafeStart: return QStringLiteral("SafeStart");
    case LaunchStep::NotificationDelegate: return QStringLiteral("NotificationDelegate");
    case LaunchStep::MainMenuController: return QStringLiteral("MainMenuController");
    case LaunchStep::HelpMenu: return QStringLiteral("HelpMenu");
    case LaunchStep::MenuItemTitles: return QStringLiteral("MenuItemTitles");
    case LaunchStep::TopMenuTitles: return QStringLiteral("TopMenuTitles");
    case LaunchStep::FileNotifications: return QStringLiteral("FileNotifications");
    case LaunchStep::Hockey: return QStringLiteral("Hockey");
    case LaunchStep::WindowTitles: return QStringLiteral("WindowTitles");
    case LaunchStep::InitZeroLogin: return QStringLiteral("InitZeroLogin");
    case LaunchStep::MainWindowDelegate: return QStringLiteral("MainWindowDelegate");
    case LaunchStep::CheckDock: return QStringLiteral("CheckDock");
    case LaunchStep::PostInitialize: return QStringLiteral("PostInitialize");
    case LaunchStep::AddMonitors: return QStringLiteral("AddMonitors");
    case LaunchStep::ServicesProvider: return QStringLiteral("ServicesProvider");
  }
  // Reached only by a value outside the enumeration. With no default case, a compiler that checks
  // enum switches can point out a new step that has no name yet.
  return {};
}

// Built once, on the first call, and valid until the program ends, so run() can take it by
// reference. SingleInstance must stay first: the later steps rely on the lock being held.
const std::vector<LaunchStep>& LaunchSequence::stage1() {
  static const std::vector<LaunchStep> order{
      LaunchStep::SingleInstance, LaunchStep::SafeBootPrompt,       LaunchStep::BuildSwitches,
      LaunchStep::InitializeLogic, LaunchStep::SafeStart,           LaunchStep::NotificationDelegate,
      LaunchStep::MainMenuController, LaunchStep::HelpMenu,         LaunchStep::MenuItemTitles,
      LaunchStep::TopMenuTitles,  LaunchStep::FileNotifications,
  };
  return order;
}

const std::vector<LaunchStep>& LaunchSequence::stage2() {
  static const std::vector<LaunchStep> order{
      LaunchStep::Hockey,       LaunchStep::WindowTitles,   LaunchStep::InitZeroLogin,
      LaunchStep::MainWindowDelegate, LaunchStep::CheckDock, LaunchStep::PostInitialize,
      LaunchStep::AddMonitors,  LaunchStep::ServicesProvider,
  };
  return order;
}

namespace {
const QString kDomain = QStringLiteral("it.quill.skylark.launch");
constexpr int kHandedOverCode = 1;
}  // namespace

Error LaunchSequence::handedOver() { return Error(kDomain, kHandedOverCode, QStringLiteral("handed over")); }

// Both domain and code must match, so a code 1 from another domain still counts as a real failure.
bool LaunchSequence::isHandedOver(const Error& error) { return error.domain == kDomain && error.code == kHandedOverCode; }

// Both fatal steps belong to stage 1, so with the present lists stage 2 always answers that the
// launch goes on.
bool LaunchSequence::isFatal(LaunchStep step) {
  return step == LaunchStep::SingleInstance || step == LaunchStep::InitializeLogic;
}

LaunchSequence::Outcome LaunchSequence::runStage1(LaunchSteps& steps) {
  return run(stage1(), QStringLiteral("awakeFromNib"), steps);
}

LaunchSequence::Outcome LaunchSequence::runStage2(LaunchSteps& steps) {
  return run(stage2(), QStringLiteral("applicationDidFinishLaunching"), steps);
}

LaunchSequence::Outcome LaunchSequence::run(const std::vector<LaunchStep>& order, const QString& stageName,
                                            LaunchSteps& steps) {
  for (LaunchStep step : order) {
    const Error error = steps.perform(step);
    if (error.ok()) continue;
    // Must come before the log and the fatal check. SingleInstance is itself a fatal step, so
    // without this line a later launch that had handed over its arguments would show an alert and
    // end with status 1 instead of 0.
    if (step == LaunchStep::SingleInstance && isHandedOver(error)) return {false, 0};
    // The three texts are filled in by one arg() call, so a "%1" inside an error's description is
    // left as it is.
    steps.log(QStringLiteral("[***ERROR***] %1  %2 %3").arg(stageName, launchStepName(step), error.description));
    if (isFatal(step)) {
      steps.alertFatal(step, error);
      return {false, 1};
    }
    // The default outcome is proceed with code 0. If HelpMenu fails, MenuItemTitles, TopMenuTitles
    // and FileNotifications are not performed, yet stage 1 still answers that the launch goes on.
    return {};  // the rest of this stage is skipped; the launch goes on
  }
  return {};
}

}  // namespace skylark
