/*
 * Builds the settings box for one WebDAV link and passes its two actions to the callbacks in
 * Ports. The constructor lays out the fields and buttons, then showLinked fills them from what is
 * linked now. A click disables its button, sends the request and leaves the rest to the answer,
 * which arrives later and updates buttons, fields and status text. Each answer first checks a weak
 * copy of alive_, because the box can be gone by then.
 */
#include "settings/prefs/WebDavBox.h"

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/ServiceBoxRows.h"

namespace skylark {

WebDavBox::WebDavBox(const QRectF& frame, Ports ports) : FlippedView(frame), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("WebDavBox"));
  ServiceBoxRows rows(this, QStringLiteral("WebDAV"),
                      L("Files shared as links from a new message go to this server; a Nextcloud server gives links that expire."));
  const double w = rows.width();
  server_ = rows.addText(L("Server:"), QStringLiteral("webdavServer"));
  server_->setPlaceholderString(QStringLiteral("https://cloud.example.org/"));
  user_ = rows.addText(L("User:"), QStringLiteral("webdavUser"));
  password_ = rows.addPassword(L("Password:"), QStringLiteral("webdavPassword"));
  // From here y is stepped by hand: 30 for the check box row and 34 for the button row, so the
  // status label starts 64 below this value.
  double y = rows.y();
  nextcloud_ = new KCheckBox(rows.fieldFrame(20));
  nextcloud_->setObjectName(QStringLiteral("webdavNextcloud"));
  nextcloud_->setTitle(L("Nextcloud server"));
  addSubview(nextcloud_);
  y += 30;
  signIn_ = new KButton(QRectF(115, y, 90, 24));
  signIn_->setObjectName(QStringLiteral("webdavSignIn"));
  signIn_->setTitle(L("Sign In"));
  signIn_->setActionBlock([this](KButton*) { clickSignIn(); });
  addSubview(signIn_);
  signOut_ = new KButton(QRectF(215, y, 90, 24));
  signOut_->setObjectName(QStringLiteral("webdavSignOut"));
  signOut_->setTitle(L("Sign Out"));
  signOut_->setActionBlock([this](KButton*) { clickSignOut(); });
  addSubview(signOut_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, w, 40));
  status_->setObjectName(QStringLiteral("webdavStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  showLinked();
}

// Without a linked server the fields are left as they are. The password field is never filled from
// the link.
void WebDavBox::showLinked() {
  const Fields now = ports_.current ? ports_.current() : Fields{};
  showSignedIn(!now.server.isEmpty());
  if (now.server.isEmpty()) {
    status_->setStringValue(L("No server is linked."));
    return;
  }
  server_->setStringValue(now.server);
  user_->setStringValue(now.user);
  nextcloud_->setState(now.nextcloud ? kOnState : kOffState);
  status_->setStringValue(L("Linked to %1 as %2.").arg(now.server, now.user));
}

void WebDavBox::showSignedIn(bool linked) {
  signOut_->setHidden(!linked || !ports_.signOut);
  // clickSignOut disables the button before its request, so it is enabled again here for the next
  // link.
  signOut_->setEnabled(true);
}

QString WebDavBox::status() const { return status_->stringValue(); }

void WebDavBox::clickSignIn() {
  if (!ports_.signIn) return;
  // The password goes out untrimmed, since spaces can be part of it.
  Fields f{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue(), nextcloud_->state() == kOnState};
  signIn_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(f.server));
  // Server and user are captured as sent, so the success text names them even if the fields were
  // edited meanwhile.
  ports_.signIn(f, [this, alive = std::weak_ptr<bool>(alive_), server = f.server, user = f.user](const QString& why) {
    if (!alive.lock()) return;
    signIn_->setEnabled(true);
    if (why.isEmpty()) {
      password_->setStringValue(QString());
      status_->setStringValue(L("Linked to %1 as %2.").arg(server, user));
      showSignedIn(true);
    } else {
      status_->setStringValue(why);
    }
  });
}

void WebDavBox::clickSignOut() {
  // The method is public, so a call while the button is hidden has to be turned away here too.
  if (!ports_.signOut || signOut_->isHidden()) return;
  signOut_->setEnabled(false);
  signIn_->setEnabled(false);
  ports_.signOut([this, alive = std::weak_ptr<bool>(alive_)](const QString& why) {
    if (!alive.lock()) return;
    signIn_->setEnabled(true);
    // A failed sign-out leaves the server linked: the fields stay filled and the button can be
    // tried again.
    if (!why.isEmpty()) {
      signOut_->setEnabled(true);
      status_->setStringValue(why);
      return;
    }
    server_->setStringValue(QString());
    user_->setStringValue(QString());
    password_->setStringValue(QString());
    nextcloud_->setState(kOffState);
    showSignedIn(false);
    status_->setStringValue(L("No server is linked."));
  });
}

}  // namespace skylark
