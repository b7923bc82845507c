// Errors the connection layer makes itself, and how a failed run is judged: whether another run
// could help, and whether the account must stop and ask for its password.
#pragma once

#include "platform/foundation/Error.h"

namespace skylark {

inline const QString kConnectionErrorDomain = QStringLiteral("com.skylark.connection");

enum ConnectionErrorCode : int {
  ConnectionErrorInvalidUid = 1,        // a UID of 0 or less, or above 2^32-1: never sent
  ConnectionErrorNoConnection = 2,      // every operation connection was lent
  ConnectionErrorNoDedicated = 3,       // the IDLE or events connection does not exist yet
  ConnectionErrorNeedsPassword = 4,     // the server refused the password; work waits for a new one
  ConnectionErrorClearText = 5,         // a password would go over a link without TLS
  ConnectionErrorStopped = 6,           // the pool was stopped
  ConnectionErrorUncertain = 7,         // a step that changes the server may have happened
  ConnectionErrorNoToken = 8,           // no valid access token for an OAuth account
};

Error makeConnectionError(int code, const QString& detail = {});

// What a failed run calls for.
enum class RetryVerdict {
  Retry,          // the link or the server may do better next time
  Final,          // the same request would fail the same way (certificate, parse, quota ...)
  NeedsPassword,  // the log-in was refused: no other run may send the password again
};

// `changedServer`: the failing run sent a command that changes the server (APPEND, COPY, STORE,
// MOVE); such a run is never repeated blindly, since it may have taken effect.
RetryVerdict ClassifyFailure(const Error& error, bool changedServer);

}  // namespace skylark
