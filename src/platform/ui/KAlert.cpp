// Alerts asked as sheets.
#include "platform/ui/KAlert.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"

namespace skylark {

namespace {

// Shows an alert dialog and passes its answer to a stored completion. The blocking and the
// callback entry points both store the completion first and then go through present, which marks
// the alert running and shows it. Clicks, keys and reject lead through pressButton to finish,
// which clears running_ before it calls the completion, so a second press does nothing. The
// destructor takes finish's place when the alert dies while running. A process-wide hook, held in
// a function-local static, can press a button instead of the user.
KAlert::AutoAnswer& autoAnswer() {
  static KAlert::AutoAnswer hook;
  return hook;
}

}  // namespace

KAlert::KAlert(QWidget* parent) : QDialog(parent) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* outer = new QHBoxLayout(this);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignTop);
  outer->addWidget(icon_);
  auto* column = new QVBoxLayout;
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  QFont bold = message_->font();
  bold.setBold(true);
  message_->setFont(bold);
  informative_ = new QLabel(this);
  informative_->setWordWrap(true);
  informative_->hide();
  column->addWidget(message_);
  column->addWidget(informative_);
  row_ = new QHBoxLayout;
  row_->addStretch(1);
  column->addLayout(row_);
  outer->addLayout(column, 1);
  setAlertStyle(Style::warning);
}

KAlert::~KAlert() {
  // A caller waiting on this alert is released with no button.
  if (!running_) return;
  // Button codes begin at 1000, so the 0 passed below cannot be mistaken for a press.
  running_ = false;
  Completion done = std::move(completion_);
  if (done) done(0);
}

QString KAlert::messageText() const { return message_->text(); }
void KAlert::setMessageText(const QString& text) { message_->setText(text); }
QString KAlert::informativeText() const { return informative_->text(); }

void KAlert::setInformativeText(const QString& text) {
  informative_->setText(text);
  informative_->setVisible(!text.isEmpty());
}

void KAlert::setAlertStyle(Style style) {
  style_ = style;
  const QStyle::StandardPixmap which = style == Style::critical        ? QStyle::SP_MessageBoxCritical
                                       : style == Style::informational ? QStyle::SP_MessageBoxInformation
                                                                       : QStyle::SP_MessageBoxWarning;
  // The parameter hides QWidget::style(), hence the explicit this.
  icon_->setPixmap(this->style()->standardIcon(which).pixmap(48, 48));
}

// Slot 0 of the row holds the stretch, so inserting at 1 pushes earlier buttons right: adding OK,
// Cancel, Help reads Help, Cancel, OK from the left.
QPushButton* KAlert::addButtonWithTitle(const QString& title) {
  auto* button = new QPushButton(title, this);
  // An auto-default button would take Return for itself when focused; without it the key travels
  // up to keyPressEvent, which presses the first button.
  button->setAutoDefault(false);
  const int index = int(buttons_.size());
  buttons_ << button;
  // The first button is rightmost; each later one goes to its left.
  row_->insertWidget(1, button);
  if (index == 0) button->setDefault(true);
  connect(button, &QPushButton::clicked, this, [this, index] { pressButton(index); });
  return button;
}

QStringList KAlert::buttonTitles() const {
  QStringList out;
  for (const QPushButton* b : buttons_) out << b->text();
  return out;
}

int KAlert::cancelIndex() const {
  for (int i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->text() == QStringLiteral("Cancel")) return i;
  return -1;
}

void KAlert::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (!buttons_.isEmpty()) pressButton(0);
    event->accept();
    return;
  }
  if (key == Qt::Key_Escape) {
    if (const int i = cancelIndex(); i >= 0) pressButton(i);
    event->accept();
    return;
  }
  // Keypad Enter carries a keypad modifier, so it misses the test above and arrives here, where
  // QDialog clicks the default button, again the first.
  QDialog::keyPressEvent(event);
}

// The window system's close and QDialog's own Escape path answer only where a Cancel exists.
void KAlert::reject() {
  // The base reject is not called: hiding is left to finish, and without a Cancel button the
  // dialog stays visible.
  if (const int i = cancelIndex(); i >= 0) pressButton(i);
}

void KAlert::pressButton(int index) {
  if (index < 0 || index >= buttons_.size()) return;
  finish(kFirstButtonReturn + index);
}

void KAlert::finish(int code) {
  if (!running_) return;
  running_ = false;
  hide();
  // Moved out and cleared before the call, because the completion may present this alert again and
  // store a new one.
  Completion done = std::move(completion_);
  completion_ = nullptr;
  if (done) done(code);
}

void KAlert::present(KWindow* window) {
  if (buttons_.isEmpty()) addButtonWithTitle(QStringLiteral("OK"));
  running_ = true;
  if (window) {
    // The flags must be passed along, since setParent with a parent alone would turn the dialog
    // into an embedded child. The window now owns the alert and destroys it with itself.
    setParent(window, windowFlags() | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    adjustSize();
    // Down from the top of the content, under the window's menu bar.
    const QRect p = window->geometry();
    const int top = window->contentView() ? window->contentView()->y() : 0;
    // Centred across the window: at x 100 and 800 wide, an alert 420 wide lands at 100 + 190 =
    // 290.
    move(p.x() + (p.width() - width()) / 2, p.y() + top);
  } else {
    setWindowModality(Qt::ApplicationModal);
  }
  QDialog::show();
  raise();
  activateWindow();
  // The timer keeps its own copy of the hook, so replacing the hook later does not affect an alert
  // already shown.
  if (const AutoAnswer& hook = autoAnswer()) {
    QPointer<KAlert> self(this);
    // Answered from inside the event loop the alert runs in, as a person's press would be.
    QTimer::singleShot(0, this, [self, hook] {
      if (!self || !self->running_) return;
      if (const std::optional<int> index = hook(*self)) self->pressButton(*index);
    });
  }
}

int KAlert::runModalSheetForWindow(KWindow* window) {
  QEventLoop loop;
  int answer = 0;
  beginSheet(window, [&](int code) {
    answer = code;
    loop.exit(0);
  });
  QPointer<KAlert> self(this);
  // An exit requested before exec starts would be lost and the loop would wait on, so an alert
  // already answered during beginSheet skips it.
  if (running_) loop.exec();
  // An alert destroyed while it ran (its window went away) gives no button.
  if (!self) return 0;
  return answer;
}

int KAlert::runModalSheet() { return runModalSheetForWindow(KWindow::mainWindow()); }

void KAlert::beginSheet(KWindow* window, Completion completion) {
  completion_ = std::move(completion);
  present(window);
}

KAlert::AutoAnswer KAlert::setAutoAnswer(AutoAnswer hook) {
  AutoAnswer old = std::move(autoAnswer());
  autoAnswer() = std::move(hook);
  return old;
}

}  // namespace skylark
