// The global address list as the program assembles it: one controller for the whole run over
// the address store and the enabled Exchange accounts' directories (each account's directory made
// once, its calls signed in as the account's checks are), and the window made at each opening.
#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "contacts/directory/GalWindow.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AddressStore;
class KWindow;

namespace ews {
class EwsChecker;
class EwsDirectory;
}  // namespace ews

class AppGal {
 public:
  struct Ports {
    std::shared_ptr<AddressStore> store;
    // The enabled accounts in the registry's order; the Exchange ones are asked.
    std::function<QList<AccountModelPtr>()> accounts;
    // The checker whose policies the accounts' calls share; null until the controller's stage.
    std::function<std::shared_ptr<ews::EwsChecker>()> checker;
  };
  explicit AppGal(Ports ports);
  ~AppGal();

  // A new window (the window service keeps one at a time and raises it when asked again).
  KWindow* makeWindow(Error* error);
  GalWindow* window() const { return window_.data(); }
  const std::shared_ptr<GalController>& controller() const { return controller_; }
  // Whether any enabled Exchange account is there to be asked.
  bool hasExchangeAccount() const;
  // The enabled Exchange accounts' directories, each made once (main thread): the composer's
  // name search asks them too.
  QList<std::shared_ptr<ews::ExchangeDirectory>> nameDirectories();

 private:
  QList<std::shared_ptr<ews::EwsDirectory>> directories();

  Ports ports_;
  std::shared_ptr<GalController> controller_;
  QHash<QString, std::shared_ptr<ews::EwsDirectory>> made_;
  QPointer<GalWindow> window_;
};

std::shared_ptr<AppGal> buildGal(AppGal::Ports ports);

}  // namespace skylark
