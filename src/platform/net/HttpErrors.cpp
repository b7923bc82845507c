/*
 * Turns a libcurl result, or the engine's own reason for ending a transfer, into an Error of the
 * HTTP domain. Both routes build it through makeError, which pairs the code with a fixed text and
 * files the particulars under "underlying" in the user info. TLS failures and answers over the
 * size cap then get a description of their own in place of the code's usual text. The functions
 * keep no state, so they can be called in any order.
 */
#include "platform/net/HttpErrors.h"

#include <curl/curl.h>

namespace skylark::http {

namespace {

QString textOf(int code) {
  switch (code) {
    case kConnectionFailure: return QStringLiteral("A connection failure occurred");
    case kTimedOut: return QStringLiteral("The request timed out");
    case kAuthentication: return QStringLiteral("Authentication needed");
    case kCancelled: return QStringLiteral("The request was cancelled");
    case kUnableToCreate: return QStringLiteral("Unable to create request (bad url?)");
    case kInternalBuild: return QStringLiteral("Unable to start HTTP connection");
    case kInternalCredentials: return QStringLiteral("Failed to apply credentials to request");
    case kFileError: return QStringLiteral("File error");
    case kTooManyRedirects: return QStringLiteral("The request failed because it redirected too many times");
    // kUnhandled has no case of its own and takes this text, as does a number outside the table.
    default: return QStringLiteral("The request failed");
  }
}

bool isTlsFailure(int curlCode) {
  switch (curlCode) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

Error makeError(int code, const QString& detail) {
  QVariantMap info;
  // An empty detail leaves the key out altogether, so a reader of the user info has to cope with
  // its absence.
  if (!detail.isEmpty()) info.insert(QStringLiteral("underlying"), detail);
  return Error(kHttpErrorDomain, code, textOf(code), info);
}

Error fromCurl(int curlCode, const QString& curlText) {
  // Success must be answered before the switch below, whose default would report it as a
  // connection failure.
  if (curlCode == CURLE_OK) return Error::none();
  const QString detail = curlText.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))) : curlText;
  // Tested ahead of the switch because its default would give the same code 1, but without the
  // hint about certificates and the clock.
  if (isTlsFailure(curlCode)) {
    Error e = makeError(kConnectionFailure, detail);
    e.description = textOf(kConnectionFailure) +
                    QStringLiteral(": SSL problem (Possible causes may include a bad/expired/self-signed certificate, "
                                   "clock set to wrong date)");
    return e;
  }
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return makeError(kTimedOut, detail);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return makeError(kUnableToCreate, detail);
    case CURLE_LOGIN_DENIED: return makeError(kAuthentication, detail);
    case CURLE_TOO_MANY_REDIRECTS: return makeError(kTooManyRedirects, detail);
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT: return makeError(kInternalBuild, detail);
    // A short body, a reset, a refused connection, a name not found: all are failures of the
    // connection, never a success with fewer bytes.
    default: return makeError(kConnectionFailure, detail);
  }
}

Error fromReason(EndReason reason, qint64 cap) {
  switch (reason) {
    case EndReason::Cancelled:
    case EndReason::Shutdown: return makeError(kCancelled);
    case EndReason::Stalled: return makeError(kTimedOut, QStringLiteral("no byte moved within the stall limit"));
    case EndReason::Deadline: return makeError(kTimedOut, QStringLiteral("the request's deadline passed"));
    // The code is that of an ordinary connection failure, so only the description and the
    // "tooLarge" flag tell the two apart. `cap` is used in this case alone: 1000 gives the detail
    // "more than 1000 bytes".
    case EndReason::TooLarge: {
      Error e = makeError(kConnectionFailure, QStringLiteral("more than %1 bytes").arg(cap));
      e.description = QStringLiteral("The answer is too large");
      e.userInfo.insert(QStringLiteral("tooLarge"), true);
      return e;
    }
    case EndReason::FileWrite: return makeError(kFileError, QStringLiteral("the download file could not be written"));
    case EndReason::FileRead: return makeError(kFileError, QStringLiteral("the body file could not be read"));
    // This reason says only that libcurl ended the transfer, and no libcurl code is at hand here,
    // so the result is the unhandled code 10. fromCurl is the one that can name the cause.
    case EndReason::Curl: break;
  }
  return makeError(kUnhandled);
}

}  // namespace skylark::http
