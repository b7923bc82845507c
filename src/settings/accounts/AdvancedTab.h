// The account edit sheet's User tab: the account's colour and picture, its name and description,
// the unified-inbox box, the incoming and outgoing servers, and the two server tests. It edits
// the account chosen in the Accounts pane; its fields reach the account only through the sheet's
// Save (the unified-inbox box is stored at once). The stored passwords are read on the worker.
#pragma once

#include <QList>
#include <QPointer>

#include <memory>

#include "settings/accounts/AccountEdit.h"
#include "settings/accounts/AccountSheetTab.h"

namespace skylark {

class AccountModel;
class ConfigController;
class KButton;
class KCheckBox;
class KColorWell;
class KPopUpButton;
class KTextField;
class RecordSaves;
class QuillProgressIndicator;

class AdvancedTab : public AccountSheetTab {
 public:
  AdvancedTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~AdvancedTab() override;

  // Shows the chosen account: its settings, and its passwords once the worker has read them.
  void Refresh();
  // The fields as they stand, for the save and the tests.
  AccountEdit edit() const;
  // The tests: the fields as they stand, checked on the worker; the result alert on the window.
  void TestImap();
  void TestSmtp();
  // Runs a test and hands its result to `done` on the main thread instead of an alert.
  void runTest(bool incoming, std::function<void(bool ok, const Error& err, const ProviderPtr& tested)> done);
  // Whether the passwords' read for the shown account has answered.
  bool passwordsRead() const { return passwordsRead_; }

  // The 27 controls.
  KPopUpButton *popBoxBtnAccColor = nullptr, *imapBoxTlsImap = nullptr, *imapBoxBtn = nullptr, *imapBoxTlsSmtp = nullptr,
               *popBoxBtn = nullptr;
  KColorWell* colorWell = nullptr;
  KButton *refetchBtn = nullptr, *pickBtn = nullptr, *db = nullptr, *btnimap = nullptr, *btnsmtp = nullptr;
  QuillProgressIndicator* detectIconProgress = nullptr;
  KTextField *nameField = nullptr, *descField = nullptr, *imapField = nullptr, *portField = nullptr, *emailField = nullptr,
             *pswdField = nullptr, *endPointField = nullptr, *endPointValueField = nullptr, *smtpField = nullptr,
             *portFieldSmtp = nullptr, *emailFieldSmtp = nullptr, *pswdFieldSmtp = nullptr, *incomingField = nullptr;
  KCheckBox *unifiedInboxButton = nullptr, *tlsButtonSmtpAuth = nullptr, *certButtonSmtpAuth = nullptr;
  // Why the Unified Inbox switch could not be stored; hidden while the record holds it.
  KTextField* saveLine = nullptr;
  // The controls an Exchange account hides, and those a Google sign-in hides.
  QList<QWidget*> arrayExchange, arrayoAuth;

 private:
  void build();
  // The rows build() lays out, each at its place.
  void colorRow(double y);
  void nameRow(double y);
  void descriptionRow(double y);
  void incomingServerRow(double y);
  void incomingLoginRow(double y);
  void outgoingServerRow(double y);
  void authenticationRow(double y);
  void outgoingLoginRow(double y);
  void certificateRow(double y);
  void saveRow(double y);
  std::shared_ptr<AccountModel> account() const;
  void fillFields(const std::shared_ptr<AccountModel>& account);
  void changeColorTag(qint64 tag);
  void showImage(const QImage& image);
  void Detect();
  void Pick();
  void showTestResult(bool incoming, bool ok, const Error& err, const ProviderPtr& tested);

  std::unique_ptr<RecordSaves> saves_;
  QImage image_;
  bool rPswdEdited_ = false, sPswdEdited_ = false, certificateEdited_ = false, passwordsRead_ = false;
  quint64 generation_ = 0;  // a password read for an earlier account is dropped
};

}  // namespace skylark
