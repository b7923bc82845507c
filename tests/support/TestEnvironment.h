// The environment every test run starts from: the loopback servers' description and the fixture
// folder, read from the build's test-servers.env, and the threading faults made fatal. Values
// already set in the environment win.
#pragma once

namespace skylark::testing {

void loadTestEnvironment();

}  // namespace skylark::testing
