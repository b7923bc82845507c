// An add-account window's controller pointed at the loopback servers: the standard ports mapped
// onto theirs and the form filled in as a user types a generic IMAP account's details.
#pragma once

#include "SetupFakes.h"
#include "settings/setup/AddAccountController.h"
#include "support/TestServers.h"

namespace skylark::setuptest {

inline void fillLoopbackAccount(AddAccountController& c, FakeForm& form, const QString& user, const QString& password,
                                const QString& name) {
  const testing::TestServers& servers = testing::TestServers::get();
  c.discovery().portMap().map(993, servers.imaps);
  c.discovery().portMap().map(143, servers.imap);
  c.discovery().portMap().map(465, servers.smtps);
  c.discovery().portMap().map(587, servers.smtp);
  c.discovery().genericImapMode = true;
  form.fieldsToProvider = [&c, user, password, name] {
    const ProviderPtr p = c.provider();
    p->setMail(user + QStringLiteral("@example.org"));
    p->setUserName(name);
    p->setRServer(QStringLiteral("localhost"));
    p->setSServer(QStringLiteral("localhost"));
    p->setRUser(user);
    p->setSUser(user);
    p->setRPswd(password);
    p->setSPswd(password);
    p->setRAuthType(QStringLiteral("NONE"));
    p->setSAuth(true);
    p->setSAuthType(QStringLiteral("PLAIN"));
  };
}

}  // namespace skylark::setuptest
