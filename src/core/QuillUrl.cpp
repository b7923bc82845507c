// The program's own operations on URLs and URL-like text.
#include "core/QuillUrl.h"

#include "core/QuillString.h"

namespace skylark::quill {

namespace {

// Parameters are gathered piece by piece: each is split at its first "=", so "a=b=c" gives "a" the
// value "b=c", and is stored only if both halves decode. The link functions share one compiled
// pattern, which keeps their results in step, and the cookie functions build on percent escapes.
void AddPiece(QMap<QString, QString>& parameters, const QString& piece) {
  const qsizetype equals = piece.indexOf(u'=');
  if (equals < 0) return;
  const std::optional<QString> key = URLDecodedString(piece.left(equals).toLower());
  const std::optional<QString> value = URLDecodedString(piece.mid(equals + 1));
  if (!key || !value) return;
  parameters.insert(*key, *value);
}

// The last character must come from a smaller set without "?!:,.;", so the match backs up over
// closing punctuation.
const IcuRegex& LinkPattern() {
  static const IcuRegex pattern(
      QString::fromUtf8(R"re((\b(https?):\/\/[-A-Z0-9+&@#\/%?=~_|!:,.;]*[-A-Z0-9+&@#\/%=~_|]))re"),
      UREGEX_CASE_INSENSITIVE);
  return pattern;
}

}  // namespace

QMap<QString, QString> parameterDictionaryFromURL(const QUrl& url) {
  QMap<QString, QString> parameters;
  if (url.scheme() == u"mailto") {
    // Skips the seven characters of "mailto:". The text stays encoded so that an escaped "&" or
    // "=" cannot split a piece.
    const QString rest = url.toString(QUrl::FullyEncoded).mid(7);
    const qsizetype question = rest.indexOf(u'?');
    if (question < 0) {
      parameters.insert(QStringLiteral("recipient"), rest);
      return parameters;
    }
    parameters.insert(QStringLiteral("recipient"), rest.left(question));
    for (const QString& piece : rest.mid(question + 1).split(u'&')) AddPiece(parameters, piece);
    return parameters;
  }
  const QString path = url.path(QUrl::FullyEncoded);
  // The search starts after the last "/", so semicolons in earlier path segments are ignored.
  // Without a slash, -1 + 1 starts it at 0.
  const qsizetype semicolon = path.indexOf(u';', path.lastIndexOf(u'/') + 1);
  if (semicolon < 0) return parameters;
  for (const QString& piece : path.mid(semicolon + 1).split(u'&')) AddPiece(parameters, piece);
  return parameters;
}

bool isEqualToURL(const QUrl& url, const QUrl& other) {
  if (url == other) return true;
  return url.isLocalFile() && other.isLocalFile() && url.toLocalFile() == other.toLocalFile();
}

QStringList arrayOfLinks(const QString& text) { return LinkPattern().findAllTexts(text); }

QList<RegexMatch> locationsOfLinks(const QString& text) { return LinkPattern().findAll(text); }

QString decodedCookieValue(const QString& value) {
  QString decoded = URLDecodedString(value).value_or(value);
  decoded.replace(u'+', u' ');
  return decoded;
}

QString encodedCookieValue(const QString& value) {
  // "%" is not among the exceptions, so a literal "%41" is written as "%2541" and decodes to "%41"
  // again.
  return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$&'()*+,;=:@/?#~")));
}

}  // namespace skylark::quill
