// The application delegate: it starts the program in its two stages, answers whether it may quit,
// receives later launches (links, files, the Dock commands, "reopen"), shows the unread count on
// the launcher and acts on new-mail notifications.
#pragma once

#include "app/logic/CleanExit.h"
#include "app/life/LaunchSequence.h"
#include "app/life/QuitProtocol.h"
#include "app/life/SafeBoot.h"
#include "settings/setup/AddAccountSetup.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace skylark {

class AccountImporterWindows;
class AppComposition;
class AppLogic;
class AppMenus;
class AppMessageMenus;
class DesktopNotifications;
class MainWindow;
class NotificationActions;
class NotificationTargets;
class QuitSignals;
class SingleInstance;

// What the delegate asks of the application controller beyond the windows. A form that does
// nothing serves until the controller brings the composers, the outbox and the accounts.
class AppController {
 public:
  virtual ~AppController() = default;
  virtual std::vector<QuitPorts::Composer> ComposerControllers() { return {}; }
  virtual int LocalActivelySending() { return 0; }     // any thread
  // Of those, the messages past their commit, awaiting the server's answer (any thread).
  virtual int LocalAwaitingAnswer() { return 0; }
  // The quit's end of the sends: those not committed go back to the queue, the committed ones get
  // `wait` for their answers; `done` on the main thread once none is left.
  virtual void finishSending(std::chrono::milliseconds /*wait*/, std::function<void()> done) { done(); }
  virtual QStringList workingAccounts() { return {}; }  // any thread, registry order
  virtual bool stopTermination() { return false; }      // any thread
  virtual bool isVoidAccounts() { return false; }
  virtual void RefreshMailsInbox() {}
  virtual void NewWindowMessage() {}
  virtual void PostInitialize() {}
  // The launch's links and files (not the Dock commands), for the URL and file handling.
  virtual void openArguments(const QStringList& /*arguments*/) {}
  // Saves and closes everything; answers the outcome of every store's closing (an empty list
  // when there was nothing to close). `dirtyClose` keeps the placeholder messages.
  virtual std::vector<Error> Terminate(bool /*dirtyClose*/) { return {}; }
  // The outbox, for the sends the last run left on the wire; null until it exists.
  virtual InterruptedSends::Outbox* outbox() { return nullptr; }
  // The notification activations' targets; null until the controller has them.
  virtual std::shared_ptr<NotificationTargets> notificationTargets() { return nullptr; }
};

class AppDelegate : public QObject, public LaunchSteps {
  Q_OBJECT
 public:
  AppDelegate(QStringList arguments, std::shared_ptr<AppController> controller = nullptr, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Both stages; answers false with the exit code when the program is to end now.
  bool launch(int* exitCode);

  // LaunchSteps
  Error perform(LaunchStep step) override;
  void log(const QString& line) override;
  void alertFatal(LaunchStep step, const Error& error) override;

  // A quit: the user's (menu, window close, tray) runs the checks and ends the event loop when
  // they allow it; the session's (a signal) asks nothing, keeps the composers' drafts, ends the
  // sends as a decided quit does and ends the program.
  void requestQuit(QuitCause cause = QuitCause::User);
  // The session's end (SIGTERM, SIGINT, SIGHUP) asks for the session's quit from now on (main thread).
  void listenForSessionEnd();
  bool terminated() const { return terminated_; }
  // How long a quit waits for the answers to messages already handed to their servers.
  static constexpr std::chrono::seconds kQuitAnswerWait{30};
  // Saves, closes and writes the clean-exit marker; once.
  void applicationWillTerminate();

  // A later launch's arguments: Dock commands run, links and files go to the controller, and
  // any later launch is a "reopen".
  void handleLaunch(const QStringList& arguments);
  void GetNewMail();
  void ComposeNewMessage();
  void ShowMainWindow();
  // The main window to the front, then `completion`; nothing while there is no account.
  void Show(std::function<void()> completion = {});

  // The main window is closing: with the Dock-icon setting 2 and a tray it goes to the tray,
  // otherwise the program quits. Answers whether the window may close.
  bool windowShouldClose();
  // The badge text of the unread count for the launcher icon.
  void AssignBadge(const QString& text);

  bool safeMode() const { return SafeBoot::safeMode(safeBoot_); }
  SafeBoot::Choice safeBootChoice() const { return safeBoot_; }
  MainWindow* window() const;
  // The main menu (its model, controller and the windows' bars); null before its launch step.
  AppMenus* menus() const { return menus_.get(); }
  AppMessageMenus* messageMenus() const { return messageMenus_.get(); }
  std::shared_ptr<QuitProtocol> quitProtocol() const { return quit_; }
  // The program's object graph, built step by step by the launch.
  const AppComposition& composition() const { return *composition_; }

 private:
  class Ports;
  Error takeInstanceLock();
  void safeBootPrompt();
  void rebuildAllAccounts();
  Error initZeroLogin();
  void storeDemoRule(const std::shared_ptr<AccountModel>& account);
  void installAccountImporter();
 public:
  // The import window of the other editions, opened from the set-up and the Accounts pane.
  void showAccountImporter();
  AccountImporterWindows* importWindows() const { return importWindows_.get(); }

 private:
  // The checks allowed the quit: the sends end (a committed one's answer awaited, with a window
  // saying so), then the program.
  void finishSendsThenTerminate();
  void terminateNow();
  // The session's quit once the composers' drafts are kept.
  void endForSession();
  void quitWaits(const char* why);

  QStringList arguments_;
  std::shared_ptr<AppController> controller_;
  std::unique_ptr<AppComposition> composition_;
  std::unique_ptr<SingleInstance> instance_;
  SafeBoot::Choice safeBoot_ = SafeBoot::Choice::NotAsked;
  std::shared_ptr<AppLogic> logic_;
  QPointer<MainWindow> window_;
  std::unique_ptr<AppMenus> menus_;
  std::unique_ptr<AppMessageMenus> messageMenus_;  // the context menus and the key monitor
  std::shared_ptr<QuitProtocol> quit_;
  std::shared_ptr<DesktopNotifications> notifications_;
  std::shared_ptr<NotificationActions> notificationActions_;
  AddAccountSetup setup_;
  std::unique_ptr<AccountImporterWindows> importWindows_;
  bool terminated_ = false;
  bool finishingSends_ = false;
  bool sessionQuit_ = false;  // the session asked; the drafts are being kept
  const char* lastQuitWait_ = nullptr;  // the reason quitWaits() logged last
  std::unique_ptr<QuitSignals> signals_;
  QPointer<QWidget> sendsWindow_;
};

}  // namespace skylark
