#include "composer/view/PlainBodyEditor.h"

#include <QKeyEvent>
#include <QTextCursor>

namespace skylark {

PlainBodyEditor::PlainBodyEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("composerBody"));
  setReadOnly(true);  // until the first content is in
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (owner_ && ready_ && !loading_) owner_->bodyEdited();
  });
}

void PlainBodyEditor::load(const EditorContent& content) {
  loading_ = true;
  setPlainText(content.text);
  QTextCursor cursor = textCursor();
  cursor.setPosition(std::clamp(content.cursor, 0, int(content.text.size())));
  setTextCursor(cursor);
  setReadOnly(false);
  loading_ = false;
  ready_ = true;
  if (owner_) owner_->editorReady();
}

void PlainBodyEditor::replaceSignature(const QString& old, const QString& now, const QString& nowHtml) {
  (void)nowHtml;  // plain text writes the text alone
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  QTextCursor found = old.isEmpty() ? QTextCursor() : document()->find(old, end, QTextDocument::FindBackward | QTextDocument::FindCaseSensitively);
  if (!found.isNull()) {
    found.insertText(now);
  } else if (!now.isEmpty()) {
    end.insertText(QStringLiteral("\n\n") + now);
  }
}

void PlainBodyEditor::appendFirstContent(const QString& text) {
  loading_ = true;
  // Inserted at the end through a cursor of its own: the user's cursor and selection stay.
  // Not a step to undo: the first content is one whole.
  document()->setUndoRedoEnabled(false);
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  document()->setUndoRedoEnabled(true);
  loading_ = false;
}

void PlainBodyEditor::snapshot(std::function<void(BodySnapshot)> done) {
  BodySnapshot s;
  s.text = toPlainText();
  done(std::move(s));
}

void PlainBodyEditor::focusBody() { setFocus(); }

void PlainBodyEditor::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ControlModifier)) {
    if (owner_) owner_->sendFromEditor();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace skylark
