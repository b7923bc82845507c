// Where a directory server is and who reads it: the items stored in the program's secret store
// (one item per value), with the trust the server's certificate is checked against.
#pragma once

#include <QString>

#include "platform/foundation/Error.h"

namespace skylark {

class SecretStore;

struct LdapSettings {
  // The items' service and account names in the secret store.
  static inline const QString kService = QStringLiteral("Skylark");
  static inline const QString kServerItem = QStringLiteral("od_server");
  static inline const QString kUserItem = QStringLiteral("od_user");
  static inline const QString kPasswordItem = QStringLiteral("od_pswd");

  // An LDAP URL: "ldaps://host[:port]" or "ldap://host[:port]" (StartTLS then required),
  // optionally with the base DN as its path ("ldaps://host/dc=example,dc=org"); a bare host
  // name means ldaps:// on its standard port. Without a base DN the server's first naming
  // context is searched.
  QString server;
  // The bind identity (a DN, or whatever name the server accepts for a simple bind) and its
  // password, taken as typed; both empty for a directory that lets anyone read it.
  QString user;
  QString password;
  // A PEM file of CA certificates trusted besides the system store (empty: the system store).
  QString caFile;

  // Whether there is a directory to ask: a server, and a user and password both given or both
  // left out.
  bool linked() const;

  struct Loaded;
  // Reads the three items; an item that is absent reads as empty. Blocking: never on the main
  // thread.
  static Loaded load(SecretStore& secrets);
  // Writes the three items (the server and user trimmed, the password as typed). Should one
  // write fail, the items written before it get their earlier values back, so a refused write
  // never leaves a half-changed directory. Blocking: never on the main thread.
  Error save(SecretStore& secrets) const;
  // Deletes the three items; every one is tried, the first failure answered. Blocking.
  static Error remove(SecretStore& secrets);
};

struct LdapSettings::Loaded {
  LdapSettings settings;
  Error error;  // the store could not be read: nothing to ask either
};

}  // namespace skylark
