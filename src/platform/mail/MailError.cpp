// Texts of the protocol sessions' error codes.
#include "platform/mail/MailError.h"

namespace skylark {

// Turns error codes into English sentences and into the Error objects the mail sessions answer
// with. mailErrorText holds the fixed sentence of a code; makeMailError starts from it and adds
// the server's words, while mailErrorSaying takes a text that stands by itself. The mailText
// functions supply such texts, so that one situation reads the same wherever it is met. Nothing
// here keeps state, so the calls need no order.
QString mailErrorText(int code) {
  switch (code) {
    case MailErrorNone: return {};
    case MailErrorConnection: return QStringLiteral("The connection to the server failed.");
    case MailErrorTLSNotAvailable: return QStringLiteral("A secure connection to the server could not be made.");
    case MailErrorParse: return QStringLiteral("The server's answer could not be read.");
    case MailErrorCertificate: return QStringLiteral("The server's certificate is not valid.");
    case MailErrorAuthentication: return QStringLiteral("The server refused the user name or password.");
    case MailErrorStartTLSNotAvailable: return QStringLiteral("The server does not offer STARTTLS.");
    case MailErrorTimeout: return QStringLiteral("The server did not answer in time.");
    case MailErrorCancelled: return QStringLiteral("The operation was cancelled.");
    case MailErrorInvalidAccount: return QStringLiteral("The server settings are incomplete.");
    case MailErrorServiceNotAvailable: return QStringLiteral("The server is not available.");
    case MailErrorAuthenticationRequired: return QStringLiteral("The server requires a log-in.");
    case MailErrorAuthMechanismNotSupported: return QStringLiteral("The server does not offer the chosen log-in method.");
    case MailErrorNoSuchMessage: return QStringLiteral("The message is not on the server.");
    case MailErrorFetchMessageList: return QStringLiteral("The list of messages could not be read.");
    case MailErrorFetch: return QStringLiteral("The message could not be fetched.");
    case MailErrorDeleteMessage: return QStringLiteral("The message could not be deleted.");
    case MailErrorSendMessage: return QStringLiteral("The server refused the message.");
    case MailErrorNoSender: return QStringLiteral("The message has no sender.");
    case MailErrorNoRecipient: return QStringLiteral("The message has no recipient.");
    case MailErrorRecipientRejected: return QStringLiteral("The server refused a recipient.");
    case MailErrorStorageLimit: return QStringLiteral("The message is too large for the server.");
    case MailErrorCapability: return QStringLiteral("The server's capabilities could not be read.");
    case MailErrorNonExistentFolder: return QStringLiteral("The folder does not exist.");
    case MailErrorSelect: return QStringLiteral("The folder could not be opened.");
    case MailErrorCreate: return QStringLiteral("The folder could not be created.");
    case MailErrorRename: return QStringLiteral("The folder could not be renamed.");
    case MailErrorDelete: return QStringLiteral("The folder could not be deleted.");
    case MailErrorSubscribe: return QStringLiteral("The folder subscription could not be changed.");
    case MailErrorAppend: return QStringLiteral("The message could not be stored on the server.");
    case MailErrorCopy: return QStringLiteral("The messages could not be copied.");
    case MailErrorMove: return QStringLiteral("The messages could not be moved.");
    case MailErrorExpunge: return QStringLiteral("The deleted messages could not be removed.");
    case MailErrorStore: return QStringLiteral("The message flags could not be changed.");
    case MailErrorSearch: return QStringLiteral("The search on the server failed.");
    case MailErrorIdle: return QStringLiteral("Waiting for new mail failed.");
    case MailErrorNamespace: return QStringLiteral("The folder namespace could not be read.");
    // Written unlike its neighbours, without capital or full stop. The header marks this code as
    // one callers compare against, so leave the wording as it is too.
    case MailErrorInvalidFolderName: return QStringLiteral("invalid folder name");
    // Kept apart from a plain refusal because sending again after this one could deliver the
    // message twice.
    case MailErrorOutcomeUnknown: return QStringLiteral("The server may have received this message.");
    // Here the terminator was held back, so the server has no complete message.
    case MailErrorCommitRefused: return QStringLiteral("The message was stopped before the server took it.");
    case MailErrorMessageTooLarge: return QStringLiteral("The message is too large to keep.");
    // Numbers without a sentence still give a usable text: 37, which the enum leaves out, reads
    // "Mail error 37."
    default: return QStringLiteral("Mail error %1.").arg(code);
  }
}

// With MailErrorSendMessage and " 552 Too big\r\n" the description becomes "The server refused the
// message. 552 Too big" and serverText holds "552 Too big".
Error makeMailError(int code, const QString& serverText) {
  // Success stays success even when a server text comes with it, so a result code can be passed in
  // without a test.
  if (code == MailErrorNone) return Error::none();
  QString text = mailErrorText(code);
  QVariantMap info;
  const QString detail = serverText.trimmed();
  // A reply of nothing but white space counts as none: the key is then absent, not present with an
  // empty value.
  if (!detail.isEmpty()) {
    info.insert(QStringLiteral("serverText"), detail);
    text += QLatin1Char(' ') + detail;
  }
  return Error(kMailErrorDomain, code, text, info);
}

// Adds no serverText entry, so a caller that looks for the server's words finds none here.
Error mailErrorSaying(int code, const QString& text) {
  if (code == MailErrorNone) return Error::none();
  return Error(kMailErrorDomain, code, text);
}

// The domain is compared as well, since the same number may mean something else in another domain.
// A plain time-out and a stall both carry MailErrorTimeout, so both answer true.
bool mailServerStoppedAnswering(const Error& e) { return e.domain == kMailErrorDomain && e.code == MailErrorTimeout; }

// Goes with MailErrorTimeout through mailErrorSaying; the text is what tells a stall from a plain
// time-out.
QString mailTextStalled() { return QStringLiteral("The server stopped answering."); }

// MailStream::startTls answers with this before it begins the handshake.
QString mailTextDataBeforeTls() {
  return QStringLiteral("The server sent data before the secure connection began; nothing was sent.");
}

QString mailTextStartTlsRefused() {
  return QStringLiteral("The server refused to begin a secure connection; nothing was sent.");
}

// Given by the stream's write driver when a command's word is not among those allowed in clear
// text.
QString mailTextClearTextRefused() {
  return QStringLiteral("A command was held back: it may go only over the secure connection, which was not made.");
}

// Given by the write driver when input is already waiting at a moment when the client is about to
// speak.
QString mailTextOutOfStep() {
  return QStringLiteral("The server answered out of step (it sent data before it was asked); the connection was closed.");
}

QString mailTextLoginDisabled() {
  return QStringLiteral("The server accepts the password only over a secure connection; nothing was sent.");
}

}  // namespace skylark
