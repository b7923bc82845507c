// The name the filter banner gives the quick filters that are on, by the first rule that holds.
#pragma once

#include <QString>

#include <optional>

namespace skylark {

struct FilterBannerInputs {
  bool multiple = false;
  qint64 unreadFilter = 0, flaggedFilter = 0, threadfilter = 0, attachFilter = 0, flagFilter = 0;
  std::optional<QString> scopeMail;  // the sender filter's address
};

// Nothing when no rule holds: the banner keeps its text.
std::optional<QString> FilterBannerText(const FilterBannerInputs& in);

}  // namespace skylark
