// Saving the account edit sheet.
#include "settings/accounts/AccountEdit.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/ServerChecks.h"

namespace skylark {

// Works on a copy, so settings the sheet does not show survive and the caller can still compare
// the stored provider with the result. Without a stored one it starts from a fresh provider. An
// endpoint or password that was not given leaves the copy's own value.
ProviderPtr AccountSave::candidate(const ProviderPtr& stored, const AccountEdit& e) {
  ProviderPtr next = stored ? stored->CopyGo() : ProviderModel::init();
  next->setUserName(e.userName.trimmed());
  next->setDescriptionName(e.descriptionName.trimmed());
  next->setRServer(e.rServer.trimmed());
  next->setRUser(e.rUser.trimmed());
  next->setRPort(e.rPort);
  next->setRTls(e.rTls);
  next->setRAuthType(e.rAuthType);
  next->setSServer(e.sServer.trimmed());
  next->setSUser(e.sUser.trimmed());
  next->setSPort(e.sPort);
  next->setSTls(e.sTls);
  next->setSAuth(e.sAuth);
  next->setSAuthType(e.sAuthType);
  if (e.endPoint) next->setEndPoint(e.endPoint->trimmed());
  // A password is the user's exactly as typed: blanks at its ends belong to it.
  if (e.rPswdEdited) next->setRPswd(e.rPswd);
  if (e.sPswdEdited) next->setSPswd(e.sPswd);
  // Compared after trimming, so blanks around an unchanged host do not count as a move. One
  // certificate flag serves both sides: changing just the outgoing host also ends an exemption the
  // user did not touch in this sheet. If the box was edited here, its value holds even with a new
  // host.
  const bool hostMoved = stored && (stored->rServer() != next->rServer() || stored->sServer() != next->sServer());
  if (e.certificateEdited || !hostMoved)
    next->setCertificate(!e.allowInvalidCertificate);
  else
    next->setCertificate(true);  // an exemption granted for one server is not carried to another
  return next;
}

// The passwords come last on purpose: || stops at the first difference, so they are read only when
// all else is equal. The certificate flag counts on both sides, so changing it alone has both
// servers tested.
bool AccountSave::incomingChanged(ProviderModel& a, ProviderModel& b) {
  return a.rServer() != b.rServer() || a.rUser() != b.rUser() || a.rPort() != b.rPort() || a.rTls() != b.rTls() ||
         a.rAuthType() != b.rAuthType() || a.endPoint() != b.endPoint() || a.certificate() != b.certificate() ||
         a.rPswd() != b.rPswd();
}

bool AccountSave::outgoingChanged(ProviderModel& a, ProviderModel& b) {
  return a.sServer() != b.sServer() || a.sUser() != b.sUser() || a.sPort() != b.sPort() || a.sTls() != b.sTls() ||
         a.sAuth() != b.sAuth() || a.sAuthType() != b.sAuthType() || a.certificate() != b.certificate() ||
         a.sPswd() != b.sPswd();
}

// The outgoing side is tested over SMTP whatever kind the provider is; only the incoming test
// depends on it. A false answer can come with err untouched, when no test account could be made or
// the kind matches none of the three.
AccountSave::Check AccountSave::defaultCheck() {
  return [](const ProviderPtr& provider, bool incoming, Error* err) {
    // A test account that nothing registers, over a copy of the settings.
    const auto probe = AccountModel::AccountWithCreateUserWithProvider(provider);
    if (!probe) return false;
    if (!incoming) return CheckSmtpExistence(probe, err);
    if (provider->isPop()) return CheckPopExistence(probe, err);
    if (provider->isExchange()) return CheckExchangeExistence(probe, err);
    if (provider->isImap()) return CheckImapExistence(probe, err);
    return false;
  };
}

// The account in memory takes the new settings first, because the registry writes the record from
// it; the old ones are kept aside for a refusal.
Error AccountSave::store(AccountsController& registry, const std::shared_ptr<AccountModel>& account, const AccountEdit& edit) {
  if (!account) return Error(kSkylarkErrorDomain, 1, QStringLiteral("No account is being edited"));
  const ProviderPtr old = account->provider();
  const AccountSettings oldSettings = account->settings();
  ProviderPtr next = candidate(old, edit);
  account->setProvider(next);
  account->updateSettings([&](AccountSettings& s) {
    s.profileIcon = edit.profileIcon;
    s.colorAccount = edit.colorAccount;
    s.colorAccountChoose = edit.colorAccountChoose;
  });
  if (!registry.UpdateAccountModel(account, true, true)) {
    Error why = registry.lastError();
    // The record kept the old settings: so does the account in memory.
    account->setProvider(old);
    // Puts back just the three fields changed above, leaving the rest of the settings as they are
    // now.
    account->updateSettings([&](AccountSettings& s) {
      s.profileIcon = oldSettings.profileIcon;
      s.colorAccount = oldSettings.colorAccount;
      s.colorAccountChoose = oldSettings.colorAccountChoose;
    });
    // An empty error would read as success to the caller, so a refusal without a reason gets one.
    if (!why) why = Error(kSkylarkErrorDomain, 7, QStringLiteral("The account's settings could not be stored"));
    return why;
  }
  // Reached only with the record written, so nothing is rolled back here: the new settings stay
  // although a secret was refused.
  if (Error secret = registry.lastPasswordError()) return secret;
  return {};
}

}  // namespace skylark
