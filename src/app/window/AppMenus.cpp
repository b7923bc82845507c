// The main menu's composition and the commands it reaches today. Commands of subsystems still to
// come (the composer, the operations, the auxiliary windows) are not registered: their items
// show disabled with the "not available yet" tooltip.
#include "app/window/AppMenus.h"

#include "services/actions/Eventx.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "app/logic/BounceCommand.h"
#include "app/services/AppPreferences.h"
#include "app/outbox/AppUndoSend.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "composer/view/ComposerWindow.h"
#include "app/logic/HelpMenu.h"
#include "app/logic/ReaderWindows.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/menus/MainMenuBar.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MenuCommandPorts.h"
#include "app/menus/MenuCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "accounts/SLQueue.h"
#include "core/LogController.h"
#include "ops/AccountOperations.h"
#include "ui/list/MessageListController.h"
#include "core/Const.h"
#include "core/Info.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KWindow.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AddLocalView.h"
#include "ui/main/BarView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/ConversationCore.h"
#include "ui/reader/DocumentWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QPointer>
#include <QToolTip>

#include <algorithm>

namespace skylark {

namespace {

// Looks the text up in the "MainMenu" context, so free functions and lambdas can translate without
// a QObject of their own. Where no translation is installed Qt gives back the English text.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

using Command = MainMenuController::Command;

// The conversation the keyboard is with: the message window in front, else the reading pane's.
std::shared_ptr<BodyLayoutController> frontConversation(const std::shared_ptr<AppLogic>& logic) {
  // Only a message window in front takes precedence. Any other active window, the preferences for
  // example, leads to the reading pane's conversation. Either answer may be null, so callers test
  // it.
  if (auto* reader = qobject_cast<MessageWindow*>(QApplication::activeWindow())) return reader->controller();
  return logic->conversation();
}

// Answers what the menu controller asks about the application's state. Each answer is read from
// the controller at the moment of the question and nothing is cached, so an item is judged by the
// current selection. A missing registry, list or folder gives false, null, zero or an empty list,
// so menus can be validated before those parts exist.
class LogicMenuPorts final : public MainMenuPorts {
 public:
  LogicMenuPorts(std::shared_ptr<AppLogic> logic, KWindow* window) : logic_(std::move(logic)), window_(window) {}
  QWidget* mainWindow() const override { return window_.data(); }
  bool isAllInbox() const override {
    const auto registry = logic_->accounts();
    return registry && registry->isAllInbox();
  }
  QList<std::shared_ptr<LightModel>> selectedMessages() const override {
    const auto list = logic_->messageLayoutControllerx();
    return list ? list->GetSelectedMessages() : QList<std::shared_ptr<LightModel>>{};
  }
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override {
    const auto registry = logic_->accounts();
    return registry ? registry->GetModelForId(rowid) : nullptr;
  }
  QList<std::shared_ptr<AccountModel>> realAccounts() const override {
    const auto registry = logic_->accounts();
    return registry ? registry->RealAccountsWithLocal() : QList<std::shared_ptr<AccountModel>>{};
  }
  QList<std::shared_ptr<FolderModel>> foldersOf(const std::shared_ptr<AccountModel>& account) const override {
    return account ? account->OrderedFolders() : QList<std::shared_ptr<FolderModel>>{};
  }
  bool arrangesFoldersByName() const override {
    const auto prefs = logic_->prefs();
    // Missing preferences count as arranged by name.
    return !prefs || prefs->PrefUseArrangeFolder();
  }
  qint64 selectedFolderCode() const override {
    const auto folder = logic_->selectedFolderx();
    return folder ? folder->standardFolderid() : 0;
  }
  // Goes through the controller's own idea of the selection, where selectedMessages asks the
  // message list directly.
  QList<std::shared_ptr<LightModel>> focusedMessages() const override { return logic_->GetSelectedMessagesFuzzy(); }
  std::shared_ptr<FolderModel> selectedFolder() const override { return logic_->selectedFolderx(); }
  std::shared_ptr<AccountModel> selectedAccount() const override {
    const auto registry = logic_->accounts();
    const auto selected = registry ? registry->selectedObjects() : AccountsController::List{};
    // With several accounts selected the last one speaks for them, as it does for the Next and
    // Previous Account commands below.
    return selected.isEmpty() ? nullptr : selected.last();
  }
  // Filled in steps, each return leaving the rest at the struct's defaults: the search flag needs
  // only the controller, the sender filter needs a list, and the quick filters need the concrete
  // MessageListController.
  MenuListState listState() const override {
    MenuListState s;
    s.globalSearchVisible = logic_->globalSearchVisible;
    const auto seam = logic_->messageLayoutControllerx();
    if (!seam) return s;
    s.senderFilter = seam->addrFromIdFilter();
    const auto list = std::dynamic_pointer_cast<MessageListController>(seam);
    if (!list) {
      // Another kind of list has no cheap count to ask for, so its selected messages are fetched
      // and counted.
      s.selectedRows = seam->GetSelectedMessages().size();
      return s;
    }
    s.unreadFilter = list->unreadFilter;
    s.flaggedFilter = list->flaggedFilter;
    s.attachFilter = list->attachFilter;
    s.threadFilter = list->threadfilter;
    s.filtering = list->isFiltering();
    // Rows are counted here without building the list of messages.
    s.selectedRows = qint64(list->CountSelectedMessages());
    return s;
  }
  QList<std::shared_ptr<LightModel>> archivable(const QList<std::shared_ptr<LightModel>>& messages,
                                               const std::shared_ptr<FolderModel>& folder) const override {
    return logic_->messageOps().filterArchiveMessages(messages, folder);
  }

