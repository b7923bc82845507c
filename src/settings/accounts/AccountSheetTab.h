// What the account edit sheet's tabs share: the frame each is made in, the Accounts pane's
// controller (which account the sheet shows) and the sheet's ports.
#pragma once

#include <memory>

#include "settings/accounts/AccountSheetPorts.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class ConfigController;

class AccountSheetTab : public FlippedView {
 protected:
  AccountSheetTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
      : FlippedView(frame), config_(std::move(config)), ports_(std::move(ports)) {}

  std::shared_ptr<ConfigController> config_;
  AccountSheetPorts ports_;
};

}  // namespace skylark
