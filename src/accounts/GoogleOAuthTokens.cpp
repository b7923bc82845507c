// The connection start's token source for Google accounts.
#include "accounts/GoogleOAuthTokens.h"

#include "accounts/AccountModel.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/GoogleOAuth.h"

namespace skylark {

void GoogleOAuthTokens::ValidAccessToken(const std::shared_ptr<AccountModel>& account, bool force, TokenBlock block) {
  if (!account) {
    if (block) block(std::nullopt, makeConnectionError(ConnectionErrorNoToken));
    return;
  }
  // The check keeps the account alive only through this weak link: a removed account's start ends.
  std::weak_ptr<AccountModel> weak = account;
  GoogleOAuth::shared().checkOAuth2(account, force, [weak, block = std::move(block)] {
    if (!block) return;
    const auto self = weak.lock();
    const ProviderPtr provider = self ? self->provider() : nullptr;
    if (!provider || provider->oAuthAccessToken().isEmpty()) {
      block(std::nullopt, makeConnectionError(ConnectionErrorNoToken));
      return;
    }
    block(provider->oAuthAccessToken(), Error());
  });
}

}  // namespace skylark
