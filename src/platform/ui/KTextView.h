// The kit's editable text view for short messages (the quick reply): plain text input only, the
// first insertion after a reset capitalised when asked, a key hook ahead of the editor's own
// keys, and the height its text needs read from the document's own layout (no second layout
// per keystroke). Main thread.
#pragma once

#include <QTextEdit>

#include <functional>

class QKeyEvent;

namespace skylark {

class KTextView : public QTextEdit {
 public:
  explicit KTextView(QWidget* parent = nullptr);

  // PrefUseCapitalize: the first text inserted after resetFirstCap() goes in upper-cased.
  void setCapitalizeFirst(bool on) { capitalize_ = on; }
  bool firstCap() const { return firstCap_; }
  void resetFirstCap() { firstCap_ = false; }
  // Runs before the editor handles a key; true when it took the key.
  void setKeyHook(std::function<bool(QKeyEvent*)> hook) { keyHook_ = std::move(hook); }
  // The height the text needs at the current width, from the document layout.
  double textHeight() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool takeFirst(QString& text);

  std::function<bool(QKeyEvent*)> keyHook_;
  bool capitalize_ = false;
  bool firstCap_ = false;
};

}  // namespace skylark
