// The account picker of the window bar: the selected account's picture, and on a click the menu of
// all accounts (Alt+digit for the first ten); a choice makes that account the selected one. The
// bar shows it only while neither the folder column nor the account bar is shown.
#pragma once

#include "ui/appearance/DropButton.h"

#include <memory>

namespace skylark {

class BarPorts;
class KMenu;
class PreferenceModel;

class DropAccount : public DropButton {
 public:
  DropAccount(const QRectF& frame, std::shared_ptr<BarPorts> ports, std::shared_ptr<PreferenceModel> prefs,
              QWidget* parent = nullptr);
  ~DropAccount() override;

  // The picture by the selected account and the pane settings.
  void Refresh();
  // Builds the accounts menu and pops it up under the picker; answers the menu (owned by the
  // picker until it closes).
  KMenu* ShowDrop();

 private:
  std::shared_ptr<BarPorts> ports_;
  std::shared_ptr<PreferenceModel> prefs_;
};

}  // namespace skylark
