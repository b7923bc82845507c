// The composition root: the program's object graph built in the start-up's order and taken back
// in the reverse order.
#include "app/AppComposition.h"

#include <QDir>

#include <atomic>
#include <thread>
#include <type_traits>

#include "accounts/AccountConnections.h"
#include "accounts/ActivitySink.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountWatchers.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "accounts/ProfileIcons.h"
#include "app/services/AppAccountSharing.h"
#include "app/services/AppAddressBook.h"
#include "app/outbox/AppComposerPorts.h"
#include "app/window/AppDialogs.h"
#include "app/services/AppHistoryWindow.h"
#include "app/services/AppActivityWindow.h"
#include "app/services/AppLogWindow.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "app/services/AppPreferences.h"
#include "app/services/AppRulesWindow.h"
#include "app/services/GlobalHotKeys.h"
#include "app/window/SoundEffectPlayer.h"
#include "app/services/AppPluginHooks.h"
#include "app/services/AppPluginMenus.h"
#include "app/services/AppPluginRender.h"
#include "app/services/AppPluginSend.h"
#include "app/window/LogicConversation.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ExportProgress.h"
#include "app/logic/RecordServices.h"
#include "app/logic/StandardLogicParts.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "app/root/BuildGal.h"
#include "contacts/directory/ExchangeNameSearch.h"
#include "app/root/CommandsBuilder.h"
#include "app/root/ComposerBuilder.h"
#include "app/root/ConversationBuilder.h"
#include "app/root/HistoryBuilder.h"
#include "app/root/LogStoreBuilder.h"
#include "app/root/SpamFilterBuilder.h"
#include "app/root/ImporterBuilder.h"
#include "app/root/ListBuilder.h"
#include "app/root/OutboxBuilder.h"
#include "app/root/PicturesBuilder.h"
#include "app/services/SenderPictures.h"
#include "app/root/PluginsBuilder.h"
#include "app/root/PreferencesBuilder.h"
#include "app/root/RegistryBuilder.h"
#include "app/root/RulesBuilder.h"
#include "app/root/ShellBuilder.h"
#include "app/root/WiringBuilder.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/pop_local/PopAccount.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/RecipientWriter.h"
#include "composer/view/ComposerConverters.h"
#include "composer/view/SpareEditor.h"
#include "contacts/sources/CardDavLink.h"
#include "contacts/sources/EdsBook.h"
#include "contacts/sources/GooglePeople.h"
#include "contacts/sources/VCardFolder.h"
#include "platform/calendar/CalendarDestination.h"
#include "platform/eds/EdsWorker.h"
#include "services/actions/Eventx.h"
#include "contacts/store/AddressStore.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "logs/ActivityController.h"
#include "scripting/BogofilterSpam.h"
#include "logs/LogStore.h"
#include "model/DetailPorts.h"
#include "model/FolderServices.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "ops/Operations.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "accounts/CTCoreAccountBase.h"
#include "platform/mail/TlsVerifier.h"
#include "services/cloud/WebDavLink.h"
#include "platform/foundation/UserDefaults.h"
#include "services/cloud/BoxLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/GoogleDriveLink.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "platform/net/HttpEngine.h"
#include "plugins/SLPluginManager.h"
#include "app/services/AppPluginsWindow.h"
#include "rules/engine/RuleStorage.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/CustomSoundsController.h"
#include "send/OutboxRedoSink.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/setup/AccountImporter.h"
#include "ui/list/MessageListController.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/reader/BodyLayoutController.h"
#include "platform/ui/KWindow.h"

namespace skylark {

namespace {

// A port's state from what it holds: a null one is missing, a named stand-in says its name.
template <class T>
AppComposition::Port portOf(const QString& name, const std::shared_ptr<T>& part, bool connected = true) {
  AppComposition::Port port;
  port.name = name;
  if (!part || !connected) return port;
  port.state = AppComposition::Port::State::Connected;
  // dynamic_cast needs a polymorphic source type; for other types the test is compiled out and a
  // present part counts as connected.
  if constexpr (std::is_polymorphic_v<T>) {
    if (const auto* stand = dynamic_cast<const Unbuilt*>(part.get())) {
      port.state = AppComposition::Port::State::StandIn;
      port.standIn = stand->unbuiltName();
    }
  }
  return port;
}

}  // namespace

// The controller's steps as the program takes them: the registry is the root's, the split
// positions are saved at quit, the operation history, the outbox and the rules close with Local.db, and the
// body prefetch ends through the root that owns it.
class AppComposition::Parts : public StandardLogicParts {
 public:
  // The base class gets the registry step as a function, so the controller's start-up calls back
  // into buildRegistry at its own moment. root is a plain pointer, so the composition must be
  // alive when the step runs.
  explicit Parts(AppComposition* root) : StandardLogicParts([root] { return root->buildRegistry(); }), root_(root) {}
  std::function<void()> split;
  std::shared_ptr<Operations> history;
  std::shared_ptr<AppOutbox> outbox;
  std::shared_ptr<RuleStorage> rules;
  std::shared_ptr<RulesEngine> rulesEngine;
  void saveSplit() override {
    if (split) split();
  }
  // The base class closes Local.db last, after the parts with pending writes have finished with
  // it. Null members are skipped, since buildController fills them in one after another.
  Error closeLocalDb() override {
    // A rule run by hand records its operations before the history closes.
    if (rulesEngine) rulesEngine->flush();
    if (outbox) outbox->close();
    if (history) history->store().flush();
    // A rule saved or reordered just before the quit is written before Local.db closes.
    if (rules) rules->flush();
    return StandardLogicParts::closeLocalDb();
  }
  void endBodyPrefetch() override {
    if (root_) root_->endBodyPrefetch();
  }
  // Trash in Sending goes to the outbox; the stand-in's refusal only before there is one.
  std::shared_ptr<SendingQueuePart> sendingQueue() override {
    return outbox ? outbox->sendingQueue() : StandardLogicParts::sendingQueue();
  }
  // After this endBodyPrefetch does nothing, should the parts still be held elsewhere while the
  // composition is taken down.
  void detach() { root_ = nullptr; }

