// The composition root: the program's object graph built in the start-up's order and taken back
// in the reverse order.
#include "app/AppComposition.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <thread>
#include <type_traits>

#include "accounts/AccountConnections.h"
#include "accounts/AccountServices.h"
#include "core/KScheduler.h"
#include "send/OutboxRedoSink.h"
#include "accounts/AccountWatchers.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/GoogleOAuthTokens.h"
#include "accounts/NewMailNotifier.h"
#include "accounts/ProfileIcons.h"
#include "app/AppConversationActions.h"
#include "app/AppDesktop.h"
#include "app/AppDialogs.h"
#include "app/logic/BounceCommand.h"
#include "settings/prefs/PreferencesWindow.h"
#include "app/AppComposerPorts.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "app/AppAccountSharing.h"
#include "app/AppAddressBook.h"
#include "app/AppHistoryWindow.h"
#include "app/AppPluginHooks.h"
#include "app/AppPluginsWindow.h"
#include "app/logic/Desktop.h"
#include "plugins/SLPluginManager.h"
#include "app/AppDocuments.h"
#include "app/AppRulesWindow.h"
#include "app/AppFocusProvider.h"
#include "app/AppExportProgress.h"
#include "app/AppLogic.h"
#include "app/AppOutbox.h"
#include "app/AppPreferences.h"
#include "app/GlobalHotKeys.h"
#include "platform/ui/ShortcutValidator.h"
#include "app/AppPrintService.h"
#include "app/AppWindowService.h"
#include "app/ListAccountNeighbour.h"
#include "app/LogicConversation.h"
#include "app/LogicListEnvironment.h"
#include "app/LogicMessageList.h"
#include "app/AppRulesEngine.h"
#include "app/SoundEffectPlayer.h"
#include "app/logic/AccountDetailSettings.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ReaderWindows.h"
#include "app/logic/ExtensionChannel.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/OperationsWiring.h"
#include "app/logic/RecordServices.h"
#include "app/logic/RulesNeighbour.h"
#include "composer/RecipientWriter.h"
#include "contacts/store/AddressStore.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/SpareEditor.h"
#include "platform/web/MailWebProfile.h"
#include "composer/view/ComposerConverters.h"
#include "app/logic/StandardLogicParts.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/EditionImport.h"
#include "backends/pop_local/PopAccount.h"
#include "core/LogSink.h"
#include "core/Localized.h"
#include "platform/foundation/ThreadFaults.h"
#include "core/PreferenceModel.h"
#include "model/DetailPorts.h"
#include "model/FolderModel.h"
#include "model/FolderServices.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "ops/Operations.h"
#include "platform/directory/LdapDirectory.h"
#include "rules/model/CustomSoundsController.h"
#include "settings/prefs/ConfigServicesController.h"
#include "platform/foundation/DataFolder.h"
#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "platform/net/HttpEngine.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KScheduler.h"
#include "rules/engine/RuleStorage.h"
#include "app/logic/ApplicationServices.h"
#include "rules/engine/RulesEngine.h"
#include "settings/accounts/ConfigController.h"
#include "settings/setup/AccountImporter.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/AppUndoSend.h"
#include "model/LightModelExtension.h"
#include "ui/appearance/Colors.h"
#include "ui/list/MessageListController.h"

