// The secret store as one file encrypted and authenticated with libsodium's secretbox, under a key
// kept in a second file; both mode 0600 and replaced atomically. This guards against casual reading
// of the data folder, not against someone who can read both files.
#pragma once

#include "platform/foundation/SecretStore.h"

#include <QList>

#include <mutex>

namespace skylark {

class SecretStoreFile : public SecretStore {
 public:
  explicit SecretStoreFile(QString folder);

  SecretLookup get(const QString& service, const QString& account) override;
  Error set(const QString& service, const QString& account, const QString& secret) override;
  Error remove(const QString& service, const QString& account) override;
  QString backendName() const override { return QStringLiteral("file"); }

  QString storePath() const;
  QString keyPath() const;

 private:
  struct Item {
    QString service, account, secret;
  };
  Error load(QList<Item>* items) const;
  Error save(const QList<Item>& items) const;
  Error loadKey(QByteArray* key, bool createIfMissing) const;

  QString folder_;
  mutable std::mutex mutex_;
};

}  // namespace skylark