 private:
  AppComposition* root_;
};

AppComposition::AppComposition() = default;

AppComposition::~AppComposition() { tearDown(); }

std::shared_ptr<AppLogic> AppComposition::buildController(Error* error) {
  // One object serves one build. After a failed start stage_ keeps the stage it had reached and
  // tornDown_ is set, so a second call ends here with code 1 instead of building over parts
  // already released.
  if (stage_ != Stage::None || tornDown_) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The program is built once."));
    return nullptr;
  }
  // Each stage in the start-up's order: a later one may hold what an earlier one made.
  buildFoundations();
  ShellParts shell = buildShell(web_.profile);
  // The member is set right here and not at the end, because buildRegistry, which runs inside the
  // start-up further down, reads logic_.
  const auto logic = logic_ = buildLogic(shell, parts_);
  calendar_ = buildCalendar(contacts_.eds, logic);
  // The builders and the split step get a weak reference. A strong one stored in parts_->split
  // would keep the controller alive for as long as the parts are.
  const std::weak_ptr<AppLogic> weak = logic;
  parts_->split = [weak] {
    if (const auto self = weak.lock()) self->SaveSplit();
  };
  AccountWiring::Parts neighbours = AccountWiring::unbuiltParts();
  const PicturesParts pictures = buildSenderPictures(rowPictures_);
  neighbours.pictures = pictures.neighbour;
  if (pictures.pictures) pictures.pictures->setCandidates(googlePictureCandidates(contacts_.googlePeople));
  const OutboxParts outbox = buildOutbox(weak, contacts_.addresses, shell.dialogs);
  // From here on the parts answer sendingQueue with the outbox's own queue, and closeLocalDb
  // closes the outbox before the database.
  parts_->outbox = outbox.outbox;
  const RuleStorageParts ruleStorage = buildRuleStorage(weak);
  const PreferencesParts preferences = buildPreferences(weak, services_.services, shell);
  preferences.preferences->setDirectoryPorts(directoryBoxPorts(services_.linkedDirectory));
  const CommandParts commands = buildCommands(weak, shell.dialogs);
  parts_->rules = ruleStorage.storage;
  // The plug-ins before the parts that call or list them: the rules, the reading pane, the outbox.
  plugins_ = buildPlugins(weak);
  // The composers tell the plug-ins their recipients (the composers are made below).
  contacts_.recipientHooks = std::make_shared<PluginRecipientHooks>(plugins_.manager);
  const RulesWindowParts rules = buildRulesWindow(weak, shell, ruleStorage, services_.customSounds, plugins_.manager);
  rulesWindow_ = rules.window;
  // The list needs the outbox, the history needs the list's neighbour, and the spam filter and the
  // rules engine below need the history. Moving one of these up would hand its builder a part that
  // is still null.
  const ListParts list = buildList(logic, outbox.outbox, shell.focus);
  neighbours.list = list.neighbour;
  const HistoryParts history = buildHistory(logic, list.neighbour);
  // Held in two places: the parts flush it before Local.db closes, while the composition loads it
  // in buildRegistry and installs it as the shared history.
  parts_->history = history_ = history.history;
  neighbours.history = history.neighbour;
  // bogofilter scores new mail and learns from the message menu; its moves are the history's.
  const SpamFilterParts spam = buildSpamFilter(history_);
  neighbours.spamBridge = spam.bridge;
  neighbours.spamMover = spam.mover;
  // The outbox is built before the plug-ins, so the send pass is handed over afterwards. ports()
  // confirms the link by comparing sendPass() with plugins_.send.
  outbox.outbox->setSendPass(plugins_.send);
  const RulesEngineParts engine = buildRulesEngine(weak, history_, plugins_.manager, calendar_.eventx);
  parts_->rulesEngine = engine.engine;
  neighbours.rules = engine.neighbour;
  records_ = buildRecords(logic, list.neighbour, contacts_.addresses, pictures.pictures->pictures(), outbox.outbox);
  const ConversationParts conversation =
      buildConversation(logic, list.list, outbox.outbox, contacts_.addresses, web_.profile, plugins_.render);
  // Has to come before buildComposer, which is given the history, log, activity and global address
  // list objects made here; called later, it would leave the composer with null pointers.
  buildWindows();
  connectPreferences(preferences);
  neighbours.newMailHooks = std::make_shared<PluginNewMailHooks>(plugins_.manager);
  spareEditor_ = buildComposer(weak, shell.windows, outbox, contacts_,
                               {rules.window, records_.addressBook, historyWindow_, plugins_.window, gal_, logWindow_, activityWindow_,
                                plugins_.manager, plugins_.composer},
                               cloudLinks_, web_.profile).spareEditor;
  // neighbours is moved away here, so a replacement has to be set above this line; one added below
  // would not reach the accounts.
  const WiringParts wiring = buildAccountWiring(logic, std::move(neighbours));
  prefetch_ = wiring.prefetch;
  // publish(Stage::Controller) reads the outbox and the account wiring back from the controller,
  // so the join comes first.
  logic->join({wiring.wiring, list.list, conversation.actions, conversation.conversation, outbox.outbox, ruleStorage.storage,
               preferences.preferences, commands.bounce, engine.engine, rules.sounds, contacts_.addressIndex,
               plugins_.menus, calendar_.eventx, rowPictures_});
  // The shared instances go in before the controller starts, because its start-up makes the
  // registry and the accounts load there. When the start fails, tearDown has already run by the
  // time null is returned.
  publish(Stage::Controller);
  return startController(rules, error) ? logic : nullptr;
}