namespace skylark {

namespace {

// Old messages of a local or POP account from another edition: read from the edition's own
// account folder (the layout this program writes; the other one no Linux edition ever wrote),
// on the import run's queue. Attachments refused as outside the edition are named in the log.
class EditionOldMessages final : public OldMessageImport {
 public:
  Error importOldMessages(const AccountModelPtr& account, const ImportableAccount& record, const Progress& progress) override {
    const QString folder = record.acc && record.edition().layout == EditionLayout::second
                               ? EditionAccounts::accountFolder(record.skylarkbundlePath(), EditionLayout::second, *record.acc)
                               : QString();
    if (folder.isEmpty()) return Error(kSkylarkErrorDomain, EditionImport::kNoDatabase, QStringLiteral("No Database found"));
    EditionImportSummary s;
    if (const auto pop = std::dynamic_pointer_cast<PopAccount>(account)) s = EditionImport::importPop(pop, folder, progress);
    else if (account && account->isLocal()) s = EditionImport::importLocal(account, folder, progress);
    else return Error(kSkylarkErrorDomain, 1, QStringLiteral("Only POP and local accounts bring old messages"));
    if (s.error) return s.error;
    SystemLog(s.refused.isEmpty() && s.failed == 0 ? kLogWordDebug : kLogWordError,
              QStringLiteral("Old messages of %1: %2").arg(account->mail(), s.text()));
    return {};
  }
};

// The other editions beside this one, the running data folder left out. The journeys and demos
// point SKYLARK_EDITIONS_HOME at a home of their own; the user's home otherwise.
QList<EditionFolder> otherEditions(const QString& home) {
  QList<EditionFolder> out;
  const QStringList others = ApplicationServices::otherBundleListPaths(home);
  for (const ApplicationServices::Edition& e : ApplicationServices::editions(home))
    if (others.contains(e.dataFolder)) out << EditionFolder{e.identifier, e.displayName, e.dataFolder, EditionLayout::second};
  return out;
}

QString editionsHome() {
  const QString home = qEnvironmentVariable("SKYLARK_EDITIONS_HOME");
  return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

// The outbox's hooks into the controller: the lists follow its rows (one refresh for a burst of
// changes), what the user must know becomes a desktop notification, and an outbox that could
// not be read a sheet on the main window.
std::shared_ptr<AppOutbox> makeOutbox(std::weak_ptr<AppLogic> weak, std::shared_ptr<SendAndArchive> archive,
                                      std::shared_ptr<AddressStore> addresses, std::shared_ptr<Dialogs> dialogs) {
  AppOutbox::Hooks hooks;
  // A Local.db the outbox could not read is said on the main window, which stays usable.
  hooks.unreadable = [dialogs](const QString& text) {
    MainQueue::shared()->async([dialogs, text] {
      AlertSpec alert;
      alert.messageText = text;
      alert.informativeText = QStringLiteral("The messages waiting to be sent stay in the file, untouched; it is read again at the next start.");
      alert.buttons = {QStringLiteral("OK")};
      if (dialogs) dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, [](int) {});
    });
  };
  // "Send and Archive": the answered conversation is archived once its reply was sent; its
  // recipients rank one higher in the address store.
  hooks.sent = [weak, archive, addresses](const LightModelPtr& local) {
    archive->sent(local, weak);
    if (addresses) addresses->recordSent(local);
  };
  auto pending = std::make_shared<std::atomic<bool>>(false);
  hooks.changed = [weak, pending](const LightModelPtr&) {
    if (pending->exchange(true)) return;
    MainQueue::shared()->async([weak, pending] {
      pending->store(false);
      const auto self = weak.lock();
      if (!self) return;
      NotificationCenter::defaultCenter().post(Notification(QStringLiteral("localSendingUpdate")));
      const FolderPtr folder = self->selectedFolderx();
      const qint64 code = folder ? folder->standardFolderid() : 0;
      // Drafts lists the outbox's drafts too: one sent, or discarded, leaves it.
      if (const auto list = self->messageList(); list && (code == kFolderSending || code == kFolderSentMail || code == kFolderDrafts))
        list->RefreshMessageTableForSelectedFolder(false);
    });
  };
  hooks.notify = [weak](const LightModelPtr& message, const QString& text) {
    const QString subject = message ? message->subjectString() : QString();
    MainQueue::shared()->async([weak, subject, text] {
      const auto self = weak.lock();
      const auto center = self ? self->notificationCenter() : nullptr;
      if (!center) return;
      UserNotification n;
      n.title = subject.isEmpty() ? QStringLiteral("A message was not sent") : subject;
      n.informativeText = text;
      n.hasActionButton = false;
      center->deliver(n);
    });
  };
  // A reply's mark follows its sending: set once it is sent, never for a message still waiting;
  // its row stays until the mark is recorded.
  hooks.markAnswered = [weak](const LightModelPtr& local, std::function<void()> recorded) {
    const DetailPtr d = local ? local->_realExt() : nullptr;
    const qint64 answered = d ? d->repliedByRowid.load() : 0;
    if (answered <= 0 || !local->acc()) return recorded();
    // The answered message is read from its store off the main thread; the mark is given on it.
    KScheduler::globalQueue()->async([weak, account = local->acc(), answered, recorded = std::move(recorded)]() mutable {
      const LightModelPtr message = account->LightMessageForRowId(answered);
      if (!message) return recorded();  // gone meanwhile: nothing to mark
      MainQueue::shared()->async([weak, message, recorded = std::move(recorded)]() mutable {
        // A program that is ending leaves the row "sent": the next start gives the mark.
        if (const auto self = weak.lock()) self->messageOps().MarkAnswered(message, std::move(recorded));
      });
    });
  };
  hooks.sendDelay = [weak] {
    const auto self = weak.lock();
    const auto prefs = self ? self->prefs() : nullptr;
    return prefs ? double(std::max<qint64>(0, prefs->PrefSendDelay())) : 0.0;
  };
  hooks.historyMark = [weak]() -> quint64 {
    const auto self = weak.lock();
    return self ? self->messageOps().undoFiled() : 0;
  };
  // Copies in Sent of messages sent from here: the rules part's outgoing rules, over the folder.
  hooks.outgoingRules = [weak](const QList<LightModelPtr>& copies, const FolderPtr& sent) -> QList<LightModelPtr> {
    const auto self = weak.lock();
    const auto wiring = self ? self->accountWiring() : nullptr;
    const auto rules = wiring ? wiring->parts().rules : nullptr;
    return rules ? rules->InOutboundRules(copies, false, sent) : QList<LightModelPtr>{};
  };
  return AppOutbox::create(std::move(hooks));
}

// The bounce's ports: its questions and summary on the main window, each report over an SMTP
// connection of its own (never the outbox's), the Trash through the operations.
BounceCommand::Ports bounceCommandPorts(std::weak_ptr<AppLogic> weak, std::shared_ptr<Dialogs> dialogs) {
  BounceCommand::Ports p;
  p.ask = [dialogs](const AlertSpec& alert, std::function<void(int)> done) {
    dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, std::move(done));
  };
  p.tell = [dialogs](const QString& text, const QString& informative) {
    AlertSpec alert;
    alert.messageText = text;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("OK")};
    dialogs->beginSheet(alert, WindowRef{WindowRef::Kind::Main}, [](int) {});
  };
  p.raw = [weak](const LightModelPtr& message) -> std::optional<QByteArray> {
    const auto self = weak.lock();
    return self ? self->messageCommands().rawMessage(message) : std::nullopt;
  };
  p.send = &BounceCommand::sendOverSmtp;
  p.trash = [weak](const QList<LightModelPtr>& messages) {
    if (const auto self = weak.lock()) self->messageOps().TrashMessages(messages);
  };
  p.ownAddresses = [weak] {
    QSet<QString> own;
    const auto self = weak.lock();
    const auto registry = self ? self->accounts() : nullptr;
    if (!registry) return own;
    for (const auto& account : registry->RealAccountsWithDisabled()) {
      const auto a = std::dynamic_pointer_cast<AccountModel>(account);
      if (!a) continue;
      own.insert(a->mail().trimmed().toLower());
      for (const AliasPtr& alias : a->aliascontrollerx().GetArray())
        if (alias) own.insert(alias->mail.trimmed().toLower());
    }
    return own;
  };
  p.log = [](const QString& line) { SystemLog(kLogWordError, line); };
  return p;
}

