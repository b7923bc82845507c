// A message parsed from its RFC 822 bytes.
#include "platform/mail/MCOMessageParser.h"

#include "platform/mail/MCOBodyRendering.h"
#include "platform/mail/MimeTreeReader.h"

namespace skylark {

// Turns raw message bytes into a parser that holds the header, the part tree and its
// classification, then derives the body texts from the classified leaves. The sorting is done
// inside the reader's callback, and the body methods later work from that stored result.
// plainBody() and htmlBodyRendering() decode on the first call and keep the text, while
// renderBodies() builds fresh UTF-8 on each call. Both routes bring line ends to LF before
// rendering.
std::shared_ptr<MCOMessageParser> MCOMessageParser::messageParserWithData(const QByteArray& data) {
  MCOPartClassification classification;
  auto read = MimeTreeReader::read(data, [&](const MimeTreeReadResult& tree) {
    // The result is captured by reference because it has to outlive the callback: the attached
    // messages are picked from it here, and it is moved into the parser below.
    classification = classifyParts(tree.mainPart);
    QList<MCOPartPtr> messages;
    for (const MCOPartPtr& p : classification.attachments)
      if (p->partType() == MCOPartType::Message) messages << p;
    return messages;
  });
  if (!read) return nullptr;
  auto parser = std::make_shared<MCOMessageParser>();
  parser->data_ = data;
  parser->header_ = read->header;
  parser->mainPart_ = read->mainPart;
  parser->truncated_ = read->truncated;
  parser->classification_ = std::move(classification);
  return parser;
}

namespace {

// A body part's text with LF line ends, whatever the transport used: CR LF, CR CR LF and a lone
// CR each end a line.
QString lfText(QString text) {
  if (!text.contains(QLatin1Char('\r'))) return text;
  // data() detaches the string before constData() is taken, so both pointers walk one buffer.
  // Writing cannot overtake reading, since each step stores one character for one to three
  // consumed.
  QChar* out = text.data();
  const QChar* in = text.constData();
  const QChar* end = in + text.size();
  while (in < end) {
    if (*in != QLatin1Char('\r')) {
      *out++ = *in++;
      continue;
    }
    // "a\r\r\nb" becomes "a\nb": the second test skips two characters and the CR run yields one
    // LF. "\r\r" without a following LF yields two.
    if (in + 1 < end && in[1] == QLatin1Char('\n')) ++in;
    else if (in + 2 < end && in[1] == QLatin1Char('\r') && in[2] == QLatin1Char('\n')) in += 2;
    *out++ = QLatin1Char('\n');
    ++in;
  }
  text.truncate(out - text.constData());
  return text;
}

// The same over UTF-8, in place.
QByteArray lfUtf8(QByteArray text) {
  const qsizetype first = text.indexOf('\r');
  if (first < 0) return text;
  // `first` is an index, so it still holds after data() detaches; bytes before it stay untouched.
  char* out = text.data() + first;
  const char* in = out;
  const char* end = text.constData() + text.size();
  while (in < end) {
    if (*in != '\r') {
      *out++ = *in++;
      continue;
    }
    if (in + 1 < end && in[1] == '\n') ++in;
    else if (in + 2 < end && in[1] == '\r' && in[2] == '\n') in += 2;
    *out++ = '\n';
    ++in;
  }
  text.truncate(out - text.constData());
  return text;
}

QString textOf(const MCOAbstractPart& part) { return lfText(part.decodedString()); }
// As UTF-8, the part keeping none of its decoded bytes.
QByteArray utf8OnceOf(const MCOAbstractPart& part) { return lfUtf8(part.decodedUtf8Once()); }

}  // namespace

const std::optional<QString>& MCOMessageParser::plainBody() const {
  std::call_once(plainOnce_, [this] { plainBody_ = MCOBodyRendering::plainBody(classification_.plainTextParts, textOf); });
  return plainBody_;
}

MCOMessageParser::Bodies MCOMessageParser::renderBodies() const {
  Bodies out;
  out.plain = MCOBodyRendering::plainBodyUtf8(classification_.plainTextParts, utf8OnceOf);
  const QList<MCOPartPtr>& shown = classification_.renderedParts;
  // Holds when one leaf that is not HTML supplies both bodies, compared by pointer.
  out.htmlIsPlain = out.plain && shown.size() == 1 && classification_.plainTextParts.size() == 1 &&
                    shown.first() == classification_.plainTextParts.first() &&
                    shown.first()->mimeType() != QLatin1String("text/html");
  out.html = out.htmlIsPlain ? QByteArray("") : MCOBodyRendering::htmlRenderingUtf8(shown, utf8OnceOf);
  return out;
}

const QString& MCOMessageParser::htmlBodyRendering() const {
  std::call_once(htmlOnce_, [this] { htmlBodyRendering_ = MCOBodyRendering::htmlRendering(classification_.renderedParts, textOf); });
  return htmlBodyRendering_;
}

}  // namespace skylark
