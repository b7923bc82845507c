// The bar's search field over its token field: the pauses on one counter, Return's token, the
// suggestion it may take, a token's kind, and a paste.
#include "ui/main/GlobalSearchField.h"

#include "model/AddressModel.h"
#include "platform/ui/KTokenField.h"
#include "platform/ui/ManualTime.h"
#include "support/HeldQueue.h"
#include "support/WaitFor.h"
#include "ui/main/SearchSuggestionView.h"
#include "ui/main/SearchSuggestions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

namespace skylark {
namespace {

using namespace std::chrono_literals;

struct FieldFixture {
  testing::ManualTime time;
  std::shared_ptr<testing::HeldQueue> worker = std::make_shared<testing::HeldQueue>();
  std::shared_ptr<SearchSuggestions> suggestions;
  KTokenField field;
  GlobalSearchField* search = nullptr;
  QList<QStringList> searches;  // each search's content as "type:value" items
  int cancels = 0;
  QStringList moves;  // "folders down", "folders up", "list", in order

  explicit FieldFixture(SearchSuggestionSources sources = {}) {
    suggestions = SearchSuggestions::create(std::move(sources), worker);
    search = new GlobalSearchField(
        &field, suggestions,
        [this](const GlobalSearchField::Content& content) {
          QStringList items;
          for (const auto& m : content) items << QStringLiteral("%1:%2").arg(m->type).arg(m->valueString());
          searches << items;
        },
        [this] { ++cancels; });
    field.resize(300, 30);
    search->setMoves({[this](bool down) { moves << (down ? QStringLiteral("folders down") : QStringLiteral("folders up")); },
                      [this] { moves << QStringLiteral("list"); }});
  }
  QLineEdit* edit() { return field.lineEdit(); }
  void type(const QString& text) { QTest::keyClicks(edit(), text); }
  void key(int k) { QTest::keyClick(edit(), Qt::Key(k)); }
  // Runs the suggestions' computations held so far and applies their rows.
  void computeSuggestions() {
    while (worker->runNext()) {
    }
    const quint64 before = suggestions->applied();
    ASSERT_TRUE(testing::waitFor([&] {
      QCoreApplication::processEvents();
      return suggestions->applied() > before || !suggestions->isOpen();
    }));
  }
};

QList<AddressPtr> john() { return {AddressModel::initWithMailName(QStringLiteral("john@example.org"), QStringLiteral("John Smith"))}; }

SearchSuggestionSources people() {
  SearchSuggestionSources s;
  s.people = [] { return [](const QString& text) { return QStringLiteral("john smith").contains(text) ? john() : QList<AddressPtr>{}; }; };
  return s;
}

TEST(GlobalSearchField, TypingSearchesOnceAfterThePauseAndBackspaceSooner) {
  {
    // "abc" typed fast: one search 0.8 s after the last key, with the free text.
    FieldFixture f;
    f.type(QStringLiteral("abc"));
    f.time.advance(799ms);
    EXPECT_TRUE(f.searches.isEmpty());
    f.time.advance(1ms);
    EXPECT_EQ(f.searches, (QList<QStringList>{{QStringLiteral("0:abc")}}));
    f.time.advance(5s);
    EXPECT_EQ(f.searches.size(), 1);
  }
  {
    // Spaces only: no search and no list.
    FieldFixture f(people());
    f.type(QStringLiteral("   "));
    f.time.advance(2s);
    EXPECT_TRUE(f.searches.isEmpty());
    EXPECT_FALSE(f.suggestions->isOpen());
  }
  {
    // Thirty Backspaces within a second: one search, 0.4 s after the last.
    FieldFixture f;
    f.type(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
    f.time.advance(1s);
    ASSERT_EQ(f.searches.size(), 1);
    for (int i = 0; i < 30; ++i) {
      f.key(Qt::Key_Backspace);
      f.time.advance(33ms);
    }
    EXPECT_EQ(f.searches.size(), 1) << "a Backspace searched before the last one";
    f.time.advance(400ms - 33ms);
    ASSERT_EQ(f.searches.size(), 2);
    EXPECT_EQ(f.searches.last(), QStringList{QStringLiteral("0:abcdef")});
    f.time.advance(2s);
    EXPECT_EQ(f.searches.size(), 2);
  }
  {
    // The counter wraps past its limit and the pause still counts the last stroke only.
    FieldFixture f;
    f.search->setCounterForTesting(GlobalSearchField::kCounterWrap);
    f.type(QStringLiteral("ab"));
    EXPECT_LT(f.search->counter(), 10u);
    f.time.advance(800ms);
    EXPECT_EQ(f.searches, (QList<QStringList>{{QStringLiteral("0:ab")}}));
  }
}

TEST(GlobalSearchField, ReturnMakesATokenOfTheTypedTextOrOfASuggestionForIt) {
  {
    // Return right after typing: an "Any" token of the text, searched at once; nothing typed left.
    FieldFixture f;
    f.type(QStringLiteral("abc"));
    f.key(Qt::Key_Return);
    ASSERT_EQ(f.field.tokens().size(), 1);
    EXPECT_EQ(f.field.tokens()[0].kind, QStringLiteral("Any"));
    EXPECT_EQ(f.field.tokens()[0].label(), QStringLiteral("abc"));
    EXPECT_EQ(f.searches, (QList<QStringList>{{QStringLiteral("0:abc")}}));
    // Return again with nothing typed inserts nothing.
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.field.tokens().size(), 1);
    // Text typed after a token searches both, the token first.
    f.type(QStringLiteral("de"));
    f.time.advance(800ms);
    EXPECT_EQ(f.searches.last(), (QStringList{QStringLiteral("0:abc"), QStringLiteral("0:de")}));
  }
  {
    // Down to the person row of "jo", Return: a "From" token of the address.
    FieldFixture f(people());
    f.type(QStringLiteral("jo"));
    f.computeSuggestions();
    ASSERT_TRUE(f.suggestions->isOpen());
    ASSERT_EQ(f.suggestions->rows().size(), 4);  // any, people header, sender contains, John
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.suggestions->selected(), 3);
    f.key(Qt::Key_Return);
    ASSERT_EQ(f.field.tokens().size(), 1);
    EXPECT_EQ(f.field.tokens()[0].kind, QStringLiteral("From"));
    EXPECT_EQ(f.field.tokens()[0].label(), QStringLiteral("john@example.org"));
    EXPECT_EQ(f.searches.last(), QStringList{QStringLiteral("3:john@example.org")});
    EXPECT_FALSE(f.suggestions->isOpen()) << "the list stayed open after the token";
    EXPECT_TRUE(f.field.typedText().isEmpty());
  }
  {
    // The person row of "jo" selected, then "e" typed and Return before its list came: the token
    // is the typed "joe", not the row of the older text.
    FieldFixture f(people());
    f.type(QStringLiteral("jo"));
    f.computeSuggestions();
    f.suggestions->select(3);
    f.type(QStringLiteral("e"));
    f.key(Qt::Key_Return);
    ASSERT_EQ(f.field.tokens().size(), 1);
    EXPECT_EQ(f.field.tokens()[0].kind, QStringLiteral("Any"));
    EXPECT_EQ(f.field.tokens()[0].label(), QStringLiteral("joe"));
  }
  {
    // The text cleared after its list came: no list, and Return makes no token.
    FieldFixture f(people());
    f.type(QStringLiteral("jo"));
    f.computeSuggestions();
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Backspace);
    EXPECT_FALSE(f.suggestions->isOpen());
    EXPECT_EQ(f.cancels, 1);
    f.key(Qt::Key_Return);
    EXPECT_TRUE(f.field.tokens().isEmpty());
  }
  {
    // Escape ends the search and closes the list; Down with the list closed is the editor's.
    FieldFixture f(people());
    f.type(QStringLiteral("jo"));
    f.computeSuggestions();
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.cancels, 1);
    EXPECT_FALSE(f.suggestions->isOpen());
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.suggestions->selected(), -1);
  }
}

