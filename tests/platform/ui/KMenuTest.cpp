// Menus: validation by tag before a menu opens and before a key equivalent fires (a disabled item
// never fires, by key or by code), items without target on the responder chain, pop-up placement
// and the close notice, and the flag and account menus.
#include "platform/ui/AccountsMenu.h"
#include "platform/ui/FlagsMenu.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"

#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

#include <set>
#include <thread>

namespace skylark {
namespace {

using namespace std::chrono_literals;

// The main-menu controller of the tests: takes every action, records it, and allows the tags it
// is told to allow.
class Commands final : public KActionTarget {
 public:
  // Tags that validateMenuItem accepts. It starts empty, so a fresh Commands refuses every item
  // until the test fills the set.
  std::set<qint64> allowed;
  // One entry per performed action: the selector with its colon, then the tag if the sender is a
  // KMenuItem, as in "Archive: 6".
  QStringList fired;
  QList<FlagsMenuChoice> flagCalls;
  // Refusing this one selector lets a test give an item a live target that still cannot take its
  // action.
  bool respondsToAction(const QByteArray& selector) const override { return selector != "Nobody:"; }
  void performAction(const QByteArray& selector, QObject* sender) override {
    auto* item = qobject_cast<KMenuItem*>(sender);
    fired << QString::fromLatin1(selector) + (item ? QStringLiteral(" %1").arg(item->tag()) : QString());
    if (selector == kFlagCallAction && item)
      if (const auto* choice = item->representedAs<FlagsMenuChoice>()) flagCalls << *choice;
  }
  bool validateMenuItem(const KMenuItem& item) override { return allowed.count(item.tag()) > 0; }
};

// Counts the key presses that get as far as the widget it is installed on. Returning false lets
// each event go on to the widget, so counting changes nothing.
class CountKeys final : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    presses += e->type() == QEvent::KeyPress;
    return false;
  }
};

// Builds an item that no menu holds yet; the tests hand it over with addItem. Without a key the
// item has no key equivalent.
KMenuItem* item(const QString& title, qint64 tag, const QByteArray& action, const std::shared_ptr<KActionTarget>& t,
                const QString& key = {}) {
  auto* i = new KMenuItem(title, action, key);
  i->setTag(tag);
  i->setTarget(t);
  return i;
}

TEST(KMenu, ValidationByTagRunsWhenTheMenuOpens) {
  auto commands = std::make_shared<Commands>();
  // Tag 5 is refused by validation alone; tag 7 is refused as well, and its selector is one that
  // Commands does not respond to.
  commands->allowed = {6};
  KMenu menu;
  menu.addItem(item("Move to Trash", 5, "MoveToTrash:", commands));
  menu.addItem(item("Archive", 6, "Archive:", commands));
  menu.addSeparatorItem();
  menu.addItem(item("Nobody takes it", 7, "Nobody:", commands));
  // Starting with everything enabled gives the checks below their meaning: a menu that skipped
  // validation would still show 5 and 7 as enabled.
  for (KMenuItem* i : menu.items()) i->setEnabled(true);  // stale states from an earlier opening

  QWidget window;
  window.resize(300, 200);
  window.show();
  menu.popUp(&window, QPoint(5, 5));
  EXPECT_FALSE(menu.itemWithTag(5)->isEnabled());
  EXPECT_TRUE(menu.itemWithTag(6)->isEnabled());
  EXPECT_FALSE(menu.itemWithTag(7)->isEnabled());
  menu.close();

  menu.itemWithTag(5)->trigger();  // a disabled item does nothing, also when triggered by code
  EXPECT_FALSE(menu.itemWithTag(5)->fire());
  menu.itemWithTag(6)->trigger();
  // A single entry shows that neither trigger() nor fire() on the disabled item 5 got through to
  // the target.
  EXPECT_EQ(commands->fired, QStringList{"Archive: 6"});

  // A menu validator of its own wins over the target's.
  menu.setValidator([](const KMenuItem& i) { return i.tag() == 5; });
  // The target still allows only tag 6, so the swapped result (5 enabled, 6 disabled) can come
  // only from the menu's own validator. update() validates without opening the menu.
  menu.update();
  EXPECT_TRUE(menu.itemWithTag(5)->isEnabled());
  EXPECT_FALSE(menu.itemWithTag(6)->isEnabled());
  // Without auto-enabling the items keep what they were given.
  menu.setAutoenablesItems(false);
  menu.itemWithTag(6)->setEnabled(true);
  // The validator that accepts only tag 5 is still set. Item 6 stays enabled because update() no
  // longer applies it.
  menu.update();
  EXPECT_TRUE(menu.itemWithTag(6)->isEnabled());
}

