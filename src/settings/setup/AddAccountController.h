// Drives the adding of one mail account: opens the add-account window, answers its buttons,
// runs detection and probing on the set-up's queue, registers the new account (before it loads
// or starts), swaps to the loading window and ends on the main window. One instance for the run
// (the application controller's addAccountControllerx); headless: windows are a port.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "accounts/ProviderModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "settings/setup/AccountRegistration.h"
#include "settings/setup/ServerDiscovery.h"

namespace skylark {

class AccountsController;
class DispatchQueue;
class SetupForm;
class SetupWindows;

class AddAccountController : public std::enable_shared_from_this<AddAccountController> {
 public:
  struct Services {
    std::shared_ptr<SetupWindows> windows;
    std::function<std::shared_ptr<AccountsController>()> registry;
    std::shared_ptr<SetupChecks> checks;      // the program's: ServerSetupChecks
    AccountRegistration::Starter start;       // the program's: load the store, then connect
    std::shared_ptr<DispatchQueue> queue;     // the set-up's background queue
    std::function<qint64(const ProviderModel&)> providerType;  // detection; tests avoid DNS
    std::chrono::milliseconds shortWait{500}, longWait{5000};  // the cover's waits
    std::function<void(const QString&)> usageEvent;
    // The Google sign-in: whether a client is configured, and the browser sign-in for the
    // account (its outcome on the main thread). The program's: GoogleOAuth.
    std::function<bool()> oauthAvailable;
    std::function<void(const AccountModelPtr&, std::function<void(Error)>)> oauthSignIn;
    // No Exchange account can be kept yet: Add checks the server, tells what it answered and
    // keeps nothing.
    bool exchangeCheckOnly = true;
  };

  static std::shared_ptr<AddAccountController> create(Services services);
  ~AddAccountController();

  // ---- Opening and closing (main thread) ----
  // Resets the state and opens the add-account window; returns at once in both modes.
  void ShowAddAccountFirstlaunch(bool firstLaunch);
  void CancelLogin();
  void HideLoginPanelx();

  // ---- Pages (main thread), each an animated change of the window ----
  void ForwardLogin(std::function<void()> completion);
  void BackLogin(std::function<void()> completion);
  void Enlarge(std::function<void()> block);
  void CollapseWithBlock(std::function<void()> block);
  void ShrinkExchange(std::function<void()> block);

  // ---- Adding ----
  void Add();  // main thread; the work goes to the set-up's queue
  // Registers the probed account in the safe order; any thread.
  Registration Create();

  // ---- State ----
  bool firstLaunch() const { return firstLaunch_.load(); }
  bool isPresenting() const { return isPresenting_.load(); }
  int windowStatus() const { return windowStatus_.load(); }
  bool genericImapMode() const { return discovery_.genericImapMode.load(); }
  void setForceGmail(bool on) { discovery_.forceGmail = on; }
  bool forceGmail() const { return discovery_.forceGmail.load(); }
  ProviderPtr provider() const { return discovery_.provider(); }
  AccountModelPtr acc() const { return discovery_.acc(); }
  SetupForm* form() const { return form_; }
  ServerDiscovery& discovery() { return discovery_; }
  // Whether an Add is probing now (until its outcome is on screen).
  bool isAdding() const { return adding_.load(); }

  // ---- Google sign-in (main thread) ----
  // The "Gmail Test Failed" alert; with a sign-in client configured it carries the sign-in link.
  void oauthAlert();
  void startOAuth2();
  // The sign-in's outcome: cancelled, failed (the alert, then the set-up again), or signed in
  // (the token taken, the account registered and started, then the loading window).
  void finishedWithAuth(const Error& error);
  // The alert "Account not valid", the buttons enabled again.
  void AccountNotCreatedAlert();

  // The last registration's outcome, for tests and the demo.
  Registration lastRegistration() const;

 private:
  explicit AddAccountController(Services services);
  static Services withDefaults(Services services);
  ServerDiscovery::Hooks discoveryHooks();
  void addInBackground(std::shared_ptr<CancelToken> token);
  void finishAdd();
  void showProbeFailure(const ProbeResult& result);
  void accountAddedEndedx();
  void endOnMain(std::function<void()> block);
  bool registerOnQueue();
  // One animated page change guarded by its running flag (a member, so it outlives the change).
  void changePage(std::atomic<bool>& running, int status, std::function<void(SetupForm&)> sheet,
                  std::function<void(SetupForm&)> atEnd, std::function<void()> block);
  // First-launch mode lasts while no account exists.
  bool stillFirstLaunch() const;

  Services s_;
  ServerDiscovery discovery_;
  SetupForm* form_ = nullptr;
  std::atomic<bool> firstLaunch_{false}, isPresenting_{false}, adding_{false};
  std::atomic<bool> enlarging_{false}, collapsing_{false}, shrinking_{false};
  std::atomic<int> windowStatus_{1};
  mutable std::mutex mutex_;
  Registration last_;
  NotificationCenter::Token flipped_;
};

}  // namespace skylark
