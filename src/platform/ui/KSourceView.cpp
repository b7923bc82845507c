/*
 * Shows a long plain text in a read-only editor, with a find field that takes a strip at the top
 * while it is shown. layout() divides the height by whether the field is hidden, so whatever shows
 * or hides the field must call it afterwards. Return in the field reaches findNext through
 * returnPressed, while the event filter takes Escape and Shift+Return before the field sees them.
 */
#include "platform/ui/KSourceView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <QFont>

namespace skylark {

KSourceView::KSourceView(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  setAutoresizingMask(18);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("sourceText"));
  text_->setReadOnly(true);
  text_->setUndoRedoEnabled(false);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono(QStringLiteral("Liberation Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  mono.setPixelSize(12);
  text_->setFont(mono);
  find_ = new QLineEdit(this);
  find_->setObjectName(QStringLiteral("sourceFind"));
  find_->setPlaceholderText(QCoreApplication::translate("Source", "Find"));
  find_->setClearButtonEnabled(true);
  find_->hide();
  find_->installEventFilter(this);
  connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(find_->text()); });
  layout();
}

KSourceView::~KSourceView() = default;

void KSourceView::setText(const QString& text) { text_->setPlainText(text); }

QString KSourceView::text() const { return text_->toPlainText(); }

void KSourceView::Search() {
  find_->show();
  layout();
  find_->setFocus(Qt::ShortcutFocusReason);
  find_->selectAll();
}

// Asks isHidden rather than isVisible, so the answer holds even while the window itself is not on
// screen.
bool KSourceView::searchShown() const { return !find_->isHidden(); }

bool KSourceView::findNext(const QString& needle, bool backwards) {
  if (needle.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // The search starts at the text cursor and selects its hit, so repeated calls step through the
  // occurrences.
  if (text_->find(needle, flags)) return true;
  // Wrap around once.
  QTextCursor start(text_->document());
  start.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
  // This drops the old selection, so a needle found nowhere leaves the cursor at the end the
  // second search began from.
  text_->setTextCursor(start);
  return text_->find(needle, flags);
}

bool KSourceView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == find_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      find_->hide();
      layout();
      text_->setFocus();
      return true;
    }
    if (key->key() == Qt::Key_Return && key->modifiers().testFlag(Qt::ShiftModifier)) {
      findNext(find_->text(), true);
      // Swallowing the key keeps returnPressed from firing, which would search forwards again and
      // undo the backward step.
      return true;
    }
  }
  return KView::eventFilter(watched, event);
}

void KSourceView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  layout();
}

void KSourceView::layout() {
  const int w = int(width()), h = int(height());
  const int top = find_->isHidden() ? 0 : int(kFindHeight);
  // At w = 400 the field starts at 140 and is 250 wide, leaving 10 at the right; at w = 200 it
  // starts at 0 and takes all 200.
  if (top > 0) find_->setGeometry(std::max(0, w - 260), 3, std::min(w, 250), int(kFindHeight) - 6);
  text_->setGeometry(0, top, w, std::max(0, h - top));
}

}  // namespace skylark
