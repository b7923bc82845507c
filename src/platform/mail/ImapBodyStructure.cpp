// BODYSTRUCTURE and ENVELOPE into the layer's part tree and header.
#include "platform/mail/ImapBodyStructure.h"

#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MailCharset.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"
#include "platform/mail/MimeTreeReader.h"

#include <cstring>
#include <string>

namespace skylark {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

QByteArray bytesOf(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }
QString utf8Of(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The names and values nearly every structure repeats are shared texts, not copies made per
// part; each is used only where the bytes give exactly that text.
const QString& sharedText(std::string_view s, bool lowerCase) {
  static const QString kNone;
  static const QString kTexts[] = {
      QStringLiteral("text/plain"),        QStringLiteral("text/html"),
      QStringLiteral("multipart/mixed"),   QStringLiteral("multipart/alternative"),
      QStringLiteral("multipart/related"), QStringLiteral("application/pdf"),
      QStringLiteral("application/octet-stream"), QStringLiteral("utf-8"),
      QStringLiteral("us-ascii"),          QStringLiteral("UTF-8"),
      QStringLiteral("US-ASCII"),          QStringLiteral("iso-8859-1"),
      QStringLiteral("ISO-8859-1"),        QStringLiteral("flowed"),
      QStringLiteral("yes"),               QStringLiteral("no"),
  };
  for (const QString& t : kTexts) {
    if (t.size() != qsizetype(s.size())) continue;
    bool same = true;
    for (size_t i = 0; i < s.size() && same; ++i) same = t[qsizetype(i)] == QLatin1Char(lowerCase ? asciiLower(s[i]) : s[i]);
    if (same) return t;
  }
  return kNone;
}

const QByteArray& sharedName(std::string_view lowered) {
  static const QByteArray kNone;
  static const QByteArray kNames[] = {QByteArrayLiteral("charset"), QByteArrayLiteral("name"), QByteArrayLiteral("boundary"),
                                      QByteArrayLiteral("filename"), QByteArrayLiteral("format"), QByteArrayLiteral("delsp"),
                                      QByteArrayLiteral("type"), QByteArrayLiteral("start"), QByteArrayLiteral("size")};
  for (const QByteArray& n : kNames)
    if (std::string_view(n.constData(), size_t(n.size())) == lowered) return n;
  return kNone;
}

// ASCII text as a QString, lower-cased when asked, in one allocation (or none for a shared text).
QString latinText(std::string_view s, bool lowerCase) {
  if (!s.data()) return QString();  // NIL
  if (s.empty()) return QString::fromLatin1(s.data(), 0);
  if (const QString& shared = sharedText(s, lowerCase); !shared.isNull()) return shared;
  QString out(qsizetype(s.size()), Qt::Uninitialized);
  QChar* o = out.data();
  for (char c : s) *o++ = QLatin1Char(lowerCase ? asciiLower(c) : c);
  return out;
}

// "type/subtype" lower-cased, as the parser's mimeType reads.
QString joinedType(std::string_view type, std::string_view subtype) {
  if (!isAscii(type) || !isAscii(subtype)) return utf8Of(type).toLower() + QLatin1Char('/') + utf8Of(subtype).toLower();
  char small[64];
  std::string large;
  const size_t n = type.size() + 1 + subtype.size();
  char* out = small;
  if (n > sizeof small) {
    large.resize(n);
    out = large.data();
  }
  std::memcpy(out, type.data(), type.size());
  out[type.size()] = '/';
  std::memcpy(out + type.size() + 1, subtype.data(), subtype.size());
  return latinText(std::string_view(out, n), true);
}

struct Walk {
  const ImapNodeTree& tree;
  const ImapReadLimits& limits;
  int parts = 0;
  Error error;
};

// Parameters as the parser would decode them from the part's own header. Plain ASCII values
// without RFC 2231 names need no decoder: they are the trimmed values, the first of a name winning.
QMap<QByteArray, QString> parametersOf(const ImapNodeTree& t, uint32_t list) {
  QMap<QByteArray, QString> out;
  if (!list || t[list].kind != ImapNode::List) return out;
  bool simple = true;
  int count = 0;
  for (uint32_t c = t[list].first; c; c = t[c].next) {
    const std::string_view v = t[c].text();
    if (count % 2 == 0 && v.find('*') != std::string_view::npos) simple = false;
    if (!MimeHeaderText::isPlainPrintable(v)) simple = false;
    ++count;
  }
  if (simple) {
    for (uint32_t name = t[list].first; name && t[name].next && out.size() < MimeParameters::kMaxParameters;
         name = t[t[name].next].next) {
      const std::string_view n = trimmed(t[name].text());
      char lowered[32];
      QByteArray key;
      if (n.size() <= sizeof lowered) {
        for (size_t i = 0; i < n.size(); ++i) lowered[i] = asciiLower(n[i]);
        key = sharedName(std::string_view(lowered, n.size()));
      }
      if (key.isNull()) key = bytesOf(n).toLower();
      if (!out.contains(key)) out.insert(key, latinText(trimmed(t[t[name].next].text()), false));
    }
    return out;
  }
  QList<MimeRawParameter> raw;
  for (uint32_t name = t[list].first; name && t[name].next && raw.size() < MimeParameters::kMaxParameters;
       name = t[t[name].next].next)
    if (t[name].isText()) raw.append({bytesOf(t[name].text()), bytesOf(t[t[name].next].text())});
  return MimeParameters::decode(raw);
}

MCOEncoding encodingOf(std::string_view e) {
  if (e.empty()) return MCOEncoding7Bit;
  if (imapIs(e, "7BIT")) return MCOEncoding7Bit;
  if (imapIs(e, "8BIT")) return MCOEncoding8Bit;
  if (imapIs(e, "BINARY")) return MCOEncodingBinary;
  if (imapIs(e, "BASE64")) return MCOEncodingBase64;
  if (imapIs(e, "QUOTED-PRINTABLE")) return MCOEncodingQuotedPrintable;
  return encodingForName(bytesOf(e).trimmed().toLower());
}

// What the parser reads from a part's own header, read from the structure instead: the type's
// parameters, and the disposition (a list of its token and its parameters) and location.
void describe(MCOAbstractPart& part, const ImapNodeTree& t, const QString& mimeType, uint32_t typeParams,
              uint32_t disposition, uint32_t location) {
  part.setMimeType(mimeType);
  const QMap<QByteArray, QString> params = parametersOf(t, typeParams);
  part.setContentTypeParameters(params);
  part.setCharset(params.value(QByteArrayLiteral("charset")));
  QMap<QByteArray, QString> dispositionParams;
  if (disposition && t[disposition].kind == ImapNode::List) {
    const uint32_t token = t.child(disposition, 0);
    if (token && t[token].isText()) {
      const std::string_view d = trimmed(t[token].text());
      part.setInlineAttachment(imapIs(d, "inline"));
      part.setAttachment(imapIs(d, "attachment"));
      dispositionParams = parametersOf(t, t.child(disposition, 1));
    }
  }
  QString filename = dispositionParams.value(QByteArrayLiteral("filename"));
  if (filename.isEmpty()) filename = params.value(QByteArrayLiteral("name"));
  part.setFilename(filename);
  if (location && t[location].isText()) part.setContentLocation(ImapDecodedText(t[location].text()));
}

// The body fields every single part has: id, description, encoding (children 3 to 5).
void describeFields(MCOAbstractPart& part, const ImapNodeTree& t, uint32_t body) {
  if (const uint32_t id = t.child(body, 3); id && t[id].isText())
    part.setContentID(QString::fromUtf8(MimeHeaderText::unfold(bytesOf(t[id].text()))));
  if (const uint32_t d = t.child(body, 4); d && t[d].isText()) part.setContentDescription(ImapDecodedText(t[d].text()));
  const uint32_t enc = t.child(body, 5);
  part.setEncoding(encodingOf(enc && t[enc].isText() ? t[enc].text() : std::string_view()));
}

QString childId(const QString& prefix, int index) {
  static const QString kTopLevel[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                      QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")};
  if (prefix.isEmpty()) return index < 9 ? kTopLevel[index] : QString::number(index + 1);
  return prefix + QLatin1Char('.') + QString::number(index + 1);
}

// A type or subtype as written, or the fallback for a missing or empty one.
std::string_view typeText(const ImapNodeTree& t, uint32_t n, std::string_view fallback) {
  if (!n || !t[n].isText() || t[n].size == 0) return fallback;
  return t[n].text();
}

MCOPartPtr convert(Walk& w, uint32_t body, const QString& ownId, const QString& childPrefix, int depth);

// The body of a message, or of an attached message whose section is prefix.
MCOPartPtr convertBody(Walk& w, uint32_t body, const QString& prefix, int depth) {
  if (!body || w.tree[body].kind != ImapNode::List) return nullptr;
  const uint32_t first = w.tree[body].first;
  if (first && w.tree[first].kind == ImapNode::List) return convert(w, body, {}, prefix, depth);
  const QString id = prefix.isEmpty() ? QStringLiteral("1") : prefix + QStringLiteral(".1");
  return convert(w, body, id, id, depth);
}

MCOPartPtr convert(Walk& w, uint32_t body, const QString& ownId, const QString& childPrefix, int depth) {
  const ImapNodeTree& t = w.tree;
  // Parts deeper than the parser reads are dropped as it drops them.
  if (w.error || !body || t[body].kind != ImapNode::List || depth > kMaxMimeDepth) return nullptr;
  if (++w.parts > w.limits.maxParts) {
    w.error = makeMailError(MailErrorParse, QStringLiteral("The message has more parts than allowed."));
    return nullptr;
  }
  const uint32_t first = t[body].first;
  if (!first) return nullptr;
  if (t[first].kind == ImapNode::List) {
    // multipart: the parts, the subtype, then parameters, disposition, language, location.
    auto node = std::make_shared<MCOAbstractMultipart>();
    uint32_t c = first;
    int index = 0;
    QList<MCOPartPtr> children;
    for (; c && t[c].kind == ImapNode::List; c = t[c].next, ++index) {
      const QString id = childId(childPrefix, index);
      if (MCOPartPtr child = convert(w, c, id, id, depth + 1)) children.append(child);
      if (w.error) return nullptr;
    }
    const uint32_t subtype = c;
    const uint32_t params = subtype ? t[subtype].next : 0;
    const uint32_t disposition = params ? t[params].next : 0;
    const uint32_t language = disposition ? t[disposition].next : 0;
    const uint32_t location = language ? t[language].next : 0;
    describe(*node, t, joinedType("multipart", typeText(t, subtype, "mixed")), params, disposition, location);
    node->setUniqueID(ownId);
    node->setParts(children);
    return node;
  }
  // A single part: type, subtype, parameters, id, description, encoding, size, then what the
  // type adds (lines for text; envelope, body and lines for an attached message), then the
  // extension: MD5, disposition, language, location.
  const uint32_t subtype = t.child(body, 1);
  const std::string_view type = typeText(t, first, "application");
  uint32_t extension;
  MCOPartPtr result;
  if (imapIs(type, "text")) {
    auto node = std::make_shared<MCOAttachment>();
    result = node;
    extension = t.child(body, 8);
    const uint32_t md5 = extension;
    const uint32_t disposition = md5 ? t[md5].next : 0;
    const uint32_t language = disposition ? t[disposition].next : 0;
    describe(*node, t, joinedType("text", typeText(t, subtype, "plain")), t.child(body, 2), disposition,
             language ? t[language].next : 0);
    describeFields(*node, t, body);
  } else if (imapIs(type, "message") && imapIs(t[subtype].text(), "rfc822") &&
             t[t.child(body, 7)].kind == ImapNode::List) {
    auto node = std::make_shared<MCOAbstractMessagePart>();
    result = node;
    const uint32_t md5 = t.child(body, 10);
    const uint32_t disposition = md5 ? t[md5].next : 0;
    const uint32_t language = disposition ? t[disposition].next : 0;
    describe(*node, t, QStringLiteral("message/rfc822"), t.child(body, 2), disposition, language ? t[language].next : 0);
    describeFields(*node, t, body);
    node->setHeader(ImapHeaderFromEnvelope(t, t.child(body, 7), {}));
    node->setUniqueID(ownId);
    node->setMainPart(convertBody(w, t.child(body, 8), ownId, depth + 1));
    if (w.error) return nullptr;
    return node;
  } else {
    auto node = std::make_shared<MCOAttachment>();
    result = node;
    const uint32_t md5 = t.child(body, 7);
    const uint32_t disposition = md5 ? t[md5].next : 0;
    const uint32_t language = disposition ? t[disposition].next : 0;
    describe(*node, t, joinedType(type, typeText(t, subtype, "octet-stream")), t.child(body, 2), disposition,
             language ? t[language].next : 0);
    describeFields(*node, t, body);
  }
  result->setUniqueID(ownId);
  return result;
}

// One envelope address list as addresses; group markers (no host) are passed over, their
// members follow as plain addresses.
void addressesOf(const ImapNodeTree& t, uint32_t list, const QByteArray& rawCharset, QList<MCOAddress>* out) {
  if (!list || t[list].kind != ImapNode::List) return;
  for (uint32_t a = t[list].first; a && out->size() < kMaxAddressesPerHeader; a = t[a].next) {
    if (t[a].kind != ImapNode::List) continue;
    const uint32_t name = t.child(a, 0), mailbox = t.child(a, 2), host = mailbox ? t[mailbox].next : 0;
    if (!mailbox || !host || !t[mailbox].isText() || !t[host].isText()) continue;
    const std::string_view m = t[mailbox].text(), h = t[host].text();
    QString box;
    if (isAscii(m) && isAscii(h)) {
      box = QString(qsizetype(m.size() + 1 + h.size()), Qt::Uninitialized);
      QChar* o = box.data();
      for (char c : m) *o++ = QLatin1Char(c);
      *o++ = QLatin1Char('@');
      for (char c : h) *o++ = QLatin1Char(c);
    } else {
      box.reserve(qsizetype(m.size() + h.size() + 1));
      box += utf8Of(m);
      box += QLatin1Char('@');
      box += utf8Of(h);
    }
    out->append(MCOAddress::addressWithDisplayName(name && t[name].isText() ? ImapDecodedText(t[name].text(), rawCharset) : QString(), box));
  }
}

// Two lists of the same tokens (kinds and bytes), nested alike; NIL is no list.
bool sameList(const ImapNodeTree& t, uint32_t a, uint32_t b) {
  if (!a || !b || t[a].kind != ImapNode::List || t[b].kind != ImapNode::List) return false;
  // Addresses are lists of four strings; anything deeper is compared no further.
  uint32_t x = t[a].first, y = t[b].first;
  for (; x && y; x = t[x].next, y = t[y].next) {
    const ImapNode &p = t[x], &q = t[y];
    if (p.kind != q.kind) return false;
    if (p.kind == ImapNode::List) {
      uint32_t u = p.first, v = q.first;
      for (; u && v; u = t[u].next, v = t[v].next)
        if (t[u].kind != t[v].kind || t[u].kind == ImapNode::List || t[u].text() != t[v].text()) return false;
      if (u || v) return false;
    } else if (p.text() != q.text()) {
      return false;
    }
  }
  return !x && !y;
}

}  // namespace

QString ImapDecodedText(std::string_view raw, const QByteArray& rawCharset) {
  if (MimeHeaderText::isPlainPrintable(raw)) {
    const std::string_view s = trimmed(raw);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
  }
  return MimeHeaderText::decode(raw, rawCharset);
}

Error ImapPartFromBodyStructure(const ImapNodeTree& tree, uint32_t node, const ImapReadLimits& limits, MCOPartPtr* root) {
  Walk w{tree, limits, 0, {}};
  MCOPartPtr part = convertBody(w, node, {}, 0);
  if (w.error) return w.error;
  *root = std::move(part);
  return {};
}

std::shared_ptr<MCOMessageHeader> ImapHeaderFromEnvelope(const ImapNodeTree& t, uint32_t env,
                                                        QList<MCOHeaderField> extraFields, const QByteArray& bodyCharset) {
  if (!env || t[env].kind != ImapNode::List) return MCOMessageHeader::headerWithFields(extraFields, bodyCharset);
  // date, subject, from, sender, reply-to, to, cc, bcc, in-reply-to, message-id
  uint32_t item[10] = {};
  uint32_t c = t[env].first;
  for (int i = 0; i < 10 && c; ++i, c = t[c].next) item[i] = c;
  QList<MCOHeaderField> fields;
  fields.reserve(4 + extraFields.size());
  auto add = [&](const QByteArray& name, uint32_t n) {
    if (n && t[n].isText()) fields.append({name, bytesOf(t[n].text())});
  };
  add(QByteArrayLiteral("Date"), item[0]);
  add(QByteArrayLiteral("Subject"), item[1]);
  bool extraInReplyTo = false;
  for (const MCOHeaderField& f : extraFields)
    if (f.first.trimmed().compare("In-Reply-To", Qt::CaseInsensitive) == 0) extraInReplyTo = true;
  if (!extraInReplyTo) add(QByteArrayLiteral("In-Reply-To"), item[8]);
  add(QByteArrayLiteral("Message-ID"), item[9]);
  fields += extraFields;
  // Undeclared 8-bit text is read in the charset the body declares when it decodes cleanly in
  // it, else in the one guessed over the subject and every name together (one of them alone says
  // too little), preferring the charsets the names' encoded words are in.
  QByteArray charset = bodyCharset;
  QList<MCOHeaderField> written = fields;
  for (int i = 2; i < 8; ++i) {
    if (!item[i] || t[item[i]].kind != ImapNode::List) continue;
    for (uint32_t a = t[item[i]].first; a; a = t[a].next) {
      const uint32_t name = t[a].kind == ImapNode::List ? t.child(a, 0) : 0;
      if (name && t[name].isText()) written.append({QByteArray(), bytesOf(t[name].text())});
    }
  }
  if (const QByteArray text = MCOMessageHeader::unlabelledText(written);
      !text.isEmpty() && (charset.isEmpty() || !MailCharset::decodesCleanly(text, charset)))
    charset = MailCharset::guess(text, MCOMessageHeader::encodedWordCharsets(written));
  // The addresses are already split: they are set as the server read them, and not written
  // out as fields only to be parsed again.
  std::shared_ptr<MCOMessageHeader> header = MCOMessageHeader::headerWithFieldsExceptAddresses(fields, charset);
  // Servers fill Sender and Reply-To from From when the message has none: a list the same as
  // one read before is that list again, not read twice.
  QList<MCOAddress> lists[6];
  for (int i = 0; i < 6; ++i) {
    int same = 0;
    while (same < i && !sameList(t, item[2 + same], item[2 + i])) ++same;
    if (same < i) lists[i] = lists[same];
    else addressesOf(t, item[2 + i], charset, &lists[i]);
  }
  const QList<MCOAddress>&from = lists[0], &sender = lists[1], &replyTo = lists[2], &to = lists[3], &cc = lists[4],
                         &bcc = lists[5];
  header->setFrom(from.isEmpty() ? std::nullopt : std::optional<MCOAddress>(from.first()));
  header->setSender(sender.isEmpty() ? std::nullopt : std::optional<MCOAddress>(sender.first()));
  header->setReplyTo(replyTo);
  header->setTo(to);
  header->setCc(cc);
  header->setBcc(bcc);
  return header;
}

}  // namespace skylark
