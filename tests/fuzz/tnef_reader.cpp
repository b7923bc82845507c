// Feeds arbitrary bytes to the TNEF reader over libytnef and builds the message it would show.
#include "app/logic/TnefReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto message = skylark::TnefReader::read(bytes))
    (void)skylark::TnefReader::buildMessage(*message, QStringLiteral("fuzz@skylark.invalid"));
  return 0;
}
