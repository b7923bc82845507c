// Feeds arbitrary bytes to the mbox reader in uneven pieces, keying every message it hands out:
// it must end, whatever the file holds, and hand out every byte once.
#include "backends/pop_local/ImportKey.h"
#include "backends/pop_local/MboxReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  // The first byte chooses the size of the reads, so lines straddle them differently.
  const int64_t piece = size ? 1 + data[0] % 97 : 1;
  skylark::MboxReader reader([&](char* into, qint64 want) -> qint64 {
    const size_t n = std::min<size_t>({size_t(want), size_t(piece), size - at});
    std::memcpy(into, data + at, n);
    at += n;
    return qint64(n);
  });
  qint64 handed = 0;
  while (auto m = reader.next()) {
    (void)skylark::ImportKey::Of(m->data);
    if (++handed > qint64(size) + 1) std::abort();  // more messages than bytes: a loop
  }
  if (reader.position() != qint64(size)) std::abort();
  return 0;
}
