// The test program's own mail web profile, for suites that make pages with no composition root.
#pragma once

#include "platform/web/MailWebProfile.h"

#include <memory>

namespace skylark::testing {

// Made at its first use (after the application object), as the program's root makes its one,
// and kept for the test program's life.
inline const std::shared_ptr<MailWebProfile>& testWebProfile() {
  static const std::shared_ptr<MailWebProfile> web = MailWebProfile::create();
  return web;
}

}  // namespace skylark::testing
