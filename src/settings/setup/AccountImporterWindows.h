// The two windows of an import from the other editions: the import window, which lists what
// discovery found (discovery runs on the importer's queue and the list fills when it is done),
// and the progress window that replaces it when the user presses "Import". Closing the import
// window without importing brings the set-up back half a second later, in first-launch mode
// while no account exists. The progress window has no close button until the run has ended.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/ui/KWindow.h"

namespace skylark {

class AccountImporter;
class AccountImporterProgressView;
class AccountImporterView;

class AccountImporterWindows {
 public:
  struct Hooks {
    std::shared_ptr<AccountImporter> importer;
    // The set-up again; `firstLaunch` while no account is registered.
    std::function<void(bool firstLaunch)> reopenSetup;
    std::function<bool()> hasAccounts;
    // After "Import Complete": the main window and the preferences forward.
    std::function<void()> finished;
    int reopenDelayMs = 500;
  };
  explicit AccountImporterWindows(Hooks hooks);
  ~AccountImporterWindows();

  // Main thread: a new import window over the home folder, brought to the front.
  void showAccountImporterInternal();
  // The import window gives way to the progress window, and the run starts.
  void showAccountProgressImporter();
  // The progress window goes; the main window comes forward.
  void endImport();

  KWindow* importerWindow() const { return importerWindow_; }
  KWindow* importerProgressWindow() const { return progressWindow_; }
  AccountImporterView* importView() const;
  AccountImporterProgressView* progressView() const;

 private:
  void importWindowClosed();

  Hooks hooks_;
  QPointer<KWindow> importerWindow_, progressWindow_;
};

}  // namespace skylark
