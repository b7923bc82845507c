// The add-account sheet: name, address and password, and on the server-fields page the incoming
// and outgoing servers. It shows, checks and copies values between its fields and the set-up's
// provider record; the flow is the controller's, reached through a narrow delegate.
#pragma once

#include <QList>
#include <QPointer>

#include <functional>

#include "accounts/ProviderModel.h"
#include "settings/setup/AddAccountLayout.h"
#include "settings/setup/SetupForm.h"
#include "ui/main/ManageView.h"

namespace skylark {

class KBox;
class KButton;
class KCheckBox;
class KImageView;
class KPopUpButton;
class KTextField;
class QuillProgressIndicator;

class AddAccountView : public ManageView, public SetupForm {
 public:
  // What the sheet asks of the set-up controller and of the registry.
  struct Delegate {
    std::function<ProviderPtr()> provider;
    std::function<void()> add, cancel;
    std::function<void(std::function<void()>)> forward, back, enlarge, shrinkExchange;
    std::function<void(bool)> setForceGmail;
    // 0 no account has the address, 1 an account, 2 an alias of one (letter case ignored).
    std::function<int(const QString& mail)> lookup;
    // A message on the window, waited for.
    std::function<void(const QString& title, const QString& text)> alert;
    // Whether Exchange accounts can be made (its back end installed); else the item is disabled.
    bool exchangeAvailable = false;
    // The endpoint's help page.
    std::function<void()> infoExchange;
    // "Import Accounts": the set-up gives way to the import window of the other editions.
    std::function<void()> importAccounts;
  };

  AddAccountView(const QRectF& frame, Delegate delegate);
  ~AddAccountView() override;

  void BasicLayout() override;

  // ---- SetupForm ----
  void SynchFieldsToProvider() override;
  void SynchProviderToFields() override;
  void FirstGenericImap(const QString& unknownDomain) override;
  qint64 selectedPopImapExchange() const override;
  bool securityChosen(bool incoming) const override;
  bool CanAdd() override;
  void AssignProgressField(const QString& text) override;
  void AssignEndPoint(const QString& text) override;
  void ShowEndPointUrl(bool show) override;
  bool confirmAutodiscoverHost(const QString& domain, const QString& host) override;
  void StartProgress() override;
  void StopProgress() override;
  void EnableDisableButtons(bool enable) override;
  void HideFields(bool hide) override;
  void EnableFields(bool enable) override;
  void ShowExchange(bool show) override;
  bool SubscribeToCampaign() const override;

  bool TestKpi();
  void EnableGeneric(bool enable, const QList<QWidget*>& controls);

  // ---- Actions ----
  void Add();
  void Cancel();
  void GenericImap();
  void Back();
  void ProtocolSelector(qint64 tag);
  void forceGoogle();
  void InfoExchange();

  // ---- Controls (tests and the window reach them) ----
  KTextField *nameField = nullptr, *emailField = nullptr, *userFieldImap = nullptr, *imapField = nullptr,
             *smtpField = nullptr, *portField = nullptr, *emailFieldSmtp = nullptr, *portFieldSmtp = nullptr,
             *progressField = nullptr, *incomingServerTxt = nullptr, *endPointField = nullptr,
             *endPointValueField = nullptr;
  KTextField *pswdField = nullptr, *pswdFieldSmtp = nullptr;
  KPopUpButton *popBoxBtn = nullptr, *imapBoxBtn = nullptr, *imapBoxTlsSmtp = nullptr, *imapBoxTlsImap = nullptr,
               *popImapExchangeBoxBtn = nullptr;
  KButton *addBtn = nullptr, *backBtn = nullptr, *cancelBtn = nullptr, *sltBtn = nullptr, *infoExcBtn = nullptr;
  KCheckBox *slForceGoogle = nullptr, *tlsButtonSmtpAuth = nullptr, *nlFlag = nullptr;
  KImageView *kpiName = nullptr, *kpiMail = nullptr, *kpiPswd = nullptr, *kpiEndPoint = nullptr;
  QuillProgressIndicator* progress = nullptr;
  QList<QWidget*> arrFade, arrFadeExchange;
  // Every control by table row number.
  QWidget* control(int number) const;
  bool click() const { return click_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* build(const SetupRow& row);
  void textDidChange(KTextField* field);
  bool portIsValid(KTextField* field, const QString& text);

  Delegate d_;
  QList<QWidget*> byNumber_;
  bool click_ = false;
  KTextField* subtitle_ = nullptr;
  // Mirroring stops for an outgoing field once the user has typed in it.
  bool smtpUserEdited_ = false, smtpPasswordEdited_ = false, smtpHostEdited_ = false;
  bool incomingSecurityChosen_ = false, outgoingSecurityChosen_ = false;
};

}  // namespace skylark
