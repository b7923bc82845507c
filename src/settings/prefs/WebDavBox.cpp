#include "settings/prefs/WebDavBox.h"

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"

namespace skylark {

WebDavBox::WebDavBox(const QRectF& frame, Ports ports) : FlippedView(frame), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("WebDavBox"));
  const double w = std::max(0.0, frame.width() - 40);
  auto* title = new KLabel(QRectF(20, 20, w, 22));
  title->setStringValue(QStringLiteral("WebDAV"));
  title->setFont(KFont::boldSystem(13));
  addSubview(title);
  auto* about = new KLabel(QRectF(20, 46, w, 36));
  about->setStringValue(L("Files shared as links from a new message go to this server; a Nextcloud server gives links that expire."));
  about->textCell().setWraps(true);
  addSubview(about);
  double y = 90;
  const auto row = [&](const QString& label, KTextField* field, const QString& name) {
    auto* l = new KTextField(QRectF(20, y + 2, 90, 20), KTextField::kLabel);
    l->setStringValue(label);
    addSubview(l);
    field->setObjectName(name);
    addSubview(field);
    y += 30;
  };
  server_ = new KTextField(QRectF(115, y, std::max(0.0, w - 95), 23), KTextField::kEditable);
  server_->setPlaceholderString(QStringLiteral("https://cloud.example.org/"));
  row(L("Server:"), server_, QStringLiteral("webdavServer"));
  user_ = new KTextField(QRectF(115, y, std::max(0.0, w - 95), 23), KTextField::kEditable);
  row(L("User:"), user_, QStringLiteral("webdavUser"));
  password_ = new KSecureTextField(QRectF(115, y, std::max(0.0, w - 95), 23));
  row(L("Password:"), password_, QStringLiteral("webdavPassword"));
  nextcloud_ = new KCheckBox(QRectF(115, y, std::max(0.0, w - 95), 20));
  nextcloud_->setObjectName(QStringLiteral("webdavNextcloud"));
  nextcloud_->setTitle(L("Nextcloud server"));
  addSubview(nextcloud_);
  y += 30;
  signIn_ = new KButton(QRectF(115, y, 90, 24));
  signIn_->setObjectName(QStringLiteral("webdavSignIn"));
  signIn_->setTitle(L("Sign In"));
  signIn_->setActionBlock([this](KButton*) { clickSignIn(); });
  addSubview(signIn_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, w, 40));
  status_->setObjectName(QStringLiteral("webdavStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  showLinked();
}

void WebDavBox::showLinked() {
  const Fields now = ports_.current ? ports_.current() : Fields{};
  if (now.server.isEmpty()) {
    status_->setStringValue(L("No server is linked."));
    return;
  }
  server_->setStringValue(now.server);
  user_->setStringValue(now.user);
  nextcloud_->setState(now.nextcloud ? kOnState : kOffState);
  status_->setStringValue(L("Linked to %1 as %2.").arg(now.server, now.user));
}

QString WebDavBox::status() const { return status_->stringValue(); }

void WebDavBox::clickSignIn() {
  if (!ports_.signIn) return;
  Fields f{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue(), nextcloud_->state() == kOnState};
  signIn_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(f.server));
  ports_.signIn(f, [this, alive = std::weak_ptr<bool>(alive_), server = f.server, user = f.user](const QString& why) {
    if (!alive.lock()) return;
    signIn_->setEnabled(true);
    if (why.isEmpty()) {
      password_->setStringValue(QString());
      status_->setStringValue(L("Linked to %1 as %2.").arg(server, user));
    } else {
      status_->setStringValue(why);
    }
  });
}

}  // namespace skylark