// What every later stage reads: the log's stored rows (so the whole life is logged), the
// controller's steps, the mail web profile, the contacts, the outside services and the Exchange
// directory.
void AppComposition::buildFoundations() {
  // Paired with the call with false in tearDown, which runs once the Controller stage has been
  // published.
  installDesktopProxies(true);
  logStore_ = buildLogStore();
  // The sink goes in before the other builders run, so that what they log reaches the store.
  // tearDown takes it out near its end for the same reason.
  LogController::sharedcontroller().setRowSink(key_, logStore_);
  web_ = buildWeb();
  parts_ = std::make_shared<Parts>(this);
  contacts_ = buildContacts();
  rowPictures_ = std::make_shared<IconProxy>();
  // The rows draw the contacts' photos: asked again once an import brought other photos.
  if (contacts_.addresses)
    contacts_.addresses->observeChanges([store = std::weak_ptr<AddressStore>(contacts_.addresses), seen = std::make_shared<quint64>(0),
                                         rows = std::weak_ptr<IconProxy>(rowPictures_)](quint64) {
      // The observer holds weak pointers and so keeps neither the store nor the rows alive. seen
      // holds the photo generation last drawn: it starts at 0, a change that finds generation 3
      // stores 3 and redraws the rows, and a later change that leaves it at 3 returns early, so
      // edits without new photos cost no redraw.
      const auto s = store.lock();
      if (!s || s->photosGeneration() == *seen) return;
      *seen = s->photosGeneration();
      SenderPictures::redrawRowsOf(rows.lock(), QString());
    });
  cloudLinks_ = buildCloudLinks();
  // Comes after the contacts and the cloud links, because the services are built over the LDAP,
  // cloud and CardDAV clients made there.
  services_ = buildServices(contacts_.ldap, cloudLinks_, contacts_.cardDav);
  buildExchangeDirectory(contacts_);
}

// The windows the menus open: the operation history, the log, the activity, the global address list.
void AppComposition::buildWindows() {
  historyWindow_ = buildHistoryWindow(history_);
  logWindow_ = std::make_shared<AppLogWindow>(logStore_);
  activityWindow_ = std::make_shared<AppActivityWindow>();
  // Accounts and checker are passed as functions because neither exists yet: exchange_ is filled
  // by publish(Stage::Controller) and the registry comes with Stage::Registry. Asked before that,
  // the first gives an empty list. The second reads exchange_ through this, so gal_ has to go
  // before exchange_ does.
  gal_ = buildGal({contacts_.addresses, [] { return AccountsController::shared() ? AccountsController::shared()->RealAccounts() : QList<AccountModelPtr>{}; },
                   [this] { return exchange_.checker; }});
  if (contacts_.exchangeNames)
    contacts_.exchangeNames->setDirectories([gal = std::weak_ptr<AppGal>(gal_)] {
      // The name search holds the address list weakly and asks it at the time of a search, so
      // directories that appear later are found without a new call here. Once gal_ has been
      // released the search gets an empty list.
      const auto g = gal.lock();
      return g ? g->nameDirectories() : QList<std::shared_ptr<ews::ExchangeDirectory>>{};
    });
}

// The preferences' panes that other stages make: the plug-ins' pane.
void AppComposition::connectPreferences(const PreferencesParts& preferences) {
  // The preferences are built before the plug-ins, so the pane is handed over later, as a maker
  // and not as a finished view.
  preferences.preferences->setPluginsView(plugins_.window->paneMaker());
}

// The controller's own start-up (the registry's stage is published from its step), then the
// stages that need it started: the watchers and entry points, the hot keys. False, with what
// was published taken back, when the start-up fails.
bool AppComposition::startController(const RulesWindowParts& rules, Error* error) {
  // The qualified name calls LogicCore's version directly, without virtual dispatch. During this
  // call the registry step runs, so buildRegistry and publish(Stage::Registry) are entered from
  // inside it and registry_ is set when it returns.
  const Error started = logic_->LogicCore::InitializeLogic();
  // Written on success as well, so the caller's variable does not keep an older error.
  if (error) *error = started;
  if (!started.ok()) {
    // How far the start got decides what is undone: with stage_ at Registry, tearDown clears the
    // registry's and the controller's shared instances and skips those of the notifier and the
    // importer.
    tearDown();
    return false;
  }
  // registry_ is null until InitializeLogic has run, so this cannot move above the start. The hot
  // keys follow in the same way, and Started is published when both exist, which is what opens
  // buildNotifier and buildImporter.
  started_ = buildStarted(logic_, registry_, contacts_.addresses, spareEditor_, web_.profile);
  hotKeys_ = buildHotKeys(logic_, rules.shortcuts, rulesWindow_, contacts_.addresses, contacts_.cardDavLinks,
                         contacts_.contactsWatcher);
  publish(Stage::Started);
  return true;
}

// The step of the controller's start-up that makes the registry: the account services in one
// build (connections with Google's tokens, the profile pictures, the redo reaching the history),
// the history loaded from Local.db, then the registry, which loads every account.
std::shared_ptr<AccountsController> AppComposition::buildRegistry() {
  // The services take the history before it is loaded. Initialize below fills that same object, so
  // the redo and the shared history work on one instance.
  AccountServices services = buildAccountServices(history_, contacts_.addresses);
  const auto outbox = logic_ ? logic_->outbox() : nullptr;
  // The outbox hears the redo first and matches Sent copies arriving by sync.
  if (outbox) outbox->joinAccounts(services);
  // History, rules and rules engine are opened on Local.db before publish(Stage::Registry), which
  // loads the accounts. Work that an account starts while it loads then finds them ready; with the
  // order turned round, it could meet an empty rule list.
  if (history_ && parts_) history_->Initialize(parts_->dbLocalData());
  if (logic_ && parts_) logic_->rules()->LoadModels(parts_->dbLocalData());
  if (logic_ && parts_ && logic_->rulesEngine()) logic_->rulesEngine()->Open(parts_->dbLocalData());
  // publish takes only a stage, so the services are parked in this member for it to move out. The
  // same call sets registry_, which is why the return value below is read after it and not made
  // here.
  pendingServices_ = std::make_unique<AccountServices>(std::move(services));
  publish(Stage::Registry);
  // The outbox loads on its own queue once the accounts its rows name exist.
  if (outbox && parts_) outbox->open(parts_->dbLocalData(), DataFolder::root() + QStringLiteral("/Outbox"));
  return registry_;
}

