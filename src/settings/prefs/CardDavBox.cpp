/*
 * Signs in to and out of one CardDAV server through the ports, with a form for the server, user
 * and password. clickButton() picks the direction from linked_ and greys the button until the port
 * answers. show() then fits the fields, the button's title and the status to the outcome, and the
 * fields can be edited only while no server is linked.
 */
#include "settings/prefs/CardDavBox.h"

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/ServiceBoxRows.h"

namespace skylark {

CardDavBox::CardDavBox(const QRectF& frame, Ports ports) : FlippedView(frame), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("CardDavBox"));
  ServiceBoxRows rows(this, QStringLiteral("CardDAV"),
                      L("The address books on this server are kept in step with your contacts: their people complete in new messages."));
  const double w = rows.width();
  server_ = rows.addText(L("Server:"), QStringLiteral("carddavServer"));
  server_->setPlaceholderString(QStringLiteral("https://contacts.example.org/"));
  user_ = rows.addText(L("User:"), QStringLiteral("carddavUser"));
  password_ = rows.addPassword(L("Password:"), QStringLiteral("carddavPassword"));
  double y = rows.y();
  button_ = new KButton(QRectF(ServiceBoxRows::kFieldX, y, 90, 24));
  button_->setObjectName(QStringLiteral("carddavSignIn"));
  button_->setActionBlock([this](KButton*) { clickButton(); });
  addSubview(button_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, w, 40));
  status_->setObjectName(QStringLiteral("carddavStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  show(ports_.current ? ports_.current() : Fields{});
}

// An empty server means not linked. In that case the fields' text is left alone, so a caller that
// wants them empty clears them itself, as the sign-out does.
void CardDavBox::show(const Fields& now) {
  linked_ = !now.server.isEmpty();
  button_->setTitle(linked_ ? L("Sign Out") : L("Sign In"));
  server_->setEnabled(!linked_);
  user_->setEnabled(!linked_);
  password_->setEnabled(!linked_);
  if (!linked_) {
    status_->setStringValue(L("No server is linked."));
    return;
  }
  server_->setStringValue(now.server);
  user_->setStringValue(now.user);
  // The password is wiped from the form once a server is linked.
  password_->setStringValue(QString());
  status_->setStringValue(L("Linked to %1 as %2.").arg(now.server, now.user));
}

QString CardDavBox::status() const { return status_->stringValue(); }

void CardDavBox::clickButton() {
  const auto alive = std::weak_ptr<bool>(alive_);
  if (linked_) {
    if (!ports_.signOut) return;
    button_->setEnabled(false);
    // The answer may come after the box is gone, hence the test of alive before any member is
    // used.
    ports_.signOut([this, alive](const QString& why) {
      if (!alive.lock()) return;
      button_->setEnabled(true);
      server_->setStringValue(QString());
      user_->setStringValue(QString());
      show({});
      // After show(), which would otherwise put "No server is linked." over the reason.
      if (!why.isEmpty()) status_->setStringValue(why);
    });
    return;
  }
  if (!ports_.signIn) return;
  // Server and user trimmed; the password as typed.
  Fields f{server_->stringValue().trimmed(), user_->stringValue().trimmed(), password_->stringValue()};
  button_->setEnabled(false);
  status_->setStringValue(L("Signing in to %1…").arg(f.server));
  // The callback holds its own copy of the fields, so show() gets the trimmed server and user that
  // were sent, even if the form was edited meanwhile. After a refusal the form keeps its text for
  // another try.
  ports_.signIn(f, [this, alive, f](const QString& why) {
    if (!alive.lock()) return;
    button_->setEnabled(true);
    if (why.isEmpty()) show({f.server, f.user, {}});
    else status_->setStringValue(why);
  });
}

}  // namespace skylark
