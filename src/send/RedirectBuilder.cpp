// The Resent block over a message's own bytes.
#include "send/RedirectBuilder.h"

#include <QLocale>
#include <QTimeZone>

#include "platform/mail/HeaderValue.h"

namespace skylark::redirect {

namespace {

// The field's name when the line starts one ("Name:"), else empty (a continuation, or not a field).
QByteArray fieldName(const QByteArray& line) {
  if (line.isEmpty() || line[0] == ' ' || line[0] == '\t') return {};
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0) return {};
  return line.left(colon).trimmed().toLower();
}

// An address list folded before a line would pass 78 characters.
void appendAddresses(QByteArray& out, const char* name, const QList<MCOAddress>& list, const QByteArray& eol) {
  if (list.isEmpty()) return;
  QByteArray field = name;
  field += ':';
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < list.size(); ++i) {
    MCOAddress clean = MCOAddress::addressWithDisplayName(HeaderValue::text(list[i].displayName()),
                                                          HeaderValue::text(list[i].mailbox()).remove(u' '));
    const QByteArray one = clean.RFC822String();
    if (i > 0) field += ',';
    // The line holds this address and, but for the last, its comma.
    if (i > 0 && field.size() - lineStart + 1 + one.size() + 1 > 78) {
      field += eol;
      lineStart = field.size();
    }
    field += ' ';
    field += one;
  }
  out += field;
  out += eol;
}

}  // namespace

QByteArray resentDate(const QDateTime& date) {
  const QDateTime d = date.isValid() ? date : QDateTime::currentDateTime();
  const int offset = d.offsetFromUtc() / 60;
  const int a = offset < 0 ? -offset : offset;
  return (QLocale::c().toString(d, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
          QStringLiteral("%1%2%3").arg(QChar(offset < 0 ? u'-' : u'+')).arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0')))
      .toLatin1();
}

QByteArray withoutHiddenRecipients(const QByteArray& source) {
  QByteArray out;
  out.reserve(source.size());
  qsizetype pos = 0;
  bool cutting = false;
  while (pos < source.size()) {
    qsizetype end = source.indexOf('\n', pos);
    end = end < 0 ? source.size() : end + 1;
    const QByteArray line = source.mid(pos, end - pos);
    const QByteArray bare = line.endsWith("\r\n") ? line.chopped(2) : line.endsWith('\n') ? line.chopped(1) : line;
    if (bare.isEmpty()) {
      // The header ends here: the rest goes as it is, without another look.
      out += source.mid(pos);
      return out;
    }
    const QByteArray name = fieldName(bare);
    // Return-Path is the last delivery's, and a message sent on must not carry one (the next
    // delivery writes its own).
    if (!name.isEmpty()) cutting = name == "bcc" || name == "resent-bcc" || name == "return-path";
    if (!cutting) out += line;
    pos = end;
  }
  return out;
}

QByteArray build(const QByteArray& source, const Block& block) {
  const qsizetype lf = source.indexOf('\n');
  const QByteArray eol = lf > 0 && source[lf - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
  QByteArray out;
  out += "Resent-Date: " + resentDate(block.date) + eol;
  appendAddresses(out, "Resent-From", {block.from}, eol);
  appendAddresses(out, "Resent-To", block.to, eol);
  appendAddresses(out, "Resent-Cc", block.cc, eol);
  if (const auto id = HeaderValue::msgId(block.messageId)) out += "Resent-Message-ID: <" + id->toLatin1() + '>' + eol;
  out += withoutHiddenRecipients(source);
  return out;
}

}  // namespace skylark::redirect
