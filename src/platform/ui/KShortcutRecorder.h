// A control that records one key combination: click it (or give it the focus and press Space),
// press the combination, and it shows it. Escape ends a recording without a change, Backspace or
// Delete clears the value. Every combination is asked about first; a refused one leaves the
// previous value, is reported with its reason, and the recording goes on. While it records it takes every key press of
// the program (the menus' keys and single-key shortcuts included); only Ctrl+W and Ctrl+Q end the
// recording and go on to do what they do. The small area at its right end clears a stored value,
// or, while recording, ends the recording with the old value.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "platform/ui/KView.h"

namespace skylark {

class KShortcutRecorder : public KView {
  Q_OBJECT
 public:
  // Why the combination may not be taken; nothing to take it.
  using Check = std::function<std::optional<QString>(int key, int modifiers)>;
  // The new value (key 0: cleared).
  using Recorded = std::function<void(int key, int modifiers)>;
  using Refused = std::function<void(const QString& reason)>;
  // Recording began or ended (the program pauses the keys it listens to meanwhile).
  using Recording = std::function<void(bool recording)>;

  explicit KShortcutRecorder(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KShortcutRecorder() override;

  int key() const { return key_; }
  int modifiers() const { return modifiers_; }
  bool hasValue() const { return key_ != 0; }
  // Shows a value without asking or reporting it.
  void setValue(int key, int modifiers);
  void clearValue() { setValue(0, 0); }
  // The shown text: the combination, or the placeholder while there is none.
  QString text() const;
  bool isRecording() const { return recording_; }

  void setCheck(Check check) { check_ = std::move(check); }
  void setRecorded(Recorded recorded) { recorded_ = std::move(recorded); }
  void setRefused(Refused refused) { refused_ = std::move(refused); }
  void setRecordingChanged(Recording recording) { recordingChanged_ = std::move(recording); }

  void beginRecording();
  void endRecording();
  // What a key press while recording does (tests press through it too): true when taken.
  bool record(int key, Qt::KeyboardModifiers modifiers);
  // A key press while recording, as the program's key sink hands it over: false only for the
  // keys that end the recording and go on (Ctrl+W, Ctrl+Q).
  bool takeKey(QKeyEvent* event);
  // The end area (erase or escape symbol) in the view's coordinates.
  QRectF endArea() const;
  // Whether the pointer is over the end area (the texts "Cancel" and "Use Old Shortcut").
  bool isOverEndArea() const { return overEnd_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

  static QString describe(int key, int modifiers);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void updateToolTip();

  int key_ = 0, modifiers_ = 0;
  bool recording_ = false;
  bool overEnd_ = false;
  int heldModifiers_ = 0;  // shown while only modifiers are down
  Check check_;
  Recorded recorded_;
  Refused refused_;
  Recording recordingChanged_;
};

}  // namespace skylark
