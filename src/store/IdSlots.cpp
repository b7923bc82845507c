// The process's seed of the batch id tables' hash.
#include "store/IdSlots.h"

#include <QRandomGenerator>

namespace skylark {

quint64 IdSlots::processSeed() {
  static const quint64 value = QRandomGenerator::system()->generate64();
  return value;
}

}  // namespace skylark
