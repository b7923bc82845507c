/*
 * Records one key combination and shows it in a rounded field. beginRecording() installs a key
 * sink that hands key presses to takeKey(), and both that and keyPressEvent() pass them to
 * record(), which decides whether to store, clear, refuse or end. endRecording() removes the sink,
 * and losing the focus leads there too, except to an alert over the window. The recording, stored
 * key and pointer-over-end states together choose the text, tooltip and symbol, so a change to one
 * of them is followed by a repaint.
 */
#include "platform/ui/KShortcutRecorder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

namespace {

// Other flags, such as the keypad one, are dropped, so that comparisons like mods == 0 hold for
// keypad keys as well.
constexpr int kModifierMask = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock;
}

constexpr double kEndWidth = 22;

// The keys that end a recording and still do their work: close the window, quit.
bool endsAndPasses(int key, int mods) { return mods == int(Qt::ControlModifier) && (key == Qt::Key_W || key == Qt::Key_Q); }

}  // namespace

KShortcutRecorder::KShortcutRecorder(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  updateToolTip();
}

// The sink's callback captures this object, so it must not outlive it, even when the control is
// destroyed in the middle of a recording.
KShortcutRecorder::~KShortcutRecorder() { KEventMonitor::shared().clearKeySink(this); }

QRectF KShortcutRecorder::endArea() const { return QRectF(bounds().width() - kEndWidth, 0, kEndWidth, bounds().height()); }

void KShortcutRecorder::updateToolTip() {
  if (recording_ || !key_) setToolTip(QString());
  else setToolTip(overEnd_ ? tr("Delete shortcut") : tr("Click to record new shortcut"));
}

void KShortcutRecorder::setValue(int key, int modifiers) {
  key_ = key;
  // Without a key there are no modifiers either, so a cleared value is always the pair 0, 0.
  modifiers_ = key ? (modifiers & kModifierMask) : 0;
  updateToolTip();
  setNeedsDisplay();
}

QString KShortcutRecorder::describe(int key, int modifiers) {
  if (!key) return {};
  return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers & kModifierMask), Qt::Key(key)))
      .toString(QKeySequence::NativeText);
}

QString KShortcutRecorder::text() const {
  if (recording_) {
    // Held modifiers come before the hints, so the user sees the combination grow even with the
    // pointer over the end area.
    if (heldModifiers_) return QKeySequence(int(heldModifiers_)).toString(QKeySequence::NativeText);
    if (overEnd_) return key_ ? tr("Use Old Shortcut") : tr("Cancel");
    return key_ ? tr("Type New Shortcut") : tr("Type Shortcut");
  }
  return key_ ? describe(key_, modifiers_) : tr("Record Shortcut");
}

void KShortcutRecorder::beginRecording() {
  if (recording_) return;
  recording_ = true;
  heldModifiers_ = 0;
  setFocus(Qt::OtherFocusReason);
  KEventMonitor::shared().setKeySink(this, [this](QKeyEvent* event) { return takeKey(event); });
  updateToolTip();
  if (recordingChanged_) recordingChanged_(true);
  setNeedsDisplay();
}

void KShortcutRecorder::endRecording() {
  if (!recording_) return;
  // Cleared before anything else, so a nested call, for instance from the callback below, returns
  // at once and the end is reported once per recording.
  recording_ = false;
  heldModifiers_ = 0;
  KEventMonitor::shared().clearKeySink(this);
  updateToolTip();
  // Whatever the outcome, the keys that were paused listen again.
  if (recordingChanged_) recordingChanged_(false);
  setNeedsDisplay();
}

