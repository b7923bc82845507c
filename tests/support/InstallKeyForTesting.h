// The tests' key to the shared instances (platform/foundation/InstallKey.h).
#pragma once

#include "platform/foundation/InstallKey.h"

namespace skylark::testing {

InstallKey installKeyForTesting();

}  // namespace skylark::testing
