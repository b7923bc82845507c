// The provider record of a loopback Dovecot user: IMAP over TLS and SMTP over TLS on localhost,
// the user's own name and password for both.
#pragma once

#include "accounts/ProviderModel.h"
#include "support/TestServers.h"

namespace skylark::testing {

inline ProviderPtr loopbackProvider(const TestServers& servers, const QString& user, const QString& mail) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  p->setUserName(QStringLiteral("Loopback"));
  p->setRServer(QStringLiteral("localhost"));
  p->setRPort(servers.imaps);
  p->setRTls(2);
  p->setRUser(user);
  p->setRPswd(TestServers::passwordFor(user));
  p->setSServer(QStringLiteral("localhost"));
  p->setSPort(servers.smtps);
  p->setSTls(2);
  p->setSAuth(true);
  p->setSUser(user);
  p->setSPswd(TestServers::passwordFor(user));
  return p;
}

}  // namespace skylark::testing