TEST(KMenu, ADisabledItemsKeyEquivalentDoesNotFireAndAnEnabledOneFiresOnce) {
  auto commands = std::make_shared<Commands>();
  KMenu main;
  auto* message = new KMenu("Message", &main);
  auto* holder = new KMenuItem("Message", &main);
  // Puts Archive one level below the main menu, so its key equivalent has to be found through a
  // submenu that is never opened here.
  holder->setSubmenu(message);
  main.addItem(holder);
  message->addItem(item("Archive", 6, "Archive:", commands, "e"));
  // Character 8 is the backspace control character; the Key_Backspace press below has to match it.
  message->addItem(item("Move to Trash", 5, "MoveToTrash:", commands, QString(QChar(8))));
  KMenu::setMainMenu(&main);

  QWidget window;
  auto* field = new QLineEdit(&window);
  CountKeys reached;
  field->installEventFilter(&reached);
  // Sends each press straight to the field, not to a menu. sendEvent returns after delivery, so
  // the results can be checked at once. The menu has to catch its keys before the field's event
  // filter sees them.
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(field, &event);
  };

  press(Qt::Key_E, Qt::ControlModifier);  // Command-E while Archive is not allowed
  EXPECT_TRUE(commands->fired.isEmpty());
  EXPECT_EQ(reached.presses, 1) << "an unfired key goes on to the view";
  EXPECT_FALSE(message->itemWithTag(6)->isEnabled());

  commands->allowed = {5, 6};
  press(Qt::Key_E, Qt::ControlModifier);
  press(Qt::Key_E, Qt::NoModifier);                          // no Command: a plain letter
  press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);  // another key equivalent
  press(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(commands->fired, (QStringList{"Archive: 6", "MoveToTrash: 5"}));
  // The three are the refused Control-E, the plain E and Control-Shift-E. The allowed Control-E
  // and Control-Backspace fired and never reached the field.
  EXPECT_EQ(reached.presses, 3) << "fired keys are consumed";
  // The main menu is registered globally but lives on this test's stack, so it is unregistered
  // before it goes out of scope.
  KMenu::setMainMenu(nullptr);
}

TEST(KMenu, AnItemWithoutTargetGoesUpTheResponderChain) {
  auto delegate = std::make_shared<Commands>();
  delegate->allowed = {1};
  KResponderChain::setApplicationDelegate(delegate);
  QWidget window;
  KMenu help;
  help.addItem(new KMenuItem("Website", "email:", {}));
  // A new item has tag 0, which the delegate does not allow, so it is retagged to 1. Doing this
  // before the next item is added keeps the lookup by 0 unambiguous.
  help.itemWithTag(0)->setTag(1);
  auto* orphan = help.addItem("Unknown", "Nobody:");
  help.update();
  EXPECT_TRUE(help.itemWithTag(1)->isEnabled());
  EXPECT_FALSE(orphan->isEnabled());
  EXPECT_TRUE(help.itemWithTag(1)->fire());
  EXPECT_EQ(delegate->fired, QStringList{"email: 1"});

  // A target that has gone leaves its item disabled and does not fall back to the chain.
  auto gone = std::make_shared<Commands>();
  auto* stale = item("Stale", 1, "email:", gone);
  help.addItem(stale);
  gone.reset();
  help.update();
  EXPECT_FALSE(stale->isEnabled());
  // The delegate is global state; clearing it keeps this one from answering actions in tests that
  // run later.
  KResponderChain::setApplicationDelegate(std::shared_ptr<KActionTarget>());
}

