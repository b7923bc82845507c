// The main menu and the window bar.
//
// messages_menu_open_ms: the menu bar's Messages menu opened with one message of the first of 10
// accounts of 500 folders each selected: the controller's validation of every item and the
// insertion of the Folder and Labels items (their folder submenus filled only when they show),
// then the menu popped up and shown offscreen; wall time, median of 31 openings. Anchor: a plain
// QMenu of the same number of items popped up and shown the same way (anchor_plain_menu_ms).
// folder_submenu_open_ms: the first showing of Folder > Move To, which fills it with the account's
// 500 folders, popped up and shown the same way.
// bar_layout_us: one "splitResize" of the 38-point bar over the three panes (buttons, title and
// filter bar placed against the list column, then the title and filter bar brought up to date),
// the list pane's width changed between steps, thread CPU time, median of 15 rounds of 200.
// Anchor: the same number of setGeometry calls on plain child widgets (anchor_set_geometry_us).
// menu_validate_all_us: every item of the main menu validated once with a fresh capture of a
// 1,000-message selection of the Inbox (titles, marks and the selection tests they ask), thread
// CPU time, median of 31. Anchor: the same items through a validator that only answers YES
// (anchor_validate_trivial_us).
// key_equivalent_dispatch_us: Ctrl+E from the key event to the Archive command (the key table
// searched, the context captured, the item validated, the command called; the operation itself is
// a no-op port), one-message selection, median of 201.
// dispatch_main_us: the main-thread time of choosing an already validated item (Mark as Read over
// the 1,000 messages), the command excluded, median of 201.
// folder_menu_build_us: the folder context menu of a plain folder built and let go, median of 201.
// transfer_submenu_open_ms: Folder > Transfer to Account opened for the first time on 10
// accounts of 500 folders (the accounts listed, their folders left to their own opening), popped
// up and shown; median of 15 fresh menus. transfer_account_open_ms: one account's 500 folders
// under it, opened the same way.
// context_menu_build_ms: the message list's context menu for a 1,000-message selection of the
// Inbox of the first of 10 accounts of 500 folders built and let go (its Folder, Labels and Send
// to submenus left to their own opening), wall time, median of 31. Anchor: a plain KMenu of the
// same number of items built and let go (anchor_plain_context_menu_ms).
// body_menu_build_ms: the conversation view's menu of one message built and let go, median of 31.
// handler_dispatch_us: "Mark as Read" chosen on that menu's item over the 1,000 messages: the
// handler reads the item and calls the command port (a no-op), thread CPU time, median of 201.
// plugin_menu_build_ms: "Send to" with two plug-ins answering one item each, median of 31.
// capability_tests_1000_us: every selection test (star, important, spam, trash, pending, mute,
// the star and important titles, archive) over 1,000 messages, median of 201.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "accounts/AccountModel.h"
#include "app/menus/MainMenuBar.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/MainMenuPorts.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MenuCommandPorts.h"
#include "app/menus/MenuCommands.h"
#include "app/menus/MessageContextMenu.h"
#include "app/menus/PluginMenus.h"
#include "app/menus/SelectionTests.h"
#include "accounts/ProviderModel.h"
#include "model/ModelServices.h"
#include "model/UidFlags.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KWindow.h"
#include "ui/main/BarPorts.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"
#include "ui/main/TolmSplit.h"

using namespace skylark;
using bench::median;

namespace {

class Ports final : public MainMenuPorts {
 public:
  QWidget* main = nullptr;
  QList<std::shared_ptr<AccountModel>> accounts;
  QHash<const AccountModel*, QList<std::shared_ptr<FolderModel>>> folders;
  QList<std::shared_ptr<LightModel>> selection;

