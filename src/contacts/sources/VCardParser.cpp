// Lines are unfolded first, then each property is split into its name, parameters and value;
// values are decoded by the card's own rules (2.1 quoted-printable and charsets, base64, data:).
#include "contacts/sources/VCardParser.h"

#include <QSet>
#include <QStringDecoder>

namespace skylark {

namespace {

struct Property {
  QByteArray name;                          // upper-case, without its group prefix
  QList<QPair<QByteArray, QByteArray>> params;  // upper-case names; a 2.1 bare value has an empty name
  QByteArray value;                         // still encoded
  bool has(const QByteArray& name, const QByteArray& value) const {
    for (const auto& [n, v] : params) {
      if (n.isEmpty() && name == "TYPE" && v.compare(value, Qt::CaseInsensitive) == 0) return true;
      if (n == name)
        for (const QByteArray& one : v.split(','))
          if (one.trimmed().compare(value, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  }
  QByteArray param(const QByteArray& name) const {
    for (const auto& [n, v] : params)
      if (n == name) return v;
    return {};
  }
  bool quotedPrintable() const {
    return has("ENCODING", "QUOTED-PRINTABLE") || has("TYPE", "QUOTED-PRINTABLE");
  }
  bool base64() const { return has("ENCODING", "B") || has("ENCODING", "BASE64") || has("TYPE", "BASE64"); }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

QByteArray fromQuotedPrintable(const QByteArray& in) {
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '=' && i + 2 < in.size()) {
      const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    if (c == '=' && i == in.size() - 1) break;  // a soft break left at the very end
    out += c;
  }
  return out;
}

// Bytes to text in the property's charset; without one UTF-8 when the bytes are UTF-8, else Latin-1.
QString decodeText(const QByteArray& bytes, const QByteArray& charset) {
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) {
      QString s = decoder.decode(bytes);
      if (!decoder.hasError()) return s;
    }
  }
  if (QByteArrayView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
  return QString::fromLatin1(bytes);
}

// The vCard text escapes: \n, \, \; \\ (3.0, 4.0; harmless in 2.1).
QString unescape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size()) {
      const QChar n = s[++i];
      out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
      continue;
    }
    out += s[i];
  }
  return out;
}

// A structured value's components, split at unescaped ';' (or ',' for lists).
QStringList components(const QString& s, QChar separator) {
  QStringList out;
  QString part;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size()) {
      part += s[i];
      part += s[++i];
      continue;
    }
    if (s[i] == separator) {
      out << unescape(part).trimmed();
      part.clear();
      continue;
    }
    part += s[i];
  }
  out << unescape(part).trimmed();
  return out;
}

// The logical lines of a card's text: folded lines joined, 2.1 soft breaks joined.
QList<QByteArray> unfold(QByteArrayView text) {
  QList<QByteArray> lines;
  qsizetype at = 0;
  bool softBreak = false;  // the last line was a quoted-printable value ending in '='
  while (at < text.size()) {
    qsizetype end = text.indexOf('\n', at);
    if (end < 0) end = text.size();
    QByteArray line = text.sliced(at, end - at).toByteArray();
    at = end + 1;
    if (line.endsWith('\r')) line.chop(1);
    if (softBreak && !lines.isEmpty()) {
      lines.last().chop(1);  // the '='
      lines.last() += line.startsWith(' ') || line.startsWith('\t') ? line.mid(1) : line;
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !lines.isEmpty()) {
      lines.last() += line.mid(1);
    } else {
      if (line.isEmpty()) continue;
      lines << line;
    }
    const QByteArray& last = lines.last();
    const qsizetype colon = last.indexOf(':');
    softBreak = last.endsWith('=') && colon > 0 && last.left(colon).toUpper().contains("QUOTED-PRINTABLE");
  }
  return lines;
}