// Returns true only when the value was stored or cleared. Modifiers alone, the keys that end a
// recording and refused combinations return false.
bool KShortcutRecorder::record(int key, Qt::KeyboardModifiers modifiers) {
  if (!recording_) return false;
  const int mods = int(modifiers) & kModifierMask;
  // A modifier by itself is not a combination. It only updates the text, and the recording waits
  // for the key that completes it.
  if (isModifierKey(key)) {
    heldModifiers_ = mods;
    setNeedsDisplay();
    return false;
  }
  heldModifiers_ = 0;
  if (endsAndPasses(key, mods)) {
    endRecording();
    return false;
  }
  // Only plain Escape cancels; with a modifier, such as Shift+Escape, it goes on to the check like
  // another combination. The same holds for Backspace and Delete below.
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
      // The user is told why and goes on typing another combination.
      QApplication::beep();
      setNeedsDisplay();
      if (refused_) refused_(*reason);
      return false;
    }
  setValue(key, mods);
  // The value is set and the recording ended before the report, so the callback finds the new
  // value in place and isRecording() false.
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
  // The text keeps clear of the end area. At a width of 200 it runs from 8 to 170, and the end
  // area starts at 178.
  canvas.drawText(cell, QRectF(8, (bounds().height() - 14) / 2, bounds().width() - 16 - kEndWidth, 16));
  if (recording_ || key_) {
    // The end area: an escape symbol while recording, an erase symbol over a stored value.
    KTextCell mark(recording_ ? QStringLiteral("\u238B") : QStringLiteral("\u2715"), KFont::system(11),
                   overEnd_ ? QColor(60, 60, 60) : QColor(150, 150, 150));
    mark.setAlignment(KTextCell::Alignment::centre);
    const QRectF end = endArea();
    canvas.drawText(mark, QRectF(end.x(), (bounds().height() - 14) / 2, end.width() - 4, 16));
  }
}

bool KShortcutRecorder::takeKey(QKeyEvent* event) {
  if (!recording_) return false;
  // An alert over the recorder (the reason of a refusal) answers its own keys.
  if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != window()) return false;
  const int mods = int(event->modifiers()) & kModifierMask;
  const bool passes = endsAndPasses(event->key(), mods);
  // The result is not passed on, because it tells whether the value changed, while the sink needs
  // to know whether the key is used up. A refused combination or Escape changes nothing, yet must
  // not reach the rest of the program.
  record(event->key(), event->modifiers());
  return !passes;
}

bool KShortcutRecorder::event(QEvent* event) {
  // While recording, no shortcut of a window runs: the press comes here as a key instead.
  if (event->type() == QEvent::ShortcutOverride && recording_) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+W and Ctrl+Q are left unaccepted here, so that the shortcuts bound to them can still
    // run.
    if (!endsAndPasses(key->key(), int(key->modifiers()) & kModifierMask)) {
      event->accept();
      return true;
    }
  }
  return KView::event(event);
}

void KShortcutRecorder::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const bool onEnd = endArea().contains(event->position());
  if (recording_) {
    // Only the end area ends a recording (with the old value); other clicks are ignored.
    if (onEnd) endRecording();
    return;
  }
  // Clearing by click never enters a recording, so it is reported through recorded_ alone, without
  // recordingChanged_. On an empty control the end area starts a recording like the rest.
  if (onEnd && key_) {
    setValue(0, 0);
    if (recorded_) recorded_(0, 0);
    return;
  }
  beginRecording();
}

void KShortcutRecorder::mouseMoveEvent(QMouseEvent* event) {
  const bool over = endArea().contains(event->position());
  // The tooltip, text and symbol depend only on which side of the border the pointer is, so moves
  // within one area cause no repaint.
  if (over != overEnd_) {
    overEnd_ = over;
    updateToolTip();
    setNeedsDisplay();
  }
  KView::mouseMoveEvent(event);
}

void KShortcutRecorder::leaveEvent(QEvent* event) {
  if (overEnd_) {
    overEnd_ = false;
    updateToolTip();
    setNeedsDisplay();
  }
  KView::leaveEvent(event);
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
  // The alert telling why a combination was refused is a window of ours over this one: it takes
  // the focus for a moment, while it shows and while it goes, and the recording goes on under it.
  const auto overUs = [this](const QWidget* w) {
    // A window counts as an alert over this one when it is modal or its parent widget belongs to
    // this window. A null widget and this window itself do not count.
    return w && w->window() != window() && (w->windowModality() != Qt::NonModal || (w->parentWidget() && w->parentWidget()->window() == window()));
  };
  // Only a change of the active window can be an alert's doing. A click into another control of
  // the same window brings a different reason and ends the recording.
  const bool underAlert = event->reason() == Qt::ActiveWindowFocusReason &&
                          (overUs(QApplication::activeModalWidget()) || overUs(QApplication::activeWindow()));
  if (!underAlert) endRecording();
  KView::focusOutEvent(event);
}

}  // namespace skylark
