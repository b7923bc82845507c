/*
 * Builds the file server form and switches it between linked and unlinked. A press of the button
 * leads to signIn or signOut; each disables the button, hands the work to a port and finishes in a
 * callback that enables it again. A successful sign-in and a finished sign-out go through show,
 * which derives linked_ from the server address; a refusal only writes its reason, so the typed
 * values stay. The callbacks check alive_ first, because an answer can arrive after the box is
 * gone.
 */
#include "settings/prefs/FtpBox.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "core/LogController.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/ServiceBoxRows.h"

namespace skylark {

FtpBox::FtpBox(const QRectF& frame, Ports ports) : FlippedView(frame), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("FtpBox"));
  ServiceBoxRows rows(this, L("FTP server"), L("Link your FTP server to Skylark and your attachments will be automatically uploaded."));
  const double w = rows.width();
  server_ = rows.addText(L("Server:"), QStringLiteral("ftpServer"));
  server_->setPlaceholderString(QStringLiteral("ftps://files.example.org/shared"));
  user_ = rows.addText(L("User:"), QStringLiteral("ftpUser"));
  password_ = rows.addPassword(L("Password:"), QStringLiteral("ftpPassword"));
  key_ = rows.addText(L("SFTP key:"), QStringLiteral("ftpKey"));
  key_->setPlaceholderString(L("none: the password"));
  links_ = rows.addText(L("Links:"), QStringLiteral("ftpLinks"));
  links_->setPlaceholderString(QStringLiteral("https://files.example.org/shared/"));
  double y = rows.y() + 4;
  button_ = new KButton(QRectF(ServiceBoxRows::kFieldX, y, 90, 24));
  button_->setObjectName(QStringLiteral("ftpButton"));
  button_->setActionBlock([this](KButton*) { clickButton(); });
  addSubview(button_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, w, 58));
  status_->setObjectName(QStringLiteral("ftpStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  // Must come last, since show writes to the button, the fields and the status label made above.
  // Without a current port the box starts unlinked.
  show(ports_.current ? ports_.current() : Fields{});
}

void FtpBox::show(const Fields& now) {
  linked_ = !now.server.isEmpty();
  // Button titles as they stand, untranslated.
  button_->setTitle(linked_ ? QStringLiteral("Sign Out") : QStringLiteral("Sign In"));
  for (KTextField* field : {server_, user_, static_cast<KTextField*>(password_), key_, links_}) field->setEnabled(!linked_);
  if (!linked_) {
    status_->setStringValue(L("No server is linked."));
    return;
  }
  // Reached only when linked; the early return above leaves the text in the fields alone.
  server_->setStringValue(now.server);
  user_->setStringValue(now.user);
  // Empties the field even right after a sign-in, when the values passed in still hold the typed
  // password.
  password_->setStringValue(QString());
  key_->setStringValue(now.keyFile);
  links_->setStringValue(now.links);
  status_->setStringValue(L("Linked to %1 as %2.").arg(now.server, now.user));
}

QString FtpBox::status() const { return status_->stringValue(); }

void FtpBox::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !linked_ && button_->isEnabled()) {
    signIn();
    return event->accept();
  }
  FlippedView::keyPressEvent(event);
}

void FtpBox::clickButton() {
  if (!button_->isEnabled()) return;
  if (linked_) signOut();
  else signIn();
}

void FtpBox::signIn() {
  if (!ports_.signIn) return;
  // The password as typed: blanks may be part of it.
  const Fields f{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue(), key_->stringValue().trimmed(),
                 links_->stringValue().trimmed()};
  // A host key shown for this very address is trusted by this press; for any other, none is.
  const QString accept = offeredFor_ == f.server ? offeredKey_ : QString();
  // An offered key lasts for one press. If a key was shown for address A and B is tried next,
  // nothing is accepted for B, and a later return to A needs a new offer.
  offeredKey_.clear();
  offeredFor_.clear();
  button_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(f.server));
  ports_.signIn(f, accept, [this, alive = std::weak_ptr<bool>(alive_), f](const Answer& a) {
    if (!alive.lock()) return;
    button_->setEnabled(true);
    if (a.why.isEmpty()) return show(f);
    if (!a.hostKey.isEmpty()) {
      offeredKey_ = a.hostKey;
      offeredFor_ = f.server;
    }
    status_->setStringValue(a.why);
  });
}

void FtpBox::signOut() {
  if (!ports_.signOut) return;
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("Ftp_Button"));
  button_->setEnabled(false);
  ports_.signOut([this, alive = std::weak_ptr<bool>(alive_)](const QString& why) {
    if (!alive.lock()) return;
    button_->setEnabled(true);
    // Cleared here because show returns early for an empty server and would leave the old values
    // in the fields.
    for (KTextField* field : {server_, user_, static_cast<KTextField*>(password_), key_, links_}) field->setStringValue(QString());
    show({});
    // Written after show, which puts its own text in the status label.
    if (!why.isEmpty()) status_->setStringValue(why);
  });
}

}  // namespace skylark
