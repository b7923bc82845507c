#include "ui/reader/FindBar.h"

#include "platform/foundation/Notification.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"
#include "platform/web/FindEngine.h"

#include <QCoreApplication>
#include <QKeyEvent>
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
  search_->installEventFilter(this);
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
  KNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("selectedMessage"), [this](const Notification&) { CancelSearchx(); });
  setVisible(false);
}

FindBar::~FindBar() { KNotificationCenter::defaultCenter().removeObserver(this); }

void FindBar::WebSearch(qint64 kind) {
  if (kind != body_) return;
  if (isHidden()) {
    HideSearch(false);
    search_->setFocus(Qt::ShortcutFocusReason);
  } else {
    HideSearch(true);
  }
}

void FindBar::Highlight(const QString& text) {
  if (!targets_) return;
  for (FindEngine* engine : targets_(body_))
    if (engine) engine->highlightQuery(text, false);
  if (body_ != Composer) FocusSearchField();
}

void FindBar::Search() {
  if (!targets_) return;
  const QString text = search_->text();
  for (FindEngine* engine : targets_(body_))
    if (engine) engine->searchFor(text, true, false, true);
  FocusSearchField();
}

void FindBar::CancelSearchx() {
  if (isHidden()) return;
  // Not the user's change: the highlights stay until the messages are loaded or searched anew.
  clearing_ = true;
  search_->clear();
  clearing_ = false;
  HideSearch(true);
}

void FindBar::HideSearch(bool hide) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, hide] { HideSearch(hide); }, Qt::QueuedConnection);
    return;
  }
  setVisible(!hide);
}

void FindBar::FocusSearchField() {
  search_->selectAll();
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
}

void FindBar::drawRect(KCanvas& canvas, const QRectF&) {
  const double w = width();
  canvas.save();
  canvas.setShadow(KShadow{QPointF(0, 0), 5, QColor(0, 0, 0, 128)});
  canvas.fill(KPath::roundedRect(QRectF(w - 269.5, -4, 300, 42), 6, 6));
  canvas.restore();
  const KPath panel = KPath::roundedRect(QRectF(w - 269.5, -5, 300, 42), 5, 5);
  canvas.setStrokeColor(KColor::calibratedHSB(0.5833333f, 0, 0.75f, 1));
  canvas.stroke(panel);
  canvas.drawGradient(panel, {{KColor::calibratedHSB(0.5833333f, 0, 1, 1), 0}, {KColor::calibratedHSB(0.5833333f, 0, 0.95f, 1), 0.5}}, 90);
  if (body_ == MessageWindow)
    canvas.drawGradient(KPath::rect(QRectF(0, 0, w, 1)),
                        {{KColor::calibratedHSB(0.5833333f, 0, 1, 1), 0}, {KColor::calibratedHSB(0.5833333f, 0, 0.9f, 1), 0.5}}, 0);
}

}  // namespace skylark
