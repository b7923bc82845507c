// The key recorder: a combination asked about and taken, a refused one leaving the value it had
// with its reason, Escape ending without a change, Backspace clearing, and the recording's start
// and end told (whatever the outcome) so the program can pause its keys meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "platform/ui/KAlert.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/ui/KWindow.h"

namespace skylark {
namespace {

// Each combination goes through the check first and ends in either the recorded or the refused
// callback. The three lists keep every call in order, so the comparisons at the end also show that
// no callback ran once too often.
TEST(KShortcutRecorder, RecordsAskedCombinationsAndKeepsItsValueOnARefusal) {
  KShortcutRecorder recorder(QRectF(0, 0, 170, 25));
  QList<std::pair<int, int>> recorded;
  QStringList refused;
  QList<bool> recording;
  // An empty optional accepts the combination; a string refuses it and is passed on as the reason.
  // Only the key is looked at here, so N is refused with whatever modifiers.
  recorder.setCheck([](int key, int) -> std::optional<QString> {
    if (key == Qt::Key_N) return QStringLiteral("held by New Message");
    return std::nullopt;
  });
  recorder.setRecorded([&](int key, int mods) { recorded << std::pair{key, mods}; });
  recorder.setRefused([&](const QString& reason) { refused << reason; });
  recorder.setRecordingChanged([&](bool on) { recording << on; });
  EXPECT_EQ(recorder.text(), QStringLiteral("Record Shortcut"));

  recorder.beginRecording();
  // A return of true means the press changed the value. Taking a combination also ends the
  // recording, so the next one needs its own beginRecording.
  EXPECT_TRUE(recorder.record(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J));
  EXPECT_EQ(recorder.modifiers(), int(Qt::ControlModifier | Qt::AltModifier));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(recorder.text().isEmpty());

  recorder.beginRecording();
  EXPECT_FALSE(recorder.record(Qt::Key_N, Qt::ControlModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J)) << "a refused combination leaves the value it had";
  EXPECT_EQ(refused, QStringList{QStringLiteral("held by New Message")});
  EXPECT_TRUE(recorder.isRecording()) << "after a refusal the recording goes on";
  EXPECT_EQ(recorder.text(), QStringLiteral("Type New Shortcut"));

  EXPECT_FALSE(recorder.record(Qt::Key_Shift, Qt::ShiftModifier)) << "a modifier alone waits for its key";
  EXPECT_TRUE(recorder.isRecording());
  // Escape returns false like a refusal, but unlike one it ends the recording, which the list of
  // starts and ends below confirms.
  EXPECT_FALSE(recorder.record(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J));

  recorder.beginRecording();
  // Backspace without modifiers counts as taken: it returns true, and the recorded callback gets
  // key 0 and modifiers 0, which stand for no shortcut.
  EXPECT_TRUE(recorder.record(Qt::Key_Backspace, Qt::NoModifier));
  EXPECT_FALSE(recorder.hasValue());
  EXPECT_EQ(recorded, (QList<std::pair<int, int>>{{int(Qt::Key_J), int(Qt::ControlModifier | Qt::AltModifier)}, {0, 0}}));
  // Three recordings, three pairs: ended by the accepted J, by Escape and by Backspace. The
  // refusal of N and the lone Shift add no entry because the second recording went on through
  // both.
  EXPECT_EQ(recording, (QList<bool>{true, false, true, false, true, false}));
  // Not recording: key presses are not taken.
  EXPECT_FALSE(recorder.record(Qt::Key_K, Qt::NoModifier));
}

// Keys below 0x7f get their lower-case character as text, so N carries "n"; Backspace and the
// modifier keys have larger codes and carry none. sendEvent delivers at once, so results can be
// checked on the next line.
void press(QWidget* to, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent event(QEvent::KeyPress, key, mods, key < 0x7f ? QString(QChar(key)).toLower() : QString());
  QApplication::sendEvent(to, &event);
}

// Only the press is sent, with no release: the recorder acts on the button going down.
void click(KShortcutRecorder& recorder, QPointF at) {
  QMouseEvent down(QEvent::MouseButtonPress, at, recorder.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&recorder, &down);
}

TEST(KShortcutRecorder, TextsAndClicksInEachState) {
  KShortcutRecorder recorder(QRectF(0, 0, 170, 25));
  // The first point lies outside the end area and the second at its centre. What the end area does
  // depends on the state: it cancels a recording, and when idle with a value it erases that value.
  const QPointF middle(60, 12), end = recorder.endArea().center();
  EXPECT_EQ(recorder.text(), QStringLiteral("Record Shortcut"));
  click(recorder, middle);
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.text(), QStringLiteral("Type Shortcut"));
  // A move with no button held is a hover. It changes the offered text, but the recording goes on
  // until the area is clicked.
  QMouseEvent over(QEvent::MouseMove, end, recorder.mapToGlobal(end), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&recorder, &over);
  EXPECT_EQ(recorder.text(), QStringLiteral("Cancel"));
  click(recorder, middle);
  EXPECT_TRUE(recorder.isRecording()) << "a click outside the end area is ignored while recording";
  click(recorder, end);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(recorder.hasValue());