  QWidget* mainWindow() const override { return main; }
  bool isAllInbox() const override { return false; }
  QList<std::shared_ptr<LightModel>> selectedMessages() const override { return selection; }
  // Accounts 1…10 in order.
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override { return accounts.value(rowid - 1); }
  QList<std::shared_ptr<AccountModel>> realAccounts() const override { return accounts; }
  QList<std::shared_ptr<FolderModel>> foldersOf(const std::shared_ptr<AccountModel>& a) const override {
    return folders.value(a.get());
  }
  qint64 selectedFolderCode() const override { return folder ? folder->standardFolderid() : 0; }
  std::shared_ptr<FolderModel> folder;
  MenuListState list;
  QList<std::shared_ptr<LightModel>> focusedMessages() const override { return selection; }
  std::shared_ptr<FolderModel> selectedFolder() const override { return folder; }
  std::shared_ptr<AccountModel> selectedAccount() const override { return accounts.value(0); }
  MenuListState listState() const override { return list; }
  QList<std::shared_ptr<LightModel>> archivable(const QList<std::shared_ptr<LightModel>>& messages,
                                               const std::shared_ptr<FolderModel>& shown) const override {
    QList<std::shared_ptr<LightModel>> out;
    for (const auto& m : messages)
      if (m && shown && m->ExistForFolder(shown)) out << m;
    return out;
  }
};

// Commands that do nothing: the benchmarks time the menus, not the operations.
class NoCommands final : public MenuCommandPorts {
 public:
  int calls = 0;
  void mark(const Messages&, qint64) override { ++calls; }
  void trash(const Messages&) override { ++calls; }
  void bounce(const Messages&) override { ++calls; }
  void archive(const Messages&) override { ++calls; }
  void moveToFolder(const Messages&, const FolderPtr&) override {}
  void copyToFolder(const Messages&, const FolderPtr&) override {}
  void removeFromFolder(const Messages&, const FolderPtr&) override {}
  void muteSwitch(const Messages&) override {}
  void transferToFolder(const Messages&, const FolderPtr&, bool) override {}
  void emptyFolder(const FolderPtr&, const Messages&) override {}
  Messages listMessages() const override { return {}; }
  void removeListFilters() override {}
  void openMessages(const Messages&) override {}
  void showRawSource(const LightModelPtr&) override {}
  bool showsMessage(const LightModelPtr&) const override { return false; }
  void loadImages(const LightModelPtr&) override {}
  void quickReply(const LightModelPtr&, qint64) override {}
  void compose(qint64, const Messages&) override {}
  bool composerCommand(qint64, bool) override { return false; }
  void toggleQuickFilter(int) override {}
  void selectListEnd(bool) override {}
  void searchAllMessages() override {}
  void showMainWindow() override {}
  void selectFolder(const FolderPtr&) override {}
  void createFolder(const Account&) override {}
  void createSubFolder(const FolderPtr&) override {}
  void renameFolder(const FolderPtr&) override {}
  void hideFolder(const FolderPtr&, bool) override {}
  void fullSynchFolder(const FolderPtr&) override {}
  void markAllAsRead(const FolderPtr&) override {}
  void deleteFolder(const FolderPtr&) override {}
  bool fullSynching(const Account&) const override { return false; }
  QList<Account> realAccountsWithoutLocal() const override { return {}; }
  QList<Account> realAccountsWithLocal() const override { return {}; }
  void confirm(const QString&, const QString&, const QString&, std::function<void()>) override {}
  void track(const QString&, const QString&) override {}
};

// The message menus' reads over the bench's accounts; commands do nothing.
class MessagePorts final : public MessageMenuPorts {
 public:
  explicit MessagePorts(const Ports& main) : main_(main) {}
  int calls = 0;
  MessageMenuPrefs prefs() const override { return {}; }
  Messages threadCheck(const Messages& m, bool) const override { return m; }
  FolderPtr selectedFolder() const override { return main_.folder; }
  std::shared_ptr<AccountModel> accountForId(qint64 rowid) const override { return main_.accountForId(rowid); }
  bool canArchive(const Messages& m) const override { return !main_.archivable(m, main_.folder).isEmpty(); }
  QList<MenuRulePtr> menuRules() const override { return {}; }
  QList<std::pair<QString, QImage>> senderPictures(const LightModelPtr&) const override { return {}; }
  MissingPart missingFor(MessageCommand) const override { return MissingPart::None; }
  void perform(MessageCommand, const MessageCommandArgs&) override { ++calls; }
  void track(const QString&) override {}
  void confirm(const QString&, const QString&, const QString&, std::function<void()>) override {}

