// The boundary of a thread or an operation: whatever the work throws, a std::exception or any
// other value, comes back to the caller as an error value, never as std::terminate or a waiter
// left waiting.
#pragma once

#include <QString>

#include <exception>
#include <utility>

#include "platform/foundation/Error.h"

namespace skylark {

// The code of an error made from an exception that left its work.
inline constexpr int kErrorUncaughtException = 20003;

// Runs `work`; no error when it returned, else the thrown exception as an error naming `where`.
template <class Work>
Error ErrorFromThrow(const QString& where, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return {};
  } catch (const std::exception& e) {
    return Error(kSkylarkErrorDomain, kErrorUncaughtException, QStringLiteral("%1: %2").arg(where, QString::fromUtf8(e.what())));
  } catch (...) {
    return Error(kSkylarkErrorDomain, kErrorUncaughtException, QStringLiteral("%1: an unknown exception").arg(where));
  }
}

}  // namespace skylark
