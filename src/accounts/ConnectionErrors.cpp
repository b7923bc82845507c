// Which failures of a pooled run are worth another run.
#include "accounts/ConnectionErrors.h"

#include "platform/mail/MailError.h"

namespace skylark {

Error makeConnectionError(int code, const QString& detail) {
  QString text;
  switch (code) {
    case ConnectionErrorInvalidUid: text = QStringLiteral("A message number is out of range"); break;
    case ConnectionErrorNoConnection: text = QStringLiteral("No free connection to the server"); break;
    case ConnectionErrorNoDedicated: text = QStringLiteral("The connection for this work is not ready"); break;
    case ConnectionErrorNeedsPassword: text = QStringLiteral("The server refused the password"); break;
    case ConnectionErrorClearText:
      text = QStringLiteral("The password would be sent without encryption");
      break;
    case ConnectionErrorStopped: text = QStringLiteral("The account's connections were stopped"); break;
    case ConnectionErrorUncertain:
      text = QStringLiteral("The connection broke while the server was being changed");
      break;
    case ConnectionErrorNoToken: text = QStringLiteral("The account needs to sign in again"); break;
    default: text = QStringLiteral("Connection error"); break;
  }
  if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
  return Error(kConnectionErrorDomain, code, text);
}

RetryVerdict ClassifyFailure(const Error& error, bool changedServer) {
  if (error.ok()) return RetryVerdict::Final;
  if (error.domain == kConnectionErrorDomain) {
    return error.code == ConnectionErrorNeedsPassword ? RetryVerdict::NeedsPassword : RetryVerdict::Final;
  }
  if (error.domain == kMailErrorDomain) {
    switch (error.code) {
      case MailErrorAuthentication:
        return RetryVerdict::NeedsPassword;
      case MailErrorCertificate:
      case MailErrorTLSNotAvailable:
      case MailErrorStartTLSNotAvailable:
      case MailErrorParse:
      case MailErrorAuthMechanismNotSupported:
      case MailErrorAuthenticationRequired:
      case MailErrorCapability:
      case MailErrorInvalidAccount:
      case MailErrorInvalidFolderName:
      case MailErrorStorageLimit:
      case MailErrorCancelled:
      case MailErrorNoSuchMessage:
      case MailErrorNonExistentFolder:
      case MailErrorRecipientRejected:
      case MailErrorNoRecipient:
      case MailErrorNoSender:
        return RetryVerdict::Final;
      default:
        break;
    }
  }
  // A step that changes the server and then failed may have happened: repeating it could
  // append or copy twice. The caller looks (by Message-ID) before it tries again.
  if (changedServer) return RetryVerdict::Final;
  return RetryVerdict::Retry;
}

}  // namespace skylark
