// Fuzzes the DNS answer reader: any bytes must be read without going past them.
#include <cstddef>
#include <cstdint>

#include "accounts/DnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const std::uint16_t type : {skylark::DnsMessage::kTypeMx, skylark::DnsMessage::kTypeSrv}) {
    if (auto records = skylark::DnsMessage::answers(bytes, type)) skylark::DnsMessage::sortRecords(*records, type);
  }
  if (size > 12) skylark::DnsMessage::expandName(bytes, 12);
  return 0;
}
