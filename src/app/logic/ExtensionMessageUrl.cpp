// Decoding the message record of a "compose" or "send" URL: the program serves the scheme.
#include "shared/extension_data/ExtensionRecords.h"

#include <QMap>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/QuillString.h"

namespace skylark {

namespace {

// Turns a command URL's query into a message record. The query is cut into pieces, and keys and
// values are decoded only after the cut, so an escaped "&" or "=" stays part of its text. The
// pairs meet in a map, which settles duplicates, and are then copied to their fields; attachments
// are sorted by number first. Unknown keys are ignored, and a URL without "?" gives an empty
// record.
std::optional<QString> decodePart(QString text) {
  text.replace(u'+', u' ');
  return quill::URLDecodedString(text);
}

// The number after "attachment_", for ordering; keys without one sort last, by their text.
qint64 attachmentNumber(const QString& key) {
  // 11 is the length of "attachment_". Missing, negative or unreadable numbers get the largest
  // value, so they sort last.
  bool ok = false;
  const qint64 n = key.mid(11).toLongLong(&ok);
  return ok && n >= 0 ? n : std::numeric_limits<qint64>::max();
}

}  // namespace

ExtensionMessage ExtensionMessage::ExtensionMessageWithUrl(const QString& urlText) {
  ExtensionMessage m;
  const qsizetype question = urlText.indexOf(u'?');
  if (question < 0) return m;
  qsizetype end = urlText.indexOf(u'#', question + 1);
  if (end < 0) end = urlText.size();
  const QString query = urlText.mid(question + 1, end - question - 1);

  QMap<QString, QString> pairs;
  for (const QString& piece : query.split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = piece.indexOf(u'=');
    if (eq < 0) continue;
    // The value ends at a second "=": "subject=a=b" gives "a".
    const qsizetype second = piece.indexOf(u'=', eq + 1);
    const std::optional<QString> key = decodePart(piece.left(eq));
    const std::optional<QString> value =
        decodePart(piece.mid(eq + 1, second < 0 ? -1 : second - eq - 1));
    if (!key || !value) continue;
    QString k = *key;
    // Done before the insert, so "to" and "to[]" are one key and the later piece replaces the
    // earlier.
    if (k.endsWith(QStringLiteral("[]"))) k.chop(2);
    pairs.insert(k, *value);
  }

  QList<std::pair<QString, QString>> attachments;
  for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
    const QString& k = it.key();
    if (k == QLatin1String("from")) m.from = it.value();
    else if (k == QLatin1String("account")) m.account = it.value();
    else if (k == QLatin1String("subject")) m.subject = it.value();
    else if (k == QLatin1String("htmlBody")) m.htmlBody = it.value();
    else if (k == QLatin1String("plainBody")) m.plainBody = it.value();
    else if (k == QLatin1String("to")) m.toString = it.value();
    else if (k == QLatin1String("cc")) m.ccString = it.value();
    else if (k == QLatin1String("bcc")) m.bccString = it.value();
    else if (k.startsWith(QLatin1String("attachment_"))) attachments.append({k, it.value()});
  }
  // The map's text order would put "attachment_10" before "attachment_2"; comparing numbers puts 2
  // first. Equal numbers, such as 1 and 01, fall back to the key's text.
  std::stable_sort(attachments.begin(), attachments.end(), [](const auto& a, const auto& b) {
    const qint64 na = attachmentNumber(a.first), nb = attachmentNumber(b.first);
    return na != nb ? na < nb : a.first < b.first;
  });
  for (const auto& a : attachments) m.attachments.append(a.second);
  return m;
}

}  // namespace skylark
