// The key recorder: a combination asked about and taken, a refused one leaving the value it had
// with its reason, Escape ending without a change, Backspace clearing, and the recording's start
// and end told (whatever the outcome) so the program can pause its keys meanwhile.
#include <gtest/gtest.h>


#include "platform/ui/KShortcutRecorder.h"

namespace skylark {
namespace {

TEST(KShortcutRecorder, RecordsAskedCombinationsAndKeepsItsValueOnARefusal) {
  KShortcutRecorder recorder(QRectF(0, 0, 170, 25));
  QList<std::pair<int, int>> recorded;
  QStringList refused;
  QList<bool> recording;
  recorder.setCheck([](int key, int) -> std::optional<QString> {
    if (key == Qt::Key_N) return QStringLiteral("held by New Message");
    return std::nullopt;
  });
  recorder.setRecorded([&](int key, int mods) { recorded << std::pair{key, mods}; });
  recorder.setRefused([&](const QString& reason) { refused << reason; });
  recorder.setRecordingChanged([&](bool on) { recording << on; });
  EXPECT_EQ(recorder.text(), QStringLiteral("Click to record shortcut"));

  recorder.beginRecording();
  EXPECT_TRUE(recorder.record(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J));
  EXPECT_EQ(recorder.modifiers(), int(Qt::ControlModifier | Qt::AltModifier));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(recorder.text().isEmpty());

  recorder.beginRecording();
  EXPECT_FALSE(recorder.record(Qt::Key_N, Qt::ControlModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J)) << "a refused combination leaves the value it had";
  EXPECT_EQ(refused, QStringList{QStringLiteral("held by New Message")});

  recorder.beginRecording();
  EXPECT_FALSE(recorder.record(Qt::Key_Shift, Qt::ShiftModifier)) << "a modifier alone waits for its key";
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_FALSE(recorder.record(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_EQ(recorder.key(), int(Qt::Key_J));

  recorder.beginRecording();
  EXPECT_TRUE(recorder.record(Qt::Key_Backspace, Qt::NoModifier));
  EXPECT_FALSE(recorder.hasValue());
  EXPECT_EQ(recorded, (QList<std::pair<int, int>>{{int(Qt::Key_J), int(Qt::ControlModifier | Qt::AltModifier)}, {0, 0}}));
  EXPECT_EQ(recording, (QList<bool>{true, false, true, false, true, false, true, false}));
  // Not recording: key presses are not taken.
  EXPECT_FALSE(recorder.record(Qt::Key_K, Qt::NoModifier));
}

}  // namespace
}  // namespace skylark
