#include "platform/ui/KShortcutRecorder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

namespace {

constexpr int kModifierMask = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock;
}

}  // namespace

KShortcutRecorder::KShortcutRecorder(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void KShortcutRecorder::setValue(int key, int modifiers) {
  key_ = key;
  modifiers_ = key ? (modifiers & kModifierMask) : 0;
  setNeedsDisplay();
}

QString KShortcutRecorder::describe(int key, int modifiers) {
  if (!key) return {};
  return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers & kModifierMask), Qt::Key(key)))
      .toString(QKeySequence::NativeText);
}

QString KShortcutRecorder::text() const {
  if (recording_) return tr("Type shortcut");
  return key_ ? describe(key_, modifiers_) : tr("Click to record shortcut");
}

void KShortcutRecorder::beginRecording() {
  if (recording_) return;
  recording_ = true;
  setFocus(Qt::OtherFocusReason);
  if (recordingChanged_) recordingChanged_(true);
  setNeedsDisplay();
}

void KShortcutRecorder::endRecording() {
  if (!recording_) return;
  recording_ = false;
  // Whatever the outcome, the keys that were paused listen again.
  if (recordingChanged_) recordingChanged_(false);
  setNeedsDisplay();
}

bool KShortcutRecorder::record(int key, Qt::KeyboardModifiers modifiers) {
  if (!recording_ || isModifierKey(key)) return false;
  const int mods = int(modifiers) & kModifierMask;
  if (key == Qt::Key_Escape && mods == 0) {
    endRecording();
    return false;
  }
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == 0) {
    setValue(0, 0);
    endRecording();
    if (recorded_) recorded_(0, 0);
    return true;
  }
  if (check_)
    if (const std::optional<QString> reason = check_(key, mods)) {
      QApplication::beep();
      endRecording();
      if (refused_) refused_(*reason);
      return false;
    }
  setValue(key, mods);
  endRecording();
  if (recorded_) recorded_(key, mods);
  return true;
}

void KShortcutRecorder::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF r = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
  canvas.setFillColor(recording_ ? QColor(232, 241, 255) : QColor(Qt::white));
  canvas.fill(KPath::roundedRect(r, r.height() / 2, r.height() / 2));
  canvas.setStrokeColor(recording_ ? QColor(80, 140, 230) : QColor(180, 180, 180));
  canvas.stroke(KPath::roundedRect(r, r.height() / 2, r.height() / 2));
  KTextCell cell(text(), KFont::system(11), key_ && !recording_ ? QColor(Qt::black) : QColor(130, 130, 130));
  cell.setAlignment(KTextCell::Alignment::centre);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(8, (bounds().height() - 14) / 2, bounds().width() - 16, 16));
}

void KShortcutRecorder::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (recording_) endRecording();
  else beginRecording();
}

void KShortcutRecorder::keyPressEvent(QKeyEvent* event) {
  if (!recording_) {
    if (event->key() == Qt::Key_Space) {
      beginRecording();
      return event->accept();
    }
    return KView::keyPressEvent(event);
  }
  record(event->key(), event->modifiers());
  event->accept();
}

void KShortcutRecorder::focusOutEvent(QFocusEvent* event) {
  endRecording();
  KView::focusOutEvent(event);
}

}  // namespace skylark
