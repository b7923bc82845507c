// Connection start for the account model, and the null token provider.
#include "accounts/AccountConnections.h"

#include <QDebug>

#include "accounts/AccountModel.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/SLQueue.h"
#include "platform/foundation/ConcurrentQueue.h"

namespace skylark {

void AccessTokenProvider::ValidAccessToken(const std::shared_ptr<AccountModel>&, bool, TokenBlock block) {
  if (block) block(std::nullopt, makeConnectionError(ConnectionErrorNoToken));
}

AccountConnections::AccountConnections(std::shared_ptr<AccessTokenProvider> tokens, std::chrono::milliseconds pause)
    : tokens_(tokens ? std::move(tokens) : std::make_shared<AccessTokenProvider>()), pause_(pause) {}

void AccountConnections::LoadConnection(const std::shared_ptr<AccountModel>& account) {
  if (!account) return;
  // Counted from now, while queued too: the quit waits for what it let start, and what it ends
  // while queued never starts.
  auto ticket = account->beginLoadWork();
  if (!ticket) return;
  auto tokens = tokens_;
  const auto pause = pause_;
  // The starter may be replaced meanwhile: the block holds only what it uses, the account through
  // its ticket alone.
  ConcurrentQueue::global(QueuePriority::Background)->async([tokens, ticket = std::move(ticket), pause] {
    const auto& account = ticket->account();
    if (!account->enabled()) return;
    if (pause.count() > 0 && ticket->endedWithin(pause)) return;
    if (account->loadsEnded()) return;
    LoadWithToken(tokens, account);
  });
}

void AccountConnections::LoadConnectionNow(const std::shared_ptr<AccountModel>& account) {
  LoadWithToken(tokens_, account);
}

void AccountConnections::LoadWithToken(const std::shared_ptr<AccessTokenProvider>& tokens,
                                       const std::shared_ptr<AccountModel>& account) {
  if (!account || !account->enabled()) return;
  const ProviderPtr provider = account->provider();
  if (!provider || !provider->hasoAuthToken()) {
    account->LoadConnectionInternal();
    return;
  }
  std::weak_ptr<AccountModel> weak = account;
  tokens->ValidAccessToken(account, false, [weak](std::optional<QString> token, const Error& error) {
    auto self = weak.lock();
    if (!self) return;
    if (!token) {
      // Built the next time the connections load (enabling the account, the next start).
      qWarning("[***ERROR***] LoadConnection no token %s %s", qPrintable(error.description), qPrintable(self->mail()));
      return;
    }
    if (const ProviderPtr p = self->provider()) p->setOAuthAccessToken(*token);
    auto ticket = self->beginLoadWork();
    if (!ticket) return;  // the quit came while the token was fetched
    self.reset();
    ConcurrentQueue::global(QueuePriority::Background)->async([ticket] { ticket->account()->LoadConnectionInternal(); });
  });
}

void AccountConnections::StartPoolTimer(const std::shared_ptr<AccountModel>& account) {
  if (const auto pool = account ? account->connQueue() : nullptr) pool->StartTimer();
}

void AccountConnections::StopPoolTimer(const std::shared_ptr<AccountModel>& account) {
  if (const auto pool = account ? account->connQueue() : nullptr) pool->StopTimer();
}

void AccountConnections::Stop(const std::shared_ptr<AccountModel>& account) {
  if (account) account->StopConnections();
}

bool AccountConnections::eventsRunning(const AccountModel& account) const {
  const auto pool = account.connQueue();
  return pool && pool->eventsRunning();
}

}  // namespace skylark