  recorder.setValue(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(recorder.text(), KShortcutRecorder::describe(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier));
  EXPECT_EQ(recorder.toolTip(), QStringLiteral("Delete shortcut")) << "the pointer is still over the end area";
  recorder.beginRecording();
  // With a value to fall back on, leaving the recording means keeping it, so the text differs from
  // the "Cancel" shown earlier without one.
  EXPECT_EQ(recorder.text(), QStringLiteral("Use Old Shortcut"));
  EXPECT_FALSE(recorder.record(Qt::Key_Alt, Qt::AltModifier | Qt::ControlModifier)) << "modifiers alone wait for their key";
  // Held modifiers take the place of the prompt even with the pointer over the end area, so the
  // user sees the combination grow before its key arrives.
  EXPECT_EQ(recorder.text(), QKeySequence(int(Qt::AltModifier | Qt::ControlModifier)).toString(QKeySequence::NativeText));
  recorder.endRecording();
  QMouseEvent away(QEvent::MouseMove, middle, recorder.mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&recorder, &away);
  EXPECT_EQ(recorder.toolTip(), QStringLiteral("Click to record new shortcut"));
  recorder.beginRecording();
  EXPECT_EQ(recorder.text(), QStringLiteral("Type New Shortcut"));
  recorder.endRecording();
  // An optional tells a callback that never ran from one that ran with key 0, which is the value a
  // clearing reports.
  std::optional<int> cleared;
  recorder.setRecorded([&](int key, int) { cleared = key; });
  click(recorder, end);
  EXPECT_FALSE(recorder.isRecording()) << "the erase symbol clears without recording";
  EXPECT_EQ(cleared, 0);
  EXPECT_FALSE(recorder.hasValue());

  // The same click started a recording earlier in this test, so being disabled is what stops it
  // here.
  recorder.setValue(Qt::Key_M, Qt::ControlModifier);
  recorder.setEnabled(false);
  click(recorder, middle);
  EXPECT_FALSE(recorder.isRecording()) << "a disabled recorder does not record";
}

// While recording, the recorder hears every press first: the menus' keys and the monitors get
// none of them, so Ctrl+N, Ctrl+, and Backspace are recorded or refused, never obeyed. Only
// Ctrl+W and Ctrl+Q end the recording and go on.
TEST(KShortcutRecorder, ARecordingRecorderIsTheKeySink) {
  QWidget window;
  auto* list = new QWidget(&window);  // where the keys would go: the message list, say
  KShortcutRecorder recorder(QRectF(0, 0, 170, 25), &window);
  QStringList obeyed;
  // Returning true takes the key. With this handler and the monitor below, any press that gets
  // past the recorder leaves a trace in obeyed.
  KEventMonitor::shared().setKeyEquivalentHandler([&](QKeyEvent* e) {
    obeyed << QKeySequence(e->keyCombination()).toString();
    return true;
  });
  const auto monitor = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [&](QEvent* e) {
    if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Backspace) return false;
    obeyed << QStringLiteral("archive");
    return true;
  });
  QList<std::pair<int, int>> recorded;
  QStringList refused;
  recorder.setCheck([](int key, int) -> std::optional<QString> {
    if (key == Qt::Key_N) return QStringLiteral("New Message");
    return std::nullopt;
  });
  recorder.setRecorded([&](int key, int mods) { recorded << std::pair{key, mods}; });
  recorder.setRefused([&](const QString& why) { refused << why; });

