// Protocol traces of the IMAP, POP and SMTP sessions (written only while the loggyConn switch is
// on). Records that carry credentials are never printed, and credential commands are masked.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace skylark {

// The mail framework's kinds of trace record.
enum class ConnectionLogType : int {
  Received = 0,
  Sent = 1,
  SentPrivate = 2,  // sent data holding a password or token
  ErrorParse = 3,
  ErrorReceived = 4,
  ErrorSent = 5,
};

struct ConnectionTraceLabel {
  QString word;   // "DEBUG" or "***ERROR***"
  QString title;  // "Rcv:", "Sent:"… padded to one width, so the columns line up
};

// The label of a record that may be printed; nothing for private records and unknown kinds.
std::optional<ConnectionTraceLabel> ConnectionTraceLabelFor(int type);

// The command line with a credential command's arguments masked ("a1 LOGIN <masked>"); whether
// it was one ("<tag> LOGIN", "<tag> AUTHENTICATE", "AUTH", "PASS", "APOP") in `isCredential`.
QString MaskCredentialCommand(const QString& line, bool& isCredential);

// The record as text: UTF-8, else ASCII, else "VOID". Login and authentication commands
// ("LOGIN", "AUTHENTICATE", "AUTH", "PASS" and the continuation lines after them) keep their
// command word and lose their arguments, should a session fail to mark them private.
QString ConnectionTraceText(const QByteArray& data);

// The whole line for one record, e.g. "[DEBUG] Smtp Sent:          user@host] EHLO x"; nothing
// when the switch is off or the record must not be printed.
std::optional<QString> ConnectionTraceLine(const QString& protocol, int type, const QString& mail,
                                           const QByteArray& data);

}  // namespace skylark
