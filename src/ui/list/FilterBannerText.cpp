// The filter banner's rules.
#include "ui/list/FilterBannerText.h"

namespace skylark {

// Picks the banner's text by the order of its tests: with unreadFilter and flaggedFilter both 1
// and multiple false it says "Unread Messages", and scopeMail counts only when no other rule
// holds.
std::optional<QString> FilterBannerText(const FilterBannerInputs& in) {
  if (in.multiple) return QStringLiteral("Multiple Selection");
  if (in.unreadFilter == 1) return QStringLiteral("Unread Messages");
  if (in.flaggedFilter == 1) return QStringLiteral("Starred Messages");
  if (in.threadfilter == 1) return QStringLiteral("Conversations");
  if (in.attachFilter == 1) return QStringLiteral("Messages with attachments");
  if (in.flagFilter > 0) return QStringLiteral("Messages with a Flag");
  if (in.scopeMail) return *in.scopeMail;
  return std::nullopt;
}

}  // namespace skylark
