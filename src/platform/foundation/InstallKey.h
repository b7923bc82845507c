// The key to the program's shared instances (the controller, the account registry, the services
// the records, accounts and notifier reach): every setter of one takes an InstallKey, and only the
// composition root (AppComposition), which publishes them once at start-up and takes them back at
// quit, can make one. Tests that put their own stand-ins in place take theirs from the test
// support (testing::installKeyForTesting), which the program does not link.
#pragma once

namespace skylark {

class AppComposition;
class InstallKey;

namespace testing {
InstallKey installKeyForTesting();
}  // namespace testing

class InstallKey {
 public:
  InstallKey(const InstallKey&) = default;
  InstallKey& operator=(const InstallKey&) = default;

 private:
  friend class AppComposition;
  friend InstallKey testing::installKeyForTesting();
  InstallKey() = default;
};

}  // namespace skylark