 private:
  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> window_;
};

// The menus' commands over the application controller and the operation history.
class LogicMenuCommands final : public MenuCommandPorts {
 public:
  // Runs what the menus choose. Most methods are one step into the message operations, the reader
  // windows or the message list, and those whose target may not be there yet do nothing instead of
  // failing.
  LogicMenuCommands(std::shared_ptr<AppLogic> logic, KWindow* window) : logic_(std::move(logic)), window_(window) {}
  void mark(const Messages& m, qint64 mark) override { logic_->messageOps().MarkMessagesProxy(m, mark); }
  void trash(const Messages& m) override { logic_->messageOps().TrashMessages(m); }
  void bounce(const Messages& m) override {
    // bounce() is null until join has handed the parts over.
    if (const auto b = logic_->bounce()) b->BounceMessages(m);
  }
  void archive(const Messages& m) override { logic_->messageOps().ArchiveMessages(m); }
  void moveToFolder(const Messages& m, const FolderPtr& f) override { logic_->messageOps().MoveMessagesLogic(m, f); }
  void copyToFolder(const Messages& m, const FolderPtr& f) override { logic_->messageOps().CopyMessagesLogic(m, f); }
  void muteSwitch(const Messages& m) override { logic_->messageOps().MuteSwitch(m); }
  // The folder itself is passed, so the deletion works on exactly this folder, while emptyFolder
  // passes a standard folder code.
  void removeFromFolder(const Messages& m, const FolderPtr& f) override {
    logic_->messageOps().ChangeFolderStatusForMessages(m, f, [](AccountOperations& ops, const FolderPtr& from, const Messages& list) {
      ops.DeleteMessages(list, from);
    });
  }
  void transferToFolder(const Messages& m, const FolderPtr& f, bool move) override {
    logic_->messageOps().TransferMessagesLogic(m, f, move);
  }
  // The folder is identified by its standard code, so it must not be null. The callback deletes
  // completely, where removeFromFolder uses the ordinary DeleteMessages.
  void emptyFolder(const FolderPtr& folder, const Messages& m) override {
    // The captured messages of the captured folder, whatever is selected by now.
    logic_->messageOps().ChangeFolderStatusForMessages(
        m, folder->standardFolderid(),
        [](AccountOperations& ops, const FolderPtr& from, const Messages& list) { ops.CompletelyDeleteMessagesNew(list, from); });
  }
  Messages listMessages() const override {
    const auto list = logic_->messageLayoutControllerx();
    return list ? list->GetArrayMessages() : Messages{};
  }
  void removeListFilters() override {
    // Filters exist on the concrete list only, so another implementation is left as it is.
    if (const auto list = std::dynamic_pointer_cast<MessageListController>(logic_->messageLayoutControllerx())) list->removeFilters();
  }
  void openMessages(const Messages& m) override {
    if (const auto readers = this->readers()) readers->ReadWindowMessageFromMessages(m, true);
  }
  void showRawSource(const LightModelPtr& m) override {
    if (const auto readers = this->readers()) readers->ReadWindowSourceFromMessage(m);
  }
  bool showsMessage(const LightModelPtr& m) const override {
    const auto conversation = frontConversation(logic_);
    // RowForMessage gives a negative row for a message the conversation does not hold. The
    // conversation asked is the one in front, the same one loadImages works on.
    return conversation && m && conversation->core().RowForMessage(*m) >= 0;
  }
  void loadImages(const LightModelPtr& m) override {
    if (const auto conversation = frontConversation(logic_); conversation && m) conversation->LoadImagesForMessage(rowOf(*conversation, m));
  }
  void quickReply(const LightModelPtr& m, qint64 type) override {
    // The reading pane's conversation is taken here, not the one in front as in loadImages.
    const auto conversation = logic_->conversation();
    if (!conversation || !m) return;
    QuickReplyRecord record;
    record.type = type;
    conversation->quickReplyShow(rowOf(*conversation, m), record);
  }
  void compose(qint64 type, const Messages& m) override {
    const auto entry = logic_->entryPoints();
    const auto composer = entry ? entry->composer() : nullptr;
    if (!composer) return;
    // A reply or forward without messages has nothing to quote, so it opens an empty composer just
    // as New does.
    if (type == ComposerType::New || m.isEmpty()) composer->NewWindowMessage();
    else composer->NewWindowMessageForType(type, m);
  }
  // One method serves two questions. With run false it only reports whether the active composer
  // could carry out the tag; with run true it carries it out and returns true whenever a composer
  // is active, without asking canRun.
  bool composerCommand(qint64 tag, bool run) override {
    ComposerWindow* window = ComposerWindow::active();
    if (window && run) window->runCommand(tag);
    // run is tested before canRun, so the window is not touched again after a command that may
    // have closed it.
    return window != nullptr && (run || window->canRun(tag));
  }
  // `which` counts from 1 and anything outside 1 to 4 is ignored. A choice of 3, for example,
  // reads filters[2], the attachment filter. The table's order must therefore match the numbers
  // the callers send.
  void toggleQuickFilter(int which) override {
    const auto list = logic_->messageList();
    if (!list || which < 1 || which > 4) return;
    static qint64 MessageListController::*const filters[] = {&MessageListController::unreadFilter, &MessageListController::flaggedFilter,
                                                             &MessageListController::attachFilter, &MessageListController::threadfilter};
    qint64& filter = list.get()->*filters[which - 1];
    // Any value other than 1 counts as off and becomes 1, so the filter holds 0 or 1 after the
    // first switch.
    filter = filter == 1 ? 0 : 1;
    // The list is refreshed with the new filter before the bar redraws itself.
    list->RefreshMessageTableForSelectedFolder();
    if (BarView* bar = logic_->barViewx()) bar->RefreshBarView();
  }
  void selectListEnd(bool last) override {
    if (const auto list = logic_->messageList()) last ? list->SelectLast() : list->SelectFirst();
  }
  void searchAllMessages() override {
    // The window comes to the front first, so the search opens where the user can see it, then the
    // list goes to the search folder and the bar follows.
    showMainWindow();
    if (const auto list = logic_->messageList()) list->SelectSearchFolder();
    if (BarView* bar = logic_->barViewx()) bar->globlsearchManage(kFolderSearch);
  }
  void showMainWindow() override {
    if (!window_) return;
    // Three steps, because each does a different thing in Qt: show makes a hidden window visible,
    // raise puts it above the others, and activateWindow asks for the keyboard.
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
  void selectFolder(const FolderPtr& f) override { logic_->SelectFolder(f); }
  // Two null folders mean a new top-level folder; createSubFolder fills only the parent and
  // renameFolder only the folder, so the arguments alone tell the panel which of the three is
  // wanted.
  void createFolder(const Account& account) override { logic_->ShowFolderPanel(nullptr, nullptr, account); }
  void createSubFolder(const FolderPtr& parent) override {
    // The account is taken from the parent, whatever account is selected. The parent must not be
    // null.
    logic_->ShowFolderPanel(nullptr, parent, std::dynamic_pointer_cast<AccountModel>(parent->acc()));
  }
  void renameFolder(const FolderPtr& f) override {
    logic_->ShowFolderPanel(f, nullptr, std::dynamic_pointer_cast<AccountModel>(f->acc()));
  }
  void hideFolder(const FolderPtr& f, bool hide) override { logic_->messageOps().HideFolder(f, hide); }
  void fullSynchFolder(const FolderPtr& f) override { logic_->messageOps().FullSynchFolder(f); }
  void markAllAsRead(const FolderPtr& f) override { logic_->messageOps().MarkAllAsReadFolder(f); }
  void deleteFolder(const FolderPtr& f) override { logic_->DeleteFolderPanel(f); }
  bool fullSynching(const Account& account) const override {
    // A missing account or one without a connection queue counts as not synchronising.
    const auto queue = account ? account->connQueue() : nullptr;
    return queue && queue->fullSynching();
  }
  QList<Account> realAccountsWithoutLocal() const override {
    const auto registry = logic_->accounts();
    return registry ? registry->RealAccounts() : QList<Account>{};
  }
  QList<Account> realAccountsWithLocal() const override {
    const auto registry = logic_->accounts();
    return registry ? registry->RealAccountsWithLocal() : QList<Account>{};
  }
  void confirm(const QString& message, const QString& informative, const QString& action, std::function<void()> confirmed) override {
    const auto dialogs = logic_->ports().dialogs;
    if (!dialogs) return;  // nobody to ask: nothing is deleted
    AlertSpec alert;
    alert.messageText = message;
    alert.informativeText = informative;
    // The answer is the button's index: 0 is Cancel and 1 the action, so the order here and the
    // test for 1 below belong together. With Cancel as the default, Enter on its own confirms
    // nothing.
    alert.buttons = {tr("Cancel"), action};  // the first is the default
    alert.style = AlertSpec::Style::Critical;
    dialogs->beginSheet(alert, WindowRef{}, [confirmed = std::move(confirmed)](int answer) {
      if (answer == 1 && confirmed) confirmed();
    });
  }
  void track(const QString& kind, const QString& name) override {
    auto& log = LogController::sharedcontroller();
    // Only the exact word "Account" selects the account event; any other kind is counted as an
    // interaction.
    if (kind == QLatin1String("Account")) log.TrackEventVersionActionAccount(name);
    else log.TrackEventVersionActionInteraction(name);
  }

 private:
  std::shared_ptr<ReaderWindows> readers() const {
    // Asked for at each use, because the entry points are set after start-up and can be taken back
    // again. Null until then, so each caller tests the result.
    const auto entry = logic_->entryPoints();
    return entry ? entry->readers() : nullptr;
  }
  // The conversation's own record of the message: the one its cells were made for.
  static LightModelPtr rowOf(BodyLayoutController& conversation, const LightModelPtr& m) {
    // A message the conversation does not hold gives a negative row, and then m itself is
    // returned. m is dereferenced, so callers test it first.
    const qint64 row = conversation.core().RowForMessage(*m);
    const LightModelPtr shown = row >= 0 ? conversation.core().MessageForRow(row) : nullptr;
    return shown ? shown : m;
  }

  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> window_;
};

// A preference switch: the title by the current value, the value turned over when chosen.
Command toggle(const std::shared_ptr<PreferenceModel>& prefs, bool (PreferenceModel::*get)() const,
               void (PreferenceModel::*set)(bool), const char* offTitle, const char* onTitle, bool check = false) {
  // For a switch with titles the text names what choosing the item will do, not the present state:
  // with profile icons on, tag 17 reads "Hide Profile Icons". With `check` the item keeps its
  // title and shows a tick, so both titles may be empty. prefs must not be null.
  Command c;
  c.validate = [prefs, get, offTitle, onTitle, check](KMenuItem& item, const MenuContext&) {
    const bool on = (prefs.get()->*get)();
    if (check) item.setState(on ? KMenuItem::State::On : KMenuItem::State::Off);
    else item.setTitle(tr(on ? onTitle : offTitle));
    return true;
  };
  // The value is read again when the item is chosen, so a change made elsewhere since the menu was
  // drawn is turned over correctly.
  c.run = [prefs, get, set](KMenuItem&, const MenuContext&) { (prefs.get()->*set)(!(prefs.get()->*get)()); };
  return c;
}

}  // namespace

// Builds the controller over the state ports, the model over the controller, and then fills in the
// commands. The order counts: the help items need the model and the controller, while
// registerMenuCommands and the folder menu need commands_. The finished menu becomes the
// application's main menu last, once its commands are in place.
AppMenus::AppMenus(std::shared_ptr<AppLogic> logic, KWindow* mainWindow, Hooks hooks)
    : logic_(std::move(logic)), mainWindow_(mainWindow), hooks_(std::move(hooks)) {
  controller_ = std::make_shared<MainMenuController>(std::make_shared<LogicMenuPorts>(logic_, mainWindow));
  model_ = std::make_unique<MainMenuModel>(controller_);
  std::weak_ptr<MainMenuController> weak = controller_;
  // The weak pointer keeps the model from holding the controller alive. Once the controller is
  // gone each item validates as false.
  model_->setValidator([weak](const KMenuItem& item) {
    const auto c = weak.lock();
    return c && c->validateMenuItem(item);
  });
  addHelpItems();
  commands_ = std::make_shared<LogicMenuCommands>(logic_, mainWindow);
  registerCommands();
  registerMenuCommands(*controller_, commands_, logic_->prefs());
  std::weak_ptr<AppLogic> weakLogic = logic_;
  FolderContextMenu::Ports folderPorts;
  // Locked at each question, so a folder menu that outlasts the controller's other holders gets
  // the answer false.
  folderPorts.isAllInbox = [weakLogic] {
    const auto logic = weakLogic.lock();
    const auto registry = logic ? logic->accounts() : nullptr;
    return registry && registry->isAllInbox();
  };
  folderPorts.realAccountsWithLocal = [commands = commands_] { return commands->realAccountsWithLocal(); };
  folderMenu_ = std::make_shared<FolderContextMenu>(std::move(folderPorts), commands_);
  KMenu::setMainMenu(model_->root());
  // The end of every responder chain: actions nobody in the window took reach the controller.
  KResponderChain::setApplicationDelegate(std::static_pointer_cast<KActionTarget>(controller_));
}

AppMenus::~AppMenus() {
  // The global is cleared only if it still points to this object's menu, so a main menu set by
  // someone else since then stays. Without the clearing it would point into a model about to be
  // destroyed.
  if (KMenu::mainMenu() == model_->root()) KMenu::setMainMenu(nullptr);
}

// Each call makes a new bar over the same model and controller, so bars of different windows show
// the same items and run the same commands.
MainMenuBar* AppMenus::installBar(KWindow* window) {
  if (!window) return nullptr;
  auto* bar = new MainMenuBar(*model_, *controller_, window);
  window->setMenuBar(bar);
  return bar;
}

// Turns an item's title into a short notice beside the focus. "Print..." loses its dots and
// becomes "Print: not available yet."
void AppMenus::notAvailable(KWindow* window, const QString& what) {
  // Said where the user looks, never asked: a key or a bar button leaves no dialog to dismiss.
  QString text = what;
  for (const QString& dots : {QStringLiteral("..."), QStringLiteral("\u2026")})
    if (text.endsWith(dots)) text.chop(dots.size());
  // A text that already ends with a full stop is a whole sentence and is shown unchanged. The undo
  // command uses this to show its own reason, so the dots must be taken off first: a title's "..."
  // would otherwise pass for the end of a sentence.
  if (!text.endsWith(QLatin1Char('.'))) text = tr("%1: not available yet.").arg(text);
  // Kept so that the last notice can be read after the tip has vanished.
  lastNotice() = text;
  QWidget* at = QApplication::focusWidget();
  // A focus widget in another window would put the tip away from the window concerned, so the
  // window itself is used instead.
  if (!at || (window && at->window() != window)) at = window;
  // The tip stands 12 to the right of the widget's corner and at most 24 below it: a line edit 20
  // high gives 20, a list 400 high gives 24. With neither a widget nor a window it goes to the
  // cursor.
  const QPoint where = at ? at->mapToGlobal(QPoint(12, std::min(at->height(), 24))) : QCursor::pos();
  QToolTip::showText(where, text, at);
}

QString& AppMenus::lastNotice() {
  // One string for the whole program, handed out by reference so that notAvailable can write to
  // it.
  static QString text;
  return text;
}

void AppMenus::addHelpItems() {
  // The index counts from 0, so this is the eighth top-level menu. value() gives null when there
  // are fewer, and then no items are added.
  KMenu* help = model_->topLevelMenus().value(7);
  if (!help) return;
  const auto& c = Const::sharedConst();
  for (const HelpMenuItem& entry : HelpMenuItems(c.hockeyButtons(), logic_->hasMAS.load())) {
    if (entry.isSeparator()) {
      help->addSeparatorItem();
      continue;
    }
    auto* item = help->addItem(entry.title, entry.action.toLatin1());
    // The item is aimed at the controller directly, so it works whichever widget has the focus.
    item->setTarget(std::static_pointer_cast<KActionTarget>(controller_));
    const QString action = entry.action;
    if (HelpLinkForAction(action).isEmpty()) continue;  // no address in this build: says so
    // The handler captures this object, so it must not run after AppMenus is gone. The action is
    // kept in a copy, because the entry lives only for one round of the loop.
    controller_->setAction(action.toLatin1(), Command{{}, [this, action](KMenuItem&, const MenuContext&) {
                                                  if (logic_->ports().desktop) OpenHelpLink(action, *logic_->ports().desktop);
                                                }});
  }
}

// Three groups, split by subject. Each registers its commands either by action name or by the
// item's tag, and a later group needs nothing from an earlier one.
void AppMenus::registerCommands() {
  registerAppCommands();
  registerMailCommands();
  registerMessageListCommands();
}

// The application's own items: Quit and About, the windows, the program's folders, Preferences.
void AppMenus::registerAppCommands() {
  MainMenuController& c = *controller_;
  // The handlers hold a shared pointer of their own to the controller, so they do not depend on
  // this object's member. The parts behind it are looked up when an item is chosen.
  const std::shared_ptr<AppLogic> logic = logic_;

  // The application menu's items, in File and Help.
  // Ctrl+Q reads nothing of the selection: the quit's first step never waits for a store.
  c.setAction("terminate:", Command{{}, [this](KMenuItem&, const MenuContext&) {
                                      // The hook may be unset, and then Quit does nothing.
                                      if (hooks_.quit) hooks_.quit();
                                    }, true});
  c.setAction("orderFrontStandardAboutPanel:", Command{{}, [this](KMenuItem&, const MenuContext&) {
                                                         // The sheet does not block, so the alert has to
                                                         // outlive this handler. It is let go in its own end
                                                         // callback, with deleteLater because it is still
                                                         // running when the callback is called.
                                                         auto* alert = new KAlert(mainWindow_);
                                                         alert->setAlertStyle(KAlert::Style::informational);
                                                         alert->setMessageText(QStringLiteral("Skylark"));
                                                         alert->setInformativeText(tr("Version %1").arg(ApplicationVersion()));
                                                         alert->addButtonWithTitle(QStringLiteral("OK"));
                                                         alert->beginSheet(mainWindow_, [alert](int) { alert->deleteLater(); });
                                                       }});
  // Windows.
  c.setAction("performClose:", Command{[](KMenuItem&, const MenuContext&) { return QApplication::activeWindow() != nullptr; },
                                       [](KMenuItem&, const MenuContext&) {
                                         // The active window is asked for again, since it may have
                                         // changed or gone after the item was validated. It can be
                                         // any window of the program, not just the main one.
                                         if (QWidget* w = QApplication::activeWindow()) w->close();
                                       }});
  c.setAction("performMiniaturize:", Command{[](KMenuItem&, const MenuContext&) { return QApplication::activeWindow() != nullptr; },
                                             [](KMenuItem&, const MenuContext&) {
                                               if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
                                             }});
  // This item and the five after it follow one path: the entry points, then the reader windows,
  // then the window. Both are looked up when the item is chosen, so the items can be registered
  // before start-up has made them; until then choosing one does nothing.
  c.setAction("ShowRules:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                     if (const auto entry = logic->entryPoints())
                                       if (const auto readers = entry->readers()) readers->ReadWindowRules();
                                   }});
  c.setAction("ShowPlugins:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                       if (const auto entry = logic->entryPoints())
                                         if (const auto readers = entry->readers()) readers->ReadWindowPlugins();
                                     }});
  c.setAction("ShowHistory:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                       if (const auto entry = logic->entryPoints())
                                         if (const auto readers = entry->readers()) readers->ReadWindowHistory();
                                     }});
  c.setAction("ShowActivity:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                        if (const auto entry = logic->entryPoints())
                                          if (const auto readers = entry->readers()) readers->ReadWindowActivities();
                                      }});
  c.setAction("openLog:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                   if (const auto entry = logic->entryPoints())
                                     if (const auto readers = entry->readers()) readers->ReadWindowLog();
                                 }});
  c.setAction("ShowAddresses:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                         if (const auto entry = logic->entryPoints())
                                           if (const auto readers = entry->readers()) readers->ReadWindowAddresses();
                                       }});
  // On only while an enabled Exchange account is there to ask (looked at each time the menu
  // opens); off, its tip says why.
  c.setAction("ShowGAL:", Command{[logic](KMenuItem& item, const MenuContext&) {
                                    const auto registry = logic->accounts();
                                    // One enabled Exchange account is enough, and disabled ones
                                    // are passed over. Without a registry an empty list is walked,
                                    // which leads to the tip and a disabled item.
                                    for (const AccountModelPtr& account : registry ? registry->AllAccounts() : AccountsController::List())
                                      if (account && account->isExchange() && account->enabled()) return true;
                                    item.setToolTip(tr("Needs an enabled Exchange account: the global address list is on Exchange servers."));
                                    return false;
                                  },
                                  [logic](KMenuItem&, const MenuContext&) {
                                    if (const auto entry = logic->entryPoints())
                                      if (const auto readers = entry->readers()) readers->ReadWindowGal();
                                  },
                                  true});
  c.setAction("ShowInDataFinder:", Command{{}, [logic](KMenuItem&, const MenuContext&) { logic->messageCommands().ShowInFinder(logic->basexGeneric()); }});
  // The logs on disk are the Exchange traces; the folder is made when first shown.
  c.setAction("ShowLogsFolder:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                           const QString folder = logic->basexExchangeLog();
                                           // mkpath makes missing parents too and leaves an
                                           // existing folder alone, so the path is made ready
                                           // before it is shown.
                                           QDir().mkpath(folder);
                                           logic->messageCommands().ShowInFinder(folder);
                                         }});
  c.setAction("ShowPluginsFolder:", Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                              if (logic->ports().desktop) logic->ports().desktop->openFile(logic->basexPlugin());
                                            }});

  // Message ▸ Mark as Reminder and Send to: the selection made into a reminder, or an event.
  for (const auto& entry : {std::pair{qint64(145), CalendarItems::Kind::Task}, std::pair{qint64(146), CalendarItems::Kind::Event}}) {
    // Copied out of the pair, because the handler runs long after the loop's values are gone.
    const CalendarItems::Kind kind = entry.second;
    // Both functions use the messages captured in the menu's context, so the item acts on the
    // selection it was validated for. Without calendar items or with an empty selection it is
    // disabled.
    c.setCommand(entry.first, Command{[logic](KMenuItem&, const MenuContext& ctx) { return logic->calendarItems() && !ctx.messages.isEmpty(); },
                              [logic, kind](KMenuItem&, const MenuContext& ctx) {
                                if (const auto calendar = logic->calendarItems()) calendar->createFromMessages(kind, ctx.messages);
                              }});
  }

  // Preferences… (Ctrl+,): the window is made at its first opening and comes to the front.
  c.setCommand(124, Command{{}, [logic](KMenuItem&, const MenuContext&) {
                              // preferences() is null until join, and then the item does nothing.
                              if (const auto prefs = logic->preferences()) prefs->open();
                            }});
}

