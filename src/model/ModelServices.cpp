// The installed neighbours of the message and folder records.
#include "model/ModelServices.h"

#include <mutex>

namespace skylark {

namespace {
std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}
ModelServices& installed() {
  static ModelServices s;
  return s;
}
}  // namespace

ModelServices ModelServices::get() {
  std::lock_guard g(servicesMutex());
  return installed();
}

void ModelServices::install(ModelServices services) {
  std::lock_guard g(servicesMutex());
  installed() = std::move(services);
}

}  // namespace skylark
