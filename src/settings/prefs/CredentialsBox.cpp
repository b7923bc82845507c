/*
 * Builds a sign-in form and runs it as a two-state switch between signed out and signed in. The
 * ports do the actual work and answer through a callback, and show sets the fields, title and
 * status line for the resulting state. The button is disabled while a request runs, which also
 * blocks a second one from the keyboard.
 */
#include "settings/prefs/CredentialsBox.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "core/LogController.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/ServiceBoxRows.h"

namespace skylark {

CredentialsBox::CredentialsBox(const QRectF& frame, Texts texts, Ports ports)
    : FlippedView(frame), texts_(std::move(texts)), ports_(std::move(ports)) {
  // The object name follows the service: "CloudApp" gives "CloudAppBox".
  setObjectName(texts_.service + QStringLiteral("Box"));
  ServiceBoxRows rows(this, texts_.service, texts_.description);
  email_ = rows.addText(L("User:"), QStringLiteral("emailField"));
  pswd_ = rows.addPassword(L("Password:"), QStringLiteral("pswdField"));
  // The button follows wherever the rows ended. If they end at y 150, it spans 154 to 178 and the
  // status line starts at 188.
  double y = rows.y() + 4;
  button_ = new KButton(QRectF(ServiceBoxRows::kFieldX, y, 90, 24));
  button_->setObjectName(QStringLiteral("odButton"));
  button_->setActionBlock([this](KButton*) { clickButton(); });
  addSubview(button_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, rows.width(), 40));
  status_->setObjectName(QStringLiteral("credentialsStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  show(ports_.current ? ports_.current() : QString());
}

void CredentialsBox::show(const QString& user) {
  linked_ = !user.isEmpty();
  button_->setTitle(linked_ ? QStringLiteral("Sign Out") : QStringLiteral("Sign In"));
  email_->setEnabled(!linked_);
  pswd_->setEnabled(!linked_);
  // The password field is emptied on every change of state, so a typed password does not stay
  // after a sign-in. A refused sign-in does not come through here, which leaves both fields ready
  // for another try.
  pswd_->setStringValue(QString());
  if (linked_) email_->setStringValue(user);
  status_->setStringValue(linked_ ? L("Signed in as %1.").arg(user) : L("Not signed in."));
}

QString CredentialsBox::status() const { return status_->stringValue(); }

void CredentialsBox::keyPressEvent(QKeyEvent* event) {
  // Return only ever signs in; while linked it goes on to the base class, so a stray key cannot
  // sign the user out.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !linked_) {
    clickButton();
    return event->accept();
  }
  FlippedView::keyPressEvent(event);
}

void CredentialsBox::clickButton() {
  // Checked here as well because Return and direct callers do not pass through the button itself.
  if (!button_->isEnabled()) return;
  const auto alive = std::weak_ptr<bool>(alive_);
  if (linked_) {
    if (!ports_.signOut) return;
    if (!texts_.signOutEvent.isEmpty()) LogController::sharedcontroller().TrackEventVersionActionPreference(texts_.signOutEvent);
    button_->setEnabled(false);
    ports_.signOut([this, alive](const QString& why) {
      // Only the box owns alive_, so the lock fails once the box is destroyed. This test must stay
      // ahead of any use of a member, since the captured this would then dangle.
      if (!alive.lock()) return;
      button_->setEnabled(true);
      email_->setStringValue(QString());
      show({});
      // Must follow show, which writes its own status text and would overwrite the reason.
      if (!why.isEmpty()) status_->setStringValue(why);
    });
    return;
  }
  if (!ports_.signIn) return;
  // The user name trimmed; the password as typed.
  const QString user = email_->stringValue().trimmed(), password = pswd_->stringValue();
  button_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(texts_.service));
  // The trimmed name is captured, so after success the field and status show the name that was
  // sent, even if the field was edited meanwhile.
  ports_.signIn(user, password, [this, alive, user](const QString& why) {
    if (!alive.lock()) return;
    button_->setEnabled(true);
    if (why.isEmpty()) show(user);
    else status_->setStringValue(why);
  });
}

}  // namespace skylark
