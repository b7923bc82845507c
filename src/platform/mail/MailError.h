// The error codes of the protocol sessions (IMAP, POP, SMTP) and the helper that makes their errors.
// Every session call answers a skylark::Error in the domain kMailErrorDomain; code 0 is success.
#pragma once

#include "platform/foundation/Error.h"

namespace skylark {

inline const QString kMailErrorDomain = QStringLiteral("com.skylark.mail");

enum MailErrorCode : int {
  MailErrorNone = 0,
  MailErrorConnection = 1,            // could not connect, or the link broke
  MailErrorTLSNotAvailable = 2,       // the TLS handshake failed
  MailErrorParse = 3,                 // the server's answer could not be read
  MailErrorCertificate = 4,           // the server's certificate is not trusted or not for this host
  MailErrorAuthentication = 5,        // the server refused the log-in
  MailErrorStartTLSNotAvailable = 6,  // STARTTLS was asked for and the server does not offer it
  MailErrorTimeout = 7,               // the server did not answer in time
  MailErrorCancelled = 8,             // the operation was cancelled
  MailErrorInvalidAccount = 9,        // settings missing (no host, no port)
  MailErrorServiceNotAvailable = 10,  // the server is closing the session (421)
  MailErrorAuthenticationRequired = 11,
  MailErrorAuthMechanismNotSupported = 12,
  MailErrorNoSuchMessage = 13,        // POP: no message with that number in this session
  MailErrorFetchMessageList = 14,
  MailErrorFetch = 15,
  MailErrorDeleteMessage = 16,
  MailErrorSendMessage = 17,          // the server refused the message
  MailErrorNoSender = 18,
  MailErrorNoRecipient = 19,
  MailErrorRecipientRejected = 20,
  MailErrorStorageLimit = 21,         // message too large, mailbox full
  MailErrorCapability = 22,
  // IMAP operations.
  MailErrorNonExistentFolder = 23,
  MailErrorSelect = 24,
  MailErrorCreate = 25,
  MailErrorRename = 26,
  MailErrorDelete = 27,
  MailErrorSubscribe = 28,
  MailErrorAppend = 29,
  MailErrorCopy = 30,
  MailErrorMove = 31,
  MailErrorExpunge = 32,
  MailErrorStore = 33,
  MailErrorSearch = 34,
  MailErrorIdle = 35,
  MailErrorNamespace = 36,
  MailErrorInvalidFolderName = 40,    // fixed: callers compare against it
  // SMTP's commit point: the data's terminator was written (or may have been) and no answer came,
  // so the server may have taken the message; and a commit gate that kept the terminator back.
  MailErrorOutcomeUnknown = 41,
  MailErrorCommitRefused = 42,
  // A message larger than any kept here: read past at its announcement, never held. Its size in
  // bytes is userInfo[kMailMessageBytesKey].
  MailErrorMessageTooLarge = 43,
};

inline const QString kMailMessageBytesKey = QStringLiteral("messageBytes");

// The fixed English text of a code, without server detail.
QString mailErrorText(int code);

// An error of the mail domain. The server's own words, when there are any, go into
// userInfo["serverText"] and after the fixed text in the description.
Error makeMailError(int code, const QString& serverText = {});

// An error of the mail domain whose whole text says what happened (no fixed text before it).
Error mailErrorSaying(int code, const QString& text);

// The server took longer than its time-out or its stall window to answer: asking again at once
// costs the same wait, so the work that met it ends there.
bool mailServerStoppedAnswering(const Error& e);

// What the sessions say when a server misbehaves around the secure connection or the order of
// answers; the same words for IMAP, POP and SMTP.
QString mailTextStalled();             // a command's answer came too slowly to be waited for
QString mailTextDataBeforeTls();       // bytes came with the answer to STARTTLS
QString mailTextStartTlsRefused();     // STARTTLS answered with anything but its go-ahead
QString mailTextClearTextRefused();    // a command that needs the secure connection, before it
QString mailTextOutOfStep();           // an answer came before its command was sent
QString mailTextLoginDisabled();       // the server takes the password only over TLS

}  // namespace skylark
