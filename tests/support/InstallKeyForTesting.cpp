// The tests' key to the shared instances: a test installs its stand-ins with it and takes them
// back at its end; the program's own installs are the composition root's.
#include "support/InstallKeyForTesting.h"

namespace skylark::testing {

InstallKey installKeyForTesting() { return InstallKey(); }

}  // namespace skylark::testing
