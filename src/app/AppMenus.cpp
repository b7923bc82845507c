// The main menu's composition and the commands it reaches today. Commands of subsystems still to
// come (the composer, the operations, the auxiliary windows) are not registered: their items
// show disabled with the "not available yet" tooltip.
#include "app/AppMenus.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "app/AppLogic.h"
#include "app/logic/HelpMenu.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "app/menus/MainMenuBar.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "core/Const.h"
#include "core/Info.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KWindow.h"

#include <QApplication>
#include <QCoreApplication>

namespace skylark {

namespace {

// Builds the main menu and binds its items to the application controller. The constructor makes a
// menu controller over a small adapter of that controller, then the menu model over the menu
// controller, fills in Help, registers the commands and only then publishes the menu. A command is
// keyed by an item's tag or by its action name and pairs an optional validate step, which sets
// title, check mark or visibility and answers whether the item is usable, with a run step.
// Commands hold shared pointers to the controller and preferences, and some hold the AppMenus
// object itself, which must be alive whenever they run.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

using Command = MainMenuController::Command;

// Answers the menu controller's questions from live state: each call asks the application
// controller again, so a changed registry, list or folder shows at the next question. A missing
// registry, list, account or folder becomes false, an empty list, nullptr or 0, and callers need
// no check of their own for them.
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
  qint64 selectedFolderCode() const override {
    const auto folder = logic_->selectedFolderx();
    return folder ? folder->standardFolderid() : 0;
  }

 private:
  std::shared_ptr<AppLogic> logic_;
  // Guarded, unlike the shared controller beside it: the window belongs to others, and once Qt
  // destroys it mainWindow() gives nullptr instead of a dangling pointer.
  QPointer<KWindow> window_;
};

// A preference switch: the title by the current value, the value turned over when chosen.
Command toggle(const std::shared_ptr<PreferenceModel>& prefs, bool (PreferenceModel::*get)() const,
               void (PreferenceModel::*set)(bool), const char* offTitle, const char* onTitle, bool check = false) {
  Command c;
  // The title names what choosing the item will do, so it follows the current value: with
  // PrefAccountBar off the item reads "Show Accounts", with it on "Hide Accounts". With check set
  // the titles are ignored and only the mark changes, which is why such callers pass empty
  // strings. The title pointers are kept, not copied, and must be string literals.
  c.validate = [prefs, get, offTitle, onTitle, check](KMenuItem& item) {
    const bool on = (prefs.get()->*get)();
    if (check) item.setState(on ? KMenuItem::State::On : KMenuItem::State::Off);
    else item.setTitle(tr(on ? onTitle : offTitle));
    return true;
  };
  // The value is read again at the moment of choosing, so a preference changed elsewhere since the
  // last validation is still turned over from its present state.
  c.run = [prefs, get, set](KMenuItem&) { (prefs.get()->*set)(!(prefs.get()->*get)()); };
  return c;
}

}  // namespace

AppMenus::AppMenus(std::shared_ptr<AppLogic> logic, KWindow* mainWindow, Hooks hooks)
    : logic_(std::move(logic)), mainWindow_(mainWindow), hooks_(std::move(hooks)) {
  // The order matters from here on: the model takes the controller, the Help items need the
  // model's menus, and the commands need the controller. The root menu is set as the main menu
  // last, when its items already have their commands.
  controller_ = std::make_shared<MainMenuController>(std::make_shared<LogicMenuPorts>(logic_, mainWindow));
  model_ = std::make_unique<MainMenuModel>(controller_);
  // A weak reference, so the validator does not itself keep the controller alive; once the
  // controller is gone every item is answered with false.
  std::weak_ptr<MainMenuController> weak = controller_;
  model_->setValidator([weak](const KMenuItem& item) {
    const auto c = weak.lock();
    return c && c->validateMenuItem(item);
  });
  addHelpItems();
  registerCommands();
  KMenu::setMainMenu(model_->root());
  // The end of every responder chain: actions nobody in the window took reach the controller.
  KResponderChain::setApplicationDelegate(std::static_pointer_cast<KActionTarget>(controller_));
}

AppMenus::~AppMenus() {
  // The main menu is a global, so it is cleared only while it is still this object's root; a menu
  // installed by a later AppMenus stays in place.
  if (KMenu::mainMenu() == model_->root()) KMenu::setMainMenu(nullptr);
}

