/*
 * Runs a search field whose text goes either to the one text target, when set, or to the find
 * engines that the host's callback returns anew on each call. Typing passes through Highlight,
 * Return through Search, and Escape or a selection notice through CancelSearchx; later showing and
 * hiding goes through HideSearch. Only the text target path feeds the count label.
 */
#include "ui/reader/FindBar.h"

#include "platform/foundation/Notification.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"
#include "platform/web/FindEngine.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QMetaObject>
#include <QThread>

namespace skylark {

FindBar::FindBar(const QRectF& frame, Targets targets, QWidget* parent) : KView(frame, parent), targets_(std::move(targets)) {
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QCoreApplication::translate("FindBar", "Message Search"));
  search_->setClearButtonEnabled(true);
  search_->setGeometry(QRectF(frame.width() - 250, 6, 230, 24).toRect());
  // Key presses go to the field, not to this view, so Escape has to be caught by a filter.
  search_->installEventFilter(this);
  countLabel_ = new QLabel(this);
  countLabel_->setObjectName(QStringLiteral("findCount"));
  countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  countLabel_->setGeometry(QRectF(frame.width() - 342, 6, 76, 24).toRect());
  countLabel_->hide();
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!clearing_) Highlight(text);
  });
  connect(search_, &QLineEdit::returnPressed, this, &FindBar::Search);
  // The clear button empties the field by the user's hand: that also closes the bar.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (text.isEmpty() && !search_->hasFocus()) CancelSearchx();
  });
  KNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("webSearchShow"), [this](const Notification& n) {
    if (const auto kind = n.objectAs<qint64>()) WebSearch(*kind);
  });
  KNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("selectedMessage"), [this](const Notification&) {
    // Another message chosen in the list: a bar over text of its own stays.
    if (!textTarget_) CancelSearchx();
  });
  setVisible(false);
}

// The observer callbacks capture this, so they must not outlive the bar.
FindBar::~FindBar() { KNotificationCenter::defaultCenter().removeObserver(this); }

void FindBar::WebSearch(qint64 kind) {
  // body_ starts at 0, which is none of the Body kinds, so setBody must come before the bar
  // answers its command. Without inFront_ the kind alone decides.
  if (kind != body_ || (inFront_ && !inFront_())) return;
  if (isHidden()) {
    HideSearch(false);
    search_->setFocus(Qt::ShortcutFocusReason);
  } else {
    // Unlike CancelSearchx, this keeps the field's text for the next opening.
    HideSearch(true);
  }
}

// A negative count hides the label, while 0 is a real result and shows "Not found".
void FindBar::showCount(int count) {
  count_ = count;
  countLabel_->setText(count < 0 ? QString()
                       : count == 0 ? QCoreApplication::translate("FindBar", "Not found")
                       : count == 1 ? QCoreApplication::translate("FindBar", "1 match")
                                    : QCoreApplication::translate("FindBar", "%1 matches").arg(count));
  countLabel_->setVisible(count >= 0);
}

void FindBar::Highlight(const QString& text) {
  if (textTarget_) {
    // Answers may come late or out of order: after "a" (1) and "ab" (2), an answer carrying 1 no
    // longer equals asked_ and is dropped.
    const int asked = ++asked_;
    // An empty field hides the count at once, and its own answer is ignored below, so a cleared
    // field never reads "Not found".
    if (text.isEmpty()) showCount(-1);
    QPointer<FindBar> self(this);
    textTarget_->highlight(text, false, [self, asked, empty = text.isEmpty()](int count) {
      if (self && asked == self->asked_ && !empty) self->showCount(count);
    });
    return;
  }
  if (!targets_) return;
  for (FindEngine* engine : targets_(body_))
    if (engine) engine->highlightQuery(text, false);
  if (body_ != Composer) FocusSearchField();
}

void FindBar::Search() {
  const QString text = search_->text();
  if (textTarget_) {
    textTarget_->next(text);
    FocusSearchField();
    return;
  }
  if (!targets_) return;
  for (FindEngine* engine : targets_(body_))
    if (engine) engine->searchFor(text, true, false, true);
  FocusSearchField();
}

void FindBar::CancelSearchx() {
  // Selection notices also reach a hidden bar, which keeps its text.
  if (isHidden()) return;
  // Not the user's change: the highlights stay until the messages are loaded or searched anew.
  clearing_ = true;
  // clear() emits textChanged before it returns, so clearing_ must be set around it to keep
  // Highlight from running.
  search_->clear();
  clearing_ = false;
  // A text searched in place keeps no highlight once the bar goes.
  if (textTarget_) Highlight(QString());
  HideSearch(true);
}

void FindBar::HideSearch(bool hide) {
  if (QThread::currentThread() != thread()) {
    // Off the bar's thread the change is only queued, so the caller returns before it takes
    // effect.
    QMetaObject::invokeMethod(this, [this, hide] { HideSearch(hide); }, Qt::QueuedConnection);
    return;
  }
  setVisible(!hide);
}

void FindBar::FocusSearchField() {
  search_->selectAll();
  // Setting the cursor drops the selection just made, which leaves the caret at the end.
  search_->setCursorPosition(int(search_->text().size()));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    CancelSearchx();
    return true;
  }
  return KView::eventFilter(watched, event);
}

void FindBar::resizeSubviewsWithOldSize(QSizeF) {
  const QRect r = search_->geometry();
  search_->setGeometry(int(width() - kFieldFromRight), r.y(), r.width(), r.height());
  const QRect c = countLabel_->geometry();
  // At width 760 the field starts at 500 and a 76 wide label at 418, ending 6 short of the field.
  countLabel_->setGeometry(int(width() - kFieldFromRight - 6 - c.width()), c.y(), c.width(), c.height());
}

void FindBar::drawRect(KCanvas& canvas, const QRectF&) {
  // At width 760 the panel starts at 410.5 with a text target, else at 490.5. Both widths run 30.5
  // past the right edge, so the right corners fall outside the view.
  const double w = width();
  // The panel grows to the left over the count.
  const double left = textTarget_ ? 349.5 : 269.5, wide = textTarget_ ? 380 : 300;
  // The saved state confines the shadow to this first fill; the outline and gradients below are
  // drawn without it.
  canvas.save();
  canvas.setShadow(KShadow{QPointF(0, 0), 5, QColor(0, 0, 0, 128)});
  canvas.fill(KPath::roundedRect(QRectF(w - left, -4, wide, 42), 6, 6));
  canvas.restore();
  const KPath panel = KPath::roundedRect(QRectF(w - left, -5, wide, 42), 5, 5);
  canvas.setStrokeColor(KColor::calibratedHSB(0.5833333f, 0, 0.75f, 1));
  canvas.stroke(panel);
  canvas.drawGradient(panel, {{KColor::calibratedHSB(0.5833333f, 0, 1, 1), 0}, {KColor::calibratedHSB(0.5833333f, 0, 0.95f, 1), 0.5}}, 90);
  if (body_ == MessageWindow)
    canvas.drawGradient(KPath::rect(QRectF(0, 0, w, 1)),
                        {{KColor::calibratedHSB(0.5833333f, 0, 1, 1), 0}, {KColor::calibratedHSB(0.5833333f, 0, 0.9f, 1), 0.5}}, 0);
}

}  // namespace skylark
