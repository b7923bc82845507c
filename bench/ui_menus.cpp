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
#include <QApplication>
#include <QElapsedTimer>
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
  DataFolder::prepare();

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
  std::printf("anchor_set_geometry_us: %.1f\n", median(direct));
  return 0;
}