TEST(KMenu, PopUpPlacesTheMenuAtTheViewPointAndReportsTheClose) {
  QWidget window;
  window.setGeometry(40, 60, 400, 300);
  auto* bar = new QWidget(&window);
  bar->setGeometry(0, 0, 400, 38);
  auto* reply = new QPushButton(bar);
  reply->setGeometry(30, 4, 40, 30);
  window.show();

  KMenu menu;
  menu.addItem("Reply", "Reply:");
  int closed = 0;
  menu.setMenuDidClose([&](KMenu*) { ++closed; });
  menu.popUp(bar, QPoint(12, 20));
  EXPECT_TRUE(menu.isVisible());
  // The expected position is mapped from the bar and not written as fixed screen numbers, because
  // the window system may place the window elsewhere than asked.
  EXPECT_EQ(menu.pos(), bar->mapToGlobal(QPoint(12, 20)));
  menu.close();
  // Lets a close notice that comes through the event loop arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 1);

  // The button starts at y 4 and is 30 high, so it ends at 34; a gap of 5 gives 39. The point is
  // in the coordinates of the button's parent, hence the mapping through bar below.
  EXPECT_EQ(KMenu::pointBelow(reply), QPoint(30, 39));
  menu.popUpBelow(reply);
  EXPECT_EQ(menu.pos(), bar->mapToGlobal(QPoint(30, 39)));
  menu.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 2);
}

TEST(KMenu, AScrollableMenuKeepsItsHundredsOfItemsInOneColumn) {
  KMenu plain, scrolling;
  scrolling.setScrollable(true);
  for (int i = 0; i < 500; ++i) {
    plain.addItem(QStringLiteral("Folder %1").arg(i), "pick:");
    scrolling.addItem(QStringLiteral("Folder %1").arg(i), "pick:");
  }
  EXPECT_EQ(scrolling.style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, &scrolling), 1);
  KMenu one;
  // Reference width: a three-digit title stands for the widest labels among the 500.
  one.addItem(QStringLiteral("Folder 499"), "pick:");
  // One column as wide as an item; the plain menu spreads its items over many.
  EXPECT_LE(scrolling.sizeHint().width(), one.sizeHint().width() + 40);
  EXPECT_GT(plain.sizeHint().width(), 2 * one.sizeHint().width());
  scrolling.setScrollable(false);
  // The scrolling behaviour comes from a style set on the menu; switching it off must bring back
  // the application's own style object.
  EXPECT_EQ(scrolling.style(), QApplication::style());
}

TEST(FlagsMenu, SevenItemsTaggedOneToSixAndZeroCarryTheMessagesToTheFlagAction) {
  auto logic = std::make_shared<Commands>();
  logic->allowed = {0, 1, 2, 3, 4, 5, 6};
  const QStringList messages{"m1", "m2"};
  KMenu menu;
  // FlagsMenu returns the items without adding them to the menu. The loop below checks each one
  // and then adds it.
  const QList<KMenuItem*> items = FlagsMenu(messages, logic, &menu);
  ASSERT_EQ(items.size(), 7);
  const QStringList titles{"Red", "Yellow", "Orange", "Purple", "Blue", "Green", "None"};
  // Tags run one ahead of the index, except for the last: items[3] is Purple with tag 4, items[6]
  // is None with tag 0.
  const QList<qint64> tags{1, 2, 3, 4, 5, 6, 0};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    KMenuItem* it = items[i];
    EXPECT_EQ(it->title(), titles[i]);
    EXPECT_EQ(it->tag(), tags[i]);
    EXPECT_TRUE(it->isEnabled());
    EXPECT_TRUE(it->keyEquivalent().isEmpty());
    EXPECT_EQ(it->action(), kFlagCallAction);
    EXPECT_EQ(it->actionTarget(), logic);
    const auto* choice = it->representedAs<FlagsMenuChoice>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->color, tags[i]);
    // The pointer form of any_cast yields null on a wrong type, so a mismatch stops the test here
    // and the value cast below cannot throw.
    ASSERT_NE(std::any_cast<QStringList>(&choice->messages), nullptr);
    EXPECT_EQ(std::any_cast<QStringList>(choice->messages), messages);
    menu.addItem(it);
  }
  menu.update();
  items[3]->trigger();  // Purple
  items[6]->trigger();  // None
  EXPECT_EQ(logic->fired, (QStringList{"FlagCall: 4", "FlagCall: 0"}));
  ASSERT_EQ(logic->flagCalls.size(), 2);
  EXPECT_EQ(logic->flagCalls[0].color, 4);
  EXPECT_EQ(std::any_cast<QStringList>(logic->flagCalls[1].messages), messages);
}

