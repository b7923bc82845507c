// The test-result sheet over KAlert.
#include "settings/accounts/AccountTestAlert.h"

#include <QPointer>
#include <QUrl>

#include "core/Localized.h"
#include "accounts/OAuthSignIn.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KLinkText.h"
#include "platform/ui/KWindow.h"
#include "settings/setup/TestAlert.h"

namespace skylark {

namespace {

// Puts a server test's result or a plain error on screen as a sheet. show() and showError() each
// fill a SetupWindows::Alert, and present() builds the KAlert from it and reports the pressed
// button through done.
void present(QWidget* window, const SetupWindows::Alert& a, std::function<void(int)> done) {
  auto* sheetWindow = qobject_cast<KWindow*>(window);
  auto* alert = new KAlert(window);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setMessageText(a.title);
  alert->setInformativeText(a.text);
  for (const QString& b : a.buttons) alert->addButtonWithTitle(b);
  if (!a.hint.isEmpty()) {
    // The link is appended to the hint after a space and also passed by itself, so the line has
    // both the whole text and the part to open.
    auto* line = new KLinkText(a.hint + (a.link.isEmpty() ? QString() : QStringLiteral(" ") + a.link), a.link);
    line->setFixedWidth(340);
    line->setClickHandler([](const QString& link) { UrlOpener().openUrl(QUrl(link)); });
    alert->setAccessoryView(line);
  }
  QPointer<KAlert> guard(alert);
  alert->beginSheet(sheetWindow, [guard, done = std::move(done)](int code) {
    // Turns the sheet's return code into the button's index: kFirstButtonReturn gives 0, the next
    // code 1.
    if (done) done(code - KAlert::kFirstButtonReturn);
    // done runs first and the alert may be gone by now, hence the guard.
    if (guard) guard->deleteLater();
  });
}

}  // namespace

void AccountTestAlert::show(QWidget* window, bool ok, const Error& err, bool incoming, const ProviderModel* provider,
                            const QStringList& buttons, std::function<void(int)> done) {
  SetupWindows::Alert a = TestAlert::ShowTestAlert(ok, err ? std::optional<Error>(err) : std::nullopt, incoming, provider);
  if (!buttons.isEmpty()) a.buttons = buttons;
  present(window, a, std::move(done));
}

void AccountTestAlert::showError(QWidget* window, const QString& title, const Error& err, std::function<void()> done) {
  SetupWindows::Alert a;
  a.title = title;
  a.text = err.description;
  a.buttons = {L("OK")};
  present(window, a, [done = std::move(done)](int) {
    if (done) done();
  });
}

}  // namespace skylark
