// The account cloud document: reads anything, saves nothing.
#include "model/AccountCloudDoc.h"

namespace skylark {

std::optional<QByteArray> AccountCloudDoc::dataOfType(const QString&, Error* error) const {
  if (error) *error = Error(kOSStatusErrorDomain, kUnimplementedErrorCode, QStringLiteral("Saving is not implemented"));
  return std::nullopt;
}

bool AccountCloudDoc::readFromData(const QByteArray&, const QString&, Error* error) {
  if (error) *error = Error::none();
  return true;
}

}  // namespace skylark