MainMenuBar* AppMenus::installBar(KWindow* window) {
  if (!window) return nullptr;
  // The bar works on this object's own model and controller, passed by reference, and has the
  // window as its parent. Without a window nothing is made and the caller gets nullptr.
  auto* bar = new MainMenuBar(*model_, *controller_, window);
  window->setMenuBar(bar);
  return bar;
}

void AppMenus::notAvailable(KWindow* window, const QString& what) {
  auto* alert = new KAlert(window);
  alert->setAlertStyle(KAlert::Style::informational);
  // The item's name without the dots that promise a window of its own.
  QString name = what;
  // The three-character form is tried first, then the single ellipsis character, and each is cut
  // by its own length: "Import..." loses 3 characters and "Import…" loses 1, both leaving
  // "Import". Dots inside the name stay.
  for (const QString& dots : {QStringLiteral("..."), QStringLiteral("\u2026")})
    if (name.endsWith(dots)) name.chop(dots.size());
  alert->setMessageText(name);
  alert->setInformativeText(MainMenuController::notAvailableText());
  alert->addButtonWithTitle(QStringLiteral("OK"));
  // The alert has to outlive this function, so its end handler disposes of it. deleteLater puts
  // the deletion off until control is back in the event loop, since the alert is still running its
  // own callback here.
  alert->beginSheet(window, [alert](int) { alert->deleteLater(); });
}

void AppMenus::addHelpItems() {
  // Help is found by position, not by title: index 7 of the top-level menus. Adding or moving a
  // top-level menu before it means changing this number, or the entries land in another menu.
  KMenu* help = model_->topLevelMenus().value(7);
  if (!help) return;
  const auto& c = Const::sharedConst();
  for (const HelpMenuItem& entry : HelpMenuItems(c.hockeyButtons(), logic_->hasMAS.load())) {
    if (entry.isSeparator()) {
      help->addSeparatorItem();
      continue;
    }
    // The item is added before its link is looked up, so an entry without an address still appears
    // in the menu but gets no command here.
    auto* item = help->addItem(entry.title, entry.action.toLatin1());
    item->setTarget(std::static_pointer_cast<KActionTarget>(controller_));
    // A copy for the command to keep: entry refers into a temporary list that is gone when the
    // loop ends, long before the item is chosen.
    const QString action = entry.action;
    if (HelpLinkForAction(action).isEmpty()) continue;  // no address in this build: says so
    controller_->setAction(action.toLatin1(), Command{{}, [this, action](KMenuItem&) {
                                                  if (logic_->ports().desktop) OpenHelpLink(action, *logic_->ports().desktop);
                                                }});
  }
}