std::shared_ptr<DesktopNotifications> AppComposition::buildNotifier() {
  // The notifier belongs to a started program and is made once: before Stage::Started, after a
  // first success, or without a controller the answer is null and nothing changes. As publish
  // refuses to go back, a notifier asked for after the importer is refused here too.
  if (stage_ < Stage::Started || stage_ >= Stage::Notifier || !logic_) return nullptr;
  notifications_ = std::make_shared<DesktopNotifications>();
  // Reading, marking read, archiving and trashing take a message's notification away.
  logic_->setNotificationCenter(notifications_);
  publish(Stage::Notifier);
  return notifications_;
}

std::shared_ptr<AccountImporter> AppComposition::buildImporter(std::function<void()> afterSummary) {
  // The same gate as in buildNotifier, one stage later. The notifier is not required: going from
  // Started straight to Importer is allowed, because publish asks only that the stage rises.
  if (stage_ < Stage::Started || stage_ >= Stage::Importer || !logic_) return nullptr;
  importer_ = buildAccountImporter(logic_, std::move(afterSummary));
  publish(Stage::Importer);
  return importer_;
}

// Installs the shared instances of one stage, using key_ as the permit for the setters, and then
// raises stage_. The objects have to be in the members beforehand, except those that are made
// here: the converters, the Exchange parts, the registry and the new mail services.
void AppComposition::publish(Stage stage) {
  // A stage is published once, after the stages before it (a launch may leave out a later step).
  if (stage <= stage_) {
    SystemLog(kLogWordError, QStringLiteral("The composition published a stage out of order (%1 after %2)")
                                 .arg(int(stage))
                                 .arg(int(stage_)));
    return;
  }
  switch (stage) {
    case Stage::None: break;
    case Stage::Controller: {
      // The shared controller is the first instance installed in this stage, and tearDown removes
      // it last of the group, so the ones between can count on it for as long as they are
      // installed.
      Logic::setSharedLogic(key_, logic_);
      ModelServices model;
      model.application = records_.records;
      model.contacts = contacts_.contacts;
      // Asks the controller for its outbox without a null check, which holds because
      // buildController has joined the outbox before it publishes this stage.
      model.outbox = logic_->outbox()->records();
      model.details = std::make_shared<MessageDetails>();
      ModelServices::install(key_, std::move(model));
      FolderServices::setShared(key_, records_.records);
      DetailSettings::install(key_, records_.detailSettings);
      const auto wiring = logic_->accountWiring();
      ImapAccountObject::Install(key_, {wiring->sync(), wiring->operations()});
      PopAccount::Install(key_, wiring->pop());
      LocalAccount::Install(key_, wiring->pop());
      // The Exchange syncs reach the same list and counts as a POP download and an IMAP check.
      ExchangeNeighbours exchange;
      // The callbacks capture the wiring's services and not the composition, so they do not depend
      // on this object's members. They hold shared references, which last as long as the installed
      // neighbours do.
      exchange.added = [pop = wiring->pop()](const FolderPtr& folder, const QList<LightModelPtr>& records) {
        pop->AddLayoutMessages(folder, records);
        pop->FolderCountChanged();
      };
      // Removals go through the sync service, while additions and changes go through the POP one;
      // both finish by announcing the folder counts, so the unread figures follow the rows.
      exchange.removed = [sync = wiring->sync()](const FolderPtr& folder, const QList<LightModelPtr>& records) {
        sync->RemoveLayoutMessages(folder, records);
        sync->FolderCountChanged();
      };
      exchange.changed = [pop = wiring->pop()](const QList<LightModelPtr>& records) { pop->ReloadMessages(records); };
      exchange.countsChanged = [pop = wiring->pop()] { pop->FolderCountChanged(); };
      exchange.inboundRules = [pop = wiring->pop()](const FolderPtr& folder, const QList<LightModelPtr>& records) {
        return pop->InOutboundRules(records, true, folder);
      };
      exchange.operations = wiring->operations();
      ExchangeAccount::Install(key_, std::move(exchange));
      // Installed here, before the registry loads the accounts. It is taken back by
      // endBodyPrefetch when the controller ends in the normal way, otherwise by tearDown.
      ConnectionQueue::setShared(key_, prefetch_);
      // converters_ is the owner, and ports() compares its pointer with the installed one. The
      // page behind it uses the mail web profile, so it has to be released before web_ is.
      converters_ = std::make_shared<ComposerConverters>(web_.profile);
      ComposerConverters::install(key_, converters_);
      // exchange_ is filled before its checker and its connection maker are installed from it.
      // Both are in place before the registry stage, so an Exchange account can get its
      // connections while it loads.
      exchange_ = buildExchange(DataFolder::root() + QStringLiteral("/Trust"));
      ExchangeChecker::setShared(key_, exchange_.checker);
      CTCoreAccountBase::setExchangeMaker(key_, exchange_.connections);
      break;
    }
    case Stage::Registry:
      // Requires that buildRegistry has filled pendingServices_: the pointer is dereferenced
      // unchecked. After the move it is released, so the services have one home, the shared
      // instance.
      AccountServices::install(key_, std::move(*pendingServices_));
      pendingServices_.reset();
      // Kept for two uses: ports() checks that the installed services are still these, and
      // tearDown resets them only if this was set.
      accountServices_ = AccountServices::shared();
      // The history and the port that operations use go in ahead of the registry, so an operation
      // met while the accounts load has somewhere to go.
      Operations::setShared(key_, history_);
      OpModel::setOperationsPort(key_, history_);
      // Before the registry: the accounts' pools report from their first tick.
      ActivitySink::setShared(key_, activityWindow_ ? activityWindow_->controller() : nullptr);
      // Made here: the registry publishes itself (a weak view) before its accounts load, as
      // they reach it while they load.
      registry_ = AccountsController::create(key_, true);
      break;
    case Stage::Started: break;
    case Stage::Notifier: {
      NewMailServices services;
      services.center = notifications_;
      services.sounds = std::make_shared<SoundEffectPlayer>();
      // Every neighbour of the notifier given here: the stand-ins of the parts not built yet too.
      services.preferences = std::make_shared<NewMailPreferences>();
      // Hooks, filter and mover are read from the wiring and not built anew, so new mail and the
      // accounts share the same objects. ports() tests exactly this identity.
      const AccountWiring::Parts& wired = logic_->accountWiring()->parts();
      services.hooks = wired.newMailHooks;
      services.spam = wired.spamBridge;
      services.mover = wired.spamMover;
      NewMailServices::install(key_, std::move(services));
      newMail_ = NewMailServices::shared();
      break;
    }
    case Stage::Importer: AccountImporter::setShared(key_, importer_); break;
  }
  // Raised after the stage's work is done. While the registry loads its accounts stage_ is
  // therefore still Controller, and ports() called from there reports the registry as missing.
  stage_ = stage;
}

