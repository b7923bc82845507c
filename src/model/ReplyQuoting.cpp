// Bodies of replies and forwards: the starting text, the signature block, a header describing the
// quoted message and its body quoted below. Every string of the quoted message is escaped.
#include <QString>

#include "core/Datex.h"
#include "core/HtmlText.h"
#include "core/Localized.h"
#include "model/AddressModel.h"
#include "model/DetailPorts.h"
#include "model/HtmlScan.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/MailHtml.h"

namespace skylark {

namespace {

using quill::HtmlEscaped;

// Only these two types are subject to the reply signature setting and, in HTML, to the reply mode;
// any other type keeps its signature and the full quote.
bool isReply(qint64 type) { return type == 1 || type == 2; }

// The extension does not keep its record alive, so the record can be gone by now; the account is
// then null.
AccountPtr accountOf(const LightModelExtension& d) {
  const LightModelPtr record = d.lm.get().lock();
  return record ? record->acc() : nullptr;
}

// Facts of the quoted message, escaped for HTML.
struct Quoted {
  // The strings are ready to be put into markup. The address lists are not: they hold the records
  // as they are, and HtmlForAddresses escapes them when it writes them out.
  QString date, time, name, address, href, subject;
  QList<AddressPtr> replyTo, to, cc;
};

// Without a message all fields stay empty, so the header builders need no null check. The link is
// built from the raw address and not from its escaped form.
Quoted quotedFacts(const LightModelPtr& remote) {
  Quoted q;
  if (!remote) return q;
  const Datex& dates = Datex::sharedDate();
  q.date = HtmlEscaped(dates.ReplyDate(remote->senderDate()).value_or(QString()));
  q.time = HtmlEscaped(dates.ReplyTime(remote->senderDate()).value_or(QString()));
  q.name = HtmlEscaped(remote->GetSender());
  const QString mail = remote->GetMail();
  q.address = HtmlEscaped(mail);
  q.href = quill::MailtoHref(mail);
  q.subject = HtmlEscaped(remote->subject().value_or(QString()));
  q.replyTo = remote->replyTo();
  q.to = remote->to();
  q.cc = remote->cc();
  return q;
}

// A quick reply has no signature unless its setting allows one. In a reply with the reply
// signature switched off, a signature that is not empty is replaced by what ContentSignVoid gives;
// an empty one stays empty.
QString signatureBlock(const LightModelExtension& d, const QString& mail, bool quickReply, qint64 type) {
  const ComposeSettings settings = DetailSettings::get()->composeSettings(accountOf(d));
  if (quickReply && !settings.useSignatureQuickReply) return {};
  QString block = d.ContentSign(mail);
  if (!block.isEmpty() && isReply(type) && !settings.useSignatureReply) block = d.ContentSignVoid(mail);
  return block;
}

QString longHeader(const Quoted& q, bool html) {
  QString h = html ? QStringLiteral("<div style=\"color:black\"><br>")
                   : QStringLiteral("<div style=\"color:gray\">-----Original Message-----<br/>");
  // The three values are filled in by one arg call, which does not scan inserted text again: a
  // sender named "%2" stays as it is. Chained calls would replace it with the next value.
  h += L("From") + QStringLiteral(":&nbsp;<span style=\"color:black\">%1</span> <a href=\"%2\">&lt;%3&gt;</a><br/>")
                       .arg(q.name, q.href, q.address);
  // HtmlForAddresses gives an empty string for a list without addresses, and the Reply and Cc
  // lines are then left out. The To line is always written.
  if (const QString replyTo = LightModelExtension::HtmlForAddresses(q.replyTo); !replyTo.isEmpty()) {
    h += L("Reply") + QStringLiteral(":&nbsp;%1<br/>").arg(replyTo);
  }
  h += L("Date") + QStringLiteral(":&nbsp;<span style=\"color:black\">%1 at %2</span><br/>").arg(q.date, q.time);
  h += L("To") + QStringLiteral(":&nbsp;%1<br/>").arg(LightModelExtension::HtmlForAddresses(q.to));
  if (const QString cc = LightModelExtension::HtmlForAddresses(q.cc); !cc.isEmpty()) {
    h += L("Cc") + QStringLiteral(":&nbsp;%1<br/>").arg(cc);
  }
  h += L("Subject") + (html ? QStringLiteral(":&nbsp;<span style=\"color:black\"> %1 <br/>")
                            : QStringLiteral(":&nbsp;<span style=\"color:black\"> %1")).arg(q.subject);
  h += QStringLiteral("</div>");
  if (html) h += QStringLiteral("<br>");
  return h;
}

// The preference for extended recipients selects the long header for both formats. Otherwise one
// sentence introduces the quote, with a mail link in HTML and the bare address in plain form.
QString quoteHeader(const Quoted& q, bool html) {
  if (ModelServices::prefs()->PrefUseExtendedRecipients()) return longHeader(q, html);
  if (html) {
    return QStringLiteral("<br /><p style=\"color:#000;\">%1 %2 %3 %4, %5 (<a href=\"%6\">%7</a>) %8:</p>")
        .arg(L("On"), q.date, L("at"), q.time, q.name, q.href, q.address, L("wrote"));
  }
  return QStringLiteral("%1 %2 %3 %4, %5 (%6) %7:").arg(L("On"), q.date, L("at"), q.time, q.name, q.address, L("wrote"));
}

// The text is broken before it is escaped, so that "<" counts as one character of the width and
// not as the four of "&lt;". A blank line comes back as one empty piece and still gets its "> "
// mark.
void appendLines(QString& quote, QStringView text, qint64 span) {
  const auto pieces = LightModelExtension::BreakStringOnSpaces(text.toString(), span);
  for (const QString& piece : pieces) {
    quote += QLatin1String("> ");
    quote += HtmlEscaped(piece);
    quote += QLatin1String("<br>");
  }
}

}  // namespace

QString LightModelExtension::ContentReply(const QString& mail, const LightModelPtr& remoteMessage, const QString& added,
                                          qint64 type) const {
  return ContentReply(mail, remoteMessage, added, false, type);
}

QString LightModelExtension::ContentReply(const QString& mail, const LightModelPtr& remoteMessage, const QString& added,
                                          bool quickReply, qint64 type) const {
  if (DetailSettings::get()->composeSettings(accountOf(*this)).textOnlyxyz == 1) {
    return ContentReplyPlain(mail, remoteMessage, added, quickReply, type);
  }
  return ContentReplyHtml(mail, remoteMessage, added, quickReply, type);
}

// The header describes remoteMessage, while the quoted body is this object's own content, so the
// caller has to pass the message that belongs to it. The body is reduced to a fragment that can
// stand inside another page.
QString LightModelExtension::ContentReplyQuoteHtml(const QString& mail, const LightModelPtr& remoteMessage, qint64 type) const {
  const Quoted q = quotedFacts(remoteMessage);
  QString header = quoteHeader(q, true);

  QString body = html_scan::RemoveTags(ContentRaw(), {QLatin1String("!DOCTYPE"), QLatin1String("html"), QLatin1String("meta"),
                                                     QLatin1String("/html"), QLatin1String("head"), QLatin1String("/head")});
  body = html_scan::RemoveElements(html_scan::RemoveElements(body, QLatin1String("style")), QLatin1String("title"));
  QString bodyAttrs;
  // The attributes move to the div that replaces the body tag, so this must run before the body
  // tags are removed. From <body bgcolor="red"> it takes the 14 characters between position 5 and
  // the ">" at 19. Without a body tag the string stays empty.
  if (const qsizetype at = body.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive); at >= 0) {
    if (const qsizetype close = body.indexOf(QLatin1Char('>'), at + 5); close >= 0) bodyAttrs = body.mid(at + 5, close - at - 5);
  }
  body = html_scan::RemoveTags(body, {QLatin1String("body"), QLatin1String("/body")});
  const QString inner = QStringLiteral("<span><div %1 >%2</div></span>").arg(bodyAttrs, body);
  QString quote = QStringLiteral("<blockquote type=\"cite\" class=\"clean_bq\">%1</blockquote>").arg(inner);
  if (isReply(type)) {
    // Mode 0 keeps header and blockquote, 1 drops only the blockquote around the text, 2 drops
    // header and text, and any other value leaves the header alone.
    switch (DetailSettings::get()->replyModeForMail(mail)) {
      case 0: break;
      case 1: quote = inner; break;
      case 2: quote.clear(); header.clear(); break;
      default: quote.clear(); break;
    }
  }
  QString out;
  for (const QString& part : {header, quote}) {
    if (!part.isEmpty()) out += QLatin1Char(' ') + part;
  }
  return out;
}

