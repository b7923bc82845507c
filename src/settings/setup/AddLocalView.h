// The sheet "Create a new Offline Account": a name and a description, Done and Cancel. Done
// checks on the main thread and registers on the set-up's queue, so the window never waits for
// the store.
#pragma once

#include <functional>
#include <memory>

#include "settings/setup/AccountRegistration.h"
#include "ui/main/ManageView.h"

namespace skylark {

class AccountsController;
class DispatchQueue;
class KButton;
class KImageView;
class KTextField;
class Panel;

class AddLocalView : public ManageView {
 public:
  struct Delegate {
    std::function<std::shared_ptr<AccountsController>()> registry;
    std::shared_ptr<DispatchQueue> queue;         // where the account is registered
    AccountRegistration::Starter start;           // load the store, then connect
    std::function<void(const QString&)> postError;  // the error alert, after the sheet has closed
    std::function<void(const Registration&)> added;  // main thread, once registered
  };
  static constexpr double kWidth = 600, kHeight = 180;

  AddLocalView(const QRectF& frame, Delegate delegate);
  void BasicLayout() override;

  void Done();
  void Cancel();
  // Whether a Done is registering now.
  bool busy() const { return busy_; }

  // Opens the sheet in a titled panel of its own (until the preferences window can hold it).
  static Panel* ShowLocalAccount(Delegate delegate, QWidget* parent = nullptr);

  KTextField *nameField = nullptr, *descField = nullptr;
  KImageView* kpiName = nullptr;
  KButton *cancelBtn = nullptr, *doneBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Delegate d_;
  bool busy_ = false;
};

}  // namespace skylark