// "To" from an "Any" token's menu: the token reads "To", keeps its value, and the search runs on
// the To column's code.
TEST(GlobalSearchField, AKindFromTheTokensMenuChangesWhatItSearches) {
  FieldFixture f;
  f.type(QStringLiteral("bob"));
  f.key(Qt::Key_Return);
  ASSERT_EQ(f.field.tokens().size(), 1);
  f.field.setSelection({0});
  QMenu menu;
  f.field.fillMenu(menu);
  QAction* to = nullptr;
  for (QAction* a : menu.actions())
    if (a->text() == QStringLiteral("To")) to = a;
  ASSERT_TRUE(to);
  to->trigger();
  ASSERT_EQ(f.field.tokens().size(), 1);
  EXPECT_EQ(f.field.tokens()[0].kind, QStringLiteral("To"));
  EXPECT_EQ(f.field.tokens()[0].label(), QStringLiteral("bob"));
  EXPECT_EQ(f.searches.last(), QStringList{QStringLiteral("17:bob")});
}

// With the list closed the arrows of an empty field go to the sidebar's folders, Tab and Shift-Tab
// to the message list; with text the arrows stay the editor's; with the list open all three move
// in it.
TEST(GlobalSearchField, TheListClosedTheKeysLeaveTheField) {
  struct Case {
    const char* name;
    const char* typed;  // before the key; "jo" opens the list once its rows are computed
    bool openList;
    int key;
    QStringList moves;
    int selected;  // the list's selection after the key (-1: closed or none)
  };
  const Case cases[] = {
      {"Down in an empty field", "", false, Qt::Key_Down, {QStringLiteral("folders down")}, -1},
      {"Up in an empty field", "", false, Qt::Key_Up, {QStringLiteral("folders up")}, -1},
      {"Down with text, list closed", "jo", false, Qt::Key_Down, {}, -1},
      {"Tab, list closed", "jo", false, Qt::Key_Tab, {QStringLiteral("list")}, -1},
      {"Shift-Tab, list closed", "", false, Qt::Key_Backtab, {QStringLiteral("list")}, -1},
      {"Down, list open", "jo", true, Qt::Key_Down, {}, 2},
      {"Tab, list open", "jo", true, Qt::Key_Tab, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldFixture f(people());
    f.type(QString::fromLatin1(c.typed));
    if (c.openList) f.computeSuggestions();
    else f.suggestions->close();
    if (c.key == Qt::Key_Backtab) QTest::keyClick(f.edit(), Qt::Key_Backtab, Qt::ShiftModifier);
    else f.key(c.key);
    EXPECT_EQ(f.moves, c.moves);
    EXPECT_EQ(c.openList ? f.suggestions->selected() : -1, c.selected);
    EXPECT_EQ(f.field.typedText(), QString::fromLatin1(c.typed));
  }
}

// The list under the field is as wide as the field and starts under it; wherever the field
// stands, at the window's left, at its right edge or partly past it, the list (under or beside
// the field) stays inside the window.
TEST(GlobalSearchField, TheListIsAsWideAsTheFieldAndStaysInsideTheWindow) {
  struct Case {
    const char* name;
    int fieldX;  // the field is 270 wide in a window 800 wide
    int listX;   // where the list under it starts
  };
  const Case cases[] = {
      {"at the window's left", 20, 20},
      {"at the window's right edge", 510, 510},
      {"partly past the window's right edge", 600, 530},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldFixture f(people());
    QWidget window;
    window.resize(800, 400);
    f.field.setParent(&window);
    f.field.setGeometry(c.fieldX, 6, 270, 25);
    {
      SearchSuggestionView under(&f.field, f.suggestions);
      SearchSuggestionView beside(&f.field, f.suggestions, true);
      f.type(QStringLiteral("jo"));
      f.computeSuggestions();
      ASSERT_FALSE(f.suggestions->rows().isEmpty());
      under.refresh();
      beside.refresh();
      EXPECT_EQ(under.geometry(), QRect(c.listX, f.field.geometry().bottom() + 1, 270, int(f.suggestions->rows().size()) * SearchSuggestions::kRowHeight));
      for (const SearchSuggestionView* list : {&under, &beside}) {
        EXPECT_GE(list->x(), 0);
        EXPECT_LE(list->x() + list->width(), window.width());
        EXPECT_LE(list->y() + list->height(), window.height());
      }
    }
    f.field.setParent(nullptr);
  }
}

// A click on a token's key part, short of its right edge, opens the kinds under the token and the
// one chosen searches again; a click on the label (from the key part's right edge on) selects the
// token and opens nothing. The key part holds the kind and its menu arrow.
TEST(GlobalSearchField, AClickOnTheKeyPartOpensTheKindsAndOnTheLabelSelects) {
  FieldFixture f;
  f.field.show();
  f.type(QStringLiteral("bob"));
  f.key(Qt::Key_Return);
  ASSERT_EQ(f.field.tokens().size(), 1);
  const QRect key = f.field.kindRect(0);
  ASSERT_FALSE(key.isEmpty());
  EXPECT_GT(key.width(), QFontMetrics(f.field.font()).horizontalAdvance(QStringLiteral("Any")) + 12) << "no room for the arrow";
  EXPECT_LT(key.right(), f.field.tokenRect(0).right());

  // Whatever menu opens is recorded and, when asked, its "To" taken; else it is closed.
  QStringList opened;
  bool takeTo = true;
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    opened << titles.join(QStringLiteral(","));
    QAction* to = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("To")) to = a;
    if (takeTo && to) {
      menu->setActiveAction(to);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
  watcher.start();
  QTest::mouseClick(f.field.canvas(), Qt::LeftButton, {}, QPoint(key.right() - 1, key.center().y()));
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return f.field.tokens()[0].kind == QStringLiteral("To");
  }));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QStringLiteral("Any,From,To,Cc,Any address,Subject,Body,Attachment"));
  EXPECT_EQ(f.field.tokens()[0].label(), QStringLiteral("bob"));
  EXPECT_EQ(f.searches.last(), QStringList{QStringLiteral("17:bob")});

  // On the label: selected, no menu.
  takeTo = false;
  f.field.setSelection({});
  const QRect key2 = f.field.kindRect(0);
  QTest::mouseClick(f.field.canvas(), Qt::LeftButton, {}, QPoint(key2.right() + 1, key2.center().y()));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1) << "the label opened a menu";
  EXPECT_EQ(f.field.selection(), QList<int>{0});
}

TEST(GlobalSearchField, APasteOfLinesIsOneLineOfTypedText) {
  FieldFixture f;
  QMimeData data;
  data.setText(QStringLiteral("first\nsecond\r\nthird"));
  f.field.pasteText(&data);
  EXPECT_TRUE(f.field.tokens().isEmpty());
  EXPECT_EQ(f.field.typedText(), QStringLiteral("first second third"));
  EXPECT_EQ(f.field.lineCount(), 1);
  f.time.advance(800ms);
  EXPECT_EQ(f.searches, (QList<QStringList>{{QStringLiteral("0:first second third")}}));
}

}  // namespace
}  // namespace skylark
