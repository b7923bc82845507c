// The spam filter's parts: bogofilter over the user's word list, and the history's mover.
#pragma once

#include <memory>

namespace skylark {

class BogofilterSpam;
class Operations;
class SpamMover;

struct SpamFilterParts {
  std::shared_ptr<BogofilterSpam> bridge;
  std::shared_ptr<SpamMover> mover;
};

// The word list in General/bogofilter (a ~/.bogofilter of the user's stays untouched); a failing
// filter is said to the user once a run.
SpamFilterParts buildSpamFilter(const std::shared_ptr<Operations>& history);

}  // namespace skylark
