// The paste allow-list over arbitrary bytes: it must end, never read out of bounds, always give
// one wrapping block, and never let a script element or a local image through.
#include "core/PasteSanitizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  skylark::PasteImageSources sources;
  sources.ownSchemes = {QStringLiteral("skylark-edit")};
  sources.maxDataUriBytes = 4096;
  const skylark::PasteResult r = skylark::PasteSanitizer::sanitize(html, sources);
  if (!r.html.startsWith(QStringLiteral("<div>")) || !r.html.endsWith(QStringLiteral("</div>"))) abort();
  if (r.html.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) abort();
  // Text may read like an attribute (its quotes stay as they are); a tag never names a file.
  if (r.html.contains(QStringLiteral("<img src=\"file:"), Qt::CaseInsensitive)) abort();
  return 0;
}
