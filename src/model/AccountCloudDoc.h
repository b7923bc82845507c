// The document of the account cloud window: it holds one account's record, reads any data
// without keeping it and cannot be saved. Nothing in the program opens it yet.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

// The platform status domain and its "unimplemented" code, which a save reports.
inline const QString kOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
constexpr int kUnimplementedErrorCode = -4;

class AccountCloudDoc {
 public:
  AccountCloudDoc() = default;
  explicit AccountCloudDoc(QVariantMap accountRecord) : record_(std::move(accountRecord)) {}

  const QVariantMap& record() const { return record_; }
  void setRecord(QVariantMap accountRecord) { record_ = std::move(accountRecord); }

  // The window description its window controller loads.
  static QString windowNibName() { return QStringLiteral("AccountCloudDoc"); }
  static bool autosavesInPlace() { return true; }

  // No data: saving always fails with the unimplemented status.
  std::optional<QByteArray> dataOfType(const QString& typeName, Error* error) const;
  // Accepts any data and keeps none of it.
  bool readFromData(const QByteArray& data, const QString& typeName, Error* error);

 private:
  QVariantMap record_;
};

}  // namespace skylark
