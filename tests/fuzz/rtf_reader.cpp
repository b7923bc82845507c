// Feeds arbitrary bytes to our RTF reader (plain text and HTML de-encapsulation), then turns the
// text into the HTML shown for it.
#include "app/logic/RtfReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto doc = skylark::RtfReader::read(rtf)) (void)skylark::RtfReader::htmlForText(doc->text);
  return 0;
}
