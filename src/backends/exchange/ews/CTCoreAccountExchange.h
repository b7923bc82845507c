// An Exchange account's connection, as the pool holds connections of every kind: its own queue
// and bookkeeping from the base, its requests over one EWS transport whose sign-in policy the
// account's other connections and the set-up's checks share.
#pragma once

#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/ews/EwsConnection.h"

namespace skylark::ews {

class EwsChecker;

class CTCoreAccountExchange final : public CTCoreAccountBase {
 public:
  // What every Exchange connection of the run is made over: the HTTP engine, the policies and
  // the trust folder, all the checker's.
  static ConnectionPtr create(std::shared_ptr<EwsChecker> checker, const std::shared_ptr<AccountModel>& account,
                              const ProviderPtr& provider, qint64 idx, qint64 time, const QString& name);

  CTCoreAccountExchange() : CTCoreAccountBase(kConnectionExchange) {}

  // The transport over the provider's present settings.
  void InitSession() override;
  // GetFolder "inbox" on this connection; the error is also its lastError.
  Error checkAccount() override;
  void disconnect() override;
  bool isDisconnected() const override;
  // The connection's EWS requests (none when its settings could not make an endpoint: the
  // reason is lastError).
  EwsConnection* ews() { return ews_.get(); }

 private:
  std::shared_ptr<EwsChecker> checker_;
  std::unique_ptr<EwsConnection> ews_;
};

}  // namespace skylark::ews