  recorder.beginRecording();
  EXPECT_EQ(KEventMonitor::shared().keySink(), &recorder);
  // The press is sent to the list, not to the recorder: it can reach the recorder only because
  // that is the key sink, not through focus.
  press(list, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(refused, QStringList{QStringLiteral("New Message")});
  EXPECT_EQ(KEventMonitor::shared().keySink(), &recorder) << "a refusal keeps the keys";
  press(list, Qt::Key_Comma, Qt::ControlModifier);
  // Ctrl+comma was accepted and so ended its recording; without a new one the Backspace would go
  // to the monitor.
  recorder.beginRecording();
  press(list, Qt::Key_Backspace, Qt::NoModifier);
  EXPECT_TRUE(obeyed.isEmpty()) << obeyed.join(u',').toStdString();
  EXPECT_EQ(recorded, (QList<std::pair<int, int>>{{int(Qt::Key_Comma), int(Qt::ControlModifier)}, {0, 0}}));
  EXPECT_EQ(KEventMonitor::shared().keySink(), nullptr) << "an ended recording hands the keys back";

  press(list, Qt::Key_Backspace, Qt::NoModifier);
  // The exact match also shows that the monitor, having returned true, kept the press from the key
  // equivalent handler.
  EXPECT_EQ(obeyed, QStringList{QStringLiteral("archive")}) << "not recording: the keys work again";
  obeyed.clear();
  recorder.beginRecording();
  press(list, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(obeyed, QStringList{QKeySequence(Qt::ControlModifier | Qt::Key_W).toString()}) << "Ctrl+W ends and goes on";
  // Still the two entries from before: Ctrl+W ended the recording without being recorded, although
  // the check would have accepted it.
  EXPECT_EQ(recorded.size(), 2);

  // The event monitor is shared and outlives this test, while both callbacks refer to its local
  // variables, so they must be taken out before it returns. The checks above are EXPECT, not
  // ASSERT, so a failing one still gets here.
  KEventMonitor::shared().removeMonitor(monitor);
  KEventMonitor::shared().setKeyEquivalentHandler({});
}

// A refusal is told in an alert over the window: the alert answers its own keys, the focus it
// takes for a moment does not end the recording, and once it is closed the next combination is
// recorded. A focus lost any other way still ends it.
TEST(KShortcutRecorder, ARefusalToldInAnAlertGoesOnRecordingUnderIt) {
  KWindow window(QRectF(0, 0, 400, 200));
  auto* recorder = new KShortcutRecorder(QRectF(20, 20, 170, 25));
  window.contentView()->addSubview(recorder);
  window.show();
  // A QPointer turns null when the alert is destroyed, which is what the wait further down looks
  // for.
  QPointer<KAlert> shown;
  recorder->setCheck([](int key, int) -> std::optional<QString> {
    if (key == Qt::Key_N) return QStringLiteral("New Message");
    return std::nullopt;
  });
  recorder->setRefused([&](const QString& why) {
    shown = new KAlert(&window);
    shown->setMessageText(why);
    // The alert is still running its own callback at this point, so it is deleted later from the
    // event loop and not on the spot.
    shown->beginSheet(&window, [alert = shown](int) { alert->deleteLater(); });
  });
  QList<std::pair<int, int>> recorded;
  recorder->setRecorded([&](int key, int mods) { recorded << std::pair{key, mods}; });

  recorder->beginRecording();
  press(recorder, Qt::Key_N, Qt::ControlModifier);
  // ASSERT, because the lines below use the alert through this pointer.
  ASSERT_TRUE(shown && shown->isVisible());
  EXPECT_TRUE(recorder->isRecording());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // False hands the key back. Taken by the recorder, Return would be recorded as a shortcut
  // instead of answering the alert.
  EXPECT_FALSE(recorder->takeKey(&enter)) << "the alert's keys are the alert's";
  QFocusEvent toAlert(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(recorder, &toAlert);
  EXPECT_TRUE(recorder->isRecording()) << "the alert's focus does not end the recording";
  shown->pressButton(0);
  // The deferred deletion needs a running event loop, which qWaitFor provides; it gives up after
  // 5,000 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown; }, 5000));
  ASSERT_TRUE(recorder->isRecording()) << "the alert's closing does not end the recording";
  // No beginRecording comes before this press: it is the recording from before the refusal that
  // takes J.
  press(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(recorded, (QList<std::pair<int, int>>{{int(Qt::Key_J), int(Qt::ControlModifier | Qt::AltModifier)}}));
  EXPECT_FALSE(recorder->isRecording());

  recorder->beginRecording();
  // Here no alert is up and the reason is a mouse click, so this loss of focus counts as leaving
  // the recorder.
  QFocusEvent away(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(recorder, &away);
  EXPECT_FALSE(recorder->isRecording()) << "a click elsewhere ends the recording";
}

}  // namespace
}  // namespace skylark