Property propertyOf(const QByteArray& line) {
  Property p;
  // The value starts after the first ':' outside a quoted parameter.
  qsizetype colon = -1;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon < 0) return p;
  p.value = line.mid(colon + 1);
  const QList<QByteArray> head = line.left(colon).split(';');
  QByteArray name = head.value(0).trimmed().toUpper();
  if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) name = name.mid(dot + 1);  // "item1.EMAIL"
  p.name = name;
  for (qsizetype i = 1; i < head.size(); ++i) {
    const QByteArray& part = head[i];
    const qsizetype eq = part.indexOf('=');
    if (eq < 0) p.params.append({QByteArray(), part.trimmed()});
    else {
      QByteArray v = part.mid(eq + 1).trimmed();
      if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
      p.params.append({part.left(eq).trimmed().toUpper(), v});
    }
  }
  return p;
}

QString textOf(const Property& p) {
  const QByteArray bytes = p.quotedPrintable() ? fromQuotedPrintable(p.value) : p.value;
  return decodeText(bytes, p.param("CHARSET"));
}

// A photo's bytes: 2.1/3.0 base64 inline, 4.0 data: URI; a link is never followed.
void readPhoto(const Property& p, VCard& card) {
  QByteArray v = p.value.trimmed();
  if (v.startsWith("data:")) {
    const qsizetype comma = v.indexOf(',');
    if (comma < 0 || !v.left(comma).contains(";base64")) return;
    v = v.mid(comma + 1);
  } else if (!p.base64()) {
    const QByteArray lower = v.left(16).toLower();
    if (p.param("VALUE").compare("uri", Qt::CaseInsensitive) == 0 || lower.startsWith("http") || lower.startsWith("ftp") ||
        lower.startsWith("file:") || lower.contains("://"))
      card.remotePhoto = true;
    return;
  }
  // Base64 is a third longer than the bytes it holds: past the cap the photo is left out.
  if (v.size() / 4 * 3 > VCardParser::kMaxPhotoBytes) return;
  v.replace(' ', QByteArray()).replace('\t', QByteArray());
  const auto decoded = QByteArray::fromBase64Encoding(v);
  if (decoded && decoded.decoded.size() <= VCardParser::kMaxPhotoBytes) card.photo = decoded.decoded;
}

// The property's name as the line starts with it (its group prefix left on): up to the first ';' or ':'.
QByteArrayView nameOf(const QByteArray& line) {
  qsizetype end = 0;
  while (end < line.size() && line[end] != ';' && line[end] != ':') ++end;
  return QByteArrayView(line.constData(), end).trimmed();
}