// A port's state from what it holds: a null one is missing, a named stand-in says its name.
template <class T>
AppComposition::Port portOf(const QString& name, const std::shared_ptr<T>& part, bool connected = true) {
  AppComposition::Port port;
  port.name = name;
  if (!part || !connected) return port;
  port.state = AppComposition::Port::State::Connected;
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
  explicit Parts(AppComposition* root) : StandardLogicParts([root] { return root->buildRegistry(); }), root_(root) {}
  std::function<void()> split;
  std::shared_ptr<Operations> history;
  std::shared_ptr<AppOutbox> outbox;
  std::shared_ptr<RuleStorage> rules;
  std::shared_ptr<RulesEngine> rulesEngine;
  void saveSplit() override {
    if (split) split();
  }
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
  void detach() { root_ = nullptr; }

 private:
  AppComposition* root_;
};

AppComposition::AppComposition() = default;

AppComposition::~AppComposition() { tearDown(); }

std::shared_ptr<AppLogic> AppComposition::buildController(Error* error) {
  if (stage_ != Stage::None || tornDown_) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The program is built once."));
    return nullptr;
  }
  parts_ = std::make_shared<Parts>(this);
  // The address store opens now and loads on its own queue; until its load is published it
  // answers from an empty snapshot.
  addresses_ = AddressStore::open({DataFolder::path(DataFolder::Subfolder::Addresses), {}, nullptr, 1000, DataFolder::root()});
  if (const Error opened = addresses_->openError(); !opened.ok())
    SystemLog(kLogWordError, QStringLiteral("The address store: %1").arg(opened.description));
  contacts_ = addresses_;
  recipientHooks_ = std::make_shared<NoRecipientHooks>();
  addressIndex_ = AddressIndexKeeper::start(addresses_);
  // The directory's settings are the secret store's items, read on its own queue; the server's
  // certificate is checked against the trust the mail servers' are.
  auto ldap = LdapDirectory::create([] {
    LdapSettings::Loaded loaded = LdapSettings::load(*AccountServices::shared()->secrets);
    loaded.settings.caFile = TlsVerifier::additionalCaFile();
    return loaded;
  });
  ldapDirectory_ = ldap;
  buildServices(ldap);
  exchangeDirectory_ = std::make_shared<NoExchangeDirectory>();
  auto windows = std::make_shared<AppWindowService>();
  auto dialogs = std::make_shared<AppDialogs>(windows);
  // Printing reaches the controller and the reading pane's image decisions once they exist.
  auto printFor = std::make_shared<std::weak_ptr<AppLogic>>();
  AppPrintService::Hooks printHooks;
  printHooks.printMessageView = [printFor](const std::shared_ptr<void>& job, const QString& title) {
    if (const auto self = printFor->lock()) self->messageCommands().PrintMessageView(job, title);
  };
  printHooks.remoteAllowed = [printFor](const LightModelPtr& message, const QString& senderMail) {
    const auto self = printFor->lock();
    return self && message && self->remoteContentAllowedFor(message, senderMail);
  };
  printHooks.alert = [dialogs](const QString& text, const QString& detail) {
    dialogs->runModal(AlertRequest{Error(kSkylarkErrorDomain, 1, text), text, detail, {}, {}, false});
  };
  auto focus = std::make_shared<AppFocusProvider>(windows);
  auto sounds = std::make_shared<SoundEffectPlayer>();
  LogicPorts ports{focus, windows, dialogs, std::make_shared<AppDesktop>(),
                   sounds, AppPrintService::create(std::move(printHooks)),
                   std::make_shared<AppExportProgress>(), {}};
  // The account settings' chosen account, read through the preferences window's controller.
  ports.settingsAccount = [printFor]() -> AccountModelPtr {
    const auto self = printFor->lock();
    const auto prefs = self ? self->preferences() : nullptr;
    const auto config = prefs ? prefs->controller() : nullptr;
    return config ? config->selectedConfigAcc().value() : nullptr;
  };
  auto logic = std::make_shared<AppLogic>(parts_, std::move(ports), windows);
  logic_ = logic;
  *printFor = logic;
  std::weak_ptr<AppLogic> weak = logic;
  parts_->split = [weak] {
    if (const auto self = weak.lock()) self->SaveSplit();
  };
  // Every back end's neighbours, with the parts not built yet as named stand-ins
  // (AccountWiring::unbuiltParts), made before any account is, so IMAP accounts are made with
  // their back end; and the body prefetch over the same parts.
  AccountWiring::Parts wired = AccountWiring::unbuiltParts();
  // The outbox: what is waiting to be sent, the quick replies' way out, the list's Sending folder.
  auto archive = std::make_shared<SendAndArchive>();
  logic->outbox_ = makeOutbox(weak, archive, addresses_, dialogs);
  parts_->outbox = logic->outbox_;
  // The stored rules; the menus and the importer reach them through the controller's parts.
  RuleStorage::Hooks ruleHooks;
  auto rulesWindowFor = std::make_shared<std::weak_ptr<AppRulesWindow>>();
  ruleHooks.post = [weak, rulesWindowFor](const QString& name) {
    if (const auto self = weak.lock()) self->PostNotification(name);
    if (const auto window = rulesWindowFor->lock(); window && name == kRulesTableChanged) window->storedRulesChanged();
  };
  ruleHooks.selectedAccount = [weak]() -> AccountModelPtr {
    const auto self = weak.lock();
    const auto registry = self ? self->accounts() : nullptr;
    const auto selected = registry ? registry->selectedObjects() : QList<AccountModelPtr>{};
    return selected.isEmpty() ? nullptr : selected.last();
  };
  logic->rules_ = RuleStorage::create(std::move(ruleHooks));
  // The preferences window's model and controller; the window itself waits for its first opening.
  logic->preferences_ = std::make_shared<AppPreferences>(weak, services_);
  focus->setPreferencesWindow([prefs = std::weak_ptr<AppPreferences>(logic->preferences_)]() -> const QWidget* {
    const auto p = prefs.lock();
    return p ? p->windowWidget() : nullptr;
  });
  windows->setPreferencesWindow([prefs = std::weak_ptr<AppPreferences>(logic->preferences_)]() -> KWindow* {
    const auto p = prefs.lock();
    return p ? static_cast<KWindow*>(p->window()) : nullptr;
  });
  logic->bounce_ = std::make_shared<BounceCommand>(bounceCommandPorts(weak, dialogs));
  parts_->rules = logic->rules_;
  logic->ruleSounds_ = RuleSoundPorts{sounds, DataFolder::root() + QStringLiteral("/Sounds"), &SoundEffectPlayer::bundledSound};
  // The rules window and the stored rules' keys on the main window, over the engine made below.
  AppRulesWindow::Ports rulesWindowPorts;
  rulesWindowPorts.storage = logic->rules_;
  rulesWindowPorts.recentRuns = MakeRecentRuleRuns([weak] {
    const auto self = weak.lock();
    return self ? self->rulesEngine() : nullptr;
  });
  shortcuts_ = std::make_shared<ShortcutValidator>();
  rulesWindowPorts.heldElsewhere = [weak, shortcuts = std::weak_ptr<ShortcutValidator>(shortcuts_)](int key, int modifiers) {
    const auto self = weak.lock();
    const bool secondSet = self && self->prefs() && self->prefs()->PrefUseGmailShortCut();
    if (auto held = AppRulesWindow::heldByMenusOrKeySets(key, modifiers, secondSet)) return held;
    // The hot keys' recorders hold theirs too.
    const auto v = shortcuts.lock();
    const auto refusal = v ? v->check(key, modifiers, 0, false) : std::nullopt;
    return refusal ? std::optional<QString>(ShortcutValidator::informativeText(*refusal)) : std::nullopt;
  };
  // A rule's key runs it by hand over the list's selection.
  rulesWindowPorts.run = [weak](const RulePtr& rule) {
    const auto self = weak.lock();
    const auto engine = self ? self->rulesEngine() : nullptr;
    const auto list = self ? self->messageLayoutControllerx() : nullptr;
    if (!engine || !list || !rule) return;
    const QList<LightModelPtr> selected = list->GetSelectedMessages();
    if (!selected.isEmpty()) engine->ExecuteRule(rule, selected);
  };
  rulesWindowPorts.keyTargets = [windows] { return AppRulesWindow::keyTargetsOf(windows->mainWindow()); };
  rulesWindowPorts.sounds = customSounds_;
  rulesWindowPorts.soundPorts = logic->ruleSounds_;
  // The preview runs over the engine, the history and the accounts as they are when it starts.
  rulesWindowPorts.preview = [weak] {
    ProcessRuleController::Ports p;
    const auto self = weak.lock();
    if (!self) return p;
    p.engine = self->rulesEngine();
    p.history = Operations::sharedOperations();
    p.accounts = [weak] {
      const auto logic = weak.lock();
      const auto registry = logic ? logic->accounts() : nullptr;
      return registry ? registry->RealAccountsWithLocal() : QList<AccountModelPtr>{};
    };
    p.addresses = []() -> QList<AddressPtr> {
      const auto services = AccountServices::shared();
      return services && services->addresses ? services->addresses->addresses() : QList<AddressPtr>{};
    };
    return p;
  };
  rulesWindowPorts.openMessage = [weak](const LightModelPtr& m) {
    const auto self = weak.lock();
    const auto entry = self ? self->entryPoints() : nullptr;
    if (const auto readers = entry ? entry->readers() : nullptr; readers && m) readers->ReadWindowMessageFromMessage(m, false);
  };
  rulesWindowPorts.showMessage = [weak, windows](const LightModelPtr& m) {
    const auto self = weak.lock();
    const auto list = self ? self->messageList() : nullptr;
    if (!list || !m) return;
    const AccountPtr account = m->acc();
    list->SelectMessage(m->rowid(), account ? account->rowid() : 0);
    if (KWindow* main = windows->mainWindow()) {
      main->show();
      main->raise();
      main->activateWindow();
    }
  };
  rulesWindow_ = std::make_shared<AppRulesWindow>(std::move(rulesWindowPorts));
  *rulesWindowFor = rulesWindow_;
  // The message list, on the interface's clock; it is the controller's list and the accounts'.
  ListNeighbours listParts;
  listParts.localCopies = logic->outbox_->localCopies();
  logic->list_ = MakeMessageListForLogic(logic, std::make_shared<SchedulerListClock>([](auto delay, Block block) {
    KScheduler::shared().after(delay, KScheduler::mainQueue(), std::move(block));
  }), std::move(listParts));
  wired.list = std::make_shared<ListAccountNeighbour>(logic->list_, logic);
  focus->setListSelection([weak](bool threaded) {
    const auto self = weak.lock();
    if (!self || !self->list_) return QList<LightModelPtr>{};
    return self->ThreadCheck(self->list_->GetSelectedMessages(), threaded);
  });
  // The operation history and its undo stack (Edit ▸ Undo), over the controller and the list;
  // loaded from Local.db with the registry, before any account starts its connections.
  auto undo = UndoStack::create();
  undo->setNotice([](const QString& text) { AccountServices::shared()->postError(text); });
  history_ = Operations::create(nullptr, undo, std::make_shared<LogicOpsList>(logic, wired.list));
  parts_->history = history_;
  wired.history = std::make_shared<HistoryPart>(history_);
  // The rules at work over new mail and by hand, in place of the stand-in.
  parts_->rulesEngine = logic->rulesEngine_ = MakeRulesEngine(weak, history_);
  wired.rules = std::make_shared<RulesNeighbour>(logic->rulesEngine_);
  // The records' and folders' neighbours: the selection, the registry, attachments, the list.
  LogicRecordServices::Hooks recordHooks;
  recordHooks.color = [](RecordColor which) {
    const Colors& table = Colors::sharedColors();
    switch (which) {
      case RecordColor::PostHigh: return table.postHigh();
      case RecordColor::PostMedium: return table.postMedium();
      case RecordColor::PostLow: return table.postLow();
      case RecordColor::Icon: return table.iconColor();
      case RecordColor::White: return table.whiteColor();
    }
    return QColor();
  };
  recordHooks.newMessageTo = [weak](const AddressPtr& address) {
    const auto self = weak.lock();
    if (const auto entry = self ? self->entryPoints_ : nullptr) entry->newMessageTo(address);
  };
  recordHooks.removeRows = [weak, list = wired.list](const QList<LightModelPtr>& records) {
    const auto self = weak.lock();
    if (self && list) list->RemoveLayoutMessages(self->selectedFolderx(), records);
  };
  records_ = std::make_shared<LogicRecordServices>(logic, std::move(recordHooks));
  // The Addresses window's controller and window; New Message goes through the entry points.
  addressBook_ = std::make_shared<AppAddressBook>(AppAddressBook::Ports{addresses_, [weak](const AddressPtr& address) {
                                                    const auto self = weak.lock();
                                                    if (const auto entry = self ? self->entryPoints_ : nullptr) entry->newMessageTo(address);
                                                  }});
  detailSettings_ = std::make_shared<AccountDetailSettings>(logic);
  logic->conversationActions_ = std::make_shared<AppConversationActions>(logic);
  logic->conversation_ = std::make_unique<LogicConversation>(logic, logic->list_, logic->conversationActions_,
                                                             logic->outbox_->makeQuickReplySending(),
                                                             addresses_ ? addresses_->imagePermissions() : nullptr);
  historyWindow_ = std::make_shared<AppHistoryWindow>(history_);
  plugins_ = AppPluginsWindow::buildManager();
  wired.newMailHooks = std::make_shared<PluginNewMailHooks>(plugins_);
  pluginsWindow_ = std::make_shared<AppPluginsWindow>(
      plugins_, [logic = std::weak_ptr<AppLogic>(logic)]() -> std::shared_ptr<Desktop> {
        const auto l = logic.lock();
        return l ? l->ports().desktop : nullptr;
      });
  // One body editor kept warm, so a composer opens on a running renderer; warmed after start.
  spareEditor_ = std::make_shared<SpareEditor>();
  windows->setDocumentMaker(std::make_shared<AppDocuments>(AppDocuments::Ports{
      [weak]() -> std::shared_ptr<BodyLayoutController> {
        const auto self = weak.lock();
        return self && self->conversation_ ? self->conversation_->documentController() : nullptr;
      },
      [weak](const LightModelPtr& m) -> std::optional<QByteArray> {
        const auto self = weak.lock();
        return self ? self->messageCommands().rawMessage(m) : std::nullopt;
      },
      nullptr,
      [weak, archive, outbox = std::make_shared<AppComposerOutbox>(logic->outbox_), contacts = contacts_, hooks = recipientHooks_,
       addresses = std::shared_ptr<AddressCompletionSource>(addresses_), index = addressIndex_, ldap = ldapDirectory_, exchange = exchangeDirectory_] {
        ComposerController::Ports p = composerPortsFor(weak, outbox, archive);
        p.contacts = contacts;
        p.recipientHooks = hooks;
        p.addresses = addresses;
        p.completion = index;
        p.directories = {ldap, exchange};
        // A quote's remote images as its message's reading page decides them, as printing does.
        p.remoteContentAllowed = [weak](const LightModelPtr& message, const QString& senderMail) {
          const auto self = weak.lock();
          return self && message && self->remoteContentAllowedFor(message, senderMail);
        };
        return p;
      },
      [rulesWindow = std::weak_ptr<AppRulesWindow>(rulesWindow_)](Error* error) -> KWindow* {
        const auto parts = rulesWindow.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [book = std::weak_ptr<AppAddressBook>(addressBook_)](Error* error) -> KWindow* {
        const auto parts = book.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [weak](const std::shared_ptr<BodyLayoutController>& conversation) -> std::shared_ptr<UndoSendPort> {
        return makeQuickReplyUndoSend(weak, conversation);
      },
      [rulesWindow = std::weak_ptr<AppRulesWindow>(rulesWindow_)](const std::shared_ptr<void>& rule, Error* error) -> KWindow* {
        const auto parts = rulesWindow.lock();
        return parts ? parts->previewWindow(std::static_pointer_cast<RulesModel>(rule), error) : nullptr;
      },
      [spare = std::weak_ptr<SpareEditor>(spareEditor_)]() -> EditorWebView* {
        const auto editors = spare.lock();
        return editors ? editors->take() : nullptr;
      },
      [history = std::weak_ptr<AppHistoryWindow>(historyWindow_)](Error* error) -> KWindow* {
        const auto parts = history.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      },
      [plugins = std::weak_ptr<AppPluginsWindow>(pluginsWindow_)](Error* error) -> KWindow* {
        const auto parts = plugins.lock();
        return parts ? parts->makeWindow(error) : nullptr;
      }}));
  logic->wiring_ = std::make_shared<AccountWiring>(logic, std::move(wired));
  prefetch_ = std::make_shared<ConnectionQueue>(logic->wiring_->prefetch());
  publish(Stage::Controller);

  // The controller's own start-up; the registry's stage is published from its step.
  const Error started = logic->LogicCore::InitializeLogic();
  if (error) *error = started;
  if (!started.ok()) {
    tearDown();
    return nullptr;
  }
  if (registry_) watchers_ = AccountWatchers::Start(registry_);
  // Spelling in the body being written follows Autocorrection, in the system's language.
  if (const auto prefs = logic->prefs()) {
    MailWebProfile::setSpellChecking(prefs->PrefUseAutocorrection());
    prefs->addChangeObserver([weak = std::weak_ptr<PreferenceModel>(prefs)](PrefKey key) {
      const auto p = weak.lock();
      if (p && key == PrefKey::useAutocorrection && QCoreApplication::instance())
        MailWebProfile::setSpellChecking(p->PrefUseAutocorrection());
    });
  }
  // Messages stored before the address store gave sender ids get theirs in the background,
  // pausing while the account's sync runs.
  if (registry_ && addresses_)
    for (const auto& account : registry_->RealAccountsWithLocal())
      if (account)
        addresses_->backfillLater(account->store(), [weak = std::weak_ptr(account)] {
          const auto a = weak.lock();
          return a && AccountServices::shared()->connections && a->isWorking();
        });
  logic->entryPoints_ = EntryPoints::forLogic(logic, [weak, box = std::weak_ptr<AppOutbox>(logic->outbox_)](ComposerCommands::Hooks& c) {
    // No account prefers the inline quick reply to a window: a reply opens a composer.
    c.prefersQuickReply = [](const LightModelPtr&) { return false; };
    c.replyAllPreferred = [weak] {
      const auto self = weak.lock();
      return self && self->prefs() && self->prefs()->PrefUseReplayAll();
    };
    c.quickReply = [weak](int kind, const LightModelPtr& message) {
      const auto self = weak.lock();
      const auto conversation = self ? self->conversation() : nullptr;
      if (!conversation || !message) return;
      QuickReplyRecord record;
      record.type = kind;
      conversation->quickReplyShow(message, record);
    };
    c.raiseComposerOf = [](const LightModelPtr& draft) { return ComposerWindow::raiseWriting(draft); };
    // The companion's message goes through the outbox like any other; a refusal is shown.
    c.directlySend = directSendPort(box, [notice = c.notice](const QString& why) {
      if (notice) notice(QStringLiteral("%1 %2").arg(L("The message was not sent:"), why));
    });
    c.cancelSend = [weak](const LightModelPtr& message) {
      const auto self = weak.lock();
      if (!self || !self->outbox_ || !message) return;
      self->outbox_->cancel({message}, [](const QString& why) {
        if (!why.isEmpty()) SystemLog(kLogWordError, QStringLiteral("Cancel Send: %1").arg(why));
      });
    };
  });
  // A script's message reaches the composers and the outbox through the hand-over; no channel
  // brings scripts to it yet.
  scriptedHandover_ = std::make_shared<ScriptedHandover>(scriptedHandoverHooks(weak));
  scriptingHost_ = std::make_shared<NoScriptingHost>();
  accountSharing_ = std::make_shared<NoAccountSharing>();
  if (const Error listening = scriptingHost_->listen(scriptedHandover_); !listening.ok())
    SystemLog(kLogWordDebug, QStringLiteral("Scripts: %1").arg(listening.description));
  // Without the channel the companions cannot reach the program; the program itself still works.
  if (const Error channel = logic->entryPoints_->startExtensionChannel(logic->basexGroup(), ExtensionChannel::defaultServerName());
      !channel.ok())
    SystemLog(kLogWordError, QStringLiteral("The companions' channel: %1").arg(channel.description));
  if (spareEditor_) spareEditor_->start();
  buildHotKeys(logic);
  publish(Stage::Started);
  return logic;
}

// The step of the controller's start-up that makes the registry: the account services in one
// build (connections with Google's tokens, the profile pictures, the redo reaching the history),
// the history loaded from Local.db, then the registry, which loads every account.
std::shared_ptr<AccountsController> AppComposition::buildRegistry() {
  AccountServices services;
  services.connections = std::make_shared<AccountConnections>(std::make_shared<GoogleOAuthTokens>());
  // Before any account is made: accounts without a picture take one.
  auto pictures = ProfileIconController::create(DataFolder::path(DataFolder::Subfolder::Icons) + QStringLiteral("/myIcons"), [] {
    return ProfileIconController::systemUserPicture(qEnvironmentVariable("USER"), QDir::homePath());
  });
  pictures->Load();
  services.pictures = pictures;
  services.redo = std::make_shared<HistoryRedoSink>(std::make_shared<RedoSink>(), history_);
  // New accounts' and aliases' addresses go into the address store; the intake asks it for the
  // senders' ids.
  services.addresses = addresses_;
  services.senders = addresses_;
  // The outbox hears the redo first and matches Sent copies arriving by sync.
  if (logic_) logic_->outbox_->joinAccounts(services);
  if (history_ && parts_) history_->Initialize(parts_->dbLocalData());
  if (logic_ && parts_) logic_->rules_->LoadModels(parts_->dbLocalData());
  if (logic_ && parts_ && logic_->rulesEngine_) logic_->rulesEngine_->Open(parts_->dbLocalData());
  pendingServices_ = std::make_unique<AccountServices>(std::move(services));
  publish(Stage::Registry);
  // The outbox loads on its own queue once the accounts its rows name exist.
  if (logic_ && parts_) logic_->outbox_->open(parts_->dbLocalData(), DataFolder::root() + QStringLiteral("/Outbox"));
  return registry_;
}

std::shared_ptr<DesktopNotifications> AppComposition::buildNotifier() {
  if (stage_ < Stage::Started || stage_ >= Stage::Notifier || !logic_) return nullptr;
  notifications_ = std::make_shared<DesktopNotifications>();
  // Reading, marking read, archiving and trashing take a message's notification away.
  logic_->setNotificationCenter(notifications_);
  publish(Stage::Notifier);
  return notifications_;
}

std::shared_ptr<AccountImporter> AppComposition::buildImporter(std::function<void()> afterSummary) {
  if (stage_ < Stage::Started || stage_ >= Stage::Importer || !logic_) return nullptr;
  const std::weak_ptr<AppLogic> weak = logic_;
  AccountImporter::Services s;
  s.registry = [weak] {
    const auto l = weak.lock();
    return l ? l->accounts() : nullptr;
  };
  s.dialogs = logic_->ports().dialogs;
  s.desktop = logic_->ports().desktop;
  s.downloadFolder = [weak] {
    const auto l = weak.lock();
    return l && l->prefs() ? l->prefs()->PrefCustomDownloadPath() : QDir::homePath();
  };
  s.afterSummary = std::move(afterSummary);
  s.rules = logic_->rules_;
  s.editions = otherEditions;
  s.home = editionsHome;
  s.oldMessages = std::make_shared<EditionOldMessages>();
  importer_ = std::make_shared<AccountImporter>(std::move(s));
  if (const auto entry = logic_->entryPoints())
    entry->files().setImportAccount([importer = std::weak_ptr<AccountImporter>(importer_)](const AccountModelPtr& account) -> Error {
      if (const auto i = importer.lock()) i->importAccountsLater({account});
      return {};
    });
  publish(Stage::Importer);
  return importer_;
}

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
      Logic::setSharedLogic(key_, logic_);
      ModelServices model;
      model.application = records_;
      model.contacts = contacts_;
      model.outbox = logic_->outbox_->records();
      model.details = std::make_shared<MessageDetails>();
      ModelServices::install(key_, std::move(model));
      FolderServices::setShared(key_, records_);
      DetailSettings::install(key_, detailSettings_);
      ImapAccountObject::Install(key_, {logic_->wiring_->sync(), logic_->wiring_->operations()});
      PopAccount::Install(key_, logic_->wiring_->pop());
      LocalAccount::Install(key_, logic_->wiring_->pop());
      ConnectionQueue::setShared(key_, prefetch_);
      converters_ = std::make_shared<ComposerConverters>();
      ComposerConverters::install(key_, converters_);
      exchange_ = buildExchange(DataFolder::root() + QStringLiteral("/Trust"));
      ExchangeChecker::setShared(key_, exchange_.checker);
      CTCoreAccountBase::setExchangeMaker(key_, exchange_.connections);
      break;
    }
    case Stage::Registry:
      AccountServices::install(key_, std::move(*pendingServices_));
      pendingServices_.reset();
      accountServices_ = AccountServices::shared();
      Operations::setShared(key_, history_);
      OpModel::setOperationsPort(key_, history_);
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
      const AccountWiring::Parts& wired = logic_->wiring_->parts();
      services.hooks = wired.newMailHooks;
      services.spam = wired.spamBridge;
      services.mover = wired.spamMover;
      NewMailServices::install(key_, std::move(services));
      newMail_ = NewMailServices::shared();
      break;
    }
    case Stage::Importer: AccountImporter::setShared(key_, importer_); break;
  }
  stage_ = stage;
}

