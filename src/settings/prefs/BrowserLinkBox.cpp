/*
 * Shows whether one service is linked, and links or unlinks it through the ports it was given. A
 * click follows linked_: the button is greyed while the port works, and the port's answer arrives
 * in a callback that enables it again. show() sets linked_, the button's title and the status text
 * together, so the three agree.
 */
#include "settings/prefs/BrowserLinkBox.h"

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KLabel.h"
#include "settings/prefs/ServiceBoxRows.h"

namespace skylark {

BrowserLinkBox::BrowserLinkBox(const QRectF& frame, Texts texts, Ports ports)
    : FlippedView(frame), texts_(std::move(texts)), ports_(std::move(ports)) {
  setObjectName(texts_.service + QStringLiteral("Box"));
  ServiceBoxRows rows(this, texts_.service, texts_.description);
  double y = rows.y() + 4;
  button_ = new KButton(QRectF(ServiceBoxRows::kFieldX, y, 90, 24));
  button_->setObjectName(QStringLiteral("linkButton"));
  button_->setActionBlock([this](KButton*) { clickButton(); });
  addSubview(button_);
  y += 34;
  status_ = new KLabel(QRectF(20, y, rows.width(), 40));
  status_->setObjectName(QStringLiteral("linkStatus"));
  status_->textCell().setWraps(true);
  addSubview(status_);
  show(ports_.current ? ports_.current() : QString());
}

// An empty account means not linked; any other text turns the button to "Unlink".
void BrowserLinkBox::show(const QString& account) {
  linked_ = !account.isEmpty();
  button_->setTitle(linked_ ? QStringLiteral("Unlink") : QStringLiteral("Link"));
  status_->setStringValue(linked_ ? L("Linked to %1 as %2.").arg(texts_.service, account) : L("Not linked."));
}

QString BrowserLinkBox::status() const { return status_->stringValue(); }

void BrowserLinkBox::clickButton() {
  // A direct call to this public method also stops here while a request is waiting.
  if (!button_->isEnabled()) return;
  // The ports may answer after the box is gone; alive_ goes with it, so the callbacks' lock()
  // fails before they touch a member.
  const auto alive = std::weak_ptr<bool>(alive_);
  if (linked_) {
    if (!ports_.unlink) return;
    button_->setEnabled(false);
    ports_.unlink([this, alive](const QString& why) {
      if (!alive.lock()) return;
      button_->setEnabled(true);
      show({});
      // Comes after show(), which writes a status of its own over the reason.
      if (!why.isEmpty()) status_->setStringValue(why);
    });
    return;
  }
  if (!ports_.link) return;
  button_->setEnabled(false);
  status_->setStringValue(L("Waiting for the sign-in to %1 in your browser…").arg(texts_.service));
  ports_.link([this, alive](const QString& account, const QString& why) {
    if (!alive.lock()) return;
    button_->setEnabled(true);
    if (why.isEmpty() && !account.isEmpty()) show(account);
    else status_->setStringValue(why);
  });
}

}  // namespace skylark
