/*
 * Edits plain text in a QTextEdit and can upper-case the first insertion: printable keys, input
 * method commits and pastes go through takeFirst(), whose firstCap_ flag lets the change happen
 * once until it is reset.
 */
#include "platform/ui/KTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace skylark {

KTextView::KTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setUndoRedoEnabled(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

double KTextView::textHeight() const { return document()->documentLayout()->documentSize().height(); }

// Upper-cases the whole text, not just its first letter, and returns true only when it did so.
// Empty text leaves the turn unused.
bool KTextView::takeFirst(QString& text) {
  if (!capitalize_ || firstCap_ || text.isEmpty()) return false;
  firstCap_ = true;
  text = text.toUpper();
  return true;
}

void KTextView::keyPressEvent(QKeyEvent* event) {
  if (keyHook_ && keyHook_(event)) return;
  QString text = event->text();
  const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // Return, Backspace and Ctrl shortcuts do not count as printable, so the first capital waits for
  // the next letter.
  if (printable && takeFirst(text)) {
    insertPlainText(text);
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void KTextView::inputMethodEvent(QInputMethodEvent* event) {
  QString commit = event->commitString();
  if (!commit.isEmpty() && takeFirst(commit)) {
    // The replacement event must carry the preedit text and the replacement range along with the
    // changed commit.
    QInputMethodEvent changed(event->preeditString(), event->attributes());
    changed.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QTextEdit::inputMethodEvent(&changed);
    return;
  }
  QTextEdit::inputMethodEvent(event);
}

void KTextView::insertFromMimeData(const QMimeData* source) {
  // Plain text only, whatever the clipboard holds.
  if (source && source->hasText()) {
    QString text = source->text();
    takeFirst(text);
    insertPlainText(text);
  }
}

}  // namespace skylark
