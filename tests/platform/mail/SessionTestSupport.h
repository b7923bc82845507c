// Helpers of the POP and SMTP session tests: a protocol-log recorder, mail put into a test
// user's INBOX over plain IMAP, and the SMTP server's spool read back.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>

#include "platform/mail/ConnectionLogger.h"

namespace skylark::testing {

class LogRecorder {
 public:
  struct Record {
    int type;
    QByteArray data;
  };
  ConnectionLogger logger();
  QList<Record> records() const;
  // Records of other types than sent-private that contain the secret as it stands or in the
  // Base64 forms the log-in methods use; empty when it never leaked.
  QList<Record> leaks(const QByteArray& user, const QByteArray& secret) const;
  bool hasPrivateRecord() const;

 private:
  mutable std::mutex mutex_;
  QList<Record> records_;
};

// APPENDs one message to the user's INBOX; false when the server refused it.
bool appendToInbox(const QString& user, const QByteArray& message);

struct SpooledMessage {
  QJsonObject meta;  // mail_from, rcpt_tos, ...
  QByteArray data;   // the bytes the server received, after its un-stuffing of dots
};
// The message the SMTP server recorded with this first recipient, waiting a little for it.
bool findSpooled(const QString& firstRecipient, SpooledMessage* found);

// A unique mailbox for one test's recipient, with an optional magic local-part prefix.
QString uniqueRecipient(const QString& prefix = QStringLiteral("rcpt"));

}  // namespace skylark::testing
