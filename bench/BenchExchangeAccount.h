// alice's Exchange account on the stand-in (tests/servers/ews_server.py) for the benchmarks that
// run the account itself: its connections made over one HTTP engine and checker, and its provider.
#pragma once

#include "accounts/CTCoreAccountBase.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "platform/foundation/InstallKey.h"
#include "platform/net/HttpEngine.h"

#include <QTemporaryDir>

namespace skylark::bench {

// The account's Exchange connections while it lives.
struct ExchangeConnections {
  InstallKey key;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  QTemporaryDir trust;
  std::shared_ptr<ews::EwsChecker> checker = std::make_shared<ews::EwsChecker>(engine, trust.path());
  explicit ExchangeConnections(const InstallKey& installKey) : key(installKey) {
    CTCoreAccountBase::setExchangeMaker(key, [weak = std::weak_ptr<ews::EwsChecker>(checker)](const std::shared_ptr<AccountModel>& a,
                                                                                                const ProviderPtr& p, qint64 idx, qint64 time,
                                                                                                const QString& name) {
      return ews::CTCoreAccountExchange::create(weak.lock(), a, p, idx, time, name);
    });
  }
  ~ExchangeConnections() {
    CTCoreAccountBase::setExchangeMaker(key, nullptr);
    engine->shutdown();
  }
  ExchangeConnections(const ExchangeConnections&) = delete;
  ExchangeConnections& operator=(const ExchangeConnections&) = delete;
};

// alice's provider at the stand-in's endpoint (plain http on loopback).
inline ProviderPtr aliceExchangeProvider(const QString& endpoint) {
  auto provider = ProviderModel::init();
  provider->setKeyProvider(kProviderExchange);
  provider->setName(QStringLiteral("EXCHANGE"));
  provider->setUserName(QStringLiteral("Alice Corp"));
  provider->setMail(QStringLiteral("alice@corp.test"));
  provider->setEndPoint(endpoint);
  provider->setRServer(QStringLiteral("localhost"));
  provider->setRUser(QStringLiteral("CORP\\alice"));
  provider->setRPswd(QStringLiteral("alice-secret"));
  return provider;
}

}  // namespace skylark::bench
