// Event monitors and the modifier map: a handled press is consumed, each press reaches a monitor
// once although Qt offers it to every parent, the placeholder key is let through untouched, and
// the platform's modifier names land on the keys of the same finger.
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KModifiers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace skylark {
namespace {

// Registers monitors with the shared KEventMonitor, sends events to widgets and compares what the
// monitors saw with what arrived. The counter is an event filter on the receiving widget, so it
// counts what the monitors let through, and it returns false to pass the events on. The monitor
// object is shared, so the tests remove what they added by token before the local counters
// captured by reference go away. The last test checks the modifier map in both directions.
class Counter final : public QObject {
 public:
  int keys = 0, mice = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    keys += e->type() == QEvent::KeyPress;
    mice += e->type() == QEvent::MouseButtonPress;
    return false;
  }
};

TEST(KEventMonitor, AHandledKeyIsConsumedAndEachPressIsSeenOnce) {
  QWidget window;
  auto* pane = new QWidget(&window);
  auto* view = new QWidget(pane);  // takes no keys: Qt offers them to the pane and the window too
  Counter reached;
  view->installEventFilter(&reached);
  int seen = 0, handled = 0;
  // The handler's return value decides the event's fate: true consumes it, false lets it go on to
  // the widget. F5 is the one key handled here.
  const auto token = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [&](QEvent* e) {
    ++seen;
    if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_F5) return false;
    ++handled;
    return true;
  });
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_A, Qt::Key_F5}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
  }
  // The A key goes unhandled and is offered to the view, the pane and the window. Counting each
  // offer would give 1 + 3 + 1 = 5 instead of 3.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(handled, 2);
  // Both F5 presses were consumed, so only the A got as far as the view.
  EXPECT_EQ(reached.keys, 1);

  QKeyEvent fake = KEventMonitor::FakeEvent();
  EXPECT_TRUE(KEventMonitor::isFakeEvent(&fake));
  EXPECT_EQ(fake.text(), " ");
  QApplication::sendEvent(view, &fake);
  EXPECT_EQ(seen, 3) << "the placeholder is no key press for the monitors";
  // A real space carries the same text as the placeholder, so the text alone can't be what tells
  // them apart.
  QKeyEvent real(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  EXPECT_FALSE(KEventMonitor::isFakeEvent(&real));

  KEventMonitor::shared().removeMonitor(token);
  QKeyEvent after(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(view, &after);
  EXPECT_EQ(seen, 3);
  // The A, the placeholder and the F5 sent after the removal make three; with no monitor left, F5
  // is an ordinary key again.
  EXPECT_EQ(reached.keys, 3);
}

TEST(KEventMonitor, MouseDownMonitorsSeeEveryPressAndLetItThrough) {
  QWidget window;
  Counter reached;
  window.installEventFilter(&reached);
  int downs = 0, keys = 0;
  const auto mouse = KEventMonitor::shared().addLocalMonitor(KEventMonitor::MouseDown, [&](QEvent*) {
    ++downs;  // the status item's deselect
    return false;
  });
  // The comma expression counts the call and then returns false. This monitor is here to show that
  // a mouse press doesn't reach one registered for keys.
  const auto key = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [&](QEvent*) { return ++keys, false; });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&window, &press);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(reached.mice, 1);
  KEventMonitor::shared().removeMonitor(mouse);
  KEventMonitor::shared().removeMonitor(key);
}

TEST(KModifiers, CommandOptionAndControlMapOntoCtrlAltAndMeta) {
  struct Case {
    KModifiers ours;
    Qt::KeyboardModifiers qt;
  };
  const Case cases[] = {
      {KModifier::Command, Qt::ControlModifier},
      {KModifier::Option, Qt::AltModifier},
      {KModifier::Control, Qt::MetaModifier},
      {KModifier::Shift, Qt::ShiftModifier},
      {KModifier::Command | KModifier::Shift, Qt::ControlModifier | Qt::ShiftModifier},
      {KModifier::None, Qt::NoModifier},
  };
  // Both directions are checked for each row, so the map must be one to one over these modifiers.
  for (const Case& c : cases) {
    EXPECT_EQ(toQtModifiers(c.ours), c.qt);
    EXPECT_EQ(fromQtModifiers(c.qt), c.ours);
  }
  // The keypad flag has no counterpart on our side and is dropped, so a keypad key with Ctrl still
  // counts as Command.
  EXPECT_EQ(fromQtModifiers(Qt::KeypadModifier | Qt::ControlModifier), KModifiers(KModifier::Command));
  EXPECT_EQ(quint32(KModifier::Command), 0x100000u);  // the stored flag bits
  EXPECT_TRUE(IsCommandKeyDown(Qt::ControlModifier));
  EXPECT_TRUE(IsControlKeyDown(Qt::MetaModifier));
  EXPECT_TRUE(IsOptionKeyDown(Qt::AltModifier));
  EXPECT_TRUE(IsShiftKeyDown(Qt::ShiftModifier));
  // Meta stands for Control here, so it must not pass as Command.
  EXPECT_FALSE(IsCommandKeyDown(Qt::MetaModifier));
}

}  // namespace
}  // namespace skylark