void AppComposition::directoryLinkChanged() { announceDirectoryLink(services_.linkedDirectory); }

void AppComposition::linkDemoCloud(const QString& server, const QString& user, const QString& password, std::function<void(Error)> done) {
  // Without a client the callback gets its error at once, on the caller's thread; otherwise signIn
  // takes it over.
  if (!cloudLinks_.webDav) return done(Error(kSkylarkErrorDomain, 1, QStringLiteral("No file server can be linked")));
  cloud::WebDavSettings s;
  s.server = QUrl(server);
  s.user = user;
  s.nextcloud = true;
  s.caFile = TlsVerifier::additionalCaFile();
  cloudLinks_.webDav->signIn(s, password, std::move(done));
}

void AppComposition::linkDemoBrowserServices(const QHash<QString, QString>& servers, std::function<void(Error)> done) {
  const QList<std::pair<QString, std::shared_ptr<cloud::BrowserLinkedAccount>>> accounts{
      {QStringLiteral("SKYLARK_DEMO_DROPBOX"), cloudLinks_.dropbox},
      {QStringLiteral("SKYLARK_DEMO_GOOGLEDRIVE"), cloudLinks_.googleDrive},
      {QStringLiteral("SKYLARK_DEMO_BOX"), cloudLinks_.box}};
  // done is called separately for the accounts that are tried, so a caller with two servers has to
  // expect more than one answer. An account whose address or token is empty is skipped in silence,
  // and if that holds for the whole list, done is not called.
  for (const auto& [name, account] : accounts) {
    // For example SKYLARK_DEMO_BOX gives the server and SKYLARK_DEMO_BOX_TOKEN the token; both
    // have to be present in servers for Box to be linked.
    const QString at = servers.value(name), token = servers.value(name + QStringLiteral("_TOKEN"));
    if (at.isEmpty() || token.isEmpty()) continue;
    if (!account) {
      done(Error(kSkylarkErrorDomain, 1, QStringLiteral("No account of %1 can be linked").arg(name)));
      continue;
    }
    // The stand-in serves both the API and the uploads.
    const QString group = account->service().group;
    // The address is stored under the service's group, as group/api and group/content, before the
    // account is used, so that its requests go there. A failed write ends the whole function, and
    // the accounts after it in the list are not tried.
    for (const char* key : {"api", "content"})
      if (Error e = UserDefaults::standard().setValue(group + QLatin1Char('/') + QLatin1String(key), at); !e.ok()) return done(e);
    // Linking waits until the account has loaded, so that loading stored state cannot overwrite
    // the new token. The block holds its own shared reference to the account until then.
    account->load([account, token, done] { account->link(cloud::BrowserTokens{token, {}, 0}, done); });
  }
}

void AppComposition::endBodyPrefetch() {
  // Moving the pointer out makes the call repeatable: a second one finds null and returns, and
  // tearDown later has nothing left to release.
  std::shared_ptr<ConnectionQueue> queue = std::move(prefetch_);
  if (!queue) return;
  ConnectionQueue::setShared(key_, nullptr);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The last reference may go on this helper thread, so a destructor that waits for its workers
  // does not block the main thread, which keeps serving its queue below. That avoids a deadlock
  // when a worker is itself waiting for a block on the main queue.
  std::thread([queue = std::move(queue), ended]() mutable {
    queue.reset();
    ended->store(true);
  }).detach();
  // The wait is bounded at 10000 ms. After that the quit goes on with a warning and the detached
  // thread may still be running; it shares ownership of the flag, so its late store does not write
  // to freed memory.
  if (!MainQueue::shared()->pumpUntil([ended] { return ended->load(); }, std::chrono::milliseconds(10000)))
    qWarning("[***ERROR***] Terminate: the body prefetch did not end in time");
}

