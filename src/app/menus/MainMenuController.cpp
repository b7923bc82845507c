// Validation's common frame, the front-window tests, dispatch and the Messages menu's two items.
#include "app/menus/MainMenuController.h"

#include "accounts/AccountModel.h"
#include "app/menus/AccountFolderMenus.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/MissingParts.h"
#include "app/logic/DocumentTypes.h"
#include "model/LightModel.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/Panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>

namespace skylark {

namespace {

// Decides whether a menu item can be chosen, explains in its tool tip why not, and runs its
// command when it is chosen. Validation looks the command up by tag or selector, captures the
// selection once per event, stores that context on the item, and combines the command's own answer
// with the front-window test. performAction then takes the context back from the item, so a
// command acts on what was validated. When a bar's Messages menu opens, its old Folder and Labels
// items are dropped and new ones are built from the selected messages.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// Null counts as no panel, so frontMainWindow can call this on whatever activeWindow returns.
// Besides the Panel class, the window type decides, which covers ordinary dialogs, tools and
// popups.
bool isPanel(const QWidget* w) {
  if (!w) return false;
  if (qobject_cast<const Panel*>(w)) return true;
  const Qt::WindowType type = w->windowType();
  return type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet || type == Qt::Popup;
}

}  // namespace

QString MainMenuController::notAvailableText() { return tr("Not available yet"); }

// The lookup goes by one key at a time: a tagged item passes its tag and an empty selector, a
// direct action passes its selector and tag 0. The tag of an item with its own action, such as 119
// on "newSkylark:", is therefore ignored here.
QString MainMenuController::missingText(const KMenuItem& item) {
  const QByteArray action = item.action() == MainMenuModel::kTaggedAction ? QByteArray() : item.action();
  const MissingPart part = missingPartOfItem(item.action() == MainMenuModel::kTaggedAction ? item.tag() : 0, action);
  return part == MissingPart::None ? notAvailableText() : missingPartText(part);
}

MainMenuController::MainMenuController(std::shared_ptr<MainMenuPorts> ports) : ports_(std::move(ports)) {}

MainMenuController::~MainMenuController() = default;

void MainMenuController::setCommand(qint64 tag, Command command) { commands_.insert(tag, std::move(command)); }

void MainMenuController::setAction(const QByteArray& selector, Command command) {
  actions_.insert(selector, std::move(command));
}

// Returns a pointer into one of the two hashes, or null when nothing is registered. It holds only
// until the next setCommand or setAction, since an insertion can move the entries.
const MainMenuController::Command* MainMenuController::commandFor(const KMenuItem& item) const {
  if (item.action() == MainMenuModel::kTaggedAction) {
    const auto it = commands_.constFind(item.tag());
    return it == commands_.constEnd() ? nullptr : &*it;
  }
  const auto it = actions_.constFind(item.action());
  return it == actions_.constEnd() ? nullptr : &*it;
}

bool MainMenuController::hasCommand(const KMenuItem& item) const { return commandFor(item) != nullptr; }

bool MainMenuController::runsCommand(const KMenuItem& item) const {
  const Command* command = commandFor(item);
  return command && command->run;
}

// Tests the reader set and the range 1145 to 1154 first, then the main-window set, then the
// composer set. So 5 (Move to Trash) gives MainOrReader, 131 (New Folder…) gives Main and 12
// (Send) gives Composer. A tag in none of them, such as 24 (Print), gives None and passes in front
// of any window, so a new tag needs an entry here if it depends on a window.
MainMenuController::Front MainMenuController::frontOfTag(qint64 tag) {
  static const QList<qint64> main{10,  11,  13,  17,  23,  25,  27,  28,  29,  47,  48,   51,   115,  116,  131,
                                  132, 133, 134, 135, 136, 137, 138, 139, 140, 203, 205,  227,  240,  241,  242,
                                  243, 244, 245, 246, 247, 250, 251, 259, 288, 666, 667,  668,  1117, 1311, 1332,
                                  1341, 6667};
  static const QList<qint64> mainOrReader{1,   2,   3,   4,   5,   6,    7,    8,    9,    21,   71,   72,   142,
                                          143, 144, 145, 146, 447, 1121, 1421, 1422, 1423, 1445, 1521};
  static const QList<qint64> composer{12, 19, 20, 2020, 120, 1451, 3001, 3003, 3004, 12001, 12002, 12003, 12004};
  if ((tag >= 1145 && tag <= 1154) || mainOrReader.contains(tag)) return Front::MainOrReader;
  if (main.contains(tag)) return Front::Main;
  if (composer.contains(tag)) return Front::Composer;
  return Front::None;
}

// Reads the property from the top-level window, so any widget inside it will do. Null or a window
// without the property gives an empty string.
QString MainMenuController::documentTypeOf(const QWidget* window) {
  return window ? window->window()->property(kDocumentTypeProperty).toString() : QString();
}

// Climbs from panel to parent window until it reaches a window that is no panel: a dialog opened
// from a dialog over a composer ends at the composer. A panel without a parent ends the climb and
// gives null, as does having no active window.
QWidget* MainMenuController::frontMainWindow() {
  QWidget* active = QApplication::activeWindow();
  // A panel is key without being main: the window it belongs to stays the main one.
  while (isPanel(active) && active->parentWidget()) active = active->parentWidget()->window();
  return isPanel(active) ? nullptr : active;
}

bool MainMenuController::IsMainWindow() const {
  QWidget* main = ports_->mainWindow();
  return main && QApplication::activeWindow() == main->window();
}

// The order matters: the text-input test comes before the reader test, so single-key commands stay
// off while typing in a reader window too. With no active window the answer is false, because
// IsMainWindow compares against that same null.
bool MainMenuController::IsMainWinOrReaderWin() const {
  QWidget* key = QApplication::activeWindow();
  if (!key) return IsMainWindow();
  if (KFocus::isTextInput()) return false;
  if (documentTypeOf(key) == kDocumentTypeReader) return true;
  return IsMainWindow();
}

bool MainMenuController::IsComposerDocMain() const {
  return documentTypeOf(frontMainWindow()) == kDocumentTypeComposer;
}

bool MainMenuController::frontPasses(Front front) const {
  switch (front) {
    case Front::None: return true;
    case Front::Main: return IsMainWindow();
    case Front::MainOrReader: return IsMainWinOrReaderWin();
    case Front::Composer: return IsComposerDocMain();
  }
  return false;
}

bool MainMenuController::validateMenuItem(const KMenuItem& constItem) {
  auto& item = const_cast<KMenuItem&>(constItem);  // validation sets the item's face
  // A separator has no command, and stopping here keeps it from getting a tool tip about a missing
  // one.
  if (item.isSeparator()) return false;
  // The Folder and Labels items keep what the Messages menu gave them.
  if (item.tag() == MainMenuModel::kTagFolderItem || item.tag() == MainMenuModel::kTagLabelsItem)
    return item.isEnabled();
  // An item that only opens a submenu stays enabled so the submenu can be reached. If a command is
  // registered for its tag, it goes through the full validation below instead.
  if (item.submenu() && (item.action().isEmpty() || item.action() == MainMenuModel::kTaggedAction) &&
      !commands_.contains(item.tag()))
    return true;
  // The editing actions belong to whatever has the focus: a text field's own undo and copy when
  // it has the keyboard, else this controller's (Undo and Redo of the operation history, named
  // by what they take back and disabled with nothing to take back).
  if (!item.hasTarget() && !item.action().isEmpty()) {
    if (!KResponderChain::hasTargetForAction(item.action())) {
      item.setToolTip(tr("Works in a text field."));
      return false;
    }
    // If another object in the responder chain takes the action, its answer is final and the
    // tables here are not consulted. The tool tip is cleared first so that a reason from an
    // earlier opening does not linger. A taker without a validator counts as enabled.
    KMenuValidator* taker = KResponderChain::validatorForAction(item.action());
    if (taker != this) {
      item.setToolTip(QString());
      return !taker || taker->validateMenuItem(item);
    }
  }
  const Command* command = commandFor(item);
  if (!command) {
    item.setToolTip(missingText(item));
    return false;
  }
  // The context is kept on the item because the cached one is dropped as soon as the event loop
  // runs again, which happens between opening a menu and clicking in it.
  const MenuContextPtr ctx = command->selectionFree ? std::make_shared<MenuContext>() : context();
  item.setProperty(kContextProperty, QVariant::fromValue(ctx));
  // A command that knows better why it is off says so in its validation; the rest get the
  // general reason below.
  item.setToolTip(QString());
  const bool enabled = command->validate ? command->validate(item, *ctx) : true;
  // An item without a tip of its own answers its (possibly just renamed) title.
  const QString given = item.toolTip();
  item.setToolTip(QString());
  // Clearing the tip makes toolTip() fall back to the title, so a difference means that validate
  // set a reason itself. If validate only renames the item to "Mark as Unread", both reads give
  // that title and the general reason is used.
  const bool ownReason = given != item.toolTip();
  // Checked only after validate has run, so an item without a run function still gets its current
  // title and check mark before it is disabled.
  if (!command->run) {
    item.setToolTip(missingText(item));
    return false;
  }
  // Only tagged items are bound to a window; a direct action passes this test whatever its tag is.
  const Front front = item.action() == MainMenuModel::kTaggedAction ? frontOfTag(item.tag()) : Front::None;
  const bool passes = frontPasses(front);
  // The command's own reason is shown only when the right window is in front. Otherwise the window
  // is what the user has to change first, so that reason wins.
  if (passes && enabled) item.setToolTip(QString());
  else item.setToolTip(passes && ownReason ? given : disabledReason(item, front, passes));
  return passes && enabled;
}

// A failed window test is explained first. Only when the window fits do the undo and redo texts or
// the general selection text apply.
QString MainMenuController::disabledReason(const KMenuItem& item, Front front, bool frontPasses) {
  if (!frontPasses) {
    switch (front) {
      case Front::Composer: return tr("Works in a message composer window.");
      case Front::Main: return tr("Works in the main window.");
      case Front::MainOrReader:
        return KFocus::isTextInput() ? tr("Not while typing in a text field.") : tr("Works in the main window or a message window.");
      case Front::None: break;
    }
  }
  if (item.action() == "undo:") return tr("Nothing to undo.");
  if (item.action() == "redo:") return tr("Nothing to redo.");
  return tr("Does not apply to the messages or the folder selected.");
}

// The first caller in an event captures the selection and later callers reuse it, so validating a
// menu of sixty items reads the selection once.
MenuContextPtr MainMenuController::context() {
  if (context_) return context_;
  context_ = MenuContext::capture(*ports_);
  // Let go once this event is handled: the next menu opening or key press captures anew.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Held weakly so that the queued call neither keeps the controller alive nor touches it after
    // its end. This needs the controller to be owned by a shared_ptr; otherwise the lock fails and
    // the cached context is never dropped this way.
    std::weak_ptr<MainMenuController> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak] {
          if (const auto self = weak.lock()) self->invalidateContext();
        },
        Qt::QueuedConnection);
  }
  return context_;
}

