// The one test of "is the user typing": every kind of focus widget, a web view whose page reports
// an editable element, and popups and modal dialogs standing the main window's keys aside. Also
// the table's mouse-selection hook, which the sidebar's one-selection rule builds on.
#include "platform/ui/KFocus.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TableFixture.h"
#include "platform/ui/KTableView.h"

namespace skylark {
namespace {

// A shown, active window holding one widget with the focus.
struct FocusWindow {
  QWidget window;
  explicit FocusWindow(QWidget* child) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(child);
    window.show();
    QApplication::setActiveWindow(&window);
    child->setFocus();
    QApplication::processEvents();
  }
};

TEST(KFocus, TextInputByFocusWidget) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    bool text;
  } cases[] = {
      {"line edit", [] { return new QLineEdit; }, true},
      {"read-only line edit", [] { auto* e = new QLineEdit; e->setReadOnly(true); return e; }, false},
      {"text edit", [] { return new QTextEdit; }, true},
      {"read-only text edit", [] { auto* e = new QTextEdit; e->setReadOnly(true); return e; }, false},
      {"plain text edit", [] { return new QPlainTextEdit; }, true},
      {"spin box", [] { return new QSpinBox; }, true},
      {"editable combo box", [] { auto* c = new QComboBox; c->setEditable(true); return c; }, true},
      {"plain combo box", [] { return new QComboBox; }, false},
      {"push button", [] { auto* b = new QPushButton("b"); b->setFocusPolicy(Qt::StrongFocus); return b; }, false},
  };
  for (const Case& c : cases) {
    FocusWindow w(c.make());
    ASSERT_NE(QApplication::focusWidget(), nullptr) << c.name;
    EXPECT_EQ(KFocus::isTextInput(), c.text) << c.name;
  }
  QApplication::setActiveWindow(nullptr);
  EXPECT_FALSE(KFocus::isTextInput()) << "nothing focused";
}

TEST(KFocus, AWebViewCountsWhileItsPageReportsAnEditableElement) {
  // The web view's focus lands on an internal proxy, a child of the view.
  auto* view = new QWidget;
  auto* proxy = new QWidget(view);
  proxy->setFocusPolicy(Qt::StrongFocus);
  view->setFocusProxy(proxy);
  FocusWindow w(view);
  ASSERT_EQ(QApplication::focusWidget(), proxy);
  EXPECT_FALSE(KFocus::isTextInput()) << "plain text of a page";
  KFocus::setWebEditing(view, true);
  EXPECT_TRUE(KFocus::isTextInput()) << "the quick reply has the focus";
  EXPECT_TRUE(KFocus::isInside(view));
  KFocus::setWebEditing(view, false);
  EXPECT_FALSE(KFocus::isTextInput());
  KFocus::setWebEditing(view, true);
  delete view;
  EXPECT_FALSE(KFocus::isTextInput()) << "a view that went away leaves no flag";
}

TEST(KFocus, PopupsAndModalDialogsAreSeen) {
  QWidget window;
  window.show();
  EXPECT_FALSE(KFocus::menuOrModalActive());
  QMenu menu;
  menu.addAction("x");
  menu.popup(QPoint(10, 10));
  QApplication::processEvents();
  EXPECT_TRUE(KFocus::menuOrModalActive()) << "an open menu";
  menu.close();
  QApplication::processEvents();
  EXPECT_FALSE(KFocus::menuOrModalActive());
  QDialog dialog(&window);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.show();
  QApplication::processEvents();
  EXPECT_TRUE(KFocus::menuOrModalActive()) << "a window-modal dialog";
}

// Counts the table's mouse-selection notices.
class CountingRows : public testing::NamedRows {
 public:
  using NamedRows::NamedRows;
  int changing = 0;
  void selectionIsChanging(KTableView&) override { ++changing; }
};

TEST(KTableViewSelectionHook, OnlyAMousePressThatChangesTheSelectionTellsTheDelegate) {
  auto rows = std::make_shared<CountingRows>(10);
  testing::TableWindow w(rows);
  w.table->setAllowsMultipleSelection(false);
  auto centre = [&](qint64 r) { return w.table->rectOfRow(r).center().toPoint(); };
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(2));
  EXPECT_EQ(rows->changing, 1);
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(2));
  EXPECT_EQ(rows->changing, 1) << "the selected row again: no change";
  QTest::keyClick(w.table, Qt::Key_Down);
  w.table->SelectRow(5);
  w.table->deselectAll();
  EXPECT_EQ(rows->changing, 1) << "keys and code never";
  QTest::mouseClick(w.table, Qt::LeftButton, Qt::NoModifier, centre(4));
  EXPECT_EQ(rows->changing, 2);
}

}  // namespace
}  // namespace skylark
