/*
 * Keeps the subject to one paragraph by turning line ends into blanks in both ways text arrives
 * whole, setText and paste, while Return is refused before the base editor sees it. Each text
 * change passes through one handler, where setting_ separates the program's changes from the
 * user's. The height is computed from a separate layout of the same text, so it can be asked for a
 * width the field does not have yet.
 */
#include "composer/view/SubjectField.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace skylark {

namespace {

// The document's margin: one line then fits the 22-point row with its 6 points of air.
constexpr int kMargin = 2;

QString oneLine(QString text) {
  // The pair goes first so that it gives one blank; replaced singly, "a\r\nb" would get two.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
  text.replace(QChar::LineSeparator, QLatin1Char(' '));
  return text;
}

bool isReturn(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

}  // namespace

SubjectField::SubjectField(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document()->setDocumentMargin(kMargin);
  // setPlainText emits textChanged before it returns, so setting_ still holds its value from
  // setText here.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    const QString now = toPlainText();
    if (changed) changed(now);
    if (!setting_ && edited) edited();
  });
}

void SubjectField::setText(const QString& text) {
  const QString line = oneLine(text);
  // Equal text leaves the cursor where it is and calls neither callback.
  if (line == toPlainText()) return;
  setting_ = true;
  setPlainText(line);
  setting_ = false;
  moveCursor(QTextCursor::End);
}

int SubjectField::linesAt(int width) const {
  const QString t = toPlainText();
  if (t.isEmpty()) return 1;
  // The same wrapping as the field's own, at its text width.
  QTextLayout layout(t, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // With no frame, a width of 300 leaves 300 - 4 - 0 - 2 = 294 for the text; the floor of 10 keeps
  // the line width positive for tiny widths.
  const qreal lineWidth = std::max(10, width - 2 * kMargin - 2 * frameWidth() - 2);
  int lines = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(lineWidth);
    ++lines;
  }
  layout.endLayout();
  return std::max(1, lines);
}

int SubjectField::heightAt(int width, bool* scrolls) const {
  if (scrolls) *scrolls = false;
  if (toPlainText().isEmpty()) return 22;
  const int lines = linesAt(width);
  if (scrolls) *scrolls = lines > kMaxLines;
  // With a line spacing of 16, five lines count as three and give 3 * 16 + 6 = 54, with `scrolls`
  // set.
  return std::max(22, std::min(lines, kMaxLines) * fontMetrics().lineSpacing() + 6);
}

bool SubjectField::event(QEvent* e) {
  // Return with or without modifiers belongs to the window (Ctrl+Return sends): no shortcut of
  // the editor takes it.
  if (e->type() == QEvent::ShortcutOverride && isReturn(static_cast<QKeyEvent*>(e))) {
    // An accepted override would reach the editor as a key press and keep the window's shortcut
    // from firing.
    e->ignore();
    return false;
  }
  return QPlainTextEdit::event(e);
}

void SubjectField::keyPressEvent(QKeyEvent* e) {
  if (isReturn(e)) return e->ignore();
  QPlainTextEdit::keyPressEvent(e);
}

void SubjectField::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  // setting_ is false here, so a paste counts as the user's edit.
  insertPlainText(oneLine(source->text()));
}

}  // namespace skylark
