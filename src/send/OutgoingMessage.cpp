// Building an outgoing message once.
#include "send/OutgoingMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include "core/Info.h"
#include "core/LogSink.h"
#include "core/QuillHtml.h"
#include "platform/mail/HeaderValue.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/SLProxy.h"
#include "send/RedirectBuilder.h"

namespace skylark {

namespace {

// Only the last extension is looked at and the name's side is lowercased for the test. With "exe"
// in the list, "photo.EXE" becomes "photo" and "a.exe.png" stays as it is. A name whose last dot
// is its first or last character comes back unchanged, so the result is never an empty stem.
QString withoutForbiddenExtension(const QString& name, const QStringList& forbidden) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return name;
  return forbidden.contains(name.mid(dot + 1).toLower()) ? name.left(dot) : name;
}

// Fills the builder with everything but a redirect's source.
void fill(OutgoingMessage& m, MCOMessageBuilder& builder) {
  auto header = std::make_shared<MCOMessageHeader>();
  header->setMessageID(m.messageId);
  header->setDate(m.date);
  header->setFrom(MCOAddress::addressWithDisplayName(HeaderValue::text(m.identityName), m.identityAddress));
  header->setTo(m.to);
  header->setCc(m.cc);
  header->setBcc(m.bcc);
  header->setSubject(HeaderValue::text(m.subject));
  header->setInReplyTo(HeaderValue::msgIds(m.inReplyTo));
  header->setReferences(HeaderValue::msgIds(m.references));
  header->setUserAgent(Info::sharedInfo().appVersion().isEmpty() ? QStringLiteral("Skylark") : QStringLiteral("Skylark %1").arg(Info::sharedInfo().appVersion()));
  if (const QString priority = xPriorityValue(m.priority); !priority.isEmpty())
    header->setExtraHeaderValue(HeaderValue::text(priority), QStringLiteral("X-Priority"));
  builder.setHeader(header);
  // A null text becomes an empty string, so the builder is always given a plain body.
  builder.setTextBody(m.text.isNull() ? QStringLiteral("") : m.text);
  // Works on a copy: the message's own list stays as it was, and the parts made from files follow
  // the ones it already held.
  QList<MCOAttachmentPtr> attachments = m.attachments;
  QList<OutgoingFile> inlined;
  for (const OutgoingFile& f : std::as_const(m.files)) {
    if (f.isInline) inlined << f;
    else {
      const QString name = f.fileName.isEmpty() ? QFileInfo(f.path).fileName() : f.fileName;
      auto part = MCOAttachment::attachmentWithFile(f.path, name);
      if (!f.contentType.isEmpty()) part->setMimeType(f.contentType);
      attachments << part;
    }
  }
  if (m.html) {
    QStringList removed;
    // Must run before the related parts are made: it cuts `inlined` down to the files the HTML
    // names and gives each of those a Content-ID.
    const QString html = htmlForSending(*m.html, inlined, &removed);
    for (const QString& url : std::as_const(removed))
      SystemLog(kLogWordError, QStringLiteral("A file URL was taken out of the message's HTML: %1").arg(url));
    builder.setHTMLBody(html);
    for (const OutgoingFile& f : std::as_const(inlined)) {
      const QString name = withoutForbiddenExtension(f.fileName.isEmpty() ? QFileInfo(f.path).fileName() : f.fileName, m.forbiddenExtensions);
      auto part = MCOAttachment::attachmentWithFile(f.path, name);
      if (!f.contentType.isEmpty()) part->setMimeType(f.contentType);
      // Never empty here: a file stays in `inlined` only with an id it brought or one made for it,
      // and the HTML's "cid:" carries the same text.
      part->setContentID(f.contentId);
      part->setInlineAttachment(true);
      builder.addRelatedAttachment(part);
    }
  }
  builder.setAttachments(attachments);
}

// Both build functions call this first and it writes into the caller's message, so building the
// same message again keeps its Message-ID and date.
void fixIdAndDate(OutgoingMessage& m) {
  if (m.messageId.isEmpty()) m.messageId = SLProxy::shared().messageIdFor(m.identityAddress);
  if (!m.date.isValid()) m.date = QDateTime::currentDateTime();
}

QByteArray redirected(OutgoingMessage& m, Error* error) {
  // A source that is set but empty would give a Resent block over nothing, so it is an error.
  if (m.redirectSource->isEmpty()) {
    if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The redirected message has no source"));
    return {};
  }
  redirect::Block block;
  // The name goes in raw, because the redirect builder passes each name and mailbox through
  // HeaderValue itself. Bcc is left out of the block on purpose: those recipients appear only in
  // the envelope.
  block.from = MCOAddress::addressWithDisplayName(m.identityName, m.identityAddress);
  block.to = m.to;
  block.cc = m.cc;
  block.date = m.date;
  block.messageId = m.messageId;
  return redirect::build(*m.redirectSource, block);
}

}  // namespace

