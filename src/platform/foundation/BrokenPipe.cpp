/*
 * Sets SIGPIPE to ignored under std::call_once, so threads racing here return only once it is set.
 */
#include "platform/foundation/BrokenPipe.h"

#include <csignal>
#include <mutex>

namespace skylark {

void ignoreSigPipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace skylark
