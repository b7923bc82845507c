// The built-in table of mail providers a new account starts from, and look-ups in the mail
// framework's provider database. Every look-up hands out a copy, so no caller can change the
// table for the others.
#pragma once

#include <QList>

#include "accounts/ProviderModel.h"

namespace skylark {

class ProviderController {
 public:
  ProviderController();
  static ProviderController& shared();

  // The ten rows, each a new record.
  static QList<ProviderPtr> Load();
  // A copy of the first row with that key; null when none.
  ProviderPtr GetProviderModelForKey(qint64 key) const;
  QList<ProviderPtr> content() const;  // copies, in table order

  ProviderPtr providerForEmail(const QString& mail) const;
  ProviderPtr providerForIdentifier(const QString& identifier) const;
  ProviderPtr providerForMx(const QString& host) const;
  // By address, else through the MX hosts of its domain, in their order.
  ProviderPtr providerForGenericMail(const QString& mail) const;

 private:
  QList<ProviderPtr> rows_;
};

}  // namespace skylark
