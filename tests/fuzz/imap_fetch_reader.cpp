// libFuzzer target: any bytes as a server's answers to a UID FETCH, cut into reads of a size the
// input chooses, through the response reader and the FETCH-to-message conversion with small
// bounds, or (as the first byte says) as whole messages with their large literals read apart;
// nothing may crash, hang, read past a buffer or grow past the bounds.
#include "platform/mail/ImapFetchReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace skylark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const size_t step = size_t(bytes[0] % 64) + 1;
  const char* data = reinterpret_cast<const char*>(bytes + 1);
  const size_t length = size - 1;
  size_t at = 0;
  ImapReadLimits limits;
  limits.maxLiteral = 4096;
  limits.maxResponse = 16384;
  limits.maxHeader = 2048;
  limits.maxDepth = 40;
  limits.maxListItems = 200;
  limits.maxParts = 50;
  const bool bodies = (bytes[0] >> 6) >= 2;
  if (bodies) {
    limits.ownFrom = 64;
    limits.maxOwn = 1024;
    limits.maxPassedOver = 8192;
  }
  ImapResponseReader reader(
      [&](char* buffer, size_t capacity) -> long {
        if (at >= length) return -1;
        const size_t n = std::min({capacity, step, length - at});
        std::memcpy(buffer, data + at, n);
        at += n;
        return long(n);
      },
      limits);
  // Every request kind reads the same answers differently.
  const uint32_t kind = uint32_t(bytes[0] >> 6) == 1 ? 29u : 15u;
  const ImapFetchRequest request{true, kind, MCOIndexSet::indexSetWithRange(RangeMake(1, 1000))};
  for (int command = 0; bodies && command < 4; ++command) {
    ImapMailboxEvents events;
    ImapCompletion completion;
    const Error e = ImapReadBodyAnswers(
        reader, "A1", [](uint32_t) { return true; },
        [&](uint32_t, QByteArray body, qint64 announced) {
          if (body.size() > 1024 || (!body.isEmpty() && body.size() != announced)) __builtin_trap();
        },
        &events, &completion);
    if (e && completion.status != ImapCompletion::No && completion.status != ImapCompletion::Bad) break;
  }
  for (int command = 0; !bodies && command < 4; ++command) {
    MCOIMAPMessageList list;
    ImapMailboxEvents events;
    ImapCompletion completion;
    const Error e = ImapReadFetchAnswers(reader, "A1", request, &list, &events, &completion);
    for (const auto& m : list) {
      (void)m->header()->description();
      (void)m->attachments();
    }
    if (e && completion.status != ImapCompletion::No && completion.status != ImapCompletion::Bad) break;
  }
  return 0;
}
