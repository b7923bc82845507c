// A read-only monospaced text view for long plain texts (a message's raw source): a plain text
// editor without undo, so ten megabytes cost one layout and no undo copy, with a find field at
// its top that Search shows. The text can be selected and copied, never edited. Main thread.
#pragma once

#include "platform/ui/KView.h"

class QLineEdit;
class QPlainTextEdit;

namespace skylark {

class KSourceView : public KView {
 public:
  static constexpr double kFindHeight = 30;

  explicit KSourceView(const QRectF& frame, QWidget* parent = nullptr);
  ~KSourceView() override;

  void setText(const QString& text);
  QString text() const;
  QPlainTextEdit* textView() const { return text_; }
  QLineEdit* findField() const { return find_; }

  // Shows the find field and gives it the keyboard; Escape in it hides it again.
  void Search();
  bool searchShown() const;
  // The next occurrence after the selection, wrapping at the end; false when there is none.
  bool findNext(const QString& needle, bool backwards = false);

  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layout();

  QPlainTextEdit* text_ = nullptr;
  QLineEdit* find_ = nullptr;
};

}  // namespace skylark
