// The header of a message, read leniently from raw fields or set for building.
#include "platform/mail/MCOMessageHeader.h"

#include "platform/mail/MailCharset.h"
#include "platform/mail/MailDateParser.h"
#include "platform/mail/MimeHeaderText.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace skylark {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A field name equal to a lower-case name, blanks around it and case aside.
bool nameIs(const QByteArray& field, QByteArrayView name) {
  qsizetype b = 0, e = field.size();
  while (b < e && isBlank(field[b])) ++b;
  while (e > b && isBlank(field[e - 1])) --e;
  const qsizetype n = name.size();
  if (e - b != n) return false;
  for (qsizetype i = 0; i < n; ++i) {
    char c = field[b + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// A wanted field name in the form nameIs compares with: its UTF-8 bytes trimmed, ASCII lowered.
// Names are short ASCII words, lowered in place here without a copy on the heap.
class ComparedName {
 public:
  explicit ComparedName(const QString& name) {
    bool ascii = name.size() <= qsizetype(sizeof(buffer_));
    for (qsizetype i = 0; ascii && i < name.size(); ++i) ascii = name[i].unicode() < 0x80;
    if (!ascii) {
      spill_ = name.toUtf8().trimmed().toLower();
      view_ = spill_;
      return;
    }
    qsizetype n = 0;
    for (const QChar c : name) {
      char ch = char(c.unicode());
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
      buffer_[n++] = ch;
    }
    qsizetype b = 0, e = n;
    while (b < e && isBlank(buffer_[b])) ++b;
    while (e > b && isBlank(buffer_[e - 1])) --e;
    view_ = QByteArrayView(buffer_ + b, e - b);
  }
  ComparedName(const ComparedName&) = delete;
  ComparedName& operator=(const ComparedName&) = delete;
  QByteArrayView view() const { return view_; }

 private:
  char buffer_[64];
  QByteArray spill_;
  QByteArrayView view_;
};

// Unstructured text; plain printable ASCII needs no decoder, only the trim it would do.
QString decodedText(const QByteArray& raw, const QByteArray& rawCharset) {
  if (!MimeHeaderText::isPlainPrintable(std::string_view(raw.constData(), size_t(raw.size()))))
    return MimeHeaderText::decode(raw, rawCharset);
  qsizetype b = 0, e = raw.size();
  while (b < e && raw[b] == ' ') ++b;
  while (e > b && raw[e - 1] == ' ') --e;
  return QString::fromLatin1(raw.constData() + b, e - b);
}

}  // namespace

QStringList MessageIds::parse(const char* s, qsizetype size) {
  QStringList ids;
  if (!s) return ids;
  char small[256];
  std::string large;
  // Inside brackets blanks, line breaks and stray "<" are no part of an id.
  bool sawBracket = false;
  for (qsizetype i = 0; i < size;) {
    const char* open = static_cast<const char*>(memchr(s + i, '<', size_t(size - i)));
    if (!open) break;
    const qsizetype from = open - s + 1;
    const char* close = static_cast<const char*>(memchr(s + from, '>', size_t(size - from)));
    if (!close) break;
    sawBracket = true;
    const qsizetype to = close - s;
    const qsizetype n = to - from;
    char* out = small;
    if (n > qsizetype(sizeof small)) {
      large.resize(size_t(n));
      out = large.data();
    }
    qsizetype k = 0;
    for (qsizetype j = from; j < to; ++j)
      if (s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n' && s[j] != '<') out[k++] = s[j];
    if (k > 0) ids << QString::fromUtf8(out, k);
    i = to + 1;
  }
  if (sawBracket) return ids;
  // No brackets: blank-separated words with an "@", comments left out.
  std::string word;
  int depth = 0;
  auto flush = [&] {
    if (!word.empty() && word.find('@') != std::string::npos) ids << QString::fromUtf8(word.data(), qsizetype(word.size()));
    word.clear();
  };
  for (qsizetype i = 0; i < size; ++i) {
    const char c = s[i];
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0) {
      if (isBlank(c)) flush();
      else word += c;
    }
  }
  flush();
  return ids;
}

QDateTime MailDates::parse(const QByteArray& raw) { return MailDateParser::parse(raw).toDateTime(); }

std::shared_ptr<MCOMessageHeader> MCOMessageHeader::headerWithFields(const QList<MCOHeaderField>& fields,
                                                                     const QByteArray& rawCharset) {
  return read(fields, true, rawCharset);
}

std::shared_ptr<MCOMessageHeader> MCOMessageHeader::headerWithFieldsExceptAddresses(const QList<MCOHeaderField>& fields,
                                                                                    const QByteArray& rawCharset) {
  return read(fields, false, rawCharset);
}

QByteArray MCOMessageHeader::unlabelledText(const QList<MCOHeaderField>& fields) {
  QByteArray text;
  const qsizetype count = std::min<qsizetype>(fields.size(), kMaxHeaderFields);
  for (qsizetype i = 0; i < count; ++i) {
    const MCOHeaderField& f = fields[i];
    if (MailCharset::isAscii(f.second)) continue;
    if (!text.isEmpty()) text += '\n';
    text += f.second;
  }
  return MailCharset::isValidUtf8(text) ? QByteArray() : text;
}

QList<QByteArray> MCOMessageHeader::encodedWordCharsets(const QList<MCOHeaderField>& fields) {
  QList<QByteArray> charsets;
  constexpr int kMaxCharsets = 4;
  const qsizetype count = std::min<qsizetype>(fields.size(), kMaxHeaderFields);
  for (qsizetype i = 0; i < count && charsets.size() < kMaxCharsets; ++i) {
    const QByteArray& v = fields[i].second;
    for (qsizetype at = v.indexOf("=?"); at >= 0 && charsets.size() < kMaxCharsets; at = v.indexOf("=?", at + 2)) {
      const qsizetype end = v.indexOf('?', at + 2);
      if (end < 0) break;
      QByteArray name = v.mid(at + 2, std::min<qsizetype>(end - at - 2, 40)).toLower();
      if (const qsizetype star = name.indexOf('*'); star >= 0) name.truncate(star);  // an RFC 2231 language
      if (!name.isEmpty() && !charsets.contains(name)) charsets << name;
      at = end;
    }
  }
  return charsets;
}

std::shared_ptr<MCOMessageHeader> MCOMessageHeader::read(const QList<MCOHeaderField>& fields, bool addresses,
                                                         const QByteArray& rawCharset) {
  auto h = std::make_shared<MCOMessageHeader>();
  h->rawFields_ = fields.mid(0, kMaxHeaderFields);
  h->truncated_ = fields.size() > kMaxHeaderFields;
  // One short value says too little of its charset; all of the header's unlabelled text together
  // says more.
  h->rawCharset_ = rawCharset;
  if (h->rawCharset_.isEmpty()) {
    if (const QByteArray text = unlabelledText(h->rawFields_); !text.isEmpty())
      h->rawCharset_ = MailCharset::guess(text, encodedWordCharsets(h->rawFields_));
  }
  const QByteArray& charset = h->rawCharset_;
  bool haveReceived = false;
  for (const MCOHeaderField& f : h->rawFields_) {
    const QByteArray& name = f.first;
    if (nameIs(name, "message-id")) {
      if (h->messageID_.isEmpty()) {
        const QStringList ids = MessageIds::parse(f.second);
        if (!ids.isEmpty()) {
          h->messageID_ = ids.first();
          h->messageIDAutoGenerated_ = false;
        }
      }
    } else if (nameIs(name, "references")) {
      h->references_ += MessageIds::parse(f.second);
    } else if (nameIs(name, "in-reply-to")) {
      if (h->inReplyTo_.isEmpty()) h->inReplyTo_ = MessageIds::parse(f.second);
    } else if (nameIs(name, "date")) {
      if (!h->date_.isValid()) h->date_ = MailDates::parse(f.second);
    } else if (nameIs(name, "received")) {
      // Only the topmost Received field, the one the receiving server added last.
      if (!haveReceived) {
        haveReceived = true;
        const qsizetype semi = f.second.lastIndexOf(';');
        if (semi >= 0)
          h->receivedDate_ = MailDateParser::parse(f.second.constData() + semi + 1, size_t(f.second.size() - semi - 1)).toDateTime();
      }
    } else if (nameIs(name, "subject")) {
      if (!h->hasSubject_) {
        h->subject_ = decodedText(f.second, charset);
        h->hasSubject_ = true;
      }
    } else if (!addresses) {
      continue;
    } else if (nameIs(name, "from")) {
      if (!h->from_) h->from_ = MCOAddress::addressWithRFC822String(f.second, charset);
    } else if (nameIs(name, "sender")) {
      if (!h->sender_) h->sender_ = MCOAddress::addressWithRFC822String(f.second, charset);
    } else if (nameIs(name, "to")) {
      h->to_ += MCOAddress::addressesWithRFC822String(f.second, charset);
    } else if (nameIs(name, "cc")) {
      h->cc_ += MCOAddress::addressesWithRFC822String(f.second, charset);
    } else if (nameIs(name, "bcc")) {
      h->bcc_ += MCOAddress::addressesWithRFC822String(f.second, charset);
    } else if (nameIs(name, "reply-to")) {
      h->replyTo_ += MCOAddress::addressesWithRFC822String(f.second, charset);
    }
  }
  return h;
}

void MCOMessageHeader::setMessageID(const QString& messageID) {
  QString id = messageID.trimmed();
  id.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
  messageID_ = id;
  messageIDAutoGenerated_ = id.isEmpty();
}

void MCOMessageHeader::setSubject(const QString& subject) {
  subject_ = subject;
  hasSubject_ = true;
}

QString MCOMessageHeader::userAgent() const {
  QString agent = headerValueForName(QStringLiteral("X-Mailer"));
  if (agent.isNull()) agent = headerValueForName(QStringLiteral("User-Agent"));
  return agent;
}

QStringList MCOMessageHeader::headerValuesForName(const QString& name) const {
  QStringList values;
  for (const auto& [n, v] : extraHeaders_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) values << v;
  const ComparedName wanted(name);
  for (const MCOHeaderField& f : rawFields_)
    if (nameIs(f.first, wanted.view())) values << MimeHeaderText::decode(f.second, rawCharset_);
  return values;
}

QString MCOMessageHeader::headerValueForName(const QString& name) const {
  for (const auto& [n, v] : extraHeaders_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  const ComparedName wanted(name);
  for (const MCOHeaderField& f : rawFields_)
    if (nameIs(f.first, wanted.view())) return MimeHeaderText::decode(f.second, rawCharset_);
  return {};
}

QByteArray MCOMessageHeader::rawHeaderValueForName(const QString& name) const {
  const ComparedName wanted(name);
  for (const MCOHeaderField& f : rawFields_)
    if (nameIs(f.first, wanted.view())) return f.second;
  return {};
}

void MCOMessageHeader::addHeaderValue(const QString& value, const QString& forName) {
  if (forName.trimmed().isEmpty()) return;
  extraHeaders_.append({forName.trimmed(), value});
}

void MCOMessageHeader::setExtraHeaderValue(const QString& value, const QString& forName) {
  removeExtraHeader(forName);
  addHeaderValue(value, forName);
}

void MCOMessageHeader::removeExtraHeader(const QString& name) {
  extraHeaders_.removeIf([&](const QPair<QString, QString>& h) { return h.first.compare(name.trimmed(), Qt::CaseInsensitive) == 0; });
}

namespace {

void appendTwoDigits(QString& out, int n) {
  out += QLatin1Char(char('0' + n / 10));
  out += QLatin1Char(char('0' + n % 10));
}

// A UTC time in Qt's ISO form ("2024-01-04T10:58:07Z", seconds whole), written out without the
// general formatter; nothing for a year that form cannot write.
void appendIsoUtc(QString& out, const QDateTime& utc) {
  const QDate day = utc.date();
  const QTime time = utc.time();
  const int year = day.year();
  if (utc.timeSpec() != Qt::UTC) {
    out += utc.toString(Qt::ISODate);
    return;
  }
  if (year < 1 || year > 9999) return;
  appendTwoDigits(out, year / 100);
  appendTwoDigits(out, year % 100);
  out += QLatin1Char('-');
  appendTwoDigits(out, day.month());
  out += QLatin1Char('-');
  appendTwoDigits(out, day.day());
  out += QLatin1Char('T');
  appendTwoDigits(out, time.hour());
  out += QLatin1Char(':');
  appendTwoDigits(out, time.minute());
  out += QLatin1Char(':');
  appendTwoDigits(out, time.second());
  out += QLatin1Char('Z');
}

}  // namespace

QString MCOMessageHeader::description() const {
  // Fixed order and fixed formats, never the time of the call or an address in memory, so the
  // digest taken of it names the same message on every run. Only fields that every way of reading
  // a message gives alike take part: an IMAP envelope fills Sender and Reply-To from From when the
  // message has none, and a fetched message's received date is the server's arrival time, so those
  // would give a fetched copy another generated Message-ID than the parsed one.
  // One line per field with a value, "Label: value", joined by line ends; written into one text.
  QString out;
  out.reserve(256);
  qsizetype lineStart = 0;
  auto begin = [&](QLatin1StringView label) {
    lineStart = out.size();
    if (lineStart > 0) out += QLatin1Char('\n');
    out += label;
    out += QLatin1String(": ");
    return out.size();
  };
  // A line whose value came out empty is taken back.
  auto end = [&](qsizetype valueStart) {
    if (out.size() == valueStart) out.truncate(lineStart);
  };
  auto text = [&](QLatin1StringView label, const QString& value) {
    if (!value.isEmpty()) {
      begin(label);
      out += value;
    }
  };
  auto ids = [&](QLatin1StringView label, const QStringList& list) {
    const qsizetype valueStart = begin(label);
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (i > 0) out += QLatin1Char(' ');
      out += list[i];
    }
    end(valueStart);
  };
  auto addresses = [&](QLatin1StringView label, const QList<MCOAddress>& list) {
    const qsizetype valueStart = begin(label);
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (i > 0) out += QLatin1String(", ");
      out += list[i].nonEncodedRFC822String();
    }
    end(valueStart);
  };
  text(QLatin1String("Message-ID"), messageID_);
  ids(QLatin1String("References"), references_);
  ids(QLatin1String("In-Reply-To"), inReplyTo_);
  if (date_.isValid()) {
    const qsizetype valueStart = begin(QLatin1String("Date"));
    appendIsoUtc(out, date_.toUTC());
    end(valueStart);
  }
  if (hasSubject_) text(QLatin1String("Subject"), subject_);
  if (from_) {
    const qsizetype valueStart = begin(QLatin1String("From"));
    out += from_->nonEncodedRFC822String();
    end(valueStart);
  }
  addresses(QLatin1String("To"), to_);
  addresses(QLatin1String("Cc"), cc_);
  addresses(QLatin1String("Bcc"), bcc_);
  for (const auto& [n, v] : extraHeaders_) {
    if (v.isEmpty()) continue;
    lineStart = out.size();
    if (lineStart > 0) out += QLatin1Char('\n');
    out += QLatin1String(n.toUtf8().constData());  // the name's bytes, as the digest has always read them
    out += QLatin1String(": ");
    out += v;
  }
  if (out.isEmpty()) return {};
  return out;
}

}  // namespace skylark
