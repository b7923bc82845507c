// The installed detail settings.
#include "model/DetailPorts.h"

#include <QDir>

#include <mutex>

namespace skylark {

namespace {
std::mutex gMutex;
// Call with gMutex held. It starts with the null object, so get() has an answer before any
// install.
std::shared_ptr<DetailSettings>& slot() {
  static std::shared_ptr<DetailSettings> s = std::make_shared<NoDetailSettings>();
  return s;
}
}  // namespace

QString NoDetailSettings::tmpDir() { return QDir::tempPath(); }

// Hands out a shared copy, so the caller's settings outlive a later install.
std::shared_ptr<DetailSettings> DetailSettings::get() {
  std::lock_guard lock(gMutex);
  return slot();
}

// Installing null puts the null object back.
void DetailSettings::install(const InstallKey&, std::shared_ptr<DetailSettings> settings) {
  std::lock_guard lock(gMutex);
  slot() = settings ? std::move(settings) : std::make_shared<NoDetailSettings>();
}

}  // namespace skylark
