// The detail settings of the running program.
#include "app/logic/AccountDetailSettings.h"

#include <QDir>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureList.h"
#include "app/logic/LogicCore.h"

namespace skylark {

namespace {
// Gives null for a null account and for one that is not an AccountModel, so the callers below need
// a single check for both.
AccountModelPtr accountModel(const AccountPtr& account) { return std::dynamic_pointer_cast<AccountModel>(account); }
}  // namespace

QString AccountDetailSettings::attachDir(const AccountPtr& account) {
  const AccountModelPtr a = accountModel(account);
  return a ? a->attachDir() : QString();
}

QString AccountDetailSettings::tmpDir() {
  const auto logic = logic_.lock();
  // A LogicCore that is already gone and one with an empty path end alike, in the system's
  // temporary folder.
  const QString tmp = logic ? logic->basexTmp() : QString();
  return tmp.isEmpty() ? QDir::tempPath() : tmp;
}

ComposeSettings AccountDetailSettings::composeSettings(const AccountPtr& account) {
  const AccountModelPtr a = accountModel(account);
  if (!a) return {};
  const AccountSettings s = a->settings();
  // The values are matched to the fields of ComposeSettings by position, so their order here must
  // follow that struct.
  return {s.textOnlyxyz, s.useSignature, s.useSignatureReply, s.useSignatureQuickReply};
}

qint64 AccountDetailSettings::replyModeForMail(const QString& mail) {
  const auto logic = logic_.lock();
  const auto registry = logic ? logic->accounts() : nullptr;
  if (!registry) return 0;
  const AccountsController::MailMatch match = registry->GetModelForMailWithAliases(mail);
  // The direct account match wins and the owner is used only when there is none. With neither, or
  // without a controller, the mode is 0.
  const AccountModelPtr owner = match.account ? match.account : match.owner;
  return owner ? owner->settings().replyMode : 0;
}

// Callers must tell nullopt from an empty string: nullopt means no AccountModel or no default
// signature for the address, while an empty string is a signature that was chosen and has no text.
std::optional<QString> AccountDetailSettings::defaultSignatureRaw(const AccountPtr& account, const QString& mail) {
  const AccountModelPtr a = accountModel(account);
  if (!a) return std::nullopt;
  // The address's default, "No Signature" included (its text is empty); its markup sanitised.
  if (const SignaturePtr s = a->signatureControllerx().DefaultSignature(mail)) return a->settings().textOnlyxyz == 1 ? s->PlainBody() : s->HtmlBody();
  return std::nullopt;
}

}  // namespace skylark
