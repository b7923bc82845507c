// The stand-in for account sharing between computers.
#include "app/services/AppAccountSharing.h"

#include "core/Localized.h"

namespace skylark {

QString NoAccountSharing::unavailableReason() const {
  return L("Sharing accounts between computers is not available in this edition.");
}

void NoAccountSharing::saveAccountRecord(const std::shared_ptr<AccountModel>&, std::function<void(const Error&)> done) {
  // The refusal is reported before this returns, so a caller must be ready for done to run inside
  // its own call; an empty done is allowed.
  if (done) done(Error(kSkylarkErrorDomain, 20003, unavailableReason()));
}

void NoAccountSharing::deleteAccountRecord(const std::shared_ptr<AccountModel>&, std::function<void(const Error&)> done) {
  // Deletion refuses with the same code, 20003, as saving.
  if (done) done(Error(kSkylarkErrorDomain, 20003, unavailableReason()));
}

}  // namespace skylark