 private:
  const Ports& main_;
};

class OneItemHook final : public PluginMenuHook {
 public:
  explicit OneItemHook(QString name) : name_(std::move(name)) {}
  QString name() const override { return name_; }
  QList<KMenuItem*> menuItems(const QList<LightModelPtr>&) override { return {new KMenuItem(name_)}; }

 private:
  QString name_;
};

class TwoPlugins final : public PluginMenuHost {
 public:
  std::vector<std::shared_ptr<PluginMenuHook>> menuHooks() const override { return hooks; }
  std::vector<std::shared_ptr<PluginMenuHook>> hooks = {std::make_shared<OneItemHook>(QStringLiteral("Plug-in A")),
                                                        std::make_shared<OneItemHook>(QStringLiteral("Plug-in B"))};
};

double wallMs(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e6;
}

template <class F>
double cpuUs(F&& f) {
  const double t0 = bench::threadCpuSeconds();
  f();
  return (bench::threadCpuSeconds() - t0) * 1e6;
}

class Bar final : public BarPorts {
 public:
  std::optional<BarFolderTitle> folderTitle() const override { return BarFolderTitle{QStringLiteral("Inbox"), 0, false}; }
  bool isSelectedFolder(const std::shared_ptr<void>&) const override { return true; }
  Messages listSelection() const override { return {}; }
  Messages focusedSelection() const override { return {}; }
  bool canArchive(const Messages&) const override { return false; }
  bool canTrash(const Messages&) const override { return false; }
  bool canSpam(const Messages&) const override { return false; }
  bool canRun(BarCommand) const override { return true; }
  void run(BarCommand) override {}
  void markMessages(const Messages&, int) override {}
  void notAvailable(const QString&) override {}
  bool hasMessageList() const override { return false; }
  bool isFiltering() const override { return false; }
  QuickFilterState quickFilters() const override { return {}; }
  SearchScopes searchScopes() const override { return {}; }
  void globalSearch(const QList<std::shared_ptr<SearchModel>>&) override {}
  void cancelGlobalSearch() override {}
  void setQuickFilter(qint64, qint64) override {}
  QList<AccountsMenuEntry> accounts() const override { return {}; }
  std::optional<BarAccount> selectedAccount() const override { return std::nullopt; }
  void selectAccount(const std::any&) override {}
};

// Pops the menu up, turns the event loop until it is shown and painted, and closes it again.
double openMs(QMenu* menu) {
  QElapsedTimer t;
  t.start();
  emit menu->aboutToShow();  // what QMenu::popup emits too; a second emission only revalidates
  menu->popup(QPoint(10, 30));
  while (!menu->isVisible()) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  menu->hide();
  QCoreApplication::processEvents();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("SKYLARK_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  if (const Error made = DataFolder::prepare()) {
    std::fprintf(stderr, "the data folder cannot be made: %s\n", qPrintable(made.description));
    return 1;
  }

  // The menu bar over 10 accounts of 500 folders.
  auto ports = std::make_shared<Ports>();
  for (int i = 1; i <= 10; ++i) {
    auto a = std::make_shared<AccountModelImap>();
    a->setRowid(i);
    QList<std::shared_ptr<FolderModel>> list;
    for (int f = 0; f < 500; ++f) {
      auto folder = FolderModel::init();
      folder->setName(QStringLiteral("Account %1 / Folder %2").arg(i).arg(f));
      list << folder;
    }
    ports->folders.insert(a.get(), list);
    ports->accounts << a;
  }
  auto message = std::make_shared<LightModel>();
  message->setAcc(ports->accounts.first());
  ports->selection << message;
  auto controller = std::make_shared<MainMenuController>(ports);
  MainMenuModel model{controller};
  model.setValidator([c = controller.get()](const KMenuItem& item) { return c->validateMenuItem(item); });
  KWindow window(QRectF(0, 0, 1280, 800));
  ports->main = &window;
  auto* menuBar = new MainMenuBar(model, *controller, &window);
  window.setMenuBar(menuBar);
  window.show();
  QCoreApplication::processEvents();

  KMenu* messages = menuBar->menuAt(4);
  std::vector<double> open;
  for (int i = 0; i < 31; ++i) open.push_back(openMs(messages));

  QMenu plain;
  for (int i = 0; i < messages->actions().size(); ++i) plain.addAction(QStringLiteral("Item %1").arg(i));
  std::vector<double> anchor;
  for (int i = 0; i < 31; ++i) anchor.push_back(openMs(&plain));

  // Folder > Move To, shown the first time: filled with the account's 500 folders, then shown.
  double fillMs = 0;
  emit messages->aboutToShow();
  for (QAction* a : messages->actions()) {
    auto* item = dynamic_cast<KMenuItem*>(a);
    if (!item || item->tag() != MainMenuModel::kTagFolderItem || !a->menu()) continue;
    for (QAction* sub : a->menu()->actions()) {
      if (!sub->menu()) continue;
      fillMs = openMs(sub->menu());
      break;
    }
  }

  // Validation and dispatch over the account's standard folders and 1,000 messages of its Inbox.
  const auto first = ports->accounts.first();
  auto provider = ProviderModel::init();
  provider->setKeyProvider(0);
  first->setProvider(provider);
  QHash<qint64, FolderPtr> standard;
  for (qint64 code : {kFolderInbox, kFolderStarred, kFolderImportant, kFolderTrash, kFolderSpam, kFolderAllMail}) {
    auto f = FolderModel::init();
    f->setRowid(9000 + code);
    f->setStandardFolderid(code);
    f->setSelectable(true);
    f->setName(QStringLiteral("Standard %1").arg(code));
    f->setAcc(first);
    first->AddAccFolder(f);
    standard[code] = f;
  }
  QList<std::shared_ptr<LightModel>> thousand;
  for (int i = 0; i < 1000; ++i) {
    auto m = std::make_shared<LightModel>();
    m->setAcc(first);
    m->setThreadid(1 + i % 3);
    m->InsertFolderEntry(FolderEntry{standard[kFolderInbox]->rowid(), 100 + i, kFlagSeen});
    m->InsertFolderEntry(FolderEntry{standard[kFolderStarred]->rowid(), 100 + i, kFlagSeen});  // all starred: no early answer
    m->InsertFolderEntry(FolderEntry{standard[kFolderImportant]->rowid(), 100 + i, kFlagSeen});
    thousand << m;
  }
  auto commands = std::make_shared<NoCommands>();
  registerMenuCommands(*controller, commands, nullptr);
  ports->folder = standard[kFolderInbox];
  ports->selection = thousand;
  ports->list.selectedRows = 1000;
  const QList<KMenuItem*> items = model.allItems();
  std::vector<double> validateAll, validateTrivial;
  const KMenu::Validator trivial = [](const KMenuItem&) { return true; };
  for (int r = 0; r < 31; ++r) {
    validateAll.push_back(cpuUs([&] {
      controller->invalidateContext();
      for (KMenuItem* item : items) model.validator()(*item);
    }));
    validateTrivial.push_back(cpuUs([&] {
      for (KMenuItem* item : items) trivial(*item);
    }));
  }
  // Choosing a validated item: the command reads the item's captured context.
  KMenuItem* markRead = model.itemWithTag(1);
  controller->invalidateContext();
  model.validator()(*markRead);
  std::vector<double> dispatch;
  for (int r = 0; r < 201; ++r)
    dispatch.push_back(cpuUs([&] { controller->performAction(MainMenuModel::kTaggedAction, markRead); }));
  // Ctrl+E with one message selected.
  ports->selection = {thousand.first()};
  KMenu::setMainMenu(model.root());
  QKeyEvent archiveKey(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, QStringLiteral("e"));
  std::vector<double> keys;
  for (int r = 0; r < 201; ++r)
    keys.push_back(cpuUs([&] {
      controller->invalidateContext();
      model.root()->performKeyEquivalent(&archiveKey);
    }));
  KMenu::setMainMenu(nullptr);
  // The folder context menu.
  FolderContextMenu::Ports folderPorts;
  folderPorts.isAllInbox = [] { return false; };
  folderPorts.realAccountsWithLocal = [ports] { return ports->accounts; };
  auto folderMenus = std::make_shared<FolderContextMenu>(folderPorts, commands);
  const FolderPtr plainFolder = ports->folders.value(first.get()).value(3);
  plainFolder->setAcc(first);
  std::vector<double> folderMenu;
  for (int r = 0; r < 201; ++r)
    folderMenu.push_back(cpuUs([&] { delete folderMenus->FolderMenu(plainFolder); }));
  // The selection tests over the 1,000 messages.
  std::vector<double> capability;
  int sink = 0;
  for (int r = 0; r < 201; ++r)
    capability.push_back(cpuUs([&] {
      const FolderPtr& inbox = standard[kFolderInbox];
      sink += selection::canStar(thousand, inbox) + selection::canMakeImportant(thousand) + selection::canSpam(thousand) +
              selection::canTrash(thousand) + selection::hasFakes(thousand) + selection::canMute(thousand) +
              int(selection::InfoStar(thousand, inbox).mark) + int(selection::InfoImportant(thousand).mark) +
              int(ports->archivable(thousand, inbox).size());
    }));
  // The message menus over the 1,000 messages of the Inbox.
  auto messagePorts = std::make_shared<MessagePorts>(*ports);
  auto messageMenus = std::make_shared<MessageContextMenu>(messagePorts, controller, std::make_shared<PluginMenus>(std::make_shared<TwoPlugins>()));
  ports->folder = standard[kFolderInbox];
  std::vector<double> contextBuild, contextAnchor, bodyBuild, handler, pluginBuild;
  int contextItems = 0;
  for (int r = 0; r < 31; ++r) {
    contextBuild.push_back(wallMs([&] {
      KMenu* menu = messageMenus->MessageMenu(thousand);
      contextItems = int(menu->actions().size());
      delete menu;
    }));
    contextAnchor.push_back(wallMs([&] {
      auto* menu = new KMenu(QString());
      for (int i = 0; i < contextItems; ++i) menu->addItem(new KMenuItem(QStringLiteral("Item %1").arg(i)));
      delete menu;
    }));
    bodyBuild.push_back(wallMs([&] { delete messageMenus->BodyMenu(thousand.first(), nullptr); }));
    pluginBuild.push_back(wallMs([&] {
      PluginMenus plugins(std::make_shared<TwoPlugins>());
      delete plugins.PluginEventMenuItem(thousand);
    }));
  }
  {
    std::unique_ptr<KMenu> menu(messageMenus->MessageMenu(thousand));
    KMenuItem* markItem = nullptr;
    for (KMenuItem* i : menu->items())
      if (i->action() == QByteArray("MarkMenu:")) markItem = i;
    for (int r = 0; markItem && r < 201; ++r) handler.push_back(cpuUs([&] { messageMenus->performAction("MarkMenu:", markItem); }));
  }

  // Folder > Transfer to Account, fresh each time, and one account's folders under it.
  ports->selection = {thousand.first()};
  ports->folder = nullptr;
  std::vector<double> transferOpen, accountOpen;
  for (int r = 0; r < 15; ++r) {
    emit messages->aboutToShow();
    KMenu* transfer = nullptr;
    for (QAction* a : messages->actions()) {
      auto* item = dynamic_cast<KMenuItem*>(a);
      if (!item || item->tag() != MainMenuModel::kTagFolderItem || !item->submenu()) continue;
      for (KMenuItem* sub : item->submenu()->items())
        if (sub->title() == QLatin1String("Transfer to Account")) transfer = sub->submenu();
    }
    if (!transfer) break;
    transferOpen.push_back(openMs(transfer));
    if (KMenuItem* account = transfer->items().value(2); account && account->submenu()) accountOpen.push_back(openMs(account->submenu()));
  }

  // The bar over the three panes.
  auto prefs = std::make_shared<PreferenceModel>();
  prefs->setValue(PrefKey::useFolderView, true);
  prefs->setValue(PrefKey::useBodyView, true);
  prefs->setValue(PrefKey::useVibrancy, false);
  UserDefaults defaults(home.path() + QStringLiteral("/UserDefaults.ini"));
  const QSizeF size = window.contentView()->frame().size();
  auto* barView = new BarView(QRectF(0, 0, size.width(), BarView::kHeight), std::make_shared<Bar>(), prefs, defaults);
  auto* mainView = new MainView(QRectF(0, BarView::kHeight, size.width(), size.height() - BarView::kHeight), prefs, defaults);
  window.contentView()->addSubview(mainView);
  window.contentView()->addSubview(barView);
  barView->setWindow(&window);
  barView->setMainView(mainView);
  QCoreApplication::processEvents();
  std::vector<double> layout, direct;
  // The list pane narrows and widens by 7 points between steps (untimed), as a divider drag
  // would move it, so every step places the buttons and the title somewhere new.
  KView* pane = mainView->splitX()->viewForKey(kMessageViewKey);
  const QRectF paneFrame = pane->frame();
  for (int r = 0; r < 15; ++r) {
    double sum = 0;
    for (int i = 0; i < 200; ++i) {
      pane->setFrame(paneFrame.adjusted(0, 0, (i & 1) ? -7 : 0, 0));
      const double t0 = bench::threadCpuSeconds();
      barView->splitResize();
      sum += bench::threadCpuSeconds() - t0;
    }
    layout.push_back(sum * 1e6 / 200);
  }
  pane->setFrame(paneFrame);
  QWidget plainBar(&window);
  std::vector<QWidget*> children;
  for (int i = 0; i < 12; ++i) children.push_back(new QWidget(&plainBar));
  plainBar.show();
  for (int r = 0; r < 15; ++r) {
    const double t0 = bench::threadCpuSeconds();
    for (int i = 0; i < 200; ++i)
      for (int c = 0; c < 12; ++c) children[c]->setGeometry(c * 40 + (i & 1), 8, 22, 22);
    direct.push_back((bench::threadCpuSeconds() - t0) * 1e6 / 200);
  }

  std::printf("messages_menu_open_ms: %.3f\n", median(open));
  std::printf("anchor_plain_menu_ms: %.3f\n", median(anchor));
  std::printf("folder_submenu_open_ms: %.3f\n", fillMs);
  std::printf("bar_layout_us: %.1f\n", median(layout));
  std::printf("menu_validate_all_us: %.1f\n", median(validateAll));
  std::printf("anchor_validate_trivial_us: %.1f\n", median(validateTrivial));
  std::printf("key_equivalent_dispatch_us: %.1f\n", median(keys));
  std::printf("dispatch_main_us: %.1f\n", median(dispatch));
  std::printf("folder_menu_build_us: %.1f\n", median(folderMenu));
  std::printf("transfer_submenu_open_ms: %.3f\n", transferOpen.empty() ? -1.0 : median(transferOpen));
  std::printf("transfer_account_open_ms: %.3f\n", accountOpen.empty() ? -1.0 : median(accountOpen));
  std::printf("capability_tests_1000_us: %.1f\n", median(capability));
  std::printf("context_menu_build_ms: %.3f\n", median(contextBuild));
  std::printf("anchor_plain_context_menu_ms: %.3f\n", median(contextAnchor));
  std::printf("body_menu_build_ms: %.3f\n", median(bodyBuild));
  std::printf("handler_dispatch_us: %.1f\n", handler.empty() ? -1.0 : median(handler));
  std::printf("plugin_menu_build_ms: %.3f\n", median(pluginBuild));
  std::printf("message_commands_called: %d\n", messagePorts->calls);
  std::printf("commands_called: %d (%d)\n", commands->calls, sink & 1);
  std::printf("anchor_set_geometry_us: %.1f\n", median(direct));
  return 0;
}
