// logind's delay locks as a fake logind hands them out: each a pipe whose write end goes to the
// caller, so a test sees the lock let go when the read end reaches end of file.
#pragma once

#include <QDBusUnixFileDescriptor>

#include <atomic>

#include <poll.h>
#include <unistd.h>

namespace skylark::accountstest {

class DelayLocks {
 public:
  std::atomic<int> inhibits{0};
  std::atomic<int> heldReadEnd{-1};  // the newest lock's

  ~DelayLocks() {
    if (heldReadEnd >= 0) ::close(heldReadEnd);
  }
  // The answer to Inhibit(what, who, why, mode): a lock for "delay", none for any other mode.
  QDBusUnixFileDescriptor take(const QString& mode) {
    if (mode != QStringLiteral("delay")) return {};
    int fds[2];
    if (::pipe(fds) != 0) return {};
    ++inhibits;
    const int old = heldReadEnd.exchange(fds[0]);
    if (old >= 0) ::close(old);
    QDBusUnixFileDescriptor out(fds[1]);  // duplicates
    ::close(fds[1]);
    return out;
  }
  // Every holder let go of the lock whose read end this is.
  static bool released(int readEnd) {
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
};

}  // namespace skylark::accountstest