// Shared instances are withdrawn first and the objects behind them released afterwards, so that
// code which asks for a shared part gets none instead of one that is half gone. The stage tests
// limit this to what was published, while resets of members that were not filled do nothing.
void AppComposition::tearDown() {
  if (tornDown_) return;
  // Set before the work, so a nested call, or the destructor after a failed start, returns at
  // once.
  tornDown_ = true;
  if (parts_) parts_->detach();
  // The reverse of the build, each stage's instances cleared before the parts they reach go.
  if (stage_ >= Stage::Importer) AccountImporter::setShared(key_, nullptr);
  importer_.reset();
  // The hot keys were made from the shortcuts and the rule window, so they go before both.
  hotKeys_.hotKeys.reset();
  rulesWindow_.reset();
  // Every plug-in host ends with its manager.
  plugins_.window.reset();
  // Its function reads exchange_ through the composition, so the address list goes while that
  // member still holds its parts.
  gal_.reset();
  plugins_.manager.reset();
  hotKeys_.shortcuts.reset();
  // The spare editor was built on the mail web profile and therefore goes well before web_ is
  // cleared below.
  spareEditor_.reset();
  // Before the application, and the mail profile with it: the HTML converter's page is of it.
  ComposerConverters::install(key_, nullptr);
  converters_.reset();
  if (stage_ >= Stage::Notifier) NewMailServices::reset(key_);
  newMail_.reset();
  started_.scriptingHost.reset();
  started_.accountSharing.reset();
  started_.scriptedHandover.reset();
  // The controller outlives the entry points here, so its link to them is cut while it is still
  // whole; logic_ itself is released near the end.
  if (logic_) logic_->setEntryPoints(nullptr);
  started_.watchers.reset();
  if (stage_ >= Stage::Registry) {
    // Only the shared access ends here. registry_ keeps the accounts until further down, after the
    // address store has been written and closed.
    AccountsController::setShared(key_, nullptr);
    ActivitySink::setShared(key_, nullptr);
    OpModel::setOperationsPort(key_, nullptr);
    Operations::setShared(key_, nullptr);
  }
  if (accountServices_) AccountServices::reset(key_);
  accountServices_.reset();
  if (stage_ >= Stage::Controller) {
    // Ended already where the controller terminated; else let go here, without running the main
    // queue: the windows may be gone, and work queued for them must not run now.
    CTCoreAccountBase::setExchangeMaker(key_, nullptr);
    ExchangeChecker::setShared(key_, nullptr);
    // Cleared after the maker and the checker have been withdrawn, so no account can ask for a new
    // Exchange connection from parts that are going.
    exchange_ = {};
    installDesktopProxies(false);
    ConnectionQueue::setShared(key_, nullptr);
    // Null already when endBodyPrefetch has run. Otherwise this drops the composition's reference
    // on the calling thread, and the blocks waiting on the main queue are not run.
    prefetch_.reset();
    ImapAccountObject::Uninstall(key_);
    PopAccount::Uninstall(key_);
    LocalAccount::Uninstall(key_);
    ExchangeAccount::Uninstall(key_);
    DetailSettings::install(key_, nullptr);
    FolderServices::setShared(key_, nullptr);
    ModelServices::install(key_, {});
    Logic::setSharedLogic(key_, nullptr);
  }
  records_.addressBook.reset();
  // The completion index holds the store: it goes first.
  contacts_.addressIndex.reset();
  contacts_.ldapDirectory.reset();
  contacts_.ldap.reset();
  services_.services.reset();
  services_.customSounds.reset();
  cloudLinks_.webDav.reset();
  contacts_.exchangeDirectory.reset();
  // The desktop's books answer no more: an import waiting on them ends before the last writes.
  calendar_ = {};
  // Stopped before the flush, so that the desktop's address books bring no further changes while
  // the store writes its last ones. The object itself is released later, after the sources that
  // use it.
  if (contacts_.eds) contacts_.eds->stop();
  if (contacts_.addresses) {
    // The last ranks and sender ids reach the file before it closes.
    ThreadFaults::Allowance closing(QStringLiteral("the address store's last writes"), std::chrono::seconds(5));
    // The allowance above lives until the end of this block, so its 5 seconds cover the flush and
    // not the releases that follow.
    contacts_.addresses->flush();
  }
  contacts_.contacts.reset();
  contacts_.addresses.reset();
  contacts_.contactsWatcher.reset();
  contacts_.cardDavTimer.reset();
  contacts_.cardDav.reset();
  contacts_.cardDavLinks.reset();
  contacts_.contactsFolder.reset();
  contacts_.desktopContacts.reset();
  contacts_.desktopContactsStandIn.reset();
  contacts_.eds.reset();
  // The registry goes before the history, the records and the controller, because accounts that
  // are being released may still reach them.
  registry_.reset();
  history_.reset();
  // By now the spare editor and the converters, which were built on the mail profile, have been
  // released; a page that outlives its web profile is an error in Qt WebEngine.
  web_ = {};
  records_.detailSettings.reset();
  records_.records.reset();
  notifications_.reset();
  // The controller and then its steps go after the parts that were built over them. An outside
  // holder can still keep the steps alive, which is the case detach has provided for.
  logic_.reset();
  parts_.reset();
  if (logStore_) {
    // The sink is taken out before the store closes, so a row logged in between does not reach a
    // closed store. The store is the last part to go, which lets the steps above still be logged.
    LogController::sharedcontroller().setRowSink(key_, nullptr);
    // The last rows reach the file before it closes.
    ThreadFaults::Allowance closing(QStringLiteral("the log store's last rows"), std::chrono::seconds(5));
    logStore_->close();
    logStore_.reset();
  }
}

