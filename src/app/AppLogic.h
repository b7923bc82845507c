// The application controller on Qt Widgets: the headless controller with the widget sides of its
// ports (windows, focus, dialogs, desktop, sounds), the main window's views, the theme list and
// the kit's sheet and panel operations.
#pragma once

#include <QPointer>

#include <memory>

#include "app/SidebarWiring.h"
#include "app/logic/LogicCore.h"
#include "platform/foundation/Error.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

class AccountWatchers;
class AppConversationActions;
class AccountWiring;
class AddAccountController;
class EntryPoints;
class AppBarPorts;
class AppWindowService;
class BounceCommand;
class BarView;
class StatusView;
class TrayItem;
class KView;
class KWindow;
class LogicConversation;
class AppOutbox;
class AppPreferences;
class RuleStorage;
class RulesEngine;
class LogicRecordServices;
class BodyLayoutController;
class MainView;
class MessageListController;
class Panel;
class UserDefaults;

class AppLogic : public LogicCore {
 public:
  AppLogic(std::shared_ptr<LogicParts> parts, LogicPorts ports, std::shared_ptr<AppWindowService> windows);
  ~AppLogic() override;

  // The window's 38-point bar across the top of its content and MainView below it.
  MainView* InitializeViews(KWindow* window);
  MainView* mainViewx() const { return mainView_; }
  BarView* barViewx() const { return barView_; }
  KWindow* window() const { return window_; }
  // Saves the split positions (a step of termination).
  void SaveSplit();

  std::shared_ptr<AppShell> app() const override;
  std::shared_ptr<ThemeList> MakeThemeController() const override;

  Panel* ShowPanel(KView* view, KWindow* referenceWin);
  QPointer<Panel> ShowModalPanel(KView* view, bool borderless = false, const QString& title = QString());
  void HideSheetPanel(QWidget* window);
  void HideModalPanel(QWidget* window);

  UserDefaults& userDefaults() const;
  // The tray item and its view, which the status-item calls of the controller drive.
  void setStatusItem(TrayItem* tray, std::shared_ptr<StatusView> view);
  std::shared_ptr<StatusView> statusViewx() const { return statusView_; }
  // Where links, files and the companions' commands come in; made with the controller.
  std::shared_ptr<EntryPoints> entryPoints() const { return entryPoints_; }
  // What the accounts' back ends are connected to, and which parts are still stand-ins.
  std::shared_ptr<AccountWiring> accountWiring() const { return wiring_; }
  // The message list's controller (also the controller's messageLayoutControllerx()).
  std::shared_ptr<MessageListController> messageList() const { return list_; }
  // The outbox: made with the controller, opened once Local.db is.
  std::shared_ptr<AppOutbox> outbox() const { return outbox_; }
  // The stored rules: made with the controller, loaded from Local.db with the registry.
  std::shared_ptr<RuleStorage> rules() const { return rules_; }
  // The rules at work over new mail and by hand (made with the controller).
  std::shared_ptr<RulesEngine> rulesEngine() const { return rulesEngine_; }
  // Where a rule's Play Sound action finds and plays its sound.
  const RuleSoundPorts& ruleSounds() const { return ruleSounds_; }
  // What a right-click on a sidebar folder shows; empty until the main menu sets it.
  std::shared_ptr<FolderMenuHook> folderMenuHook() const { return folderMenu_; }
  // The account set-up, one for the run (made with the first-launch step).
  std::shared_ptr<AddAccountController> addAccountControllerx() const { return addAccountController_; }
  void setAddAccountController(std::shared_ptr<AddAccountController> c) { addAccountController_ = std::move(c); }
  // Opens the import window of the other editions (set with the first-launch step; empty before).
  std::function<void()> importAccounts() const { return importAccounts_; }
  void setImportAccounts(std::function<void()> open) { importAccounts_ = std::move(open); }
  // The reading pane's conversation controller (also the controller's bodyLayoutControllerx()).
  std::shared_ptr<BodyLayoutController> conversation() const;
  // The conversation view's commands (its message menu is connected with the message menus).
  std::shared_ptr<AppConversationActions> conversationActions() const { return conversationActions_; }
  // The preferences window's model and controller, and its window once opened.
  std::shared_ptr<AppPreferences> preferences() const { return preferences_; }
  // Messages ▸ Bounce (made with the controller).
  std::shared_ptr<BounceCommand> bounce() const { return bounce_; }

 private:
  std::function<void()> importAccounts_;
  // The composition root builds the controller's parts and joins them (AppComposition).
  friend class AppComposition;
  class Shell;
  // The reading pane's remote-content decision for a message, for its print.
  // The sender's address comes read from the store already: here, on the main thread, the
  // message's details may not be in memory.
  bool remoteContentAllowedFor(const LightModelPtr& message, const QString& senderMail);

  std::shared_ptr<Shell> shell_;
  std::shared_ptr<EntryPoints> entryPoints_;
  std::shared_ptr<AccountWiring> wiring_;
  std::shared_ptr<MessageListController> list_;
  std::shared_ptr<AddAccountController> addAccountController_;
  std::shared_ptr<AppConversationActions> conversationActions_;
  std::unique_ptr<LogicConversation> conversation_;
  std::shared_ptr<AppOutbox> outbox_;
  std::shared_ptr<RuleStorage> rules_;
  std::shared_ptr<AppPreferences> preferences_;
  std::shared_ptr<BounceCommand> bounce_;
  std::shared_ptr<RulesEngine> rulesEngine_;
  RuleSoundPorts ruleSounds_;
  QPointer<TrayItem> trayItem_;
  std::shared_ptr<StatusView> statusView_;
  std::shared_ptr<AppWindowService> windows_;
  QPointer<KWindow> window_;
  MainView* mainView_ = nullptr;
  BarView* barView_ = nullptr;
  std::shared_ptr<AppBarPorts> barPorts_;
  std::shared_ptr<FolderMenuHook> folderMenu_ = std::make_shared<FolderMenuHook>();
};

}  // namespace skylark
