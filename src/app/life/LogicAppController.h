// The delegate's view of the application controller: the running controller (`AppLogic`, the
// shared logic) answers for the refresh, start-up, a launch's links and files and the orderly quit. "No accounts" is not
// passed on: until the first-launch set-up exists, the main window is what such a user sees.
#pragma once

#include "app/life/AppDelegate.h"

namespace skylark {

class LogicAppController : public AppController {
 public:
  QStringList workingAccounts() override { return {}; }
  bool stopTermination() override;
  // The outbox's transfers under way, and those awaiting their answers.
  int LocalActivelySending() override;
  int LocalAwaitingAnswer() override;
  void finishSending(std::chrono::milliseconds wait, std::function<void()> done) override;
  void RefreshMailsInbox() override;
  // The tray's and the dock's New Message: a composer window, as the menu's.
  void NewWindowMessage() override;
  // The open composer windows; one is "edited" when closing it would ask or save.
  std::vector<QuitPorts::Composer> ComposerControllers() override;
  void PostInitialize() override;
  // Links, files and `--attach` files of a launch, the first one's or a later one's.
  void openArguments(const QStringList& arguments) override;
  std::vector<Error> Terminate(bool dirtyClose) override;
  InterruptedSends::Outbox* outbox() override;
  std::shared_ptr<NotificationTargets> notificationTargets() override;
};

}  // namespace skylark
