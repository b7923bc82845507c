// Test-result alert texts.
#include "settings/setup/TestAlert.h"

#include "core/Localized.h"

#ifndef SKYLARK_WEB_ADDRESS
// Composes the titles, texts, hints and link targets of the alerts that report a server test. It
// shows nothing itself: each alert goes back to the caller as a filled SetupWindows::Alert. The
// page addresses depend on one build-time site address, and both failure alerts take their link
// from faqAddress(). No state is kept between calls, so their order does not matter.
#define SKYLARK_WEB_ADDRESS ""
#endif

namespace skylark {

QString TestAlert::faqAddress() {
  const QString site = QStringLiteral(SKYLARK_WEB_ADDRESS);
  return site.isEmpty() ? QString() : site + QStringLiteral("/faq/");
}

QString TestAlert::endpointAddress() {
  const QString site = QStringLiteral(SKYLARK_WEB_ADDRESS);
  return site.isEmpty() ? QString() : site + QStringLiteral("/endpoint/");
}

QString TestAlert::googleSignInAddress() {
  const QString site = QStringLiteral(SKYLARK_WEB_ADDRESS);
  // Never opened: a click on it starts the sign-in. Without pages of our own it names Google's.
  return site.isEmpty() ? QStringLiteral("https://accounts.google.com/") : site + QStringLiteral("/google-sign-in/");
}

SetupWindows::Alert TestAlert::ShowTestAlert(bool success, const std::optional<Error>& err, bool incoming,
                                             const ProviderModel* provider) {
  SetupWindows::Alert a;
  QString protocol = QStringLiteral("SMTP");
  if (incoming && provider) {
    if (provider->isImap()) protocol = QStringLiteral("IMAP");
    else if (provider->isPop()) protocol = QStringLiteral("POP");
    else if (provider->isExchange()) protocol = QStringLiteral("Exchange");
  }
  a.buttons = {L("OK")};
  if (success) {
    // The protocol goes in before L() is called, so L() gets a whole title such as "IMAP Test
    // Successful", not a pattern with a marker.
    a.title = L(QStringLiteral("%1 Test Successful").arg(protocol));
    a.text = L("The settings are valid.");
    return a;
  }
  a.title = L(QStringLiteral("%1 Test Failed").arg(protocol));
  a.text = L("The settings are not valid");
  // With no error, or one whose ok() is true, the sentence stands alone; otherwise a colon and the
  // description on a new line follow it.
  if (err && !err->ok()) a.text += QStringLiteral(":\n%1").arg(L(err->description));
  // No provider counts as Gmail here, so a failed incoming test without one gets the two-step
  // hint.
  const bool gmail = !provider || provider->keyProvider() == kProviderGmail;
  a.link = faqAddress();
  // A build without pages of its own has no FAQ to point at: no line that leads nowhere.
  if (incoming && gmail) a.hint = L("Please check 2 Steps Authentication");
  else if (!a.link.isEmpty()) a.hint = L("Please check our FAQ:");
  return a;
}

SetupWindows::Alert TestAlert::gmailAlert() {
  SetupWindows::Alert a;
  a.title = L("Gmail Test Failed");
  a.text = L("The settings are not valid");
  a.hint = L("Use an app password made in your Google account's security settings");
  a.link = faqAddress();
  a.buttons = {L("OK")};
  return a;
}

SetupWindows::Alert TestAlert::exchangeAnswered(const ExchangeCheckAnswer& answer) {
  SetupWindows::Alert a;
  a.title = L("The Exchange account answered");
  const QString method = answer.method.isEmpty() ? QStringLiteral("none") : answer.method;
  a.text = L("Signed in with %1. The Inbox holds %2 messages.").arg(method).arg(answer.inboxTotal) +
           QStringLiteral("\n") + L("This version cannot keep an Exchange account yet: nothing was added.");
  a.buttons = {L("OK")};
  return a;
}

}  // namespace skylark
