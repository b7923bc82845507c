// Feeds arbitrary bytes to the exchange records' readers (as the property list of a Today file, an
// account list or an address book) and to the command URL decoder, then renders and encodes what
// they made.
#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionRecords.h"

#include <cstddef>
#include <cstdint>

using namespace skylark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  Error error;
  const QVariant v = PropertyList::fromData(bytes, &error);
  if (error.ok()) {
    for (const QVariant& entry : v.toList()) {
      const QVariantMap d = entry.toMap();
      const ExtensionMessage m = ExtensionMessage::initWithDictonary(d);
      (void)m.renderHtml();
      (void)m.referenceUrl(commandArchive);
      (void)ExtensionAccount::initWithDictonary(d).dictionary();
      (void)ExtensionAddress::initWithDictonary(d).prettyprint();
      (void)ExtensionGroup::initWithDictonary(d).prettyprint();
    }
  }
  const QString text = QString::fromUtf8(bytes);
  ExtensionMessage url = ExtensionMessage::ExtensionMessageWithUrl(text);
  (void)url.renderHtml();
  (void)url.queryUrl(commandSend);
  url.htmlBody.clear();
  url.plainBody = text;
  (void)url.renderHtml();
  return 0;
}
