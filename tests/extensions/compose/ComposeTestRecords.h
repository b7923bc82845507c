// The address-book records the compose companion's tests are made of.
#pragma once

#include "shared/extension_data/ExtensionRecords.h"

namespace skylark::composetest {

inline ExtensionAddress address(const char* mail, const char* first, const char* last, qint64 rank = 0) {
  ExtensionAddress a;
  a.mail = QString::fromUtf8(mail);
  a.firstName = QString::fromUtf8(first);
  a.lastName = QString::fromUtf8(last);
  a.rank = rank;
  return a;
}

}  // namespace skylark::composetest
