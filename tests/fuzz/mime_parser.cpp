// libFuzzer target: any bytes through the MIME parser, its classification and renderings, and the
// header, address and parameter readers; nothing may crash, hang or grow without bound.
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"

#include <cstddef>
#include <cstdint>

using namespace skylark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  if (auto parser = MCOMessageParser::messageParserWithData(data)) {
    (void)parser->header()->description();
    (void)parser->header()->headerValueForName(QStringLiteral("X-Priority"));
    for (const MCOPartPtr& p : parser->attachments() + parser->htmlInlineAttachments()) {
      (void)p->decodedString();
      (void)parser->partForUniqueID(p->uniqueID());
      // Attached messages are parsed again, as the reader does when one is opened.
      if (p->partType() == MCOPartType::Message) (void)MCOMessageParser::messageParserWithData(p->data());
    }
  }
  // The same bytes as one header value, for the readers the sessions use on server data.
  (void)MimeHeaderText::decode(data.left(4096));
  (void)MCOAddress::addressesWithRFC822String(data.left(4096));
  (void)MimeParameters::decode(MimeParameters::split(data.left(4096)).parameters);
  return 0;
}
