// The application controller on Qt Widgets: the headless controller with the widget sides of its
// ports (windows, focus, dialogs, desktop, sounds), the main window's views, the theme list and
// the kit's sheet and panel operations.
#pragma once

#include <QPointer>

#include <memory>

#include "app/window/AppLogicParts.h"
#include "app/window/SidebarWiring.h"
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

  // The parts the composition root built over this controller, handed over once before the
  // controller's start-up; a second hand-over is refused with an error line.
  void join(AppLogicParts parts);
  // The entry points, made once the start-up ran; null again when the root takes them back.
  void setEntryPoints(std::shared_ptr<EntryPoints> entry) { entryPoints_ = std::move(entry); }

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
  std::shared_ptr<AccountWiring> accountWiring() const { return joined_.wiring; }
  // The message list's controller (also the controller's messageLayoutControllerx()).
  std::shared_ptr<MessageListController> messageList() const { return joined_.list; }
  // The outbox: made with the controller, opened once Local.db is.
  std::shared_ptr<AppOutbox> outbox() const { return joined_.outbox; }
  // The stored rules: made with the controller, loaded from Local.db with the registry.
  std::shared_ptr<RuleStorage> rules() const { return joined_.rules; }
  // The rules at work over new mail and by hand (made with the controller).
  std::shared_ptr<RulesEngine> rulesEngine() const { return joined_.rulesEngine; }
  // The senders' prepared pictures the list's rows draw (made with the controller).
  std::shared_ptr<IconProxy> rowPictures() const { return joined_.rowPictures; }
  std::shared_ptr<AddressIndexKeeper> addressIndex() const { return joined_.addressIndex.lock(); }
  // Where a rule's Play Sound action finds and plays its sound.
  const RuleSoundPorts& ruleSounds() const { return joined_.ruleSounds; }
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
  std::shared_ptr<AppConversationActions> conversationActions() const { return joined_.conversationActions; }
  // The preferences window's model and controller, and its window once opened.
  std::shared_ptr<AppPreferences> preferences() const { return joined_.preferences; }
  // Messages ▸ Bounce (made with the controller).
  std::shared_ptr<BounceCommand> bounce() const { return joined_.bounce; }
  // The reading pane's parts: its controller, the document controller, the image permissions.
  std::shared_ptr<LogicConversation> logicConversation() const { return joined_.conversation; }
  std::shared_ptr<PluginMenuHost> pluginMenus() const { return joined_.pluginMenus; }
  std::shared_ptr<Eventx> calendarItems() const { return joined_.calendar; }
  // Where the controller's windows are found and shown.
  std::shared_ptr<AppWindowService> windows() const { return windows_; }

  // The reading pane's remote-content decision for a message, for its print and its quote.
  // The sender's address comes read from the store already: here, on the main thread, the
  // message's details may not be in memory.
  bool remoteContentAllowedFor(const LightModelPtr& message, const QString& senderMail);
  // The account wiring's spam filter: the one the preferences switch and the training reaches.
  std::shared_ptr<SpamFilter> sharedSpam() const override;

 private:
  std::function<void()> importAccounts_;
  class Shell;

  std::shared_ptr<Shell> shell_;
  std::shared_ptr<EntryPoints> entryPoints_;
  AppLogicParts joined_;
  bool handedOver_ = false;
  // Let go before the joined parts, while the list and the wiring it reaches still live.
  std::shared_ptr<AddAccountController> addAccountController_;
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