// Mail and accounts, going to a folder, and the View menu's items that turn a preference.
void AppMenus::registerMailCommands() {
  MainMenuController& c = *controller_;
  const std::shared_ptr<AppLogic> logic = logic_;
  // May be null; the items that turn a preference are then not registered at all.
  const auto prefs = logic_->prefs();

  // Mail and accounts.
  c.setCommand(21, Command{{}, [logic](KMenuItem&, const MenuContext&) { logic->RefreshMailsInbox(); }});
  // Taken once, at registration, and kept by the handlers below, so the registry has to exist
  // before AppMenus is built.
  const auto registry = logic->accounts();
  // Without the special account the item is hidden. With it but with a single account the item
  // stays visible and disabled, since the joint inbox would add nothing there.
  c.setAction("selectAllInboxes:", Command{[registry](KMenuItem& item, const MenuContext&) {
                                             const bool exists = registry && registry->GetSpecialAllAccount();
                                             item.setVisible(exists);
                                             return exists && !registry->isSingleAccount();
                                           },
                                           [registry](KMenuItem&, const MenuContext&) { registry->selectAllInbox(); }});
  // Moves the selection by one account and wraps at both ends. With three accounts, a step of 1
  // from the last gives 3 % 3 = 0, the first; a step of -1 from the first gives (-1 % 3 + 3) % 3 =
  // 2, the last.
  auto step = [registry](int by) {
    if (!registry) return;
    const auto all = registry->AllAccounts();
    if (all.isEmpty()) return;
    const auto selected = registry->selectedObjects();
    // With nothing selected, or a selected account no longer in the list, the index is -1 and
    // either direction starts at the first account.
    const qsizetype at = selected.isEmpty() ? -1 : all.indexOf(selected.last());
    const qsizetype n = all.size();
    // Adding n before the second remainder is needed because % keeps the minus sign in C++. A
    // selection of several accounts is replaced by the single new one.
    registry->setSelectedObjects({all[((at < 0 ? 0 : at + by) % n + n) % n]});
  };
  c.setAction("nextAccount:", Command{{}, [step](KMenuItem&, const MenuContext&) { step(1); }});
  c.setAction("prevAccount:", Command{{}, [step](KMenuItem&, const MenuContext&) { step(-1); }});

  // Going to a folder, then the main window to the front.
  const std::pair<qint64, qint64> goTo[] = {{41, 1},     {42, 2},     {43, 3},     {44, 4},     {45, 5},     {46, 7},
                                            {446, 8},    {48, 56},    {1412, 101}, {1413, 51},  {1414, 52},  {1415, 53},
                                            {1416, 54},  {1417, 6},   {1418, 11},  {1419, 12},  {1420, 13}};
  // Each pair is a menu tag and the standard folder code it selects. The codes follow no formula
  // (tag 45 gives 5 but 46 gives 7), hence a table.
  for (const auto& [tag, code] : goTo)
    c.setCommand(tag, Command{{}, [this, logic, code = code](KMenuItem&, const MenuContext&) {
                                logic->SelectStandardFolder(code);
                                // The folder is selected first, so the window comes forward with
                                // the new folder already chosen.
                                if (hooks_.showMainWindow) hooks_.showMainWindow();
                              }});

  // toggle and the handlers below use prefs without a test, so this one condition covers them all.
  if (prefs) {
    using P = PreferenceModel;
    // The title for the off state comes first. Swapping the two would make the item announce the
    // opposite of what it does.
    c.setCommand(17, toggle(prefs, &P::PrefShowImages, &P::ShowAvatar, "Show Profile Icons", "Hide Profile Icons"));
    c.setCommand(23, toggle(prefs, &P::PrefProfileImages, &P::ShowProfileAvatar, "Show Accounts Icons", "Hide Accounts Icons"));
    c.setCommand(25, toggle(prefs, &P::PrefAccountBar, &P::ShowViewAccountBar, "Show Accounts", "Hide Accounts"));
    c.setCommand(29, toggle(prefs, &P::PrefUseDownView, &P::SavePrefUseDownView, "Show Advanced View", "Hide Advanced View"));
    // Written out instead of using toggle, because the setter here is given 0 or 1 where toggle
    // passes a bool.
    c.setCommand(135, Command{[prefs](KMenuItem& item, const MenuContext&) {
                                item.setTitle(tr(prefs->PrefShowHidedFolders() ? "Hide Hidden Folders" : "Reveal Hidden Folders"));
                                return true;
                              },
                              [prefs](KMenuItem&, const MenuContext&) { prefs->SaveHidedFolders(prefs->PrefShowHidedFolders() ? 0 : 1); }});
    c.setCommand(203, toggle(prefs, &P::PrefUseExpandedQuote, &P::SavePrefExpandedQuote, "", "", true));
    c.setCommand(205, toggle(prefs, &P::PrefUseRenderModeHTML, &P::SavePrefUseRenderModeHTML, "Switch to Rich Text", "Switch to Plain Text"));
    c.setCommand(244, toggle(prefs, &P::PrefUseProfileColor, &P::SavePrefUseProfileColor, "Show Accounts Colors", "Hide Accounts Colors"));
    c.setCommand(245, toggle(prefs, &P::PrefUseRoundIcons, &P::SaveUseRoundIcons, "Use Square Icons", "Use Round Icons"));
    c.setCommand(246, toggle(prefs, &P::PrefUseImportant, &P::SavePrefUseImportant, "Show Important", "Hide Important"));
    c.setCommand(247, toggle(prefs, &P::PrefUseUnreadHighlight, &P::SavePrefUseUnreadHighlight, "", "", true));
    c.setCommand(259, toggle(prefs, &P::PrefUseFilterView, &P::SavePrefFilterView, "Show Filter", "Hide Filter"));
    c.setCommand(668, toggle(prefs, &P::PrefUseFolderSearch, &P::SavePrefUseFolderSearch, "Show Folder Filter", "Hide Folder Filter"));
    c.setCommand(6667, toggle(prefs, &P::PrefUseArrangeFolder, &P::SavePrefUseArrangeFolder, "", "", true));
    // Keeps the tick from toggle but replaces its action: after saving the new order the list is
    // refreshed, so that the visible rows follow it at once.
    Command reverse = toggle(prefs, &P::PrefUseReverseOrder, &P::SavePrefUseReverseOrder, "", "", true);
    reverse.run = [prefs, logic](KMenuItem&, const MenuContext&) {
      prefs->SavePrefUseReverseOrder(!prefs->PrefUseReverseOrder());
      if (const auto list = logic->messageLayoutControllerx()) list->RefreshMessageTableForSelectedFolder();
    };
    c.setCommand(51, reverse);
    // The reading pane: one of the pair shows at a time.
    c.setCommand(28, Command{[prefs](KMenuItem& item, const MenuContext&) {
                               // Tags 28 and 288 do the same thing when chosen and differ only in
                               // when they show: this one while the reading pane is off, 288 while
                               // it is on. The two conditions must stay opposites, or both items
                               // or neither would appear.
                               item.setVisible(!prefs->PrefUseBodyView());
                               return true;
                             },
                             [prefs](KMenuItem&, const MenuContext&) { prefs->SaveUseBodyView(!prefs->PrefUseBodyView()); }});
    c.setCommand(288, Command{[prefs](KMenuItem& item, const MenuContext&) {
                                item.setVisible(prefs->PrefUseBodyView());
                                return true;
                              },
                              [prefs](KMenuItem&, const MenuContext&) { prefs->SaveUseBodyView(!prefs->PrefUseBodyView()); }});
    c.setCommand(27, Command{[prefs](KMenuItem& item, const MenuContext&) {
                               // Unlike the reading pane's pair, this one and 227 also return
                               // their condition, so the hidden one is disabled as well. Each
                               // writes a fixed value and not the opposite of the present one, so
                               // running it twice changes nothing more.
                               item.setVisible(!prefs->PrefUseFolderView());
                               return !prefs->PrefUseFolderView();
                             },
                             [prefs](KMenuItem&, const MenuContext&) { prefs->SaveUseFolderView(true); }});
    c.setCommand(227, Command{[prefs](KMenuItem& item, const MenuContext&) {
                                item.setVisible(prefs->PrefUseFolderView());
                                return prefs->PrefUseFolderView();
                              },
                              [prefs](KMenuItem&, const MenuContext&) { prefs->SaveUseFolderView(false); }});
    // Fixed layouts: message detail, folders, account bar.
    const std::tuple<qint64, bool, bool, bool> layouts[] = {{110, false, false, true}, {111, true, true, true}, {1112, true, true, false}};
    // The three flags stand for the reading pane, the folders and the account bar, in that order.
    // Tag 1112, for example, shows the first two and hides the bar. Fixed values make the result
    // the same whatever was visible before.
    for (const auto& [tag, body, folders, bar] : layouts)
      c.setCommand(tag, Command{{}, [prefs, body = body, folders = folders, bar = bar](KMenuItem&, const MenuContext&) {
                                  prefs->SaveUseBodyView(body);
                                  prefs->SaveUseFolderView(folders);
                                  prefs->ShowViewAccountBar(bar);
                                }});
    c.setCommand(202, Command{{}, [prefs](KMenuItem&, const MenuContext&) { prefs->IncrementZoom(); }});
    c.setCommand(201, Command{{}, [prefs](KMenuItem&, const MenuContext&) { prefs->DecrementZoom(); }});
    c.setCommand(204, Command{{}, [prefs](KMenuItem&, const MenuContext&) { prefs->ResetZoom(); }});
  }
}

