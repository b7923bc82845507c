// Exchange accounts over the loopback EWS stand-in (tests/servers/ews_server.py) for the suites
// that link the Exchange client: the stand-in started over TLS with the test CA trusted, the HTTP
// engine and the checker every Exchange connection of the test is made over, and alice's
// provider. Header-only: the shared test library links no part of the program.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "accounts/CTCoreAccountBase.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "platform/foundation/InstallKey.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "support/FakeEwsServer.h"
#include "support/TestServers.h"

namespace skylark::testing {

struct ExchangeStandIn {
  FakeEws server;
  QTemporaryDir trust;
  QString previousCa;
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<ews::EwsChecker> checker;
  std::optional<InstallKey> key;

  // Starts the stand-in and makes the account's Exchange connections over it.
  ::testing::AssertionResult start(const InstallKey& installKey) {
    if (!server.start(true)) return ::testing::AssertionFailure() << "the EWS stand-in did not start";
    key = installKey;
    previousCa = TlsVerifier::additionalCaFile();
    TlsVerifier::setAdditionalCaFile(TestServers::get().caFile);
    engine = http::HttpEngine::create();
    checker = std::make_shared<ews::EwsChecker>(engine, trust.path());
    CTCoreAccountBase::setExchangeMaker(*key, [weak = std::weak_ptr<ews::EwsChecker>(checker)](
                                                  const std::shared_ptr<AccountModel>& a, const ProviderPtr& p, qint64 idx,
                                                  qint64 time, const QString& name) {
      return ews::CTCoreAccountExchange::create(weak.lock(), a, p, idx, time, name);
    });
    return ::testing::AssertionSuccess();
  }
  void stop() {
    if (key) CTCoreAccountBase::setExchangeMaker(*key, nullptr);
    checker.reset();
    if (engine) engine->shutdown();
    if (key) TlsVerifier::setAdditionalCaFile(previousCa);
    key.reset();
  }
  // alice's Exchange account on the stand-in.
  ProviderPtr alice(const QString& password = QStringLiteral("alice-secret")) const {
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderExchange);
    p->setName(QStringLiteral("EXCHANGE"));
    p->setUserName(QStringLiteral("Alice Corp"));
    p->setMail(QStringLiteral("alice@corp.test"));
    p->setEndPoint(server.url().toString());
    p->setRServer(QStringLiteral("localhost"));
    p->setRUser(QStringLiteral("CORP\\alice"));
    p->setRPswd(password);
    return p;
  }
};

}  // namespace skylark::testing
