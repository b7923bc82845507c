// Typing, Return and Escape in the bar's search field.
#include "ui/main/GlobalSearchField.h"

#include "platform/ui/KScheduler.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace skylark {

GlobalSearchField::GlobalSearchField(QLineEdit* field, std::function<void(const QString&)> search, std::function<void()> cancel)
    : QObject(field), field_(field), search_(std::move(search)), cancel_(std::move(cancel)) {
  field->installEventFilter(this);
  connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { edited(text); });
  connect(field, &QLineEdit::returnPressed, this, [this] { searchNow(); });
}

void GlobalSearchField::edited(const QString& text) {
  const std::uint64_t stroke = ++retyped_;
  // The clear button, or every character deleted: the search ends as Escape ends it.
  if (text.isEmpty()) {
    if (cancel_) cancel_();
    return;
  }
  if (text.trimmed().isEmpty()) return;
  QPointer<GlobalSearchField> self(this);
  KScheduler::shared().after(kPause, KScheduler::mainQueue(), [self, stroke] {
    if (self && self->retyped_ == stroke) self->searchNow();
  });
}

void GlobalSearchField::searchNow() {
  ++retyped_;  // a pause still running for an earlier stroke searches nothing more
  if (!field_ || !search_) return;
  const QString text = field_->text().trimmed();
  if (!text.isEmpty()) search_(text);
}

bool GlobalSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    ++retyped_;
    if (cancel_) cancel_();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace skylark
