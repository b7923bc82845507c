// The alias sheet: adds an alias to the shown account or edits one, with its name and address,
// the default-sender and copy-sent switches, its replier policy, an automatic Cc or Bcc, and the
// server it sends through: the account's ("Default") or one of its own ("Custom"), which it can
// test. Every refusal shows in the error line under the address and keeps the sheet open.
#pragma once

#include <functional>
#include <memory>

#include "accounts/AliasList.h"
#include "settings/accounts/AccountSheetPorts.h"
#include "ui/main/ManageView.h"

class QWidget;

namespace skylark {

class AccountModel;
class AccountsController;
class DispatchQueue;
class KButton;
class KCheckBox;
class KPopUpButton;
class KSecureTextField;
class KTextField;
class Panel;

struct AliasEntry {
  QString name, mail, ccBcc;
  bool defaultSender = false;
  bool copySent = true;
  qint64 replier = 0;
  quint64 ccBccSel = 2;
  bool custom = false;
};

class AliasInsertView : public ManageView {
 public:
  static constexpr double kWidth = 600, kHeight = 330, kServerHeight = 200;
  // Stores the alias (added, or the listed one edited): false when the list refused it.
  using Store = std::function<bool(const AliasPtr& alias, bool adding)>;

  // The message a save stops with, or empty: an account's address, an alias's address (looked up
  // only for a new address), an invalid address, an invalid Cc/Bcc address.
  static QString refusal(const AliasEntry& entry, const QString& storedMail, const AccountsController* registry);

  // Asked on the main thread before a password would go unencrypted to a host that is not this
  // machine: yes lets it go, and the consent is kept under the alias's address.
  using ConfirmClearText = std::function<bool(const QString& host, qint64 port)>;

  AliasInsertView(const QRectF& frame, AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store,
                  AccountSheetPorts ports = {}, std::shared_ptr<AccountModel> account = nullptr);
  void BasicLayout() override;
  AliasEntry entry() const;
  void Done();
  void Cancel();
  // "Default" (false) or "Custom" (true): shows or hides the own-server rows and resizes the sheet.
  void DefaultCustom(bool custom);
  // Runs the outgoing-server check of the fields on the worker; the result shows in the sheet's
  // result line (and as the test alert while the sheet has a window). Never changes the alias.
  void TestSmtp();
  QString errorText() const;
  QString testResultText() const;
  bool expanded() const { return expanded_; }
  // The outgoing settings the own-server fields show, as a fresh record (no incoming part, the
  // certificate always checked), with the alias's address.
  ProviderPtr serverSettings() const;
  void setConfirmClearText(ConfirmClearText confirm) { confirmClearText_ = std::move(confirm); }
  static Panel* Show(AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store, QWidget* parent,
                     AccountSheetPorts ports = {}, std::shared_ptr<AccountModel> account = nullptr);

  KTextField *nameField = nullptr, *mailField = nullptr, *bccField = nullptr, *foldFieldErr = nullptr;
  KCheckBox *defaultAlias = nullptr, *copySentBtn = nullptr;
  KPopUpButton *defaultReplierPop = nullptr, *ccBccPop = nullptr;
  KButton *cancelBtn = nullptr, *doneBtn = nullptr;
  // The server choice and the own-server rows.
  KPopUpButton *customSmtp = nullptr, *tlsSmtp = nullptr, *popBoxBtn = nullptr;
  KTextField *smtpField = nullptr, *portFieldSmtp = nullptr, *emailFieldSmtp = nullptr, *testResult = nullptr;
  KSecureTextField* pswdFieldSmtp = nullptr;
  KCheckBox* tlsButtonSmtpAuth = nullptr;
  KButton* btnTestSmtp = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AliasPtr aliasModel_;  // null while adding
  std::shared_ptr<AccountsController> registry_;
  Store store_;
  AccountSheetPorts ports_;
  std::shared_ptr<AccountModel> account_;
  ConfirmClearText confirmClearText_;
  QList<QWidget*> arrFade_;
  bool expanded_ = false;
  bool passwordTyped_ = false;

  void syncProviderToFields(const ProviderPtr& p);
  // After a store, on the worker: the secret of a server the alias no longer has goes, the typed
  // (or kept) outgoing password of its own server is written; the account's are never touched.
  static void keepSecrets(const std::shared_ptr<DispatchQueue>& worker, ProviderPtr before, ProviderPtr after, bool typed);
  // False when the settings would send a password in clear text and the user did not allow it.
  bool clearTextAllowed(const ProviderPtr& p);
};

}  // namespace skylark
