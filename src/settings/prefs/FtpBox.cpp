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
  signIn_ = new KButton(QRectF(ServiceBoxRows::kFieldX, y, 90, 24));
  signIn_->setObjectName(QStringLiteral("ftpSignIn"));
  signIn_->setTitle(QStringLiteral("Sign In"));
  signIn_->setActionBlock([this](KButton*) { clickSignIn(); });
  addSubview(signIn_);
  signOut_ = new KButton(QRectF(ServiceBoxRows::kFieldX + 100, y, 90, 24));
  signOut_->setObjectName(QStringLiteral("ftpSignOut"));
  signOut_->setTitle(QStringLiteral("Sign Out"));
  signOut_->setActionBlock([this](KButton*) { clickSignOut(); });
  addSubview(signOut_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, w, 58));
  status_->setObjectName(QStringLiteral("ftpStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  showLinked();
}

void FtpBox::showLinked() {
  const Fields now = ports_.current ? ports_.current() : Fields{};
  showSignedIn(!now.server.isEmpty());
  if (now.server.isEmpty()) {
    status_->setStringValue(L("No server is linked."));
    return;
  }
  server_->setStringValue(now.server);
  user_->setStringValue(now.user);
  key_->setStringValue(now.keyFile);
  links_->setStringValue(now.links);
  status_->setStringValue(L("Linked to %1 as %2.").arg(now.server, now.user));
}

void FtpBox::showSignedIn(bool linked) {
  signOut_->setHidden(!linked || !ports_.signOut);
  signOut_->setEnabled(true);
}

QString FtpBox::status() const { return status_->stringValue(); }

void FtpBox::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && signIn_->isEnabled()) {
    clickSignIn();
    return event->accept();
  }
  FlippedView::keyPressEvent(event);
}

void FtpBox::clickSignIn() {
  if (!ports_.signIn || !signIn_->isEnabled()) return;
  // The password as typed: blanks may be part of it.
  const Fields f{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue(), key_->stringValue().trimmed(),
                 links_->stringValue().trimmed()};
  // A host key shown for this very address is trusted by this press; for any other, none is.
  const QString accept = offeredFor_ == f.server ? offeredKey_ : QString();
  offeredKey_.clear();
  offeredFor_.clear();
  signIn_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(f.server));
  ports_.signIn(f, accept, [this, alive = std::weak_ptr<bool>(alive_), f](const Answer& a) {
    if (!alive.lock()) return;
    signIn_->setEnabled(true);
    if (a.why.isEmpty()) {
      password_->setStringValue(QString());
      status_->setStringValue(L("Linked to %1 as %2.").arg(f.server, f.user));
      showSignedIn(true);
      return;
    }
    if (!a.hostKey.isEmpty()) {
      offeredKey_ = a.hostKey;
      offeredFor_ = f.server;
    }
    status_->setStringValue(a.why);
  });
}

void FtpBox::clickSignOut() {
  if (!ports_.signOut || signOut_->isHidden()) return;
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("Ftp_Button"));
  signOut_->setEnabled(false);
  signIn_->setEnabled(false);
  ports_.signOut([this, alive = std::weak_ptr<bool>(alive_)](const QString& why) {
    if (!alive.lock()) return;
    signIn_->setEnabled(true);
    if (!why.isEmpty()) {
      signOut_->setEnabled(true);
      status_->setStringValue(why);
      return;
    }
    for (KTextField* field : {server_, user_, static_cast<KTextField*>(password_), key_, links_}) field->setStringValue(QString());
    showSignedIn(false);
    status_->setStringValue(L("No server is linked."));
  });
}

}  // namespace skylark