QString htmlForSending(const QString& html, QList<OutgoingFile>& inlineFiles, QStringList* removed) {
  QString out = html;
  // The editor's marker after an image's source, which only keeps its page from caching it.
  static const QRegularExpression dummy(QStringLiteral("\\?quill_dummy=[^\"]+\""), QRegularExpression::CaseInsensitiveOption);
  // The pattern takes the closing quote along, so the replacement puts it back:
  // src="cid:x?quill_dummy=12" becomes src="cid:x". This comes first because the searches below
  // compare the whole attribute up to that quote.
  out.replace(dummy, QStringLiteral("\""));
  QList<OutgoingFile> found;
  // Each file is a copy, so a new Content-ID reaches the caller only through `found`, which
  // replaces the list after the loop.
  for (OutgoingFile f : inlineFiles) {
    const QString url = f.path.startsWith(QLatin1String("file://")) ? f.path : QStringLiteral("file://") + f.path;
    const QString encoded = QUrl::fromLocalFile(f.path).toString(QUrl::FullyEncoded);
    // A part the HTML already names by its Content-ID (the editor's images, a forwarded
    // message's own) is there as it is.
    bool here = !f.contentId.isEmpty() && out.contains(QStringLiteral("src=\"cid:%1\"").arg(f.contentId));
    for (const QString& form : {url, encoded}) {
      const QString attribute = QStringLiteral("src=\"%1\"").arg(form);
      if (!out.contains(attribute)) continue;
      if (f.contentId.isEmpty()) f.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
      out.replace(attribute, QStringLiteral("src=\"cid:%1\"").arg(f.contentId));
      here = true;
    }
    if (here) found << f;
    else SystemLog(kLogWordError, QStringLiteral("Cannot find %1 in mail text").arg(url));
  }
  inlineFiles = found;
  // Whatever file URL is left goes: a quoted attribute value becomes empty, a bare URL vanishes.
  static const QRegularExpression quoted(QStringLiteral("([\"'])\\s*file:[^\"']*\\1"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bare(QStringLiteral("\\bfile:[^\\s\"'<>]+"), QRegularExpression::CaseInsensitiveOption);
  for (const QRegularExpression* pattern : {&quoted, &bare}) {
    for (auto it = pattern->globalMatch(out); it.hasNext();) {
      // Matches are collected before the text is replaced; those of the quoted pattern include
      // their quotes.
      const QString url = it.next().captured(0);
      if (removed) *removed << url;
    }
    out.replace(*pattern, pattern == &quoted ? QStringLiteral("\"\"") : QString());
  }
  return out;
}

QByteArray buildOutgoing(OutgoingMessage& m, Error* error) {
  fixIdAndDate(m);
  if (m.redirectSource) return redirected(m, error);
  MCOMessageBuilder builder;
  fill(m, builder);
  return builder.data(error);
}

// A redirect is put together in memory and written in one go; any other message is left to the
// builder to write.
Error buildOutgoingInto(OutgoingMessage& m, const QString& path, qint64* size) {
  fixIdAndDate(m);
  if (m.redirectSource) {
    Error error;
    const QByteArray bytes = redirected(m, &error);
    // Empty bytes mean failure even when no error was set, so the caller never gets a success
    // without a file.
    if (bytes.isEmpty()) return error.ok() ? Error(kSkylarkErrorDomain, 1, QStringLiteral("The message could not be built")) : error;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
      return Error(kSkylarkErrorDomain, 1, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (size) *size = bytes.size();
    return {};
  }
  MCOMessageBuilder builder;
  fill(m, builder);
  return builder.writeToFile(path, size);
}

QByteArray SmtpEnvelope::text() const {
  QByteArray out = from.toUtf8() + '\n';
  for (const QString& r : recipients) out += r.toUtf8() + '\n';
  return out;
}

std::optional<SmtpEnvelope> SmtpEnvelope::parse(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  // The closing newline leaves one empty piece after the split; only that one is dropped, so a
  // further blank line still fails below.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() < 2) return std::nullopt;
  SmtpEnvelope e;
  e.from = QString::fromUtf8(lines.takeFirst());
  for (const QByteArray& l : lines) {
    // One bad line rejects the whole envelope, so a damaged text never turns into a shorter list
    // of recipients.
    if (l.isEmpty() || !l.contains('@')) return std::nullopt;
    e.recipients << QString::fromUtf8(l);
  }
  return e;
}

std::optional<SmtpEnvelope> envelopeOf(const OutgoingMessage& m) {
  if (!m.redirectSource) return std::nullopt;
  SmtpEnvelope e;
  // A mailbox is one word: what could end a line or an SMTP command never gets in.
  const auto mailbox = [](const QString& a) { return HeaderValue::text(a).remove(u' '); };
  e.from = mailbox(m.identityAddress);
  for (const QList<MCOAddress>* list : {&m.to, &m.cc, &m.bcc})
    for (const MCOAddress& a : *list)
      if (const QString box = mailbox(a.mailbox()); !box.isEmpty() && !e.recipients.contains(box, Qt::CaseInsensitive)) e.recipients << box;
  return e;
}

QString xPriorityValue(int priority) {
  switch (priority) {
    case 1: return QStringLiteral("4");
    case 2: return QStringLiteral("2");
    default: return {};
  }
}

QStringList referencesForAnswer(const QStringList& references, const QStringList& inReplyTo, const QString& messageId) {
  QStringList ids = HeaderValue::msgIds(references);
  if (ids.isEmpty()) {
    const QStringList parent = HeaderValue::msgIds(inReplyTo);
    if (!parent.isEmpty()) ids << parent.first();
  }
  if (const auto own = HeaderValue::msgId(messageId)) ids << *own;
  // At most 20 ids remain. Of 25, the first and the 7th to 25th are kept, so the start of the
  // thread and the nearest ancestors survive.
  if (ids.size() > 20) ids = QStringList{ids.first()} + ids.mid(ids.size() - 19);
  return ids;
}

namespace {

bool asciiOnly(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x7f) return false;
  return true;
}

}  // namespace

QString wireMailbox(const QString& mailbox) {
  const qsizetype at = mailbox.lastIndexOf(u'@');
  if (at <= 0) return {};
  const QString domain = mailbox.mid(at + 1);
  if (asciiOnly(domain)) return mailbox;
  const QByteArray ace = QUrl::toAce(domain);
  if (ace.isEmpty()) return {};
  return mailbox.left(at + 1) + QString::fromLatin1(ace);
}

// Keeps order and length: an address whose domain cannot be converted stays in the list with an
// empty mailbox.
QList<MCOAddress> onWire(const QList<MCOAddress>& list) {
  QList<MCOAddress> out;
  for (MCOAddress a : list) {
    a.setMailbox(wireMailbox(a.mailbox()));
    out << a;
  }
  return out;
}

QStringList unsendableMailboxes(const QList<QList<MCOAddress>>& lists, QStringList* international) {
  QStringList invalid;
  for (const QList<MCOAddress>& list : lists)
    for (const MCOAddress& a : list) {
      const QString mailbox = a.mailbox();
      const qsizetype at = mailbox.lastIndexOf(u'@');
      // Tested before anything else, so a mailbox lands in one list at most. It is kept out of
      // `invalid` even when the caller passes no `international`.
      if (at > 0 && !asciiOnly(mailbox.left(at))) {
        if (international) *international << mailbox;
        continue;
      }
      const QString wire = wireMailbox(mailbox);
      // The check runs on the converted, lowercased form, but the mailbox is reported as it was
      // written.
      if (wire.isEmpty() || !quill::validateEmailSpecialChars(wire.toLower())) invalid << mailbox;
    }
  return invalid;
}

}  // namespace skylark
