// The main-menu controller over fake ports: the Messages menu's Folder and Labels items, the
// front-window tests, one validation for every bar, the editing keys going to a focused text
// field first, and the folder submenus filled only when they show.
#include "MenuFixtures.h"
#include "app/menus/MissingParts.h"

#include "app/logic/DocumentTypes.h"
#include "app/menus/AccountFolderMenus.h"
#include "app/menus/MainMenuBar.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KView.h"
#include "platform/ui/Panel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace skylark {
namespace {

using testing::activate;
using testing::FakeMenuPorts;

struct Menus {
  std::shared_ptr<FakeMenuPorts> ports = std::make_shared<FakeMenuPorts>();
  std::shared_ptr<MainMenuController> controller = std::make_shared<MainMenuController>(ports);
  MainMenuModel model{controller};
  KWindow main{QRectF(0, 0, 600, 400)};
  MainMenuBar* bar = nullptr;

  Menus() {
    model.setValidator([c = controller.get()](const KMenuItem& item) { return c->validateMenuItem(item); });
    ports->main = &main;
    bar = new MainMenuBar(model, *controller, &main);
    main.setMenuBar(bar);
    KMenu::setMainMenu(model.root());
    KResponderChain::setApplicationDelegate(std::static_pointer_cast<KActionTarget>(controller));
  }
  ~Menus() {
    KMenu::setMainMenu(nullptr);
    KResponderChain::setApplicationDelegate(std::shared_ptr<KActionTarget>());
  }
  KMenu* openMessages(MainMenuBar* on = nullptr) {
    KMenu* menu = (on ? on : bar)->menuAt(4);
    emit menu->aboutToShow();
    return menu;
  }
};

// The tags of the items at 14 and 15 and how many Folder and Labels items the menu holds.
struct Inserted {
  int folders = 0, labels = 0;
  KMenuItem* at14 = nullptr;
  KMenuItem* at15 = nullptr;
};
Inserted inserted(KMenu* menu) {
  Inserted r;
  for (KMenuItem* i : menu->items()) {
    r.folders += i->tag() == MainMenuModel::kTagFolderItem;
    r.labels += i->tag() == MainMenuModel::kTagLabelsItem;
  }
  r.at14 = qobject_cast<KMenuItem*>(menu->actions().value(14));
  r.at15 = qobject_cast<KMenuItem*>(menu->actions().value(15));
  return r;
}

QStringList titles(KMenu* menu) {
  QStringList list;
  for (KMenuItem* i : menu->items()) list << (i->isSeparator() ? QStringLiteral("-") : i->title());
  return list;
}

TEST(MainMenuController, MessagesMenuGetsItsFolderAndLabelsItemsByTheSelection) {
  enum class Expect { None, DisabledPair, Folder };
  struct Case {
    const char* what;
    bool allInbox;
    bool readerInFront;
    QList<int> selection;  // the account of each selected message
    Expect expect;
  };
  const Case cases[] = {
      {"one account", false, false, {1, 1}, Expect::Folder},
      {"All Accounts selected", true, false, {1}, Expect::None},
      {"a reader in front", false, true, {1}, Expect::None},
      {"nothing selected", false, false, {}, Expect::DisabledPair},
      {"two accounts", false, false, {1, 2}, Expect::DisabledPair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menus m;
    m.ports->addAccounts(2, 3);
    m.ports->allInbox = c.allInbox;
    for (int account : c.selection) m.ports->selection << m.ports->messageOf(account);
    KWindow reader(QRectF(0, 0, 300, 200));
    reader.setProperty(MainMenuController::kDocumentTypeProperty, kDocumentTypeReader);
    activate(m.main);
    if (c.readerInFront) activate(reader);

    m.openMessages();
    KMenu* menu = m.openMessages();  // twice: never two pairs
    const Inserted r = inserted(menu);
    if (c.expect == Expect::None) {
      EXPECT_EQ(r.folders + r.labels, 0);
      continue;
    }
    ASSERT_EQ(r.folders, 1);
    ASSERT_EQ(r.labels, 1);
    ASSERT_TRUE(r.at14 && r.at15);
    EXPECT_EQ(r.at14->tag(), MainMenuModel::kTagFolderItem);
    EXPECT_EQ(r.at14->title(), QStringLiteral("Folder"));
    EXPECT_EQ(r.at15->tag(), MainMenuModel::kTagLabelsItem);
    EXPECT_EQ(r.at15->title(), QStringLiteral("Labels"));
    if (c.expect == Expect::DisabledPair) {
      EXPECT_FALSE(r.at14->isEnabled());
      EXPECT_FALSE(r.at15->isEnabled());
      EXPECT_FALSE(r.at14->submenu());
      continue;
    }
    ASSERT_TRUE(r.at14->submenu());
    EXPECT_EQ(r.at14->submenu()->objectName(), QStringLiteral("FolderiM"));
    EXPECT_EQ(titles(r.at14->submenu()), (QStringList{"Move To", "Copy To", "Remove From", "-", "Transfer to Account",
                                                       "Clone to Account"}));
    EXPECT_TRUE(r.at14->isEnabled());
    ASSERT_TRUE(r.at15->submenu());
  }
}

TEST(MainMenuController, OtherMenusAndOtherBarsAreLeftAlone) {
  Menus m;
  m.ports->addAccounts(1, 2);
  m.ports->selection << m.ports->messageOf(1);
  activate(m.main);
  KMenu* view = m.bar->menuAt(3);
  const int before = int(view->actions().size());
  emit view->aboutToShow();
  EXPECT_EQ(view->actions().size(), before);
  // A second window's bar: its own Messages menu, the same items and one validation.
  KWindow other(QRectF(0, 0, 300, 200));
  auto* second = new MainMenuBar(m.model, *m.controller, &other);
  other.setMenuBar(second);
  EXPECT_EQ(second->menuAt(4)->actions().size(), m.bar->menuAt(4)->actions().size());
  EXPECT_EQ(second->menuAt(4)->actions().front(), m.bar->menuAt(4)->actions().front());
  EXPECT_NE(second->menuAt(4), m.bar->menuAt(4));
  m.openMessages();
  EXPECT_EQ(inserted(second->menuAt(4)).folders, 0);  // only the menu that opened
  EXPECT_EQ(inserted(m.bar->menuAt(4)).folders, 1);
}

TEST(MainMenuController, FrontWindowTests) {
  enum Focus { NoFocus, LineEdit, ReadOnlyText, EditableText };
  enum Front { MainWin, Reader, Composer, PanelOverComposer };
  struct Case {
    const char* what;
    Front front;
    Focus focus;
    bool isMain, isMainOrReader, isComposer;
  };
  const Case cases[] = {
      {"main window", MainWin, NoFocus, true, true, false},
      {"typing in a line edit of the main window", MainWin, LineEdit, true, false, false},
      {"a read-only text view does not count", MainWin, ReadOnlyText, true, true, false},
      {"an editable text view", MainWin, EditableText, true, false, false},
      {"a reader", Reader, NoFocus, false, true, false},
      {"a composer", Composer, NoFocus, false, false, true},
      {"a panel over a composer", PanelOverComposer, NoFocus, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menus m;
    KWindow reader(QRectF(0, 0, 300, 200)), composer(QRectF(0, 0, 300, 200));
    reader.setProperty(MainMenuController::kDocumentTypeProperty, kDocumentTypeReader);
    composer.setProperty(MainMenuController::kDocumentTypeProperty, kDocumentTypeComposer);
    auto* line = new QLineEdit(m.main.contentView());
    auto* text = new QTextEdit(m.main.contentView());
    text->setReadOnly(c.focus == ReadOnlyText);
    activate(m.main);
    if (QWidget* f = m.main.focusWidget()) f->clearFocus();  // the window gave it to the line edit
    if (c.focus == LineEdit) line->setFocus();
    if (c.focus == ReadOnlyText || c.focus == EditableText) text->setFocus();
    std::unique_ptr<Panel> panel;
    switch (c.front) {
      case MainWin: break;
      case Reader: activate(reader); break;
      case Composer: activate(composer); break;
      case PanelOverComposer:
        activate(composer);
        panel = std::make_unique<Panel>(QRectF(0, 0, 200, 100), Panel::kTitled, &composer);
        activate(*panel);
        break;
    }
    EXPECT_EQ(m.controller->IsMainWindow(), c.isMain);
    EXPECT_EQ(m.controller->IsMainWinOrReaderWin(), c.isMainOrReader);
    EXPECT_EQ(m.controller->IsComposerDocMain(), c.isComposer);
  }
}

// Undo and Redo take their title and state from the operation history's command while no text
// field has the keyboard: named by what they take back, disabled with nothing to take back; a
// text field with the keyboard takes them for its own typing.
TEST(MainMenuController, UndoIsNamedByItsOperationAndDisabledWithNothingToUndo) {
  Menus m;
  activate(m.main);
  QString pending;  // the operation Undo would take back; none: the stack is empty
  m.controller->setAction("undo:", {[&pending](KMenuItem& item, const MenuContext&) {
                                      item.setTitle(pending.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + pending);
                                      return !pending.isEmpty();
                                    },
                                    [](KMenuItem&, const MenuContext&) {}});
  KMenuItem* undo = m.model.item(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  m.controller->invalidateContext();
  EXPECT_FALSE(m.model.validator()(*undo));
  EXPECT_EQ(undo->title(), QStringLiteral("Undo"));
  EXPECT_EQ(undo->toolTip(), QStringLiteral("Nothing to undo."));
  pending = QStringLiteral("Move 1 messages Inbox -> Archive");
  m.controller->invalidateContext();
  EXPECT_TRUE(m.model.validator()(*undo));
  EXPECT_EQ(undo->title(), QStringLiteral("Undo Move 1 messages Inbox -> Archive"));
  // Cut has no command of the controller's: without a text field it says where it works.
  KMenuItem* cut = m.model.item(QStringLiteral("cutx"));
  ASSERT_TRUE(cut);
  EXPECT_FALSE(m.model.validator()(*cut));
  EXPECT_EQ(cut->toolTip(), QStringLiteral("Works in a text field."));
  auto* field = new QLineEdit(m.main.contentView());
  field->show();
  field->setFocus();
  field->setText(QStringLiteral("typed"));
  field->selectAll();
  EXPECT_TRUE(m.model.validator()(*cut)) << "the focused field takes Cut";
}

TEST(MainMenuController, AnItemWithoutItsCommandSaysWhatItWaitsFor) {
  Menus m;
  activate(m.main);
  // Page Setup... waits for its dialog.
  KMenuItem* pageSetup = m.model.item(QStringLiteral("pagesetupx"));
  ASSERT_TRUE(pageSetup);
  EXPECT_FALSE(m.model.validator()(*pageSetup));
  EXPECT_EQ(pageSetup->toolTip(), missingPartText(MissingPart::PageSetup)) << "it names what it waits for";
  KMenuItem* reply = m.model.item(QStringLiteral("reply"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(m.model.validator()(*reply));
  int ran = 0;
  m.controller->setCommand(7, {[](KMenuItem& item, const MenuContext&) {
                                 item.setTitle(QStringLiteral("Reply All"));
                                 return true;
                               },
                               [&ran](KMenuItem&, const MenuContext&) { ++ran; }});
  KMenu* messages = m.openMessages();
  EXPECT_TRUE(reply->isEnabled());
  EXPECT_EQ(reply->title(), QStringLiteral("Reply All"));
  EXPECT_TRUE(reply->toolTip().isEmpty() || reply->toolTip() != MainMenuController::notAvailableText());
  // The key equivalent runs the same validation and then the command.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, QStringLiteral("r"));
  EXPECT_TRUE(m.model.root()->performKeyEquivalent(&press));
  EXPECT_EQ(ran, 1);
  // An item of a tag that needs the main window: off while a reader is in front.
  KWindow reader(QRectF(0, 0, 300, 200));
  reader.setProperty(MainMenuController::kDocumentTypeProperty, kDocumentTypeReader);
  m.controller->setCommand(10, {{}, [](KMenuItem&, const MenuContext&) {}});
  activate(reader);
  emit messages->aboutToShow();
  EXPECT_FALSE(m.model.item(QStringLiteral("rawSource"))->isEnabled());
  EXPECT_TRUE(reply->isEnabled());  // the reader's own messages can be answered
}

// A selection-free item (Quit) is validated and run by its key without the selection being
// read: the selected messages' conversations can live in a store the main thread must not wait
// for. An item that reads the selection captures it once for its key.
TEST(MainMenuController, ASelectionFreeItemsKeyReadsNothingOfTheSelection) {
  Menus m;
  activate(m.main);
  m.ports->selection = {std::make_shared<LightModel>()};
  int quits = 0;
  m.controller->setAction("terminate:", {{}, [&quits](KMenuItem&, const MenuContext& ctx) {
                                           ++quits;
                                           EXPECT_TRUE(ctx.messages.isEmpty());
                                         },
                                         true});
  QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
  EXPECT_TRUE(m.model.root()->performKeyEquivalent(&quit));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(m.ports->captures, 0);
  int replies = 0;
  m.controller->setCommand(7, {{}, [&replies](KMenuItem&, const MenuContext& ctx) { replies += int(ctx.messages.size()); }});
  QKeyEvent reply(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, QStringLiteral("r"));
  EXPECT_TRUE(m.model.root()->performKeyEquivalent(&reply));
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(m.ports->captures, 1);
}

// With a composer in front no item says it waits for the composer (which this build has): New
// Message waits for nothing, Show Fonts and Show Colors name what they need and where the
// composer does it instead.
TEST(MainMenuController, NoItemWaitsForTheComposerWithOneInFront) {
  Menus m;
  KWindow composer(QRectF(0, 0, 300, 200));
  composer.setProperty(MainMenuController::kDocumentTypeProperty, kDocumentTypeComposer);
  activate(composer);
  const QString waiting = missingPartText(MissingPart::Composer);
  for (KMenuItem* item : m.model.allItems()) {
    if (!item) continue;
    (void)m.model.validator()(*item);
    EXPECT_NE(item->toolTip(), waiting) << item->title().toStdString();
  }
  EXPECT_EQ(missingPartOfItem(119, MainMenuModel::kTaggedAction), MissingPart::None) << "New Message";
  for (const char* action : {"orderFrontFontPanel:", "orderFrontColorPanel:"}) {
    const QString said = missingPartText(missingPartOfItem(0, action));
    EXPECT_TRUE(said.contains(QStringLiteral("composer's toolbar"))) << action << ": " << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("message composer, which"))) << action;
  }
}

// Undo recorded by a fake operation history at the end of the responder chain.
TEST(MainMenuController, EditingKeysGoToTheFocusedTextFieldFirst) {
  Menus m;
  int historyUndos = 0, allInboxes = 0;
  m.controller->setAction("undo:", {{}, [&historyUndos](KMenuItem&, const MenuContext&) { ++historyUndos; }});
  m.controller->setAction("selectAllInboxes:", {{}, [&allInboxes](KMenuItem&, const MenuContext&) { ++allInboxes; }});
  auto* line = new QLineEdit(m.main.contentView());
  auto* button = new QPushButton(QStringLiteral("list"), m.main.contentView());
  button->setFocusPolicy(Qt::StrongFocus);
  activate(m.main);
  line->setFocus();
  QTest::keyClicks(line, QStringLiteral("abc"));
  ASSERT_EQ(line->text(), QStringLiteral("abc"));
  QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(line->text(), QStringLiteral("abc"));  // the typing was undone
  EXPECT_EQ(historyUndos, 0);                       // and the history left alone
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(allInboxes, 0);
  // Outside text, the same key is the menu's Undo.
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(historyUndos, 1);
  // Select All goes along the chain and never reaches All Inboxes, which is sent by name.
  KMenuItem* selectAll = m.model.item(QStringLiteral("selectallx"));
  KMenuItem* inboxes = m.model.item(QStringLiteral("allInboxes"));
  EXPECT_FALSE(selectAll->hasTarget());
  EXPECT_EQ(selectAll->action(), QByteArray("selectAll:"));
  EXPECT_EQ(inboxes->action(), QByteArray("selectAllInboxes:"));
  EXPECT_TRUE(inboxes->hasTarget());
  line->setFocus();
  line->deselect();
  EXPECT_TRUE(selectAll->fire());
  EXPECT_EQ(line->selectedText(), line->text());
  EXPECT_EQ(allInboxes, 0);
}

TEST(MainMenuController, FolderSubmenusFillWhenTheyShowAndOnlyOnce) {
  Menus m;
  m.ports->addAccounts(3, 40);
  m.ports->selection << m.ports->messageOf(1);
  activate(m.main);
  KMenu* messages = m.openMessages();
  KMenuItem* folder = inserted(messages).at14;
  ASSERT_TRUE(folder && folder->submenu());
  // Nothing built with the menu itself; Remove From only looks whether it has a folder to list.
  EXPECT_EQ(m.ports->folderLookups, 1);
  for (KMenuItem* i : folder->submenu()->items())
    if (i->submenu()) EXPECT_TRUE(i->submenu()->items().isEmpty()) << i->title().toStdString();
  KMenu* moveTo = folder->submenu()->items().value(0)->submenu();
  ASSERT_TRUE(moveTo);
  emit moveTo->aboutToShow();
  EXPECT_EQ(moveTo->items().size(), 41);  // the separator before the plain folders, then 40
  EXPECT_EQ(m.ports->folderLookups, 2);
  emit moveTo->aboutToShow();
  EXPECT_EQ(moveTo->items().size(), 41);
  EXPECT_EQ(m.ports->folderLookups, 2);
  // Every account, its own included, separated, each with its folders still to come.
  KMenu* transfer = folder->submenu()->items().value(4)->submenu();
  ASSERT_TRUE(transfer);
  emit transfer->aboutToShow();
  ASSERT_EQ(transfer->items().size(), 5);
  EXPECT_EQ(m.ports->folderLookups, 2);
  EXPECT_EQ(transfer->items()[0]->submenu()->items().size(), 0);
  // A new opening builds anew: the old items go with their submenus.
  m.openMessages();
  KMenuItem* again = inserted(messages).at14;
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(again->submenu()->items().value(0)->submenu()->items().size(), 0);
}

TEST(MainMenuController, MoveToIsOffInAllMail) {
  Menus m;
  m.ports->addAccounts(1, 2);
  m.ports->selection << m.ports->messageOf(1);
  m.ports->folderCode = 6;
  activate(m.main);
  KMenuItem* folder = inserted(m.openMessages()).at14;
  ASSERT_TRUE(folder && folder->submenu());
  KMenuItem* moveTo = folder->submenu()->items().value(0);
  EXPECT_EQ(moveTo->title(), QStringLiteral("Move To"));
  EXPECT_FALSE(moveTo->isEnabled());
  EXPECT_FALSE(moveTo->submenu());
}

TEST(MainMenuController, FolderNamesShowAsWrittenInTheSubmenus) {
  Menus m;
  m.ports->addAccounts(1, 1);
  // A name with an ampersand, a bidi override and a tab: shown without the control characters,
  // the ampersand as itself rather than as a mnemonic.
  m.ports->folders[m.ports->accounts[0].get()][0]->setName(QStringLiteral("R&D\u202E\tnotes"));
  m.ports->selection << m.ports->messageOf(1);
  activate(m.main);
  KMenuItem* folder = inserted(m.openMessages()).at14;
  ASSERT_TRUE(folder && folder->submenu());
  KMenu* moveTo = folder->submenu()->items().value(0)->submenu();
  ASSERT_TRUE(moveTo);
  emit moveTo->aboutToShow();
  ASSERT_EQ(moveTo->items().size(), 2);  // the separator before the plain folders
  EXPECT_EQ(moveTo->items()[1]->title(), QStringLiteral("R&D notes"));
  EXPECT_EQ(moveTo->items()[1]->text(), QStringLiteral("R&&D notes"));
}

}  // namespace
}  // namespace skylark