class Accounts final : public AccountsMenuSource {
 public:
  // The order of this list is the order of the menu, and an entry's position decides its key.
  QList<AccountsMenuEntry> list;
  QList<AccountsMenuEntry> AllAccounts() const override { return list; }
};

TEST(AccountsMenu, OneItemPerAccountWithPositionKeysAndASeparatorAfterTheAggregate) {
  Accounts accounts;
  QImage picture(64, 64, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  accounts.list << AccountsMenuEntry{"All Accounts", true, 0, picture, true, QString("all")};
  // Adds rowids 101 to 111. Only user2 gets false as its second field, which is what puts the " *"
  // after its title.
  for (int i = 1; i <= 11; ++i)
    accounts.list << AccountsMenuEntry{QStringLiteral("user%1").arg(i), i != 2, 100 + i, {}, false, QString("acc%1").arg(i)};
  QObject picker;
  std::unique_ptr<KMenu> menu(AccountsMenu(accounts, &picker));
  ASSERT_TRUE(menu);
  const QList<KMenuItem*> items = menu->items();
  // The aggregate and eleven accounts make twelve items, and the separator makes thirteen.
  ASSERT_EQ(items.size(), 13);
  EXPECT_TRUE(items[1]->isSeparator());
  QList<KMenuItem*> accountItems = items;
  // With the separator taken out, positions in accountItems match those in accounts.list.
  accountItems.removeAt(1);
  for (int pos = 0; pos < accountItems.size(); ++pos) {
    SCOPED_TRACE(pos);
    KMenuItem* it = accountItems[pos];
    EXPECT_EQ(it->tag(), accounts.list[pos].rowid);
    EXPECT_EQ(it->targetObject(), &picker);
    EXPECT_EQ(it->action(), kSelectedAccountAction);
    EXPECT_EQ(std::any_cast<QString>(it->representedObject()), std::any_cast<QString>(accounts.list[pos].account));
    // Positions 0 to 9 get their own digit as key. The last two, user10 and user11, have no single
    // digit left and get none.
    if (pos < 10) {
      EXPECT_EQ(it->keyEquivalent(), QString::number(pos));
      // Alt+digit: Super+digit (Control here) is the desktop's.
      EXPECT_EQ(it->keyEquivalentModifierMask(), KModifiers(KModifier::Option));
    } else {
      EXPECT_TRUE(it->keyEquivalent().isEmpty());
    }
  }
  EXPECT_EQ(accountItems[1]->title(), "user1");
  EXPECT_EQ(accountItems[2]->title(), "user2 *");
  // The aggregate's picture is drawn black, 32 points at twice the pixels.
  const QImage shown = accountItems[0]->icon().pixmap(64, 64).toImage();
  // The source picture was filled with red, so a black centre pixel proves that it was recoloured.
  EXPECT_EQ(QColor(shown.pixel(32, 32)), QColor(Qt::black));

  // One account: no separator.
  Accounts one;
  one.list << AccountsMenuEntry{"solo", true, 7, {}, false, {}};
  std::unique_ptr<KMenu> single(AccountsMenu(one, &picker));
  EXPECT_EQ(single->items().size(), 1);
}

TEST(AccountsMenu, ABackgroundCallerWaitsForTheMenuBuiltOnTheMainThread) {
  Accounts accounts;
  accounts.list << AccountsMenuEntry{"solo", true, 7, {}, false, {}};
  QObject picker;
  std::atomic<KMenu*> made{nullptr};
  std::atomic<bool> builtOnMain{false};
  std::thread caller([&] {
    // Blocks this thread until the main thread has built the menu, so the test must pump before it
    // joins; joining first would leave both waiting.
    KMenu* m = AccountsMenu(accounts, &picker);
    builtOnMain = m && m->thread() == QCoreApplication::instance()->thread();
    // Stored last, so that builtOnMain is already set once the main thread sees a menu here.
    made = m;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return made.load() != nullptr; }, 30s));
  caller.join();
  EXPECT_TRUE(builtOnMain);
  // The caller owns the returned menu. It is a widget of the main thread, so it is deleted there
  // and not in the background caller.
  delete made.load();
}

}  // namespace
}  // namespace skylark
