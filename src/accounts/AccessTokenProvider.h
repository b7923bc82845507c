// What connection start needs of the sign-in of OAuth accounts: "get a valid access token, then
// call me". The null provider has no tokens, so an OAuth account's pool is not built with it.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;

class AccessTokenProvider {
 public:
  // The token, or none with the reason; called once, on any thread.
  using TokenBlock = std::function<void(std::optional<QString> token, const Error& error)>;
  virtual ~AccessTokenProvider() = default;
  // `force` refreshes even a token that has not expired yet.
  virtual void ValidAccessToken(const std::shared_ptr<AccountModel>& account, bool force, TokenBlock block);
};

}  // namespace skylark
