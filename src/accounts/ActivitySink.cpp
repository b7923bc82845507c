// The installed activity sink; a null object that listens to nothing by default.
#include "accounts/ActivitySink.h"

#include <mutex>

namespace skylark {

namespace {
// Never destroyed: a pool's queue may still tell the sink that its connections went while the
// process ends, after static objects are torn down.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<ActivitySink> sink;
};
Slot& slot() {
  static Slot* const s = new Slot;
  return *s;
}
}  // namespace

std::shared_ptr<ActivitySink> ActivitySink::shared() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.sink) s.sink = std::make_shared<ActivitySink>();
  return s.sink;
}

void ActivitySink::setShared(const InstallKey&, std::shared_ptr<ActivitySink> sink) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

}  // namespace skylark