// The message list's and the reading pane's items, and Undo and Redo of changes to messages.
void AppMenus::registerMessageListCommands() {
  MainMenuController& c = *controller_;
  const std::shared_ptr<AppLogic> logic = logic_;

  // The message list and the reading pane.
  auto hasSelection = [logic](KMenuItem&, const MenuContext&) { return !logic->GetSelectedMessagesFuzzy().isEmpty(); };
  c.setCommand(24, Command{hasSelection, [logic](KMenuItem&, const MenuContext&) { logic->messageCommands().PrintMessageFuzzy(); }});
  c.setCommand(1411, Command{hasSelection, [logic](KMenuItem&, const MenuContext&) { logic->messageCommands().ExportEmlMessageFuzzy(); }});
  // Every account's settings into a folder the user picks; nothing to export without accounts.
  c.setCommand(14111, Command{[logic](KMenuItem&, const MenuContext&) {
                                const auto registry = logic->accounts();
                                // Disabled accounts count too, so the item is on even when no
                                // account is enabled. The importer is looked up again when the
                                // item is chosen, because it may have gone in between.
                                return AccountImporter::shared() && registry && !registry->RealAccountsWithDisabled().isEmpty();
                              },
                              [](KMenuItem&, const MenuContext&) {
                                if (const auto importer = AccountImporter::shared()) importer->exportAccounts();
                              }});
  // An offline account, in a panel of its own until the preferences window can hold the sheet.
  c.setCommand(14112, Command{{}, [logic](KMenuItem&, const MenuContext&) {
                                AddLocalView::Delegate d;
                                // The panel may stay open for long, so it holds the controller
                                // weakly and asks for the registry when it needs it; after the
                                // controller is gone it gets null.
                                d.registry = [weak = std::weak_ptr<AppLogic>(logic)] {
                                  const auto l = weak.lock();
                                  return l ? l->accounts() : nullptr;
                                };
                                d.postError = [](const QString& text) { LogController::sharedcontroller().PostErrorString(text); };
                                AddLocalView::ShowLocalAccount(std::move(d));
                              }});
  c.setCommand(499, Command{{}, [logic](KMenuItem&, const MenuContext&) { logic->ActiveSearch(); }});
  // Both items that step through the conversation are disabled when canMute() answers 2, and
  // enabled for any other answer.
  auto oneConversation = [](KMenuItem&, const MenuContext& ctx) { return ctx.canMute() != 2; };
  c.setCommand(143, Command{oneConversation, [logic](KMenuItem&, const MenuContext&) { logic->SelectNextRowBodyTable(); }});
  c.setCommand(144, Command{oneConversation, [logic](KMenuItem&, const MenuContext&) { logic->SelectPrevRowBodyTable(); }});
  c.setCommand(250, Command{[logic](KMenuItem& item, const MenuContext&) {
                              const auto list = logic->messageLayoutControllerx();
                              // A sender filter other than 0 is in force. The item then offers its
                              // removal and stays enabled even with no message selected, since
                              // otherwise an emptied list would leave no way back through this
                              // item.
                              const bool scoped = list && list->addrFromIdFilter() != 0;
                              item.setTitle(tr(scoped ? "Remove the Sender Filter" : "Show Messages from the Same Sender"));
                              return scoped || (list && list->SelectedMessage());
                            },
                            [logic](KMenuItem&, const MenuContext&) {
                              // The scope is switched before the refresh, so that the list is read
                              // with the new filter.
                              logic->ScopeSwitch();
                              if (const auto list = logic->messageLayoutControllerx()) list->RefreshMessageTableForSelectedFolder();
                            }});
  c.setCommand(251, Command{{}, [logic](KMenuItem&, const MenuContext&) { logic->ScopeSelect(); }});

  // Changes to messages, each a recorded operation Edit ▸ Undo takes back. Undo and Redo travel
  // from the focused widget first, so in a text field they undo the typing, never an operation.
  // The marks, Trash and Archive are registered with the other message commands (MenuCommands).
  // A message just sent and still in its send delay is taken back first, unless a change to
  // messages was made after it.
  const auto undoSend = makeAppUndoSend(logic);
  // The reason for a refused undo may arrive after the main window has closed, so the window is
  // watched and not held as a plain pointer.
  QPointer<KWindow> undoWindow(mainWindow_);
  c.setAction("undo:", Command{[logic, undoSend](KMenuItem& item, const MenuContext&) {
                                 // The same question is asked when the item is chosen, with the
                                 // same undoSend object, so the title and the action follow one
                                 // rule.
                                 if (undoSend->menuOffer(logic->messageOps().undoFiled())) {
                                   item.setTitle(tr("Undo Send"));
                                   return true;
                                 }
                                 item.setTitle(logic->messageOps().undoMenuTitle());
                                 return logic->messageOps().canUndo();
                               },
                               [logic, undoSend, undoWindow](KMenuItem&, const MenuContext&) {
                                 // Read once and used for both the question and the undo, so both
                                 // judge by the same state of the operation history. If the send
                                 // is no longer on offer, the newest recorded change is undone
                                 // instead.
                                 const quint64 filed = logic->messageOps().undoFiled();
                                 if (!undoSend->menuOffer(filed)) {
                                   logic->messageOps().Undo();
                                   return;
                                 }
                                 undoSend->undoNewest(filed, [undoWindow](const QString& why) {
                                   // An empty reason means there is nothing to tell. The added
                                   // full stop makes notAvailable show the reason as a finished
                                   // sentence, without its "not available yet".
                                   if (!why.isEmpty()) AppMenus::notAvailable(undoWindow, why + QLatin1Char('.'));
                                 });
                               }});
  // Redo concerns recorded operations only: a send that was taken back has no counterpart here.
  c.setAction("redo:", Command{[logic](KMenuItem& item, const MenuContext&) {
                                 item.setTitle(logic->messageOps().redoMenuTitle());
                                 return logic->messageOps().canRedo();
                               },
                               [logic](KMenuItem&, const MenuContext&) { logic->messageOps().Redo(); }});
}

}  // namespace skylark
