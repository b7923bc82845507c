// One-time start of the GMime library, shared by the parser and the builder of this layer.
#include "platform/mail/GMimeRuntime.h"

#include "platform/mail/GMimeHeaders.h"

#include <mutex>

namespace skylark {

void ensureGMimeInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace skylark
