// A message parsed from its RFC 822 bytes.
#include "platform/mail/MCOMessageParser.h"

#include "platform/mail/MCOBodyRendering.h"
#include "platform/mail/MimeTreeReader.h"

namespace skylark {

std::shared_ptr<MCOMessageParser> MCOMessageParser::messageParserWithData(const QByteArray& data) {
  MCOPartClassification classification;
  auto read = MimeTreeReader::read(data, [&](const MimeTreeReadResult& tree) {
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
  // Bodies are read with LF line ends, whatever the transport used.
  const auto textOf = [](const MCOAbstractPart& p) {
    QString text = p.decodedString();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
  };
  parser->plainBody_ = MCOBodyRendering::plainBody(parser->classification_.plainTextParts, textOf);
  parser->htmlBodyRendering_ = MCOBodyRendering::htmlRendering(parser->classification_.renderedParts, textOf);
  return parser;
}

}  // namespace skylark