// Prefers the context stored by validateMenuItem. An item that was never validated, or that holds
// a null pointer, gets the current capture instead.
MenuContextPtr MainMenuController::contextOf(const KMenuItem& item) {
  const QVariant stored = item.property(kContextProperty);
  if (stored.canConvert<MenuContextPtr>())
    if (MenuContextPtr ctx = stored.value<MenuContextPtr>()) return ctx;
  return context();
}

// Answers yes to the tagged action for every tag, since the selector alone does not tell which
// item is meant; performAction sorts out unregistered tags.
bool MainMenuController::respondsToAction(const QByteArray& selector) const {
  return selector == MainMenuModel::kTaggedAction || actions_.contains(selector);
}

void MainMenuController::performAction(const QByteArray& selector, QObject* sender) {
  auto* item = qobject_cast<KMenuItem*>(sender);
  if (!item) return;
  // The contains test comes before operator[], which would otherwise insert an empty command for
  // an unknown key and make hasCommand true for it.
  const Command* command = selector == MainMenuModel::kTaggedAction ? (commands_.contains(item->tag()) ? &commands_[item->tag()] : nullptr)
                                                                    : (actions_.contains(selector) ? &actions_[selector] : nullptr);
  // Both branches yield a temporary MenuContext, a copy in the second case, that lives only for
  // this call. A run function that finishes later has to copy what it needs.
  if (command && command->run) command->run(*item, command->selectionFree ? MenuContext() : *contextOf(*item));
}

