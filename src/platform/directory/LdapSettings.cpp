/*
 * Moves a directory's server, user and password between memory and the secret store, one item at a
 * time. Since the three calls are separate, loading and saving each handle a failure partway
 * through: loading gives back empty settings, and saving puts earlier values back.
 */
#include "platform/directory/LdapSettings.h"

#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/SecretStore.h"

#include <QList>

#include <optional>
#include <utility>

namespace skylark {

bool LdapSettings::linked() const {
  // Equal emptiness means both or neither: a user without a password is not linked, while a server
  // alone is.
  return !server.trimmed().isEmpty() && user.isEmpty() == password.isEmpty();
}

LdapSettings::Loaded LdapSettings::load(SecretStore& secrets) {
  Loaded out;
  const auto read = [&](const QString& item, QString* value) {
    // After one failed lookup the remaining items are not asked for, so the error returned is the
    // first.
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
  // Values read before the failure are dropped too, so a user never comes back without its
  // password.
  if (!out.error.ok()) out.settings = {};
  return out;
}

Error LdapSettings::save(SecretStore& secrets) const {
  const QList<std::pair<QString, QString>> items{
      {kServerItem, server.trimmed()}, {kUserItem, user.trimmed()}, {kPasswordItem, password}};
  // What each item held before, read first: a store that cannot be read is not written to.
  QList<std::optional<QString>> before;
  for (const auto& item : items) {
    const SecretLookup found = secrets.get(kService, item.first);
    if (!found.error.ok()) return found.error;
    before << found.secret;
  }
  for (qsizetype i = 0; i < items.size(); ++i) {
    const Error written = secrets.set(kService, items[i].first, items[i].second);
    if (written.ok()) continue;
    // If the password (i = 2) fails, server and user are rewritten, or removed where they held
    // nothing before.
    for (qsizetype j = 0; j < i; ++j) {
      const Error undone = before[j] ? secrets.set(kService, items[j].first, *before[j]) : secrets.remove(kService, items[j].first);
      reportError(undone, QStringLiteral("Restoring the directory's settings"));  // the first failure is the one answered
    }
    return written;
  }
  return {};
}

Error LdapSettings::remove(SecretStore& secrets) {
  Error first;
  for (const QString& item : {kUserItem, kPasswordItem, kServerItem}) {
    const Error removed = secrets.remove(kService, item);
    if (first.ok() && !removed.ok()) first = removed;
  }
  return first;
}

}  // namespace skylark
