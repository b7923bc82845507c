// The plain-XML Autodiscover documents: the request (schema 2006) and what an answer (schema
// 2006a) says, read by the streaming reader with its limits.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace skylark::ews {

inline const QString kAutodiscoverRequestNs = QStringLiteral("http://schemas.microsoft.com/exchange/autodiscover/outlook/requestschema/2006");
inline const QString kAutodiscoverResponseNs =
    QStringLiteral("http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a");

QByteArray autodiscoverRequest(const QString& mail);

struct AutodiscoverAnswer {
  Error error;  // not XML, cut, or not an Autodiscover answer: nothing else is set
  std::optional<QString> exprUrl;  // the first EwsUrl of an EXPR section, as written
  std::optional<QString> exchUrl;  // the same for EXCH
  QString action;                  // "settings", "redirectAddr", "redirectUrl"
  QString redirectAddr;
  QString redirectUrl;
  QString errorCode;               // the answer's own Error element
  QString errorMessage;
};

AutodiscoverAnswer readAutodiscoverAnswer(const QByteArray& body);

// The EWS address the answer gives: the external section's before the internal one's, and only an
// absolute https URL; none otherwise, with why in `why`.
std::optional<QString> ewsUrlOf(const AutodiscoverAnswer& answer, QString* why);

// Whether the text is an absolute https URL with a host.
bool isAbsoluteHttps(const QString& text);

}  // namespace skylark::ews