// The role property holds the English title, so the test works in any interface language. Bars
// that open other menus pass through without effect.
void MainMenuController::menuWillOpen(KMenu& menu) {
  if (menu.property(kMenuRoleProperty).toString() != QLatin1String("Messages")) return;
  // The old items go before any early return, so none built for an earlier selection survives when
  // no new ones are made. actions() returns a list of its own, which makes removing during the
  // loop possible.
  for (QAction* a : menu.actions()) {
    auto* item = qobject_cast<KMenuItem*>(a);
    if (item && (item->tag() == MainMenuModel::kTagFolderItem || item->tag() == MainMenuModel::kTagLabelsItem)) {
      menu.removeAction(item);
      item->deleteLater();
    }
  }
  // With all inboxes selected or another window in front, the menu opens without the two items.
  if (ports_->isAllInbox() || !IsMainWindow()) return;
  insertFolderItems(menu);
}

void MainMenuController::insertFolderItems(KMenu& menu) {
  // Grouped by account; messages of the aggregate count for none.
  QMap<qint64, QList<std::shared_ptr<LightModel>>> byAccount;
  for (const std::shared_ptr<LightModel>& m : ports_->selectedMessages()) {
    if (!m) continue;
    const auto account = m->acc();
    // Messages without an account or of the aggregate are skipped. A selection made up of only
    // such messages leaves the map empty and ends in the disabled pair below.
    if (!account || account->isAll()) continue;
    byAccount[account->rowid()] << m;
  }
  // Parents the item to the bar's menu, which then owns it, and inserts it before the action now
  // at that index. Separators count as positions too. An index past the end gives a null "before",
  // which appends.
  auto insertAt = [&menu](KMenuItem* item, int index) {
    item->setParent(&menu);
    const QList<QAction*> actions = menu.actions();
    menu.insertAction(index < actions.size() ? actions[index] : nullptr, item);
  };
  // Folders belong to one account, so the submenus are built only when all counted messages share
  // it. Messages from accounts 3 and 7 give two keys and take the path with disabled items.
  if (byAccount.size() == 1) {
    const auto& messages = byAccount.first();
    // The map key is the account's row id. If no account is found for it, neither item is added.
    const AccountFolderMenus::Account account = ports_->accountForId(byAccount.firstKey());
    if (messages.isEmpty() || !account) return;
    // The builders send their actions to this controller, and the callback gives the menus they
    // pass to it the same validation. shared_from_this throws if no shared_ptr owns the
    // controller.
    AccountFolderMenus builders(*ports_, shared_from_this(), [this](KMenu& m) {
      m.setValidator([this](const KMenuItem& i) { return validateMenuItem(i); });
    });
    auto* folder = new KMenuItem(tr("Folder"));
    folder->setTag(MainMenuModel::kTagFolderItem);
    auto* sub = new KMenu(QStringLiteral("FolderiM"));
    sub->setObjectName(QStringLiteral("FolderiM"));  // the item's title shows; the name stays
    sub->setValidator([this](const KMenuItem& i) { return validateMenuItem(i); });
    sub->addItem(builders.SubMoveFoldersForMessages(account, messages));
    sub->addItem(builders.SubCopyFoldersForMessages(account, messages));
    sub->addItem(builders.SubDeleteForMessages(account, messages));
    sub->addSeparatorItem();
    sub->addItem(builders.SubTransferFoldersForMessages(account, messages));
    sub->addItem(builders.SubCloneFoldersForMessages(account, messages));
    folder->setSubmenu(sub);
    // The submenu is created without a parent, so it is tied to its item here; without this, each
    // opening of the menu would leave one behind.
    QObject::connect(folder, &QObject::destroyed, sub, &QObject::deleteLater);
    insertAt(folder, MainMenuModel::kFolderItemIndex);
    KMenuItem* labels = builders.SubLabelFoldersForMessages(account, messages);
    // The tag lets the next menuWillOpen find and remove the item, and makes validateMenuItem
    // leave its enabled state alone.
    labels->setTag(MainMenuModel::kTagLabelsItem);
    // Inserted after Folder because its index counts the Folder item as already present.
    insertAt(labels, MainMenuModel::kLabelsItemIndex);
    return;
  }
  auto* folder = new KMenuItem(tr("Folder"));
  folder->setTag(MainMenuModel::kTagFolderItem);
  // The disabled state lasts because validateMenuItem returns isEnabled() for this tag instead of
  // looking for a command.
  folder->setEnabled(false);
  insertAt(folder, MainMenuModel::kFolderItemIndex);
  auto* labels = new KMenuItem(tr("Labels"));
  labels->setTag(MainMenuModel::kTagLabelsItem);
  labels->setEnabled(false);
  insertAt(labels, MainMenuModel::kLabelsItemIndex);
}

}  // namespace skylark
