// The installed activity sink; a null object that listens to nothing by default.
#include "accounts/ActivitySink.h"

#include <mutex>

namespace skylark {

namespace {
std::mutex gMutex;
std::shared_ptr<ActivitySink> gSink;
}  // namespace

std::shared_ptr<ActivitySink> ActivitySink::shared() {
  std::lock_guard lock(gMutex);
  if (!gSink) gSink = std::make_shared<ActivitySink>();
  return gSink;
}

void ActivitySink::setShared(const InstallKey&, std::shared_ptr<ActivitySink> sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

}  // namespace skylark
