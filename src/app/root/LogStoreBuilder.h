// The stored log of the program's lines (General/Logs.db), which the logger fills once the root
// installed it.
#pragma once

#include <memory>

namespace skylark {

class LogStore;

std::shared_ptr<LogStore> buildLogStore();

}  // namespace skylark
