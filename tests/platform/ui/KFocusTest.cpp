// The text-input test behind the menus' front tests and the editing keys, over each kind of
// widget that takes typing; popups and modal dialogs standing the window's keys aside; the
// table's mouse-selection hook the sidebar's one-selection rule builds on; and the display form of
// names from outside.
#include "platform/ui/KDisplayName.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KTableView.h"
#include "TableFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace skylark {
namespace {

// Gives focus to real widgets, opens popups and dialogs, and checks what KFocus then reports. The
// tests that depend on keyboard focus first show and activate their window and wait for it,
// because the application has a focus widget only while one of its windows is active. Key
// classification and display names need no window and run over tables of cases. The last test
// clicks rows of a table and counts how often its delegate hears of a change.
TEST(KFocus, TextInputIsEditableTextOfAnyKind) {
  struct Case {
    const char* what;
    // The maker gives the widget its parent, so the window deletes it at the end of the pass.
    std::function<QWidget*(QWidget*)> make;
    bool textInput;
  };
  const Case cases[] = {
      {"line edit", [](QWidget* p) { return new QLineEdit(p); }, true},
      {"read-only line edit", [](QWidget* p) { auto* w = new QLineEdit(p); w->setReadOnly(true); return w; }, false},
      {"text edit", [](QWidget* p) { return new QTextEdit(p); }, true},
      {"read-only text edit", [](QWidget* p) { auto* w = new QTextEdit(p); w->setReadOnly(true); return w; }, false},
      {"plain text edit", [](QWidget* p) { return new QPlainTextEdit(p); }, true},
      {"spin box", [](QWidget* p) { return new QSpinBox(p); }, true},
      {"editable combo box", [](QWidget* p) { auto* w = new QComboBox(p); w->setEditable(true); return w; }, true},
      {"plain combo box", [](QWidget* p) { auto* w = new QComboBox(p); w->setFocusPolicy(Qt::StrongFocus); return w; }, false},
      {"button", [](QWidget* p) { auto* w = new QPushButton(p); w->setFocusPolicy(Qt::StrongFocus); return w; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    QWidget* w = c.make(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation is asynchronous. Without the wait the focus could still be unset, and the rows
    // expecting false would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 1000));
    w->setFocus();
    EXPECT_EQ(KFocus::isTextInput(), c.textInput);
    // The first check uses the current focus; this one names the widget, following its focus proxy
    // if it has one, as setFocus does.
    EXPECT_EQ(KFocus::isTextInput(w->focusProxy() ? w->focusProxy() : w), c.textInput);
  }
  EXPECT_FALSE(KFocus::isTextInput(nullptr));
}

TEST(KFocus, AWebViewThatReportsEditableFocusCountsAsTextInput) {
  QWidget view;
  auto* inner = new QWidget(&view);  // stands in for the web view's focus proxy
  EXPECT_FALSE(KFocus::isTextInput(inner));
  // The flag is set on the outer view but asked about through its child, so the test for text
  // input has to look at the parents too.
  KFocus::setEditableWebFocus(&view, true);
  EXPECT_TRUE(KFocus::isTextInput(inner));
  KFocus::setEditableWebFocus(&view, false);
  EXPECT_FALSE(KFocus::isTextInput(inner));
}

TEST(KFocus, StandardEditingKeys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool editing;
  };
  // The modifiers matter as much as the key: Z with Ctrl is an editing key and Z alone is plain
  // typing, while Ctrl with N or Q is not claimed for editing.
  const Case cases[] = {
      {Qt::Key_Z, Qt::ControlModifier, true},  {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_C, Qt::ControlModifier, true},  {Qt::Key_V, Qt::ControlModifier, true},
      {Qt::Key_X, Qt::ControlModifier, true},  {Qt::Key_A, Qt::ControlModifier, true},
      {Qt::Key_Backspace, Qt::ControlModifier, true},
      {Qt::Key_N, Qt::ControlModifier, false}, {Qt::Key_Q, Qt::ControlModifier, false},
      {Qt::Key_Z, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(KFocus::isStandardEditingKey(&press), c.editing);
  }
}

TEST(KDisplayName, NamesFromOutsideShowAsPlainSafeText) {
  struct Case {
    QString in;
    int cap;
    QString out;
  };
  // The name is longer than the cap of 200, and the ellipsis counts towards the cap: 199 letters
  // and one ellipsis make 200.
  const QString longName(300, QLatin1Char('x'));
  // Control characters such as tab, newline and U+0085 each turn into a space, so words stay
  // apart. Marks that change the text direction are removed without a space, since they could make
  // a name read differently from what it is.
  const Case cases[] = {
      {QStringLiteral("R&D"), 200, QStringLiteral("R&D")},  // a menu item doubles it itself
      {QStringLiteral("a\tb\nc"), 200, QStringLiteral("a b c")},
      {QString::fromUtf16(u"abc\u202Etxt.exe"), 200, QStringLiteral("abctxt.exe")},
      {QString::fromUtf16(u"x\u2066y\u2069"), 200, QStringLiteral("xy")},
      {QString::fromUtf16(u"\u0085next"), 200, QStringLiteral(" next")},
      {longName, 200, QString(199, QLatin1Char('x')) + QChar(0x2026)},
      {QStringLiteral("Inbox"), 200, QStringLiteral("Inbox")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.left(20).toStdString());
    EXPECT_EQ(displayName(c.in, c.cap), c.out);
  }
}

TEST(KFocus, TheFocusProxyOfAPaneIsInsideIt) {
  QWidget window;
  auto* view = new QWidget(&window);
  auto* proxy = new QWidget(view);
  // A plain QWidget takes no focus by default, so the proxy needs a policy of its own.
  proxy->setFocusPolicy(Qt::StrongFocus);
  view->setFocusProxy(proxy);
  auto* other = new QLineEdit(&window);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 1000));
  proxy->setFocus();
  // The focus widget is the proxy and not the view itself, so comparing the two directly would
  // fail; being a descendant has to be enough.
  EXPECT_TRUE(KFocus::isInside(view));
  other->setFocus();
  EXPECT_FALSE(KFocus::isInside(view));
  EXPECT_FALSE(KFocus::isInside(nullptr));
}

TEST(KFocus, PopupsAndModalDialogsAreSeen) {
  QWidget window;
  window.show();
  EXPECT_FALSE(KFocus::menuOrModalActive());
  QMenu menu;
  menu.addAction("x");
  // Unlike exec, popup returns at once, so the test can go on while the menu is open. The event
  // loop is then run by hand to let the opening and closing take effect.
  menu.popup(QPoint(10, 10));
  QApplication::processEvents();
  EXPECT_TRUE(KFocus::menuOrModalActive()) << "an open menu";
  menu.close();
  QApplication::processEvents();
  EXPECT_FALSE(KFocus::menuOrModalActive());
  QDialog dialog(&window);
  // Modality has to be set before the dialog is shown, as a change on a visible window has no
  // effect.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.show();
  QApplication::processEvents();
  EXPECT_TRUE(KFocus::menuOrModalActive()) << "a window-modal dialog";
}

// Counts the table's mouse-selection notices.
class CountingRows : public testing::NamedRows {
 public:
  using NamedRows::NamedRows;
  // The test keeps its own shared pointer to the rows, so it can read this count while the table
  // uses them as its delegate.
  int changing = 0;
  void selectionIsChanging(KTableView&) override { ++changing; }
};

TEST(KTableViewSelectionHook, OnlyAMousePressThatChangesTheSelectionTellsTheDelegate) {
  auto rows = std::make_shared<CountingRows>(10);
  testing::TableWindow w(rows);
  w.table->setAllowsMultipleSelection(false);
  // Row rectangles have fractional coordinates, and the centre stays inside the row after rounding
  // to whole pixels.
  auto centre = [&](qint64 r) { return w.table->rectOfRow(r).center().toPoint(); };
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(2));
  EXPECT_EQ(rows->changing, 1);
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(2));
  EXPECT_EQ(rows->changing, 1) << "the selected row again: no change";
  QTest::keyClick(w.table, Qt::Key_Down);
  // The arrow key, this call and the clearing below go through the selection without a mouse
  // press, so the count must stay at 1.
  w.table->SelectRow(5);
  w.table->deselectAll();
  EXPECT_EQ(rows->changing, 1) << "keys and code never";
  // Nothing is selected after deselectAll, so a click on row 4 is a real change and brings the
  // count to 2.
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(4));
  EXPECT_EQ(rows->changing, 2);
}

}  // namespace
}  // namespace skylark
