// The preferences window's controller.
#include "settings/accounts/ConfigController.h"

#include "accounts/AccountModel.h"

namespace skylark {

// Finds an account's table row by address, so selectAccount() puts the row's own object into
// selectedConfigAcc_ even when the caller passes a different object with the same address.
void ConfigController::www() const {
  if (post_) post_(kWwwLinkNotification);
}

qsizetype ConfigController::rowForAccount(const AccountModel& account) const {
  for (qsizetype i = 0; i < secureData_.size(); ++i)
    if (secureData_[i] && secureData_[i]->mail().compare(account.mail(), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

bool ConfigController::selectAccount(const AccountModel& account) {
  const qsizetype row = rowForAccount(account);
  if (row < 0) return false;
  selectedConfigAcc_.set(secureData_[row]);
  return true;
}

}  // namespace skylark
