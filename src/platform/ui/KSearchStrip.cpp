/*
 * Builds a strip with a search field at its right end and passes the field's text to a callback.
 * Typing restarts a single-shot timer, while Return and emptying the field skip it; all these
 * paths meet in searchNow(). Until setSearch() supplies the callbacks, the strip does nothing with
 * the text.
 */
#include "platform/ui/KSearchStrip.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace skylark {

KSearchStrip::KSearchStrip(const QString& objectName, const QString& placeholder, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(8, 6, 8, 6);
  layout_->addStretch(1);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("search"));
  field_->setPlaceholderText(placeholder);
  field_->setClearButtonEnabled(true);
  field_->setFixedSize(240, 25);
  layout_->addWidget(field_);

  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { searchNow(); });
  connect(field_, &QLineEdit::textEdited, this, [this](const QString&) { pause_.start(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { searchNow(); });
  // Emptying the field while a search is shown acts at once, without waiting for the pause.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty() && searching_ && searching_()) searchNow();
  });
}

void KSearchStrip::addBeforeField(QWidget* widget) {
  layout_->insertWidget(layout_->indexOf(field_), widget);
  // The index is looked up again because the insertion moved the field. With the field at 1, the
  // widget goes to 1 and the gap to 2, between the two.
  layout_->insertSpacing(layout_->indexOf(field_), 9);
}

void KSearchStrip::setSearch(std::function<void(const QString&)> search, std::function<bool()> searching) {
  search_ = std::move(search);
  searching_ = std::move(searching);
}

void KSearchStrip::searchNow() {
  // Stopped first, so that Return during the pause does not search a second time when the timer
  // would have run out.
  pause_.stop();
  if (search_) search_(field_->text());
}

}  // namespace skylark