// Whether the card's reader takes anything from a property of this name: most of a card (phones,
// addresses, notes) is not split at all.
bool wanted(QByteArrayView name) {
  if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) name = name.sliced(dot + 1);
  static constexpr QByteArrayView kWanted[] = {"N", "FN", "NICKNAME", "ORG", "UID", "EMAIL", "PHOTO", "CATEGORIES", "KIND",
                                              "X-ADDRESSBOOKSERVER-KIND", "MEMBER", "X-ADDRESSBOOKSERVER-MEMBER"};
  for (const QByteArrayView w : kWanted)
    if (name.size() == w.size() && name.compare(w, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// One card's properties; false when it holds nothing to read.
bool readCard(const QList<QByteArray>& lines, VCard& card) {
  QSet<QString> seen;
  for (const QByteArray& line : lines) {
    if (!wanted(nameOf(line))) continue;
    const Property p = propertyOf(line);
    if (p.name.isEmpty()) continue;
    if (p.name == "N") {
      const QStringList parts = components(textOf(p), u';');
      card.last = parts.value(0);
      card.first = parts.value(1);
    } else if (p.name == "FN") {
      card.formatted = unescape(textOf(p)).trimmed();
    } else if (p.name == "NICKNAME") {
      card.nickname = components(textOf(p), u',').value(0);
    } else if (p.name == "ORG") {
      card.organization = components(textOf(p), u';').value(0);
    } else if (p.name == "UID") {
      card.uid = unescape(textOf(p)).trimmed();
    } else if (p.name == "EMAIL") {
      QString mail = unescape(textOf(p)).trimmed();
      if (mail.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) mail = mail.mid(7);
      if (!mail.contains(u'@') || card.mails.size() >= VCardParser::kMaxMails) continue;
      if (const QString key = mail.toLower(); !seen.contains(key)) {
        seen.insert(key);
        card.mails << mail;
      }
    } else if (p.name == "PHOTO") {
      if (card.photo.isEmpty()) readPhoto(p, card);
    } else if (p.name == "CATEGORIES") {
      for (const QString& c : components(textOf(p), u','))
        if (!c.isEmpty() && !card.categories.contains(c)) card.categories << c;
    } else if (p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") {
      card.isGroup = textOf(p).trimmed().compare(QStringLiteral("group"), Qt::CaseInsensitive) == 0;
    } else if (p.name == "MEMBER" || p.name == "X-ADDRESSBOOKSERVER-MEMBER") {
      if (card.members.size() < VCardParser::kMaxMembers) card.members << unescape(textOf(p)).trimmed();
    }
  }
  return !card.mails.isEmpty() || card.isGroup || !card.formatted.isEmpty() || !card.uid.isEmpty();
}

}  // namespace

QString VCard::displayName() const {
  const QString joined = (first + u' ' + last).trimmed();
  return joined.isEmpty() ? formatted : joined;
}

VCardParse VCardParser::parse(QByteArrayView text) {
  VCardParse out;
  const QList<QByteArray> lines = unfold(text);
  QList<QByteArray> card;
  qsizetype cardBytes = 0;
  bool inside = false, over = false;
  const auto is = [](const QByteArray& line, QByteArrayView what) {
    const QByteArrayView t = QByteArrayView(line).trimmed();
    return t.size() == what.size() && t.compare(what, Qt::CaseInsensitive) == 0;
  };
  for (const QByteArray& line : lines) {
    if (is(line, "BEGIN:VCARD")) {
      if (inside) ++out.skipped;  // the one before never ended
      inside = true;
      over = false;
      card.clear();
      cardBytes = 0;
      continue;
    }
    if (!inside) continue;
    if (is(line, "END:VCARD")) {
      inside = false;
      if (over || out.cards.size() >= kMaxCardsPerFile) {
        ++out.skipped;
        continue;
      }
      VCard c;
      if (readCard(card, c)) out.cards << c;
      else ++out.skipped;
      continue;
    }
    cardBytes += line.size() + 2;
    if (cardBytes > kMaxCardBytes) {
      over = true;
      card.clear();
    }
    if (!over) card << line;
  }
  if (inside) ++out.skipped;  // cut short
  return out;
}

namespace {

// A text value as a 3.0 card holds it.
QByteArray escaped(const QString& s) {
  QString out;
  for (const QChar c : s) {
    if (c == u'\\' || c == u',' || c == u';') out += u'\\';
    if (c == u'\n') {
      out += QStringLiteral("\\n");
      continue;
    }
    if (c == u'\r') continue;
    out += c;
  }
  return out.toUtf8();
}

// Lines longer than 75 bytes folded, never inside a UTF-8 sequence.
QByteArray folded(const QByteArray& line) {
  QByteArray out;
  qsizetype at = 0, width = 75;
  while (line.size() - at > width) {
    qsizetype cut = at + width;
    while (cut > at + 1 && (quint8(line[cut]) & 0xC0) == 0x80) --cut;
    out += line.mid(at, cut - at) + "\r\n ";
    at = cut;
    width = 74;
  }
  return out + line.mid(at) + "\r\n";
}

}  // namespace

QByteArray VCardParser::write(const QString& uid, const QString& first, const QString& last, const QString& mail) {
  QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  out += folded("UID:" + escaped(uid));
  out += folded("N:" + escaped(last) + ';' + escaped(first) + ";;;");
  const QString full = (first + u' ' + last).trimmed();
  out += folded("FN:" + escaped(full.isEmpty() ? mail : full));
  out += folded("EMAIL;TYPE=INTERNET:" + escaped(mail));
  out += "END:VCARD\r\n";
  return out;
}

}  // namespace skylark
