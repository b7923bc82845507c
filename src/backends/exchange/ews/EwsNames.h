// The namespaces Exchange answers in, and the words the requests use.
#pragma once

#include <QString>

namespace skylark::ews {

inline const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString kTypesNs = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/types");
inline const QString kMessagesNs = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/messages");

// Shape codes: 0 IdOnly, 1 Default, 2 AllProperties; anything else IdOnly.
QString baseShapeType(int code);

inline const QString kTraversalShallow = QStringLiteral("Shallow");
inline const QString kTraversalDeep = QStringLiteral("Deep");
inline const QString kTraversalSoftDeleted = QStringLiteral("SoftDeleted");
inline const QString kSaveOnly = QStringLiteral("SaveOnly");
inline const QString kSendOnly = QStringLiteral("SendOnly");
inline const QString kSendAndSaveCopy = QStringLiteral("SendAndSaveCopy");

// Errors of the Exchange client: the user's domain, one code.
inline constexpr int kEwsErrorCode = 80000;

}  // namespace skylark::ews
