// The HTTP client's own errors: one domain, the codes 1 to 10, and the mapping of libcurl's
// results onto them.
#pragma once

#include "platform/foundation/Error.h"

namespace skylark::http {

inline const QString kHttpErrorDomain = QStringLiteral("ASIHTTPRequestErrorDomain");

enum ErrorCode : int {
  kConnectionFailure = 1,
  kTimedOut = 2,
  kAuthentication = 3,
  kCancelled = 4,
  kUnableToCreate = 5,
  kInternalBuild = 6,
  kInternalCredentials = 7,
  kFileError = 8,
  kTooManyRedirects = 9,
  kUnhandled = 10,
};

// Why a transfer ended, as far as the engine itself knows (libcurl's code aside).
enum class EndReason { Curl, Cancelled, Stalled, Deadline, TooLarge, Shutdown, FileWrite, FileRead };

Error makeError(int code, const QString& detail = {});
// A libcurl result (with its error buffer) as an error of the table; CURLE_OK is none.
Error fromCurl(int curlCode, const QString& curlText);
// The text of a request that ended for a reason of the engine's own.
Error fromReason(EndReason reason, qint64 cap);

}  // namespace skylark::http
