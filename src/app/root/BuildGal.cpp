/*
 * Assembles the global address list: one controller over the address store, fed by a directory for
 * each enabled Exchange account, and a window made on request. The controller reaches the
 * directories through a callback that reads the accounts afresh each time and reuses the
 * directories made before. A directory gets its transport from the checker only when it needs one,
 * so it can be made before there is a checker.
 */
#include "app/root/BuildGal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

#include "backends/exchange/ews/EwsChecker.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "contacts/directory/GalController.h"
#include "contacts/directory/GalWindow.h"
#include "contacts/store/AddressStore.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("GlobalAddressList", text); }
// The directories' calls end at the controller's limit anyway; the connection gives up with it.
constexpr int kDirectoryTimeoutSeconds = 10;

QImage emblem() {
  const QIcon icon = QGuiApplication::windowIcon();
  return icon.isNull() ? QImage() : icon.pixmap(QSize(84, 84)).toImage();
}
}  // namespace

std::shared_ptr<AppGal> buildGal(AppGal::Ports ports) { return std::make_shared<AppGal>(std::move(ports)); }

AppGal::AppGal(Ports ports) : ports_(std::move(ports)) {
  GalController::Ports p;
  p.store = ports_.store;
  p.directories = [this] { return nameDirectories(); };
  controller_ = GalController::create(std::move(p));
}

// The window's note source calls back into this object, so an open window is closed first. The
// QPointer is null if the window was already deleted.
AppGal::~AppGal() {
  if (window_) window_->close();
}

QList<std::shared_ptr<ews::ExchangeDirectory>> AppGal::nameDirectories() {
  QList<std::shared_ptr<ews::ExchangeDirectory>> out;
  for (const auto& d : directories()) out << d;
  return out;
}

bool AppGal::hasExchangeAccount() const {
  if (!ports_.accounts) return false;
  for (const AccountModelPtr& account : ports_.accounts()) {
    if (account && account->isExchange() && account->enabled()) return true;
  }
  return false;
}

// Rebuilds the list in the order of the accounts while carrying known directories over into a new
// table.
QList<std::shared_ptr<ews::EwsDirectory>> AppGal::directories() {
  QList<std::shared_ptr<ews::EwsDirectory>> out;
  if (!ports_.accounts) return out;
  QHash<QString, std::shared_ptr<ews::EwsDirectory>> kept;
  for (const AccountModelPtr& account : ports_.accounts()) {
    if (!account || !account->isExchange() || !account->enabled()) continue;
    const QString mail = account->mail();
    const QString key = QString::number(account->rowid()) + QLatin1Char('\n') + mail.toLower();
    std::shared_ptr<ews::EwsDirectory> directory = made_.value(key);
    if (!directory) {
      // Held weakly, since the directory stays in the table and must not keep a removed account
      // alive. Account and checker are both looked up at each call, and the call fails with an
      // error when either is missing.
      std::weak_ptr<AccountModel> weakAccount = account;
      directory = ews::EwsDirectory::create(mail, [checker = ports_.checker, weakAccount](Error* error) -> std::shared_ptr<ews::EwsTransport> {
        const auto account = weakAccount.lock();
        const auto ews = checker ? checker() : nullptr;
        if (!account || !ews) {
          if (error) *error = Error(kSkylarkErrorDomain, 4, tr("The Exchange account is not there any more."));
          return nullptr;
        }
        return ews->transportFor(account, kDirectoryTimeoutSeconds, error);
      });
    }
    kept.insert(key, directory);
    out << directory;
  }
  // A removed account's directory goes with it.
  made_ = std::move(kept);
  return out;
}

KWindow* AppGal::makeWindow(Error* error) {
  if (!ports_.store) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, tr("The address store is not open."));
    return nullptr;
  }
  auto* window = new GalWindow(controller_, emblem());
  window->setNoteSource([this] {
    return hasExchangeAccount() ? QString() : tr("No Exchange account is set up: the global address list is on Exchange servers.");
  });
  // Only observed here through the QPointer; the caller gets the plain pointer. A later window
  // replaces it as the one window() returns.
  window_ = window;
  return window;
}

}  // namespace skylark
