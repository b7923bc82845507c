// The service that would keep account settings records for the user's other computers. No such
// service exists on this platform: the named stand-in answers that sharing is off, holds no
// records, and refuses every save and deletion with the reason, so the Account Sharing list
// shows every switch disabled and says why.
#pragma once

#include "app/logic/UnbuiltNeighbours.h"
#include "settings/accounts/AccountSharing.h"

namespace skylark {

class NoAccountSharing final : public AccountSharingService, public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("sharing accounts between computers"); }
  bool isEnabledCloudKit() const override { return false; }
  QString unavailableReason() const override;
  QStringList RemoteAccountsUrls() const override { return {}; }
  void saveAccountRecord(const std::shared_ptr<AccountModel>& account, std::function<void(const Error&)> done) override;
  void deleteAccountRecord(const std::shared_ptr<AccountModel>& account, std::function<void(const Error&)> done) override;
};

}  // namespace skylark
