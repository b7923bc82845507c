// The connection layer behind the account model's ConnectionStarter seam: loading an account's
// connections (after a short pause, and for OAuth accounts only with a valid token), the pool's
// timer, stopping, and whether the events connection works.
#pragma once

#include <chrono>
#include <memory>

#include "accounts/AccessTokenProvider.h"
#include "accounts/AccountServices.h"

namespace skylark {

class AccountConnections : public ConnectionStarter {
 public:
  explicit AccountConnections(std::shared_ptr<AccessTokenProvider> tokens = {},
                              std::chrono::milliseconds pause = std::chrono::milliseconds(500));
  // In the background: the pause, the token where the account signs in with OAuth, then
  // LoadConnectionInternal. A disabled account loads nothing.
  void LoadConnection(const std::shared_ptr<AccountModel>& account) override;
  void StartPoolTimer(const std::shared_ptr<AccountModel>& account) override;
  void StopPoolTimer(const std::shared_ptr<AccountModel>& account) override;
  void Stop(const std::shared_ptr<AccountModel>& account) override;
  bool eventsRunning(const AccountModel& account) const override;

  // The same, on the calling thread (LoadConnection runs it on a background queue).
  void LoadConnectionNow(const std::shared_ptr<AccountModel>& account);

 private:
  static void LoadWithToken(const std::shared_ptr<AccessTokenProvider>& tokens,
                            const std::shared_ptr<AccountModel>& account);
  std::shared_ptr<AccessTokenProvider> tokens_;
  std::chrono::milliseconds pause_;
};

}  // namespace skylark
