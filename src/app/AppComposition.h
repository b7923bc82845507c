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
#include "app/root/CalendarBuilder.h"
#include "app/root/ContactsBuilder.h"
#include "app/root/HotKeysBuilder.h"
#include "app/root/PluginsBuilder.h"
#include "app/root/RecordsBuilder.h"
#include "app/root/CloudLinksBuilder.h"
#include "app/root/ServicesBuilder.h"
#include "app/root/StartedBuilder.h"
#include "app/root/WebBuilder.h"

namespace skylark {


class AccountImporter;
class AccountsController;
class AppGal;
class AppHistoryWindow;
class AppLogWindow;
class AppActivityWindow;
class LogStore;
class AppLogic;
class AppRulesWindow;
class ComposerConverters;
class ConnectionQueue;
class DesktopNotifications;
class IconProxy;
class Operations;
class SpareEditor;
struct AccountServices;
struct PreferencesParts;
struct RulesWindowParts;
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
  // The directory's stored settings changed (the demo linked its directory): read again, and
  // the rows that show it told. Main thread.
  void directoryLinkChanged();
  // The demo's own file server linked for links from the composer, through the real sign-in;
  // `done` on the main thread with its error, if any.
  void linkDemoCloud(const QString& server, const QString& user, const QString& password, std::function<void(Error)> done);
  // The demo's Dropbox, Google Drive and Box stand-ins linked with the tokens the run gives
  // (SKYLARK_DEMO_<DROPBOX|GOOGLEDRIVE|BOX> and their _TOKEN), each as a finished browser sign-in
  // would; `done` once for each service given, with its error, if any.
  void linkDemoBrowserServices(const QHash<QString, QString>& servers, std::function<void(Error)> done);

 private:
  class Parts;
  // The one place a shared instance is set: what `stage` publishes, once and in order.
  void publish(Stage stage);
  // The step of the controller's start-up that makes the registry (AccountsController).
  std::shared_ptr<AccountsController> buildRegistry();
  // buildController's own steps, in its order: what every later stage reads; the windows the
  // menus open; the panes of the preferences that later stages make; the controller's start-up
  // with the stages that need it started (false, all taken back, when it fails).
  void buildFoundations();
  void buildWindows();
  void connectPreferences(const PreferencesParts& preferences);
  bool startController(const RulesWindowParts& rules, Error* error);

  InstallKey key_;
  Stage stage_ = Stage::None;
  bool tornDown_ = false;
  std::shared_ptr<Parts> parts_;
  // The mail web profile the reading pane, printing, the composers and the converters make their
  // pages of; the application deletes the engine's profile with itself.
  WebParts web_;
  std::shared_ptr<AppLogic> logic_;
  // What the stage builders made that the root publishes, reports or takes back; what the
  // controller keeps it was handed (AppLogicParts).
  ContactParts contacts_;
  CalendarParts calendar_;  // messages made into calendar items, over the contacts' data server worker
  ServicesParts services_;
  CloudLinksParts cloudLinks_;
  RecordParts records_;
  std::shared_ptr<ConnectionQueue> prefetch_;
  // The senders' pictures prepared for the message list's rows (at most IconProxy::kCapacity).
  std::shared_ptr<IconProxy> rowPictures_;
  std::shared_ptr<Operations> history_;
  std::unique_ptr<AccountServices> pendingServices_;  // built, published with the registry's stage
  std::shared_ptr<const AccountServices> accountServices_;
  std::shared_ptr<AccountsController> registry_;
  StartedParts started_;
  std::shared_ptr<DesktopNotifications> notifications_;
  std::shared_ptr<const NewMailServices> newMail_;
  std::shared_ptr<AccountImporter> importer_;
  std::shared_ptr<AppRulesWindow> rulesWindow_;
  HotKeyParts hotKeys_;
  std::shared_ptr<SpareEditor> spareEditor_;
  // The composers' Markdown converters; the HTML one holds a page of the mail profile.
  std::shared_ptr<ComposerConverters> converters_;
  std::shared_ptr<AppHistoryWindow> historyWindow_;
  // The logger's stored rows, installed first and taken back last, so the whole life is logged.
  std::shared_ptr<LogStore> logStore_;
  std::shared_ptr<AppLogWindow> logWindow_;
  // The run's activity controller (the pools' sink) and its window's maker.
  std::shared_ptr<AppActivityWindow> activityWindow_;
  PluginParts plugins_;
  std::shared_ptr<AppGal> gal_;
  // The Exchange back end: the HTTP client's network thread, the check, the connections' maker.
  ExchangeParts exchange_;
};

}  // namespace skylark
