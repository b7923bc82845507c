// The alias sheet: adds an alias to the shown account or edits one, with its name and address,
// the default-sender and copy-sent switches, its replier policy and an automatic Cc or Bcc. It
// sends through the account's own server; an outgoing server of the alias's own is not offered
// here. Every refusal shows in the error line under the address and keeps the sheet open.
#pragma once

#include <functional>
#include <memory>

#include "accounts/AliasList.h"
#include "ui/main/ManageView.h"

class QWidget;

namespace skylark {

class AccountModel;
class AccountsController;
class KButton;
class KCheckBox;
class KPopUpButton;
class KTextField;
class Panel;

struct AliasEntry {
  QString name, mail, ccBcc;
  bool defaultSender = false;
  bool copySent = true;
  qint64 replier = 0;
  quint64 ccBccSel = 2;
};

class AliasInsertView : public ManageView {
 public:
  static constexpr double kWidth = 460, kHeight = 330;
  // Stores the alias (added, or the listed one edited): false when the list refused it.
  using Store = std::function<bool(const AliasPtr& alias, bool adding)>;

  // The message a save stops with, or empty: an account's address, an alias's address (looked up
  // only for a new address), an invalid address, an invalid Cc/Bcc address.
  static QString refusal(const AliasEntry& entry, const QString& storedMail, const AccountsController* registry);

  AliasInsertView(const QRectF& frame, AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store);
  void BasicLayout() override;
  AliasEntry entry() const;
  void Done();
  void Cancel();
  QString errorText() const;
  static Panel* Show(AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store, QWidget* parent);

  KTextField *nameField = nullptr, *mailField = nullptr, *bccField = nullptr, *foldFieldErr = nullptr;
  KCheckBox *defaultAlias = nullptr, *copySentBtn = nullptr;
  KPopUpButton *defaultReplierPop = nullptr, *ccBccPop = nullptr;
  KButton *cancelBtn = nullptr, *doneBtn = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AliasPtr aliasModel_;  // null while adding
  std::shared_ptr<AccountsController> registry_;
  Store store_;
};

}  // namespace skylark
