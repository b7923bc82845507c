// The part of waking up that comes a little later: 3 s after the stores opened again, every
// account runs its update and fetch, and then the selected folder is refreshed. The pause is a
// scheduled block on the background queue, not a sleeping thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace skylark {

class AccountsController;

inline constexpr std::chrono::seconds kWakeSyncDelay{3};

// The block for SleepWatcher::setAfterWake.
std::function<void()> WakeSyncBlock(std::weak_ptr<AccountsController> registry,
                                    std::function<void()> refreshCurrentFolder);

}  // namespace skylark
