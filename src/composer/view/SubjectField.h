// The composer's Subject: one paragraph that wraps at the field's width, so a long subject is
// read whole. Line ends never get in (Return goes on to the window, a pasted line end becomes a
// blank), Tab moves on, and the field grows with its lines up to kMaxLines, then scrolls.
#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace skylark {

class SubjectField final : public QPlainTextEdit {
 public:
  static constexpr int kMaxLines = 3;

  explicit SubjectField(QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  // Replaces the text as the program's own change: `edited` is not called.
  void setText(const QString& text);

  // Every change of the text, the program's and the user's.
  std::function<void(const QString&)> changed;
  // A change the user made (typing, pasting, cutting).
  std::function<void()> edited;

  // The lines the text takes at `width` points in the field's font (1 when empty).
  int linesAt(int width) const;
  // The height the field wants at `width`: 22 when empty, else its lines (at most kMaxLines) and
  // 6; `scrolls` tells whether more lines than that are there.
  int heightAt(int width, bool* scrolls = nullptr) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool setting_ = false;
};

}  // namespace skylark
