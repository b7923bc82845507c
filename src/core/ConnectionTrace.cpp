// Filtering and masking of protocol trace records.
#include "core/ConnectionTrace.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include "core/Const.h"
#include "core/LogSink.h"

namespace skylark {

// Any int may be cast here, as the enum's underlying type is fixed to int; values without a case
// fall to the default and give no label. The width of 15 leaves one space after the longest title,
// "ErrorReceived:", which has 14 characters.
std::optional<ConnectionTraceLabel> ConnectionTraceLabelFor(int type) {
  auto label = [](const QString& word, const char* title) {
    return ConnectionTraceLabel{word, QString::fromLatin1(title).leftJustified(15, QLatin1Char(' '))};
  };
  switch (static_cast<ConnectionLogType>(type)) {
    case ConnectionLogType::Received: return label(kLogWordDebug, "Rcv:");
    case ConnectionLogType::Sent: return label(kLogWordDebug, "Sent:");
    case ConnectionLogType::ErrorParse: return label(kLogWordError, "ErrorParse:");
    case ConnectionLogType::ErrorReceived: return label(kLogWordError, "ErrorReceived:");
    case ConnectionLogType::ErrorSent: return label(kLogWordError, "ErrorSent:");
    case ConnectionLogType::SentPrivate:
    default: return std::nullopt;
  }
}

// A command word without arguments comes back unchanged but still sets isCredential, so the caller
// masks the lines that follow it.
QString MaskCredentialCommand(const QString& line, bool& isCredential) {
  isCredential = false;
  // IMAP: "<tag> LOGIN user pass", "<tag> AUTHENTICATE PLAIN <data>";
  // SMTP: "AUTH PLAIN <data>", "AUTH LOGIN"; POP: "PASS secret", "APOP user digest".
  static const QRegularExpression imap(
      QStringLiteral("^(\\S+\\s+(?:LOGIN|AUTHENTICATE))(\\s.*)?$"), QRegularExpression::CaseInsensitiveOption);
  // The second word stays readable only when more text follows it: "AUTH PLAIN abc" becomes "AUTH
  // PLAIN <masked>", while "AUTH LOGIN" becomes "AUTH <masked>".
  static const QRegularExpression other(
      QStringLiteral("^((?:AUTH|PASS|APOP)(?:\\s+[A-Z0-9-]+(?=\\s))?)(\\s.*)?$"),
      QRegularExpression::CaseInsensitiveOption);
  for (const QRegularExpression* re : {&imap, &other}) {
    const QRegularExpressionMatch m = re->match(line);
    if (m.hasMatch()) {
      isCredential = true;
      return m.captured(2).isEmpty() ? line : m.captured(1) + QStringLiteral(" <masked>");
    }
  }
  return line;
}

QString ConnectionTraceText(const QByteArray& data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(data);
  // Empty data ends as "VOID", and so do bytes that are neither valid UTF-8 nor ASCII.
  if (utf8.hasError() || text.isEmpty()) {
    bool ascii = !data.isEmpty();
    for (char c : data) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    text = ascii ? QString::fromLatin1(data) : QStringLiteral("VOID");
  }
  // A record may hold several lines; each is looked at on its own. A line that follows an
  // authentication command (the SASL continuation) is masked whole.
  QStringList lines = text.split(QStringLiteral("\r\n"));
  // Once set, this holds to the end of the record: a further credential command keeps its command
  // word, other lines are masked whole, and empty lines stay empty.
  bool afterAuth = false;
  for (QString& line : lines) {
    if (line.isEmpty()) continue;
    bool isCredential = false;
    const QString masked = MaskCredentialCommand(line, isCredential);
    if (isCredential) {
      line = masked;
      afterAuth = true;
    } else if (afterAuth) {
      line = QStringLiteral("<masked>");
    }
  }
  return lines.join(QStringLiteral("\r\n"));
}

// The switch and the label are checked before the data is decoded, so a private record is dropped
// without its text being built.
std::optional<QString> ConnectionTraceLine(const QString& protocol, int type, const QString& mail,
                                           const QByteArray& data) {
  if (!Const::sharedConst().loggyConn()) return std::nullopt;
  const auto label = ConnectionTraceLabelFor(type);
  if (!label) return std::nullopt;
  // One arg call fills all five places in a single pass, so a "%1" inside the traced text is
  // printed as it stands and not taken for a placeholder.
  return QStringLiteral("[%1] %2 %3%4] %5").arg(label->word, protocol, label->title, mail, ConnectionTraceText(data));
}

}  // namespace skylark
