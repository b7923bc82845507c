// The bounce: a delivery-failure report that looks as if a mail server had refused the user's
// address, sent back to a message's sender. What may be bounced, from which address, and the
// report's bytes (multipart/report, "Auto-Submitted: auto-replied", the original whole up to
// 256 KB, else its header alone). Values only: any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/foundation/Error.h"

namespace skylark {

struct BounceSource {
  QString senderMail;     // the message's sender
  QDateTime senderDate;   // the date the message carries
  QByteArray raw;         // its source as stored or fetched
};

// The user's address that received the message, and whose server sends the report.
struct BounceReceiver {
  QString mail;        // lowercased
  int alias = -1;      // the alias's place in the account's list; -1: the account itself
};

struct BounceAlias {
  QString mail;
  bool customSmtp = false;
};

namespace bounce {

inline constexpr qsizetype kWholeLimit = 256 * 1024;  // larger originals go as their header
inline constexpr int kConnection = 4000;
inline constexpr int kTimeoutSeconds = 600;

// The made-up server the report pretends to come from.
QString reportingHost();

// To, then Cc, then Bcc: the account's own address wins as soon as one of them carries it;
// otherwise the alias matched last. None when neither appears.
std::optional<BounceReceiver> receiverOf(const QStringList& recipients, const QString& accountMail,
                                         const QList<BounceAlias>& aliases);

// Why this message gets no report (an empty sender, one of the user's own addresses, a report or
// an automatic message: a reply to it could reach an innocent forged sender, a list or a loop);
// empty when it may be bounced. `own`: the user's addresses, lowercased.
QString refusal(const QString& senderMail, const QByteArray& raw, const QSet<QString>& own);

// The report from `mail` to the source's sender; empty with the error filled when it cannot be made.
QByteArray build(const BounceSource& source, const QString& mail, Error* error = nullptr);

}  // namespace bounce
}  // namespace skylark
