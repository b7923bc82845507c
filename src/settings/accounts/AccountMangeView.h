// The account edit sheet over the preferences window: the account tab view above Cancel and
// Save. Save tests a changed server first (the user may store failing settings all the same),
// then stores the record and its secrets on the worker; the sheet closes once they have answered,
// and stays open with the error when they refused.
#pragma once

#include <memory>

#include "settings/accounts/AccountSheetPorts.h"
#include "ui/main/ManageView.h"

namespace skylark {

class AccountModel;
class AccountRightView;
class ConfigController;
class KButton;
class KWindow;
class Panel;

class AccountMangeView : public ManageView {
 public:
  AccountMangeView(const QRectF& frame, std::shared_ptr<ConfigController> config, std::shared_ptr<AccountModel> account,
                   AccountSheetPorts ports);
  ~AccountMangeView() override;
  void BasicLayout() override;

  void Save();
  void Cancel();
  void Close();
  // Whether a save is testing or storing now.
  bool busy() const { return busy_; }
  AccountRightView* rightView() const { return right_; }
  KButton* cancelButton() const { return btnCancel_; }
  KButton* saveButton() const { return btnDone_; }

  // Opens the sheet over the preferences window for an account set up on this computer, and
  // makes it the controller's account window; nothing for another account or none.
  static Panel* showAccountPanel(const std::shared_ptr<ConfigController>& config, const std::shared_ptr<AccountModel>& account,
                                 AccountSheetPorts ports, KWindow* prefWin);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void commit(const AccountEdit& edit);
  void finished();

  std::shared_ptr<ConfigController> config_;
  std::shared_ptr<AccountModel> acc_;
  AccountSheetPorts ports_;
  AccountRightView* right_ = nullptr;
  KButton *btnCancel_ = nullptr, *btnDone_ = nullptr;
  bool busy_ = false;
};

}  // namespace skylark
