// The bounce report and its refusals.
#include "send/BounceReport.h"

#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOMessageBuilder.h"

namespace skylark::bounce {

namespace {

// The header block of a source: up to the first empty line (CRLF or LF), the whole when none.
QByteArray headerOf(const QByteArray& raw) {
  const qsizetype crlf = raw.indexOf("\r\n\r\n"), lf = raw.indexOf("\n\n");
  qsizetype end = -1;
  if (crlf >= 0 && (lf < 0 || crlf < lf)) end = crlf + 2;
  else if (lf >= 0) end = lf + 1;
  return end >= 0 ? raw.left(end) : raw;
}

// The first field of that name in a header block, its folded lines joined; empty when absent.
QString fieldOf(const QByteArray& header, const char* name) {
  const QByteArray wanted = QByteArray(name).toLower() + ':';
  const QList<QByteArray> lines = header.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].toLower().startsWith(wanted)) continue;
    QByteArray value = lines[i].mid(wanted.size()).trimmed();
    while (i + 1 < lines.size() && !lines[i + 1].isEmpty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
      value += ' ' + lines[++i].trimmed();
    return QString::fromUtf8(value);
  }
  return {};
}

QString dateText(const QDateTime& date) { return (date.isValid() ? date : QDateTime::currentDateTime()).toString(Qt::TextDate); }

QString reportText(const QString& sender, const QString& date) {
  const QString host = reportingHost();
  QString t;
  t += QStringLiteral("The original message was received at %1\n").arg(date);
  t += QStringLiteral("from ") + host + QStringLiteral(" [10.0.0.1]\n");
  t += QStringLiteral("\n");
  t += QStringLiteral("   ----- The following addresses had permanent fatal errors ----\n");
  t += QStringLiteral("<%1>\n").arg(sender);
  t += QStringLiteral("\n");
  t += QStringLiteral("   -----Transcript of session follows -----\n");
  t += QStringLiteral("... while talking to ") + host + QStringLiteral(".:\n");
  t += QStringLiteral(">>> RCPT To:<%1>\n").arg(sender);
  t += QStringLiteral("<<< 550 5.1.1 unknown or illegal alias: %1\n").arg(sender);
  t += QStringLiteral("550 <%1>... User unknown\n").arg(sender);
  return t;
}

QString statusText(const QString& sender, const QString& date) {
  const QString host = reportingHost();
  QString t;
  t += QStringLiteral("Reporting-MTA: dns; ") + host + QLatin1Char('\n');
  t += QStringLiteral("Received-From-MTA: DNS; ") + host + QLatin1Char('\n');
  t += QStringLiteral("Arrival-Date: %1\n").arg(date);
  t += QStringLiteral("\n");
  t += QStringLiteral("Final-Recipient: RFC822; %1\n").arg(sender);
  t += QStringLiteral("Action: failed\n");
  t += QStringLiteral("Status: 5.1.1\n");
  t += QStringLiteral("Remote-MTA: DNS; ") + host + QLatin1Char('\n');
  t += QStringLiteral("Diagnostic-Code: SMTP;550 5.1.1 unknown or illegal alias: %1\n").arg(sender);
  t += QStringLiteral("Last-Attempt-Date: %1\n").arg(date);
  return t;
}

}  // namespace

QString reportingHost() { return QStringLiteral("mx1.mail.localdomain"); }

std::optional<BounceReceiver> receiverOf(const QStringList& recipients, const QString& accountMail,
                                         const QList<BounceAlias>& aliases) {
  const QString account = accountMail.trimmed().toLower();
  std::optional<BounceReceiver> found;
  for (const QString& candidate : recipients) {
    const QString c = candidate.trimmed().toLower();
    if (c.isEmpty()) continue;
    if (c == account) return BounceReceiver{account, -1};
    for (int i = 0; i < aliases.size(); ++i)
      if (aliases[i].mail.trimmed().toLower() == c) {
        found = BounceReceiver{c, i};
        break;
      }
  }
  return found;
}

QString refusal(const QString& senderMail, const QByteArray& raw, const QSet<QString>& own) {
  const QString sender = senderMail.trimmed().toLower();
  if (sender.isEmpty()) return QStringLiteral("The message has no sender to send the report to.");
  if (own.contains(sender)) return QStringLiteral("The message comes from one of your own addresses.");
  const QByteArray header = headerOf(raw);
  const auto value = [&](const char* name) { return fieldOf(header, name).trimmed().toLower(); };
  const QString autoSubmitted = value("Auto-Submitted");
  if (!autoSubmitted.isEmpty() && autoSubmitted != QLatin1String("no"))
    return QStringLiteral("The message was sent automatically (Auto-Submitted).");
  const QString returnPath = value("Return-Path");
  if (returnPath == QLatin1String("<>")) return QStringLiteral("The message is itself a delivery report.");
  if (!value("List-Id").isEmpty()) return QStringLiteral("The message comes from a mailing list.");
  const QString precedence = value("Precedence");
  if (precedence == QLatin1String("bulk") || precedence == QLatin1String("list") || precedence == QLatin1String("junk"))
    return QStringLiteral("The message was sent to a list (Precedence: %1).").arg(precedence);
  const QString type = value("Content-Type");
  if (type.startsWith(QLatin1String("multipart/report")) || type.startsWith(QLatin1String("message/delivery-status")))
    return QStringLiteral("The message is itself a delivery report.");
  return {};
}

QByteArray build(const BounceSource& source, const QString& mail, Error* error) {
  const QString sender = source.senderMail.trimmed();
  const QString date = dateText(source.senderDate);
  MCOMessageBuilder builder;
  const auto& h = builder.header();
  h->setSubject(QStringLiteral("Returned mail: User unknown"));
  h->setDate(QDateTime::currentDateTime());
  if (!mail.trimmed().isEmpty()) h->setFrom(MCOAddress::addressWithDisplayName(QString(), mail.trimmed()));
  if (!sender.isEmpty()) h->setTo({MCOAddress::addressWithDisplayName(QString(), sender)});
  // Marked as an automatic answer, so that the other side's auto-replies never answer it back.
  h->setExtraHeaderValue(QStringLiteral("auto-replied"), QStringLiteral("Auto-Submitted"));
  builder.setReportType(QStringLiteral("delivery-status"));
  builder.setTextBody(reportText(sender, date));
  auto status = MCOAttachment::attachmentWithText(statusText(sender, date), QStringLiteral("message/delivery-status"));
  builder.addAttachment(status);
  // A large original goes back as its header only: the report is not a way to send a big file
  // (or its attachments) to whoever the sender claims to be.
  if (source.raw.size() <= kWholeLimit && !source.raw.isEmpty()) {
    builder.addAttachment(MCOAttachment::attachmentWithRFC822Message(source.raw));
  } else if (!source.raw.isEmpty()) {
    builder.addAttachment(MCOAttachment::attachmentWithText(QString::fromUtf8(headerOf(source.raw)), QStringLiteral("text/rfc822-headers")));
  }
  return builder.data(error);
}

}  // namespace skylark::bounce
