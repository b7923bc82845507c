// The program's composition root: it builds the whole object graph in the order of the start-up,
// hands every part its neighbours, publishes the few shared instances the code still reads
// through an accessor (once, in order, from publish alone) and takes all of it back in the
// reverse order at quit, before main returns and so before any static destructor runs.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "app/root/BuildExchange.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class AccountSharingService;

class ModelContacts;
class RecipientHooks;
class AddressIndexKeeper;
class AddressStore;
class DirectorySearchPort;
class AppAddressBook;
class AppHistoryWindow;
class AppPluginsWindow;
class SLPluginManager;

class AccountImporter;
class AccountWatchers;
class AccountsController;
class AppLogic;
class AppOutbox;
class AppRulesWindow;
class GlobalHotKeys;
class ShortcutValidator;
class ComposerConverters;
class SpareEditor;
class ConfigServicesController;
class ConnectionQueue;
class CustomSoundsController;
class LdapDirectory;
class DesktopNotifications;
class DetailSettings;
class LogicRecordServices;
class NotificationSoundPlayer;
class Operations;
class ScriptedHandover;
class ScriptingHostPart;
struct AccountServices;
struct ModelServices;
struct NewMailServices;

class AppComposition {
 public:
  // The parts in the order they are published; teardown goes the other way.
  enum class Stage {
    None,
    Controller,  // the controller, the records' and folders' services, the IMAP kind, the prefetch
    Registry,    // the account services, the operation history and the account registry
    Started,     // the controller's start-up ran to its end: the watchers and the entry points
    Notifier,    // the new-mail notifier's services (the launch's notification step)
    Importer,    // the settings files' importer (the launch's first-launch step)
  };

  // How one port of the graph is connected: to the part built for it, to a named stand-in for a
  // part not built yet, or not at all (a fault the wiring test fails on).
  struct Port {
    enum class State { Connected, StandIn, Missing };
    QString name;
    State state = State::Missing;
    QString standIn;  // the stand-in's name
  };

  AppComposition();
  ~AppComposition();  // tears down what is still built
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  // The controller and every part it owns, started (data folders, local database, preferences,
  // logger, accounts). Main thread, once. Null, with the error, when a step fails; what was
  // published is taken back then.
  std::shared_ptr<AppLogic> buildController(Error* error = nullptr);
  // The desktop's notifications and the new-mail notifier's neighbours.
  std::shared_ptr<DesktopNotifications> buildNotifier();
  // The importer of settings files; `afterSummary` runs once its summary was shown.
  std::shared_ptr<AccountImporter> buildImporter(std::function<void()> afterSummary);
  // Lets the body prefetch go while everything it reads still lives (a step of the controller's
  // termination, before the accounts close): its last pass may wait for the main thread, so the
  // queue is let go on a thread of its own while the main queue keeps running.
  void endBodyPrefetch();
  // Takes back everything, in the reverse order of the build. Main thread, after termination and
  // before the program returns from main. Idempotent.
  void tearDown();

  Stage stage() const { return stage_; }
  std::shared_ptr<AppLogic> logic() const { return logic_; }
  // Every port of the graph with its state, for the wiring test and the log.
  QList<Port> ports() const;
  // The names of the ports that are connected to nothing.
  QStringList missing() const;

 private:
  class Parts;
  // The one place a shared instance is set: what `stage` publishes, once and in order.
  void publish(Stage stage);
  std::shared_ptr<AccountsController> buildRegistry();
  // The system-wide hot keys and the recorders' validator, handed to the preferences window
  // (AppHotKeysBuild.cpp).
  void buildHotKeys(const std::shared_ptr<AppLogic>& logic);
  // The outside services' list (the directory's state read at once and announced) and the
  // custom sounds (their folder listed off the main thread).
  void buildServices(const std::shared_ptr<LdapDirectory>& directory);

 public:
  // The directory's stored settings changed (the demo linked its directory): read again, and
  // the rows that show it told. Main thread.
  void directoryLinkChanged();

 private:

  InstallKey key_;
  Stage stage_ = Stage::None;
  bool tornDown_ = false;
  std::shared_ptr<Parts> parts_;
  std::shared_ptr<AppLogic> logic_;
  std::shared_ptr<LogicRecordServices> records_;
  std::shared_ptr<DetailSettings> detailSettings_;
  std::shared_ptr<ConnectionQueue> prefetch_;
  std::shared_ptr<Operations> history_;
  std::unique_ptr<AccountServices> pendingServices_;  // built, published with the registry's stage
  std::shared_ptr<const AccountServices> accountServices_;
  std::shared_ptr<AccountsController> registry_;
  std::unique_ptr<AccountWatchers> watchers_;
  std::shared_ptr<DesktopNotifications> notifications_;
  std::shared_ptr<const NewMailServices> newMail_;
  std::shared_ptr<AccountImporter> importer_;
  std::shared_ptr<AppRulesWindow> rulesWindow_;
  std::shared_ptr<ShortcutValidator> shortcuts_;
  std::shared_ptr<GlobalHotKeys> hotKeys_;
  std::shared_ptr<SpareEditor> spareEditor_;
  // The composers' Markdown converters; the HTML one holds a page of the mail profile.
  std::shared_ptr<ComposerConverters> converters_;
  // The address store's port, one for the records and the composers, and the composers' hook.
  std::shared_ptr<ModelContacts> contacts_;
  std::shared_ptr<AddressStore> addresses_;
  std::shared_ptr<AppAddressBook> addressBook_;
  std::shared_ptr<AppHistoryWindow> historyWindow_;
  std::shared_ptr<SLPluginManager> plugins_;
  std::shared_ptr<AppPluginsWindow> pluginsWindow_;
  std::shared_ptr<RecipientHooks> recipientHooks_;
  // Completion for every composer: the index over the address store, and the directories.
  std::shared_ptr<AddressIndexKeeper> addressIndex_;
  // The directory server the user linked (the stored settings), searched for completion.
  std::shared_ptr<DirectorySearchPort> ldapDirectory_;
  // The Services pane's list and the custom sounds: one each for the program, made at start-up.
  std::shared_ptr<ConfigServicesController> services_;
  std::shared_ptr<CustomSoundsController> customSounds_;
  std::weak_ptr<LdapDirectory> linkedDirectory_;
  std::shared_ptr<DirectorySearchPort> exchangeDirectory_;
  // The Exchange back end: the HTTP client's network thread, the check, the connections' maker.
  ExchangeParts exchange_;
  // A script's messages, and the channel that would bring them (a stand-in for now).
  std::shared_ptr<ScriptedHandover> scriptedHandover_;
  std::shared_ptr<ScriptingHostPart> scriptingHost_;
  // The Account Sharing list's service (a stand-in: no service exists here).
  std::shared_ptr<AccountSharingService> accountSharing_;
};

}  // namespace skylark
