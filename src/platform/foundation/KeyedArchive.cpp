// Keyed archives in the platform's own format.
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/KeyedArchiveDecoder.h"
#include "platform/foundation/KeyedArchiveEncoder.h"

namespace skylark {

QByteArray KeyedArchive::archive(const ArchiveValue& root, Error* error) {
  KeyedArchiveEncoder encoder;
  return encoder.archive(root, error);
}

// The decoder keeps its error and its table of decoded objects between calls, so each archive gets
// a fresh one. On failure out.value is the empty value.
Unarchived KeyedArchive::unarchive(QByteArrayView bytes, const ArchiveRegistry& registry) {
  KeyedArchiveDecoder decoder(registry);
  Unarchived out;
  out.value = decoder.unarchive(bytes, &out.error);
  return out;
}

}  // namespace skylark
