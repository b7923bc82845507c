// Feeds arbitrary bytes to the property-list reader (XML and binary), writing back what it reads.
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skylark::Error error;
  const QVariant v = skylark::PropertyList::fromData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
  if (error.ok()) {
    (void)skylark::PropertyList::toData(v, skylark::PropertyList::Format::Binary);
    (void)skylark::PropertyList::toData(v, skylark::PropertyList::Format::Xml);
  }
  return 0;
}
