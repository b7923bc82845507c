// Feeds arbitrary bytes to the keyed-archive reader (and whatever it decodes back to the writer).
#include "platform/foundation/KeyedArchive.h"

#include <cstddef>
#include <cstdint>

namespace {

// Unarchives the fuzzer's bytes and, when that succeeds, archives the resulting value and
// unarchives it once more, trapping if the second reading fails. The record class is registered
// under the archive name "UidFlags", so input naming that class can reach initWithCoder, whose
// typed and generic decode calls then run on keys the fuzzer chose.
class FuzzRecord : public skylark::Archivable {
 public:
  skylark::ArchiveValue field;
  qint64 number = 0;
  QString archiveClassName() const override { return QStringLiteral("UidFlags"); }
  void encodeWithCoder(skylark::ArchiveWriter& coder) const override {
    coder.encodeInt64("uid", number);
    coder.encode("field", field);
  }
  static std::shared_ptr<FuzzRecord> initWithCoder(skylark::ArchiveReader& coder) {
    auto r = std::make_shared<FuzzRecord>();
    r->number = coder.decodeInt64("uid") + coder.decodeInt64("flags");
    r->field = coder.decode("field");
    (void)coder.decodeString("name");
    (void)coder.decodeFloat("zoom");
    (void)coder.keys();
    return r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static's initialiser registers the class once per process, ahead of the first unarchive,
  // although libFuzzer calls this function again for each input.
  static const bool registered = [] {
    skylark::ArchiveRegistry::shared().registerClass<FuzzRecord>("UidFlags");
    return true;
  }();
  (void)registered;
  skylark::Unarchived u = skylark::KeyedArchive::unarchive(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (u.ok()) {
    (void)u.value.toVariant();
    const QByteArray again = skylark::KeyedArchive::archive(u.value);
    // What was read must be written and read back.
    if (!skylark::KeyedArchive::unarchive(again).ok()) __builtin_trap();
  }
  return 0;
}
