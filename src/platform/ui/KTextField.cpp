// Text fields over QLineEdit; labels drawn by the kit's text cell.
#include "platform/ui/KTextField.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>

#include "platform/ui/KCanvas.h"

namespace skylark {

namespace {

// A left alignment leaves the switch and shares the last return with any value outside the
// enumerators.
Qt::Alignment qtAlignment(KTextCell::Alignment a) {
  switch (a) {
    case KTextCell::Alignment::right: return Qt::AlignRight | Qt::AlignVCenter;
    case KTextCell::Alignment::centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    case KTextCell::Alignment::left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// A label gets no QLineEdit: edit_ stays null, and the other methods take that null as the sign to
// work on cell_ alone. The focus proxy passes focus given to the field on to the line edit.
KTextField::KTextField(const QRectF& frame, Style style, QWidget* parent) : KView(frame, parent), style_(style) {
  cell_.setFont(KFont::system(13));
  if (style_ == kEditable) {
    edit_ = new QLineEdit(this);
    edit_->setGeometry(rect());
    edit_->setFont(cell_.font().qfont());
    // textEdited is not sent for setText(), which keeps setStringValue() silent. edited_ is looked
    // up when the signal comes, so a handler set later is still heard.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString&) {
      if (edited_) edited_(this);
    });
    QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] { finishEditing(); });
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
  }
}

KTextField::~KTextField() = default;

QLineEdit* KTextField::lineEdit() const { return edit_; }

void KTextField::configureEdit(QLineEdit*) {}

// An editable field answers from the line edit: cell_ holds only the text last set by code and
// does not follow typing.
QString KTextField::stringValue() const { return edit_ ? edit_->text() : cell_.stringValue(); }

void KTextField::setStringValue(const QString& text) {
  cell_.setStringValue(text);
  if (edit_) {
    // While this flag is up finishEditing() returns at once, so setting the text cannot run the
    // validator.
    setting_ = true;
    edit_->setText(text);
    edit_->setCursorPosition(0);
    setting_ = false;
  }
  update();
}

QString KTextField::placeholderString() const { return edit_ ? edit_->placeholderText() : QString(); }

void KTextField::setPlaceholderString(const QString& text) {
  if (edit_) edit_->setPlaceholderText(text);
}

void KTextField::setFont(const KFont& font) {
  cell_.setFont(font);
  if (edit_) edit_->setFont(font.qfont());
  update();
}

void KTextField::setTextColor(const QColor& color) {
  cell_.setTextColor(color);
  update();
}

void KTextField::setAlignment(KTextCell::Alignment alignment) {
  cell_.setAlignment(alignment);
  if (edit_) edit_->setAlignment(qtAlignment(alignment));
  update();
}

void KTextField::setTruncatesLastVisibleLine(bool on) {
  cell_.setTruncatesLastVisibleLine(on);
  update();
}

// Characters go in one at a time at the cursor, so for "abc" in an empty field the handler meets
// "a", "ab" and "abc".
void KTextField::typeText(const QString& text) {
  if (!edit_) return;
  edit_->setFocus();
  for (const QChar c : text) {
    edit_->insert(QString(c));
    if (edited_) edited_(this);
  }
}

// With no validator the text is accepted. The refocus goes through a zero timer because
// editingFinished can arrive while focus is still moving away; the request then runs after that
// move.
void KTextField::finishEditing() {
  if (!edit_ || setting_) return;
  accepted_ = !validator_ || validator_(this, edit_->text());
  // A refused value keeps the focus until it is mended.
  if (!accepted_) QTimer::singleShot(0, edit_, [e = edit_] { if (e) e->setFocus(); });
}

void KTextField::drawRect(KCanvas& canvas, const QRectF&) {
  if (edit_) return;
  canvas.drawText(cell_, bounds());
}

void KTextField::resizeEvent(QResizeEvent* event) {
  KView::resizeEvent(event);
  if (edit_) edit_->setGeometry(rect());
}

void KTextField::changeEvent(QEvent* event) {
  KView::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) update();
}

// configureEdit() is called here because a virtual call in the base constructor would not reach
// this class's override.
KSecureTextField::KSecureTextField(const QRectF& frame, QWidget* parent) : KTextField(frame, kEditable, parent) {
  configureEdit(lineEdit());
}

void KSecureTextField::configureEdit(QLineEdit* edit) {
  if (!edit) return;
  edit->setEchoMode(QLineEdit::Password);
  // The masked text is neither copied out nor offered to input methods.
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

}  // namespace skylark
