// The order in which the program starts. Stage 1 runs once the application object exists, stage 2
// once the event loop is about to run. Each step is performed by the application delegate; this
// class keeps the order and what a failed step means.
//
// The one-instance rule comes first, before the safe-boot question: a second launch hands its
// arguments over and leaves without asking anything, and a rebuild only ever runs in the process
// that holds the lock.
#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <vector>

namespace skylark {

enum class LaunchStep {
  // Stage 1
  SingleInstance,        // take the lock, or hand the arguments to the running instance
  SafeBootPrompt,        // Shift or --safe-mode: the three-button question
  BuildSwitches,         // Const::Initialize, then the safe-mode flag
  InitializeLogic,       // the application controller
  SafeStart,             // the clean-exit check
  NotificationDelegate,  // activations of our desktop notifications come to the delegate
  MainMenuController,
  HelpMenu,
  MenuItemTitles,        // the main menu's item outlets, localised
  TopMenuTitles,         // the top-level menus 1 to 8
  FileNotifications,     // sleep, wake and the handlers of links and opened files
  // Stage 2
  Hockey,                // crash reporting
  WindowTitles,          // "Accounts", "Operations", "Address Book"
  InitZeroLogin,         // the first-launch set-up, or the main window in front
  MainWindowDelegate,
  CheckDock,             // the Dock-icon setting: badge, tray, close to tray
  PostInitialize,        // the background part of start-up
  AddMonitors,           // the event monitors
  ServicesProvider,
};

QString launchStepName(LaunchStep step);

// What performs the steps; the application delegate in the program, recorders in tests.
class LaunchSteps {
 public:
  virtual ~LaunchSteps() = default;
  // Performs one step. An error ends the stage; for a fatal step it ends the launch.
  virtual Error perform(LaunchStep step) = 0;
  // A console line of the delegate's own ("[***ERROR***] ..." lines).
  virtual void log(const QString& line) = 0;
  // A fatal failure: the user is told before the program ends.
  virtual void alertFatal(LaunchStep step, const Error& error) = 0;
};

class LaunchSequence {
 public:
  // A later launch handed its arguments to the running instance: not a failure, the program
  // ends with status 0.
  static Error handedOver();
  static bool isHandedOver(const Error& error);

  struct Outcome {
    bool proceed = true;  // false: the program ends now with exitCode
    int exitCode = 0;
  };

  static const std::vector<LaunchStep>& stage1();
  static const std::vector<LaunchStep>& stage2();
  // Steps whose failure ends the launch: without the lock or the controller nothing after them
  // can work (a controller half made would leave the windows with null controllers).
  static bool isFatal(LaunchStep step);

  // Runs the steps of one stage in order. A failing ordinary step is logged and ends the stage,
  // the launch going on; a failing fatal step shows the alert and ends the launch with status 1.
  static Outcome runStage1(LaunchSteps& steps);
  static Outcome runStage2(LaunchSteps& steps);

 private:
  static Outcome run(const std::vector<LaunchStep>& order, const QString& stageName, LaunchSteps& steps);
};

}  // namespace skylark
