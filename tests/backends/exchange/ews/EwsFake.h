// The loopback stand-in for an Exchange server (tests/servers/ews_server.py), started per test.
#pragma once

#include "backends/exchange/ews/EwsTransport.h"
#include "support/FakeEwsServer.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// The stand-in's one account at an endpoint of it.
inline skylark::ews::EwsEndpoint aliceAt(const QUrl& url, const QString& password) {
  skylark::ews::EwsEndpoint endpoint;
  endpoint.url = url;
  endpoint.user = QStringLiteral("CORP\\alice");
  endpoint.password = password;
  endpoint.mail = QStringLiteral("alice@corp.test");
  endpoint.caFile = skylark::testing::TestServers::get().caFile;
  endpoint.timeoutSeconds = 20;
  return endpoint;
}

using skylark::testing::FakeEws;


}  // namespace