// Compares the shared instances with the members this object built, part by part. A port counts as
// connected when both agree, so a part replaced or cleared behind the composition's back shows as
// missing even though its object still exists.
QList<AppComposition::Port> AppComposition::ports() const {
  using State = Port::State;
  QList<Port> out;
  // False before the build and again after tearDown. The checks below start with it, so that
  // logic_ is not followed when null, and the ports then come out as missing.
  const bool built = stage_ != Stage::None && !tornDown_ && logic_;
  auto add = [&out](Port p) { out << std::move(p); };
  add(portOf(QStringLiteral("controller"), logic_, built && Logic::sharedLogic() == logic_));
  const ModelServices model = ModelServices::get();
  add(portOf(QStringLiteral("records: application"), model.application, built && model.application == records_.records));
  add(portOf(QStringLiteral("records: contacts"), model.contacts, built && contacts_.addresses && model.contacts == contacts_.contacts));
  add(portOf(QStringLiteral("records: outbox"), model.outbox, built && logic_->outbox() && model.outbox == logic_->outbox()->records()));
  add(portOf(QStringLiteral("records: details"), model.details, built));
  add(portOf(QStringLiteral("folders"), FolderServices::shared(), built && FolderServices::shared() == records_.records));
  add(portOf(QStringLiteral("detail settings"), DetailSettings::get(), built && DetailSettings::get() == records_.detailSettings));
  // Null when the program is not built, which makes the three back-end ports missing and leaves
  // the neighbours' entries out of the list altogether. The number of ports therefore differs
  // between a built and an unbuilt composition.
  const auto wiring = built ? logic_->accountWiring() : nullptr;
  add(portOf(QStringLiteral("IMAP back end: sync"), wiring ? wiring->sync() : nullptr));
  add(portOf(QStringLiteral("IMAP back end: operations"), wiring ? wiring->operations() : nullptr));
  add(portOf(QStringLiteral("POP back end: downloads"), wiring ? wiring->pop() : nullptr));
  add(portOf(QStringLiteral("body prefetch"), ConnectionQueue::sharedConnectionQueue(),
             built && ConnectionQueue::sharedConnectionQueue() == prefetch_));
  if (wiring) {
    const AccountWiring::Parts& p = wiring->parts();
    add(portOf(QStringLiteral("accounts: message list"), p.list));
    add(portOf(QStringLiteral("accounts: rules"), p.rules));
    add(portOf(QStringLiteral("accounts: operation history"), p.history));
    add(portOf(QStringLiteral("accounts: sender pictures"), p.pictures));
    // Strangers' pictures from the web: built in every run, asked only while the user allows it.
    const auto pictures = std::dynamic_pointer_cast<SenderPictures>(p.pictures);
    add(portOf(QStringLiteral("sender pictures: web"), pictures ? pictures->webSearch() : nullptr));
  }
  const bool registered = built && stage_ >= Stage::Registry;
  const auto services = AccountServices::shared();
  // The services belong to this composition only if the installed object is the one remembered at
  // the registry stage. Otherwise the entries below are missing, and services is not followed.
  const bool ours = registered && services == accountServices_;
  // The cast asks for the concrete class: another implementation of the same interface gives null
  // and is reported missing, where a plain null test would have called it connected.
  add(portOf(QStringLiteral("account services: connections"),
             ours ? std::dynamic_pointer_cast<AccountConnections>(services->connections) : nullptr));
  add(portOf(QStringLiteral("account services: pictures"),
             ours ? std::dynamic_pointer_cast<ProfileIconController>(services->pictures) : nullptr));
  add(portOf(QStringLiteral("account services: redo"), ours ? std::dynamic_pointer_cast<OutboxRedoSink>(services->redo) : nullptr));
  add(portOf(QStringLiteral("account services: outbox"), ours ? services->outbox : nullptr,
             ours && logic_->outbox() && services->outbox == logic_->outbox()->intake()));
  add(portOf(QStringLiteral("account services: addresses"), ours ? std::dynamic_pointer_cast<AddressStore>(services->addresses) : nullptr,
             ours && services->addresses == contacts_.addresses && services->senders == contacts_.addresses));
  // Being installed is not enough here: the history also has to report ready, so one whose loading
  // failed shows as missing.
  add(portOf(QStringLiteral("operation history"), Operations::sharedOperations(),
             registered && Operations::sharedOperations() == history_ && history_->ready()));
  add(portOf(QStringLiteral("account registry"), AccountsController::shared(),
             registered && AccountsController::shared() == registry_ && logic_->accounts() == registry_));
  add(portOf(QStringLiteral("entry points"), built ? logic_->entryPoints() : nullptr));
  // The composer windows open through the entry points' commands, with the outbox's draft face.
  add(portOf(QStringLiteral("composer"), built && logic_->entryPoints() ? logic_->entryPoints()->composer() : nullptr,
             built && logic_->outbox()));
  add(portOf(QStringLiteral("scripted hand-over"), built ? started_.scriptedHandover : nullptr));
  add(portOf(QStringLiteral("scripting host"), built ? started_.scriptingHost : nullptr));
  add(portOf(QStringLiteral("account sharing"), built ? started_.accountSharing : nullptr));
  add(portOf(QStringLiteral("composer: recipient hooks"), built ? contacts_.recipientHooks : nullptr));
  add(portOf(QStringLiteral("address store: contacts folder"), built ? contacts_.contactsFolder : nullptr));
  add(portOf(QStringLiteral("address store: CardDAV"), built ? contacts_.cardDav : nullptr));
  add(portOf(QStringLiteral("address store: Google contacts"), built ? contacts_.googlePeople : nullptr));
  if (contacts_.desktopContactsStandIn) add(portOf(QStringLiteral("address store: desktop contacts"), built ? contacts_.desktopContactsStandIn : nullptr));
  else add(portOf(QStringLiteral("address store: desktop contacts"), built ? contacts_.desktopContacts : nullptr));
  add(portOf(QStringLiteral("calendar items"), built ? calendar_.destination : nullptr));
  add(portOf(QStringLiteral("composer: converters"), built ? converters_ : nullptr,
             built && ComposerConverters::shared() == converters_.get()));
  add(portOf(QStringLiteral("composer: completion index"), built ? contacts_.addressIndex : nullptr));
  add(portOf(QStringLiteral("composer: directory: LDAP"), built ? contacts_.ldapDirectory : nullptr));
  add(portOf(QStringLiteral("composer: directory: Exchange"), built ? contacts_.exchangeDirectory : nullptr));
  add(portOf(QStringLiteral("history window"), built ? historyWindow_ : nullptr));
  add(portOf(QStringLiteral("log window"), built ? logWindow_ : nullptr));
  add(portOf(QStringLiteral("activity"), built && activityWindow_ ? activityWindow_->controller() : nullptr,
             registered && ActivitySink::shared() == activityWindow_->controller()));
  add(portOf(QStringLiteral("log store"), built ? logStore_ : nullptr, built && LogController::sharedcontroller().rowSink() == logStore_));
  add(portOf(QStringLiteral("plug-in manager"), built ? plugins_.manager : nullptr));
  add(portOf(QStringLiteral("outbox: Exchange sending"), built && logic_->outbox() ? logic_->outbox()->exchangeRoutes() : nullptr));
  add(portOf(QStringLiteral("outbox: send plug-ins"), built ? plugins_.send : nullptr,
             built && logic_->outbox() && logic_->outbox()->sendPass() == plugins_.send));
  add(portOf(QStringLiteral("message menus: plug-in items"), built ? plugins_.menus : nullptr,
             built && logic_->pluginMenus() == plugins_.menus));
  add(portOf(QStringLiteral("conversation: render plug-ins"), built ? plugins_.render : nullptr,
             built && logic_->logicConversation() &&
                 logic_->logicConversation()->renderPlugins() == plugins_.render));
  add(portOf(QStringLiteral("global address list"), built ? gal_ : nullptr));
  add(portOf(QStringLiteral("export progress"), built ? logic_->ports().exportProgress : nullptr));
  add(portOf(QStringLiteral("message list"), built ? logic_->messageList() : nullptr));
  add(portOf(QStringLiteral("conversation"), built ? logic_->conversation() : nullptr));
  add(portOf(QStringLiteral("preferences window"), built ? logic_->preferences() : nullptr));
  add(portOf(QStringLiteral("global hot keys"), built ? hotKeys_.hotKeys : nullptr));
  add(portOf(QStringLiteral("HTTP engine"), built ? exchange_.engine : nullptr));
  add(portOf(QStringLiteral("Exchange checker"), built ? exchange_.checker : nullptr,
             built && ExchangeChecker::shared() == std::static_pointer_cast<ExchangeChecker>(exchange_.checker)));
  // The connection maker is a function and cannot be passed to portOf, so the checker takes the
  // place of the part and hasExchangeMaker decides the state.
  add(portOf(QStringLiteral("Exchange connections"), built ? exchange_.checker : nullptr,
             built && CTCoreAccountBase::hasExchangeMaker()));
  add(portOf(QStringLiteral("custom sounds"), built ? services_.customSounds : nullptr,
             built && rulesWindow_ && logic_->ruleSounds().player));
  // The outside services, each connected to its client or a stand-in of this edition.
  for (const ConfigServicePtr& service : services_.services ? services_.services->data() : QList<ConfigServicePtr>{}) {
    Port port = portOf(QStringLiteral("services: ") + service->serviceName(), built ? service->client() : nullptr);
    if (const QString standIn = service->client()->standInName(); built && !standIn.isEmpty()) {
      port.state = Port::State::StandIn;
      port.standIn = standIn;
    }
    add(std::move(port));
  }
  const auto mail = NewMailServices::shared();
  // Holds when the installed new mail services are those published with the notifier stage. If a
  // launch left that stage out, the six entries below are missing, which is the expected answer
  // and not a failed build.
  const bool notifier = built && stage_ >= Stage::Notifier && mail == newMail_;
  add(portOf(QStringLiteral("new mail: notifications"), notifier ? std::dynamic_pointer_cast<DesktopNotifications>(mail->center) : nullptr));
  add(portOf(QStringLiteral("new mail: sounds"), notifier ? std::dynamic_pointer_cast<SoundEffectPlayer>(mail->sounds) : nullptr));
  add(portOf(QStringLiteral("new mail: preferences"), notifier ? mail->preferences : nullptr));
  add(portOf(QStringLiteral("new mail: hooks"), notifier ? mail->hooks : nullptr, wiring && mail->hooks == wiring->parts().newMailHooks));
  add(portOf(QStringLiteral("new mail: spam filter"), notifier ? mail->spam : nullptr, wiring && mail->spam == wiring->parts().spamBridge));
  add(portOf(QStringLiteral("new mail: spam mover"), notifier ? mail->mover : nullptr, wiring && mail->mover == wiring->parts().spamMover));
  add(portOf(QStringLiteral("settings files' importer"), AccountImporter::shared(),
             built && stage_ >= Stage::Importer && AccountImporter::shared() == importer_));
  // A rule storage that exists but has not loaded its models is missing too; loading happens in
  // buildRegistry, so the port connects from the registry stage on.
  add(portOf(QStringLiteral("rules"), built ? logic_->rules() : nullptr, registered && logic_->rules()->loaded()));
  add(portOf(QStringLiteral("settings files' importer: rules"), importer_ ? importer_->services().rules : nullptr,
             built && importer_ && importer_->services().rules == logic_->rules()));
  add(portOf(QStringLiteral("settings files' importer: old messages"), importer_ ? importer_->services().oldMessages : nullptr));
  add(portOf(QStringLiteral("rules: recent runs"), built && rulesWindow_ ? rulesWindow_->recentRuns() : nullptr));
  (void)State::Connected;
  return out;
}

QStringList AppComposition::missing() const {
  QStringList names;
  for (const Port& p : ports())
    if (p.state == Port::State::Missing) names << p.name;
  return names;
}

}  // namespace skylark