void AppComposition::endBodyPrefetch() {
  std::shared_ptr<ConnectionQueue> queue = std::move(prefetch_);
  if (!queue) return;
  ConnectionQueue::setShared(key_, nullptr);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread([queue = std::move(queue), ended]() mutable {
    queue.reset();
    ended->store(true);
  }).detach();
  if (!MainQueue::shared()->pumpUntil([ended] { return ended->load(); }, std::chrono::milliseconds(10000)))
    qWarning("[***ERROR***] Terminate: the body prefetch did not end in time");
}

void AppComposition::tearDown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (parts_) parts_->detach();
  // The reverse of the build, each stage's instances cleared before the parts they reach go.
  if (stage_ >= Stage::Importer) AccountImporter::setShared(key_, nullptr);
  importer_.reset();
  hotKeys_.reset();
  rulesWindow_.reset();
  // Every plug-in host ends with its manager.
  pluginsWindow_.reset();
  plugins_.reset();
  shortcuts_.reset();
  spareEditor_.reset();
  // Before the application, and the mail profile with it: the HTML converter's page is of it.
  ComposerConverters::install(key_, nullptr);
  converters_.reset();
  if (stage_ >= Stage::Notifier) NewMailServices::reset(key_);
  newMail_.reset();
  scriptingHost_.reset();
  accountSharing_.reset();
  scriptedHandover_.reset();
  if (logic_) logic_->entryPoints_.reset();
  watchers_.reset();
  if (stage_ >= Stage::Registry) {
    AccountsController::setShared(key_, nullptr);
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
    exchange_ = {};
    ConnectionQueue::setShared(key_, nullptr);
    prefetch_.reset();
    ImapAccountObject::Uninstall(key_);
    PopAccount::Uninstall(key_);
    LocalAccount::Uninstall(key_);
    DetailSettings::install(key_, nullptr);
    FolderServices::setShared(key_, nullptr);
    ModelServices::install(key_, {});
    Logic::setSharedLogic(key_, nullptr);
  }
  addressBook_.reset();
  // The completion index holds the store: it goes first.
  addressIndex_.reset();
  ldapDirectory_.reset();
  services_.reset();
  customSounds_.reset();
  exchangeDirectory_.reset();
  if (addresses_) {
    // The last ranks and sender ids reach the file before it closes.
    ThreadFaults::Allowance closing(QStringLiteral("the address store's last writes"), std::chrono::seconds(5));
    addresses_->flush();
  }
  contacts_.reset();
  addresses_.reset();
  registry_.reset();
  history_.reset();
  detailSettings_.reset();
  records_.reset();
  notifications_.reset();
  logic_.reset();
  parts_.reset();
}

