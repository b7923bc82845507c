#include "platform/directory/LdapSettings.h"

#include "platform/foundation/SecretStore.h"

namespace skylark {

bool LdapSettings::linked() const {
  return !server.trimmed().isEmpty() && user.isEmpty() == password.isEmpty();
}

LdapSettings::Loaded LdapSettings::load(SecretStore& secrets) {
  Loaded out;
  const auto read = [&](const QString& item, QString* value) {
    if (!out.error.ok()) return;
    const SecretLookup found = secrets.get(kService, item);
    if (!found.error.ok()) out.error = found.error;
    else if (found.secret) *value = *found.secret;
  };
  read(kUserItem, &out.settings.user);
  read(kPasswordItem, &out.settings.password);
  read(kServerItem, &out.settings.server);
  // Names are trimmed; a password is taken as typed, blanks and all.
  out.settings.server = out.settings.server.trimmed();
  out.settings.user = out.settings.user.trimmed();
  if (!out.error.ok()) out.settings = {};
  return out;
}

}  // namespace skylark
