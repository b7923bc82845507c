/*
 * Lays out the directory sign-in form, fills it from the stored values and then signs in or out
 * through its ports. The button starts disabled and is enabled only by showState, which the
 * answers to loading, signing in and signing out all go through. A press disables it again until
 * its answer comes, so requests do not overlap. Callbacks hold the box by a guarded pointer, since
 * an answer may arrive after the pane has replaced it.
 */
#include "settings/prefs/DirectoryBox.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "platform/ui/KBox.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTextField.h"

namespace skylark {

DirectoryBox::DirectoryBox(const QRectF& frame, DirectoryBoxPorts ports) : FlippedView(frame), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("DirectoryBox"));
  const double W = frame.width();
  auto* description = new KTextField(QRectF(60, 45, std::max(0.0, W - 120), 100), KTextField::kLabel);
  description->setStringValue(L("Link your Directory server and you will have access to the full addresses list on composing a new mail."));
  description->textCell().setWraps(true);
  description->setObjectName(QStringLiteral("DirectoryDescription"));
  addSubview(description);
  addSubview(new KBox(QRectF(60, 100, std::max(0.0, W - 120), 2)));
  // Places the label only; the field brings its own frame, so the y passed here must match it.
  // Rows are 28 points apart (120, 148, 176), and labels end 10 points before the fields begin at
  // 130.
  const auto row = [this](double y, const QString& label, KTextField* field, const QString& placeholder) {
    // Right-aligned, its right edge at x = 120.
    auto* l = new KTextField(QRectF(0, y, 120, 20), KTextField::kLabel);
    l->setStringValue(label);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
    field->setPlaceholderString(placeholder);
    addSubview(field);
  };
  server_ = new KTextField(QRectF(130, 120, 200, 23), KTextField::kEditable);
  server_->setObjectName(QStringLiteral("DirectoryServer"));
  row(120, L("Server:"), server_, QStringLiteral("ldaps://ldap.example.com"));
  user_ = new KTextField(QRectF(130, 148, 200, 23), KTextField::kEditable);
  user_->setObjectName(QStringLiteral("DirectoryUser"));
  row(148, L("User:"), user_, L("Username"));
  password_ = new KSecureTextField(QRectF(130, 176, 200, 23));
  password_->setObjectName(QStringLiteral("DirectoryPassword"));
  row(176, L("Password:"), password_, L("Password"));
  setTabOrder(server_, user_);
  setTabOrder(user_, password_);
  button_ = new KButton(QRectF(123, 204, 214, 30));
  button_->setObjectName(QStringLiteral("DirectoryButton"));
  button_->setTitle(L("Sign In"));
  button_->setActionBlock([this](KButton*) { press(); });
  addSubview(button_);
  setTabOrder(password_, button_);
  // Nothing to press until the stored values are known.
  button_->setEnabled(false);
  // Without an available directory the stored values are not asked for, and the button stays
  // disabled for the life of this box.
  if (!ports_.available()) return;
  QPointer<DirectoryBox> self(this);
  ports_.stored([self](DirectoryBoxPorts::Values stored, bool linked) {
    if (!self) return;
    self->server_->setStringValue(stored.server);
    self->user_->setStringValue(stored.user);
    self->password_->setStringValue(stored.password);
    self->showState(linked);
  });
}

// Keeps the flag, the title and the enabled button together. An answer path that skipped this
// would leave the button disabled.
void DirectoryBox::showState(bool signedIn) {
  signedIn_ = signedIn;
  button_->setTitle(signedIn ? L("Sign Out") : L("Sign In"));
  button_->setEnabled(true);
}

void DirectoryBox::press() {
  if (!button_->isEnabled() || !ports_.available()) return;
  button_->setEnabled(false);
  QPointer<DirectoryBox> self(this);
  // Shared by both directions. Callers run showState first, so the button works again by the time
  // the error is shown; without a showError port the message is dropped.
  const auto failed = [self](const Error& error) {
    if (!self) return;
    if (self->ports_.showError) self->ports_.showError(error.description);
  };
  if (signedIn_) {
    if (ports_.usage) ports_.usage(QStringLiteral("OpenDirectory_Button"));
    ports_.signOut([self, failed](Error error) {
      if (!self) return;
      if (!error.ok()) {
        // A failed sign-out leaves the box signed in with its fields untouched, so the same press
        // can be tried again.
        self->showState(true);
        return failed(error);
      }
      // The cast gives the list a single element type; with a KSecureTextField pointer among the
      // others the type could not be deduced.
      for (KTextField* field : {self->server_, self->user_, static_cast<KTextField*>(self->password_)}) field->setStringValue({});
      self->showState(false);
    });
    return;
  }
  // Names lose the blanks and line ends around them; a password is kept as typed.
  DirectoryBoxPorts::Values typed{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue()};
  ports_.signIn(typed, [self, failed](Error error) {
    if (!self) return;
    // Success and failure share this call: an error returns the box to "Sign In" with the typed
    // values still there to correct.
    self->showState(error.ok());
    if (!error.ok()) failed(error);
  });
}

// Return acts as the button in either state, so it signs out while signed in. During a request
// press ignores it, and the key is still consumed here.
void DirectoryBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    press();
    return;
  }
  FlippedView::keyPressEvent(event);
}

}  // namespace skylark