void AppMenus::registerCommands() {
  MainMenuController& c = *controller_;
  const auto prefs = logic_->prefs();
  // Captured by value in the commands below, which therefore share ownership of the application
  // controller for as long as they stay registered.
  const std::shared_ptr<AppLogic> logic = logic_;

  // The application menu's items, in File and Help.
  c.setAction("terminate:", Command{{}, [this](KMenuItem&) {
                                      if (hooks_.quit) hooks_.quit();
                                    }});
  // This item has a command only so that it can say, under its own title, that it is not
  // available.
  c.setCommand(124, Command{{}, [this](KMenuItem& item) { notAvailable(mainWindow_, item.title()); }});
  c.setAction("orderFrontStandardAboutPanel:", Command{{}, [this](KMenuItem&) {
                                                         auto* alert = new KAlert(mainWindow_);
                                                         alert->setAlertStyle(KAlert::Style::informational);
                                                         alert->setMessageText(QStringLiteral("Skylark"));
                                                         alert->setInformativeText(tr("Version %1").arg(ApplicationVersion()));
                                                         alert->addButtonWithTitle(QStringLiteral("OK"));
                                                         alert->beginSheet(mainWindow_, [alert](int) { alert->deleteLater(); });
                                                       }});
  // Windows.
  c.setAction("performClose:", Command{[](KMenuItem&) { return QApplication::activeWindow() != nullptr; },
                                       [](KMenuItem&) {
                                         // The active window is asked for again, because the one
                                         // seen at validation may have closed or lost focus by the
                                         // time the command runs.
                                         if (QWidget* w = QApplication::activeWindow()) w->close();
                                       }});
  c.setAction("performMiniaturize:", Command{[](KMenuItem&) { return QApplication::activeWindow() != nullptr; },
                                             [](KMenuItem&) {
                                               if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
                                             }});
  c.setAction("arrangeInFront:", Command{{}, [](KMenuItem&) {
                                           for (QWidget* w : QApplication::topLevelWidgets())
                                             if (w->isVisible() && w->isWindow()) w->raise();
                                         }});
  c.setAction("ShowInDataFinder:", Command{{}, [logic](KMenuItem&) { logic->messageCommands().ShowInFinder(logic->basexGeneric()); }});
  c.setAction("ShowPluginsFolder:", Command{{}, [logic](KMenuItem&) {
                                              if (logic->ports().desktop) logic->ports().desktop->openFile(logic->basexPlugin());
                                            }});

  // Mail and accounts.
  c.setCommand(21, Command{{}, [logic](KMenuItem&) { logic->RefreshMailsInbox(); }});
  // Taken once, at registration, and shared by the account commands below. The registry must
  // therefore exist before AppMenus is made; if it is null here, stepping through the accounts
  // does nothing for the whole life of these commands.
  const auto registry = logic->accounts();
  c.setAction("selectAllInboxes:", Command{[registry](KMenuItem& item) {
                                             // Visibility and use are separate answers: without
                                             // the special account the item is hidden, while with
                                             // it but only a single account the item shows and
                                             // stays disabled.
                                             const bool exists = registry && registry->GetSpecialAllAccount();
                                             item.setVisible(exists);
                                             return exists && !registry->isSingleAccount();
                                           },
                                           [registry](KMenuItem&) { registry->selectAllInbox(); }});
  auto step = [registry](int by) {
    if (!registry) return;
    const auto all = registry->AllAccounts();
    if (all.isEmpty()) return;
    const auto selected = registry->selectedObjects();
    // The last of several selected accounts is the starting point. indexOf also gives -1 for a
    // selected object that is not in the list, which is then treated like no selection.
    const qsizetype at = selected.isEmpty() ? -1 : all.indexOf(selected.last());
    const qsizetype n = all.size();
    // Wraps at both ends. With 3 accounts, next from index 2 gives 3 % 3 = 0; previous from 0
    // gives -1 % 3 = -1 in C++, and adding 3 before the second remainder makes it 2. With nothing
    // selected, either direction picks index 0. The result replaces the whole selection with one
    // account.
    registry->setSelectedObjects({all[((at < 0 ? 0 : at + by) % n + n) % n]});
  };
  c.setAction("nextAccount:", Command{{}, [step](KMenuItem&) { step(1); }});
  c.setAction("prevAccount:", Command{{}, [step](KMenuItem&) { step(-1); }});

  // Going to a folder, then the main window to the front.
  const std::pair<qint64, qint64> goTo[] = {{41, 1},     {42, 2},     {43, 3},     {44, 4},     {45, 5},     {46, 7},
                                            {446, 8},    {48, 56},    {1412, 101}, {1413, 51},  {1414, 52},  {1415, 53},
                                            {1416, 54},  {1417, 6},   {1418, 11},  {1419, 12},  {1420, 13}};
  // Each pair is a menu item's tag and the standard folder code it opens. The code is copied into
  // the command by name because the loop's binding ends with each pass.
  for (const auto& [tag, code] : goTo)
    c.setCommand(tag, Command{{}, [this, logic, code = code](KMenuItem&) {
                                logic->SelectStandardFolder(code);
                                if (hooks_.showMainWindow) hooks_.showMainWindow();
                              }});

  if (prefs) {
    using P = PreferenceModel;
    c.setCommand(17, toggle(prefs, &P::PrefShowImages, &P::ShowAvatar, "Show Profile Icons", "Hide Profile Icons"));
    c.setCommand(23, toggle(prefs, &P::PrefProfileImages, &P::ShowProfileAvatar, "Show Accounts Icons", "Hide Accounts Icons"));
    c.setCommand(25, toggle(prefs, &P::PrefAccountBar, &P::ShowViewAccountBar, "Show Accounts", "Hide Accounts"));
    c.setCommand(29, toggle(prefs, &P::PrefUseDownView, &P::SavePrefUseDownView, "Show Advanced View", "Hide Advanced View"));
    // Written out instead of using toggle because the setter is given 0 or 1 rather than a bool.
    c.setCommand(135, Command{[prefs](KMenuItem& item) {
                                item.setTitle(tr(prefs->PrefShowHidedFolders() ? "Hide Hidden Folders" : "Reveal Hidden Folders"));
                                return true;
                              },
                              [prefs](KMenuItem&) { prefs->SaveHidedFolders(prefs->PrefShowHidedFolders() ? 0 : 1); }});
    c.setCommand(203, toggle(prefs, &P::PrefUseExpandedQuote, &P::SavePrefExpandedQuote, "", "", true));
    c.setCommand(205, toggle(prefs, &P::PrefUseRenderModeHTML, &P::SavePrefUseRenderModeHTML, "Switch to Rich Text", "Switch to Plain Text"));
    c.setCommand(244, toggle(prefs, &P::PrefUseProfileColor, &P::SavePrefUseProfileColor, "Show Accounts Colors", "Hide Accounts Colors"));
    c.setCommand(245, toggle(prefs, &P::PrefUseRoundIcons, &P::SaveUseRoundIcons, "Use Square Icons", "Use Round Icons"));
    c.setCommand(246, toggle(prefs, &P::PrefUseImportant, &P::SavePrefUseImportant, "Show Important", "Hide Important"));
    c.setCommand(247, toggle(prefs, &P::PrefUseUnreadHighlight, &P::SavePrefUseUnreadHighlight, "", "", true));
    c.setCommand(259, toggle(prefs, &P::PrefUseFilterView, &P::SavePrefFilterView, "Show Filter", "Hide Filter"));
    c.setCommand(668, toggle(prefs, &P::PrefUseFolderSearch, &P::SavePrefUseFolderSearch, "Show Folder Filter", "Hide Folder Filter"));
    c.setCommand(6667, toggle(prefs, &P::PrefUseArrangeFolder, &P::SavePrefUseArrangeFolder, "", "", true));
    // Keeps toggle's check-mark validation but replaces the run step: the list must be refreshed
    // after the new order is saved, or it would go on showing the old one.
    Command reverse = toggle(prefs, &P::PrefUseReverseOrder, &P::SavePrefUseReverseOrder, "", "", true);
    reverse.run = [prefs, logic](KMenuItem&) {
      prefs->SavePrefUseReverseOrder(!prefs->PrefUseReverseOrder());
      if (const auto list = logic->messageLayoutControllerx()) list->RefreshMessageTableForSelectedFolder();
    };
    c.setCommand(51, reverse);
    // The reading pane: one of the pair shows at a time.
    c.setCommand(28, Command{[prefs](KMenuItem& item) {
                               item.setVisible(!prefs->PrefUseBodyView());
                               return true;
                             },
                             [prefs](KMenuItem&) { prefs->SaveUseBodyView(!prefs->PrefUseBodyView()); }});
    c.setCommand(288, Command{[prefs](KMenuItem& item) {
                                item.setVisible(prefs->PrefUseBodyView());
                                return true;
                              },
                              [prefs](KMenuItem&) { prefs->SaveUseBodyView(!prefs->PrefUseBodyView()); }});
    // The folder pair differs from the reading pane's: the hidden item is also disabled, and each
    // sets a fixed value, so running one twice changes nothing more.
    c.setCommand(27, Command{[prefs](KMenuItem& item) {
                               item.setVisible(!prefs->PrefUseFolderView());
                               return !prefs->PrefUseFolderView();
                             },
                             [prefs](KMenuItem&) { prefs->SaveUseFolderView(true); }});
    c.setCommand(227, Command{[prefs](KMenuItem& item) {
                                item.setVisible(prefs->PrefUseFolderView());
                                return prefs->PrefUseFolderView();
                              },
                              [prefs](KMenuItem&) { prefs->SaveUseFolderView(false); }});
    // Fixed layouts: message detail, folders, account bar.
    const std::tuple<qint64, bool, bool, bool> layouts[] = {{110, false, false, true}, {111, true, true, true}, {1112, true, true, false}};
    for (const auto& [tag, body, folders, bar] : layouts)
      c.setCommand(tag, Command{{}, [prefs, body = body, folders = folders, bar = bar](KMenuItem&) {
                                  prefs->SaveUseBodyView(body);
                                  prefs->SaveUseFolderView(folders);
                                  prefs->ShowViewAccountBar(bar);
                                }});
    c.setCommand(202, Command{{}, [prefs](KMenuItem&) { prefs->IncrementZoom(); }});
    c.setCommand(201, Command{{}, [prefs](KMenuItem&) { prefs->DecrementZoom(); }});
    c.setCommand(204, Command{{}, [prefs](KMenuItem&) { prefs->ResetZoom(); }});
  }

  // The message list and the reading pane.
  auto hasSelection = [logic](KMenuItem&) { return !logic->GetSelectedMessagesFuzzy().isEmpty(); };
  c.setCommand(24, Command{hasSelection, [logic](KMenuItem&) { logic->messageCommands().PrintMessageFuzzy(); }});
  c.setCommand(1411, Command{hasSelection, [logic](KMenuItem&) { logic->messageCommands().ExportEmlMessageFuzzy(); }});
  c.setCommand(499, Command{{}, [logic](KMenuItem&) { logic->ActiveSearch(); }});
  c.setCommand(143, Command{{}, [logic](KMenuItem&) { logic->SelectNextRowBodyTable(); }});
  c.setCommand(144, Command{{}, [logic](KMenuItem&) { logic->SelectPrevRowBodyTable(); }});
  c.setCommand(250, Command{[logic](KMenuItem& item) {
                              const auto list = logic->messageLayoutControllerx();
                              const bool scoped = list && list->addrFromIdFilter() != 0;
                              item.setTitle(tr(scoped ? "Remove the Sender Filter" : "Show Messages from the Same Sender"));
                              // An active filter keeps the item usable even with no message
                              // selected, so that it can always be removed; setting one needs a
                              // selected message.
                              return scoped || (list && list->SelectedMessage());
                            },
                            [logic](KMenuItem&) {
                              // The scope is switched first and the list refreshed afterwards, so
                              // the refresh already works with the new filter.
                              logic->ScopeSwitch();
                              if (const auto list = logic->messageLayoutControllerx()) list->RefreshMessageTableForSelectedFolder();
                            }});
  c.setCommand(251, Command{{}, [logic](KMenuItem&) { logic->ScopeSelect(); }});

  // Changes to messages, each a recorded operation Edit ▸ Undo takes back. Undo and Redo travel
  // from the focused widget first, so in a text field they undo the typing, never an operation.
  c.setAction("undo:", Command{[logic](KMenuItem& item) {
                                 item.setTitle(logic->messageOps().undoMenuTitle());
                                 return logic->messageOps().canUndo();
                               },
                               [logic](KMenuItem&) { logic->messageOps().Undo(); }});
  c.setAction("redo:", Command{[logic](KMenuItem& item) {
                                 item.setTitle(logic->messageOps().redoMenuTitle());
                                 return logic->messageOps().canRedo();
                               },
                               [logic](KMenuItem&) { logic->messageOps().Redo(); }});
  // Stops at the first message that passes the test and skips null entries; for an empty selection
  // the answer is false.
  const auto anyOf = [logic](const std::function<bool(LightModel&)>& test) {
    for (const LightModelPtr& m : logic->GetSelectedMessagesFuzzy())
      if (m && test(*m)) return true;
    return false;
  };
  c.setCommand(1, Command{hasSelection, [logic, anyOf](KMenuItem&) {
                            // One unread message is enough to decide for the whole selection: with
                            // two read and one unread the mark sent is 2, and 1 is sent only when
                            // none is unread.
                            logic->messageOps().MarkMessagesFuzzyMark(anyOf([](LightModel& m) { return m.isUnread(); }) ? 2 : 1);
                          }});
  c.setCommand(2, Command{hasSelection, [logic, anyOf](KMenuItem&) {
                            // "All starred" is asked as "none unstarred". With two starred
                            // messages and one not, anyOf finds the third, allStarred is false and
                            // mark 3 goes to the whole selection; only a fully starred selection
                            // gets 4.
                            const bool allStarred = !anyOf([](LightModel& m) { return !m.isFolderStarred(); });
                            logic->messageOps().MarkMessagesFuzzyMark(allStarred ? 4 : 3);
                          }});
  c.setCommand(4, Command{hasSelection, [logic](KMenuItem&) { logic->messageOps().MarkMessagesFuzzyMark(5); }});
  c.setCommand(5, Command{hasSelection, [logic](KMenuItem&) { logic->messageOps().TrashFuzzy(); }});
  c.setCommand(6, Command{hasSelection, [logic](KMenuItem&) { logic->messageOps().ArchiveFuzzy(); }});
}

}  // namespace skylark
