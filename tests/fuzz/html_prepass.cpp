// The markup pass over arbitrary bytes: it must end, never read out of bounds, and keep its own
// head first.
#include "platform/web/HtmlPrepass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  skylark::PrepassOptions options;
  options.account = 3;
  options.row = 12;
  options.pageToken = QStringLiteral("00112233445566778899aabbccddeeff");
  const QString out = skylark::prepareMessageHtml(html, options);
  if (!out.startsWith(QStringLiteral("<meta charset=\"utf-8\">"))) abort();
  return 0;
}
