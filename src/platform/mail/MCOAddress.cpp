// One mail address and the lenient parser of address lists.
#include "platform/mail/MCOAddress.h"

#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeChars.h"
#include "platform/mail/MimeHeaderText.h"

namespace skylark {

namespace {

using MimeChars::isBlank;
bool isSpecial(char c) { return c == ',' || c == ';' || c == ':' || c == '<' || c == '>' || c == '(' || c == '"' || c == '@'; }

// One address being read: the words before an angle address, the comments, the angle address.
struct Pending {
  QByteArray phrase;   // words and unquoted quoted-strings, joined by single blanks
  QList<QByteArray> words;  // the same words, to find a bare address among them
  QList<QByteArray> written;  // the same words as written, quotes kept, for a bare mailbox
  QByteArray comment;
  QByteArray angle;
  bool hasAngle = false;

  bool empty() const { return phrase.isEmpty() && comment.isEmpty() && !hasAngle; }
  void addWord(const QByteArray& w, const QByteArray& asWritten, bool glued) {
    if (!phrase.isEmpty() && !glued) phrase += ' ';
    phrase += w;
    if (glued && !words.isEmpty()) {
      words.last() += w;
      written.last() += asWritten;
    } else {
      words.append(w);
      written.append(asWritten);
    }
  }
};

QString cleanMailbox(QByteArray box, const QByteArray& rawCharset) {
  box = box.trimmed();
  // An obsolete route ("@relay,@relay2:user@host") is not part of the mailbox.
  if (box.startsWith('@')) {
    const qsizetype colon = box.indexOf(':');
    if (colon >= 0) box = box.mid(colon + 1);
  }
  // Blanks between the tokens of a mailbox are dropped; a quoted local part ("joe smith"@x)
  // keeps its quotes and what they hold, or it would name another mailbox.
  QByteArray out;
  bool quoted = false;
  for (qsizetype i = 0; i < box.size(); ++i) {
    const char c = box[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < box.size()) {
      out += c;
      out += box[++i];
      continue;
    } else if (!quoted && isBlank(c)) {
      continue;
    }
    out += c;
  }
  if (quoted) out += '"';
  return MailCharset::decodeUnlabelled(out, rawCharset);
}

void finish(Pending& p, QList<MCOAddress>* out, const QByteArray& rawCharset) {
  if (p.empty() || out->size() >= kMaxAddressesPerHeader) {
    p = Pending();
    return;
  }
  QString name, box;
  if (p.hasAngle) {
    box = cleanMailbox(p.angle, rawCharset);
    name = MimeHeaderText::decode(p.phrase, rawCharset);
  } else {
    // No brackets: the word holding "@" is the mailbox and the words before it the name
    // ("John Doe john@example.com"); a single word without "@" is a local mailbox.
    int at = -1;
    for (int i = p.words.size() - 1; i >= 0; --i)
      if (p.words[i].contains('@')) { at = i; break; }
    if (at < 0 && p.words.size() == 1) at = 0;
    if (at >= 0) {
      box = cleanMailbox(p.written[at].contains('@') ? p.written[at] : p.words[at], rawCharset);
      QByteArray rest;
      for (int i = 0; i < p.words.size(); ++i) {
        if (i == at) continue;
        if (!rest.isEmpty()) rest += ' ';
        rest += p.words[i];
      }
      name = MimeHeaderText::decode(rest, rawCharset);
    }
  }
  if (name.isEmpty() && !p.comment.isEmpty()) name = MimeHeaderText::decode(p.comment, rawCharset);
  name = name.trimmed();
  if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) name = name.mid(1, name.size() - 2);
  // "Name <>" (the null sender of bounces) keeps its name with an empty mailbox.
  if (!box.isEmpty() || (p.hasAngle && !name.isEmpty())) out->append(MCOAddress::addressWithDisplayName(name, box));
  p = Pending();
}

}  // namespace

MCOAddress MCOAddress::addressWithDisplayName(const QString& displayName, const QString& mailbox) {
  MCOAddress a;
  a.displayName_ = displayName;
  a.mailbox_ = mailbox;
  return a;
}

std::optional<MCOAddress> MCOAddress::addressWithRFC822String(const QByteArray& raw, const QByteArray& rawCharset) {
  const QList<MCOAddress> all = addressesWithRFC822String(raw, rawCharset);
  if (all.isEmpty()) return std::nullopt;
  return all.first();
}

QList<MCOAddress> MCOAddress::addressesWithRFC822String(const QByteArray& raw, const QByteArray& rawCharset) {
  const QByteArray s = MimeHeaderText::unfold(raw);
  QList<MCOAddress> out;
  Pending p;
  bool lastWasBlank = true;
  for (qsizetype i = 0; i < s.size();) {
    const char c = s[i];
    if (isBlank(c)) {
      lastWasBlank = true;
      ++i;
      continue;
    }
    const bool glued = !lastWasBlank;
    lastWasBlank = false;
    if (c == '"') {
      const qsizetype start = i;
      QByteArray q;
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        q += s[i];
      }
      if (i < s.size()) ++i;
      p.addWord(q, s.mid(start, i - start), glued);
    } else if (c == '(') {
      int depth = 0;
      QByteArray text;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) { text += s[++i]; continue; }
        if (s[i] == '(') { if (depth++ > 0) text += '('; continue; }
        if (s[i] == ')') { if (--depth == 0) { ++i; break; } text += ')'; continue; }
        text += s[i];
      }
      if (!p.comment.isEmpty()) p.comment += ' ';
      p.comment += text.trimmed();
      lastWasBlank = true;
    } else if (c == '<') {
      QByteArray a;
      for (++i; i < s.size() && s[i] != '>' && s[i] != ','; ++i) a += s[i];
      if (i < s.size() && s[i] == '>') ++i;
      if (!p.hasAngle) {
        p.angle = a;
        p.hasAngle = true;
      }
    } else if (c == ',') {
      finish(p, &out, rawCharset);
      ++i;
    } else if (c == ';') {
      finish(p, &out, rawCharset);  // end of a group
      ++i;
    } else if (c == ':' && !p.hasAngle) {
      p = Pending();  // a group name; its members follow
      ++i;
    } else if (c == '>') {
      ++i;  // a stray bracket
    } else {
      QByteArray word;
      while (i < s.size() && !isBlank(s[i]) && !(isSpecial(s[i]) && s[i] != '@')) word += s[i++];
      if (word.isEmpty()) ++i;  // a special character with no meaning here
      else p.addWord(word, word, glued);
    }
  }
  finish(p, &out, rawCharset);
  return out;
}

QString MCOAddress::nonEncodedRFC822String() const {
  if (displayName_.isEmpty()) return mailbox_;
  QString name = displayName_;
  bool needsQuotes = false;
  for (QChar ch : name)
    if (QStringLiteral("()<>[]:;@\\,.\"").contains(ch)) needsQuotes = true;
  if (needsQuotes) {
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    name = QLatin1Char('"') + name + QLatin1Char('"');
  }
  return name + QLatin1String(" <") + mailbox_ + QLatin1Char('>');
}

QByteArray MCOAddress::RFC822String() const {
  const QString plain = nonEncodedRFC822String();
  if (displayName_.isEmpty() || MailCharset::isAscii(displayName_.toUtf8())) return plain.toUtf8();
  return MimeHeaderText::encode(displayName_) + " <" + mailbox_.toUtf8() + '>';
}

}  // namespace skylark