QString LightModelExtension::ContentReplyHtml(const QString& mail, const LightModelPtr& remoteMessage,
                                              const QString& added, bool quickReply, qint64 type) const {
  const QString sign = signatureBlock(*this, mail, quickReply, type);
  // The header and the quote stand together, above the signature or below it.
  const QString quoted = ContentReplyQuoteHtml(mail, remoteMessage, type);
  const auto piece = [](const QString& part) { return part.isEmpty() ? QString() : QLatin1Char(' ') + part; };
  // The quoted part already starts with its own blank, so it is not passed through piece, and an
  // empty one adds nothing.
  if (ModelServices::prefs()->PrefUseSignatureDown()) return piece(added) + quoted + piece(sign);
  return piece(added) + piece(QStringLiteral("<br/>")) + piece(sign) + quoted;
}

// The stored plain body is preferred; the HTML body is flattened to text only when there is none.
// Both ways end in appendLines, which marks and escapes the lines.
QString LightModelExtension::ContentReplyQuotePlain(const LightModelPtr& remoteMessage) const {
  const Quoted q = quotedFacts(remoteMessage);
  const QString header = quoteHeader(q, false);

  QString quote;
  // The plain body is text: read as HTML its line breaks would run together and its "<" vanish.
  QString plain = plainBody.get().value_or(QString());
  while (plain.contains(QLatin1String("  "))) plain.replace(QLatin1String("  "), QLatin1String(" "));
  if (!plain.isEmpty()) {
    // Each original line is wrapped on its own, so line breaks and blank lines of the message
    // survive in the quote.
    for (QStringView line : QStringView(plain).split(QLatin1Char('\n'))) appendLines(quote, line, 70);
  } else {
    const QString wrapped =
        QStringLiteral("<blockquote type=\"cite\" style=\"border-left:1px #004080 solid !important;border-width:1px;"
                       "margin-left:0px;padding-left:5px;\">%1</blockquote>")
            .arg(htmlBody.get().value_or(QString()));
    // Each quoted line of the flattened text starts with ">" and a blank, the first one too;
    // the marks go so that every line gets ours once.
    const QString text = QLatin1Char('\n') + quill::flattenHtmlBase(wrapped, true, true);
    const QStringList segments = text.split(QStringLiteral("\n>"));
    // The flattened text "> a" and "> b" on two lines splits into an empty segment, " a" and " b".
    // The empty one stands before the first mark and is skipped, or the quote would open with a
    // blank line.
    for (qsizetype i = text.startsWith(QLatin1String("\n>")) ? 1 : 0; i < segments.size(); ++i) {
      QStringView segment = segments[i];
      // Just the one blank that belongs to the mark is cut; further indentation stays.
      if (segment.startsWith(QLatin1Char(' '))) segment = segment.mid(1);
      appendLines(quote, segment, 50);
    }
  }

  QString out;
  for (const QString& part : {header, quote}) {
    if (!part.isEmpty()) out += QLatin1String("<br>") + part;
  }
  return out;
}

