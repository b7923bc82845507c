// The secret store over the desktop's Secret Service (libsecret on the session bus).
#pragma once

#include "platform/foundation/SecretStore.h"

namespace skylark {

class SecretStoreService : public SecretStore {
 public:
  // Whether a Secret Service answers on the session bus and has a default collection to store in.
  static bool available();

  SecretLookup get(const QString& service, const QString& account) override;
  Error set(const QString& service, const QString& account, const QString& secret) override;
  Error remove(const QString& service, const QString& account) override;
  QString backendName() const override { return QStringLiteral("secret-service"); }
};

}  // namespace skylark
