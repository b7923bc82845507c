// The signature name sheet.
#include "settings/accounts/SignatureInsertView.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"

namespace skylark {

// Asks for a signature's name in a small panel and hands the trimmed text to a callback. Show
// builds the panel with this view as its content; Return, Enter and the Done button end in Done,
// Escape and the Cancel button in Cancel. Both close the sheet, but only Done calls back, with an
// empty name too. A signature passed in only supplies the titles and the starting text and is not
// changed here.
SignatureInsertView::SignatureInsertView(const QRectF& frame, SignaturePtr signature, Named named)
    : ManageView(frame), signatureModel_(std::move(signature)), named_(std::move(named)) {
  setObjectName(QStringLiteral("SignatureInsertView"));
  BasicLayout();
}

void SignatureInsertView::BasicLayout() {
  const double W = frame().width(), H = frame().height();
  title = new KTextField(QRectF(30, 15, 350, 23), KTextField::kLabel);
  title->setStringValue(signatureModel_ ? L("Edit") : L("Add a signature"));
  addSubview(title);
  signField = new KTextField(QRectF(30, 40, W - 60, 23), KTextField::kEditable);
  signField->setPlaceholderString(L("Signature Name"));
  if (signatureModel_) signField->setStringValue(signatureModel_->name);
  addSubview(signField);
  cancelBtn = new KButton(QRectF(W - 150, H - 40, 70, 28));
  cancelBtn->setTitle(L("Cancel"));
  cancelBtn->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(cancelBtn);
  doneBtn = new KButton(QRectF(W - 80, H - 40, 70, 28));
  doneBtn->setTitle(L("Done"));
  doneBtn->setActionBlock([this](KButton*) { Done(); });
  addSubview(doneBtn);
}

void SignatureInsertView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return Cancel();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Done();
  ManageView::keyPressEvent(event);
}

void SignatureInsertView::Done() {
  const QString name = signField->stringValue().trimmed();
  // Copied to the stack before the sheet closes, because the panel is released on closing and this
  // view may go with it. Nothing after HideSheetPanel may touch a member.
  const Named named = named_;
  HideSheetPanel();
  if (named) named(name);
}

void SignatureInsertView::Cancel() { HideSheetPanel(); }

Panel* SignatureInsertView::Show(SignaturePtr signature, Named named, QWidget* parent) {
  const QRectF rect(0, 0, kWidth, kHeight);
  auto* panel = new Panel(rect, Panel::kTitled, parent);
  panel->setReleasedWhenClosed(true);
  panel->setWindowTitle(signature ? L("Edit") : L("Add a signature"));
  panel->setFixedSize(rect.size().toSize());
  // The window title above has to be chosen first: after this move, signature must not be tested
  // again.
  auto* view = new SignatureInsertView(rect, std::move(signature), std::move(named));
  panel->setContentView(view);
  panel->makeKeyAndOrderFront();
  view->signField->setFocus();
  return panel;
}

}  // namespace skylark