QList<AppComposition::Port> AppComposition::ports() const {
  using State = Port::State;
  QList<Port> out;
  const bool built = stage_ != Stage::None && !tornDown_ && logic_;
  auto add = [&out](Port p) { out << std::move(p); };
  add(portOf(QStringLiteral("controller"), logic_, built && Logic::sharedLogic() == logic_));
  const ModelServices model = ModelServices::get();
  add(portOf(QStringLiteral("records: application"), model.application, built && model.application == records_));
  add(portOf(QStringLiteral("records: contacts"), model.contacts, built && addresses_ && model.contacts == contacts_));
  add(portOf(QStringLiteral("records: outbox"), model.outbox, built && logic_->outbox_ && model.outbox == logic_->outbox_->records()));
  add(portOf(QStringLiteral("records: details"), model.details, built));
  add(portOf(QStringLiteral("folders"), FolderServices::shared(), built && FolderServices::shared() == records_));
  add(portOf(QStringLiteral("detail settings"), DetailSettings::get(), built && DetailSettings::get() == detailSettings_));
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
  }
  const bool registered = built && stage_ >= Stage::Registry;
  const auto services = AccountServices::shared();
  const bool ours = registered && services == accountServices_;
  add(portOf(QStringLiteral("account services: connections"),
             ours ? std::dynamic_pointer_cast<AccountConnections>(services->connections) : nullptr));
  add(portOf(QStringLiteral("account services: pictures"),
             ours ? std::dynamic_pointer_cast<ProfileIconController>(services->pictures) : nullptr));
  add(portOf(QStringLiteral("account services: redo"), ours ? std::dynamic_pointer_cast<OutboxRedoSink>(services->redo) : nullptr));
  add(portOf(QStringLiteral("account services: outbox"), ours ? services->outbox : nullptr,
             ours && logic_->outbox_ && services->outbox == logic_->outbox_->intake()));
  add(portOf(QStringLiteral("account services: addresses"), ours ? std::dynamic_pointer_cast<AddressStore>(services->addresses) : nullptr,
             ours && services->addresses == addresses_ && services->senders == addresses_));
  add(portOf(QStringLiteral("operation history"), Operations::sharedOperations(),
             registered && Operations::sharedOperations() == history_ && history_->ready()));
  add(portOf(QStringLiteral("account registry"), AccountsController::shared(),
             registered && AccountsController::shared() == registry_ && logic_->accounts() == registry_));
  add(portOf(QStringLiteral("entry points"), built ? logic_->entryPoints() : nullptr));
  // The composer windows open through the entry points' commands, with the outbox's draft face.
  add(portOf(QStringLiteral("composer"), built && logic_->entryPoints() ? logic_->entryPoints()->composer() : nullptr,
             built && logic_->outbox_));
  add(portOf(QStringLiteral("scripted hand-over"), built ? scriptedHandover_ : nullptr));
  add(portOf(QStringLiteral("scripting host"), built ? scriptingHost_ : nullptr));
  add(portOf(QStringLiteral("account sharing"), built ? accountSharing_ : nullptr));
  add(portOf(QStringLiteral("composer: recipient hooks"), built ? recipientHooks_ : nullptr));
  add(portOf(QStringLiteral("composer: converters"), built ? converters_ : nullptr,
             built && ComposerConverters::shared() == converters_.get()));
  add(portOf(QStringLiteral("composer: completion index"), built ? addressIndex_ : nullptr));
  add(portOf(QStringLiteral("composer: directory: LDAP"), built ? ldapDirectory_ : nullptr));
  add(portOf(QStringLiteral("composer: directory: Exchange"), built ? exchangeDirectory_ : nullptr));
  add(portOf(QStringLiteral("history window"), built ? historyWindow_ : nullptr));
  add(portOf(QStringLiteral("plug-in manager"), built ? plugins_ : nullptr));
  add(portOf(QStringLiteral("export progress"), built ? logic_->ports().exportProgress : nullptr));
  add(portOf(QStringLiteral("message list"), built ? logic_->messageList() : nullptr));
  add(portOf(QStringLiteral("conversation"), built ? logic_->conversation() : nullptr));
  add(portOf(QStringLiteral("preferences window"), built ? logic_->preferences() : nullptr));
  add(portOf(QStringLiteral("global hot keys"), built ? hotKeys_ : nullptr));
  add(portOf(QStringLiteral("HTTP engine"), built ? exchange_.engine : nullptr));
  add(portOf(QStringLiteral("Exchange checker"), built ? exchange_.checker : nullptr,
             built && ExchangeChecker::shared() == std::static_pointer_cast<ExchangeChecker>(exchange_.checker)));
  add(portOf(QStringLiteral("Exchange connections"), built ? exchange_.checker : nullptr,
             built && CTCoreAccountBase::hasExchangeMaker()));
  add(portOf(QStringLiteral("custom sounds"), built ? customSounds_ : nullptr,
             built && rulesWindow_ && logic_->ruleSounds().player));
  // The outside services, each connected to its client or a stand-in of this edition.
  for (const ConfigServicePtr& service : services_ ? services_->data() : QList<ConfigServicePtr>{}) {
    Port port = portOf(QStringLiteral("services: ") + service->serviceName(), built ? service->client() : nullptr);
    if (const QString standIn = service->client()->standInName(); built && !standIn.isEmpty()) {
      port.state = Port::State::StandIn;
      port.standIn = standIn;
    }
    add(std::move(port));
  }
  const auto mail = NewMailServices::shared();
  const bool notifier = built && stage_ >= Stage::Notifier && mail == newMail_;
  add(portOf(QStringLiteral("new mail: notifications"), notifier ? std::dynamic_pointer_cast<DesktopNotifications>(mail->center) : nullptr));
  add(portOf(QStringLiteral("new mail: sounds"), notifier ? std::dynamic_pointer_cast<SoundEffectPlayer>(mail->sounds) : nullptr));
  add(portOf(QStringLiteral("new mail: preferences"), notifier ? mail->preferences : nullptr));
  add(portOf(QStringLiteral("new mail: hooks"), notifier ? mail->hooks : nullptr, wiring && mail->hooks == wiring->parts().newMailHooks));
  add(portOf(QStringLiteral("new mail: spam filter"), notifier ? mail->spam : nullptr, wiring && mail->spam == wiring->parts().spamBridge));
  add(portOf(QStringLiteral("new mail: spam mover"), notifier ? mail->mover : nullptr, wiring && mail->mover == wiring->parts().spamMover));
  add(portOf(QStringLiteral("settings files' importer"), AccountImporter::shared(),
             built && stage_ >= Stage::Importer && AccountImporter::shared() == importer_));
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
