// Content-Type and Content-Disposition values: the leading token and its parameters, with
// RFC 2231 continuations and charsets and the encoded words some mailers put in quoted values.
// Parameter lists are bounded so a hostile header cannot grow without limit.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace skylark {

using MimeRawParameter = QPair<QByteArray, QByteArray>;  // name as written, value unquoted

struct MimeHeaderValue {
  QByteArray token;                    // "text/plain", "attachment": lower-cased, trimmed
  QList<MimeRawParameter> parameters;  // in order, at most kMaxParameters
  bool truncated = false;              // parameters past the limit were dropped
};

namespace MimeParameters {

inline constexpr int kMaxParameters = 64;
inline constexpr int kMaxContinuations = 128;

// Splits "type/subtype; a=b; c*0*=utf-8''%E2%82%AC" into its token and raw parameters.
MimeHeaderValue split(const QByteArray& raw);

// Joins continuations (name*0, name*1*, ...), decodes RFC 2231 extended values with their
// charset, and decodes encoded words and raw 8-bit bytes in plain values. An RFC 2231 form
// wins over a plain value of the same name. Keys are lower-cased names without the stars.
// Works as well on the name/value pairs an IMAP BODYSTRUCTURE gives.
QMap<QByteArray, QString> decode(const QList<MimeRawParameter>& parameters);

}  // namespace MimeParameters

}  // namespace skylark
