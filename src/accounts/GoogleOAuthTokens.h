// The connection start's token source for Google accounts: waits on the sign-in's token check and
// hands the pool the access token it left on the account's server settings.
#pragma once

#include "accounts/AccessTokenProvider.h"

namespace skylark {

class GoogleOAuthTokens : public AccessTokenProvider {
 public:
  // The block runs once, on the main thread, when the account holds a valid token. An account that
  // must sign in first keeps its start waiting until the sign-in brings one.
  void ValidAccessToken(const std::shared_ptr<AccountModel>& account, bool force, TokenBlock block) override;
};

}  // namespace skylark