// The order follows ContentReplyHtml, with "<br>" between the pieces in place of a blank. The type
// matters only for the signature here, as the plain quote does not look at the reply mode.
QString LightModelExtension::ContentReplyPlain(const QString& mail, const LightModelPtr& remoteMessage,
                                               const QString& added, bool quickReply, qint64 type) const {
  const QString sign = signatureBlock(*this, mail, quickReply, type);
  const QString quoted = ContentReplyQuotePlain(remoteMessage);
  const auto piece = [](const QString& part) { return part.isEmpty() ? QString() : QLatin1String("<br>") + part; };
  if (ModelServices::prefs()->PrefUseSignatureDown()) return piece(added) + quoted + piece(sign);
  return piece(added) + piece(sign) + quoted;
}

// Null entries are skipped without leaving a stray comma, and an address without mail shows its
// name alone.
QString LightModelExtension::HtmlForAddresses(const QList<AddressPtr>& addresses) {
  // Whole elements joined: an address without mail still closes its span.
  QStringList items;
  for (const AddressPtr& a : addresses) {
    if (!a) continue;
    QString item = QStringLiteral("<span style=\"color:black\">%1</span>").arg(HtmlEscaped(a->addressName()));
    if (const QString mail = a->mail().value_or(QString()); !mail.isEmpty()) {
      item += QStringLiteral(" <a href=\"%1\">&lt;%2&gt;</a>").arg(quill::MailtoHref(mail), HtmlEscaped(mail));
    }
    items << item;
  }
  return items.join(QStringLiteral(", "));
}

// No text gives no lines, but blank text gives one empty line. The width counts the letters of the
// words without blanks, and a line closes after the word that passes it, so lines can be longer
// than span and no word is cut. With span 5, "ab cd ef gh" counts 2, 4, 6 and gives "ab cd ef "
// and then "gh".
QStringList LightModelExtension::BreakStringOnSpaces(const std::optional<QString>& text, qint64 span) {
  if (!text) return QStringList();
  if (text->trimmed().isEmpty()) return QStringList{QString()};
  QStringList lines;
  QString line;
  qint64 count = 0;
  for (QStringView word : QStringView(*text).split(QLatin1Char(' '))) {
    line += word;
    line += QLatin1Char(' ');
    count += word.size();
    if (count > span) {
      lines << line;
      line.clear();
      count = 0;
    }
  }
  // A rest made only of blanks has a count of 0 and adds no line.
  if (count > 0) lines << line.trimmed();
  return lines;
}

}  // namespace skylark
