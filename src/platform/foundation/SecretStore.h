// Passwords and tokens by service and account name: the desktop's Secret Service when one answers,
// else an encrypted file. A missing item is not an error; a store that cannot be read is.
// Values never reach a log line or an error text.
#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <memory>
#include <optional>

namespace skylark {

struct SecretLookup {
  std::optional<QString> secret;  // empty when there is no such item (or on error)
  Error error;                    // set when the store could not be read: not the same as "no item"
  bool found() const { return secret.has_value(); }
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual SecretLookup get(const QString& service, const QString& account) = 0;
  // Replaces an existing item. On error nothing stored before is lost.
  virtual Error set(const QString& service, const QString& account, const QString& secret) = 0;
  // Removing an item that does not exist succeeds.
  virtual Error remove(const QString& service, const QString& account) = 0;
  virtual QString backendName() const = 0;

  // The Secret Service when one answers on the session bus and has a default collection,
  // else the encrypted file store in `folder` (the data folder's General in the program).
  static std::shared_ptr<SecretStore> create(const QString& folder);
};

}  // namespace skylark
