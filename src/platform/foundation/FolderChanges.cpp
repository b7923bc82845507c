/*
 * Turns kernel inotify events for one folder into a single callback on the Qt event loop. The
 * constructor opens the inotify descriptor and ties a socket notifier to it; when that fires,
 * drain() empties the queue and calls changed_ at most once. watch() swaps the watched folder on
 * the same descriptor.
 */
#include "platform/foundation/FolderChanges.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace skylark {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderChanges::FolderChanges(std::function<void()> changed, QObject* parent) : QObject(parent), changed_(std::move(changed)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

FolderChanges::~FolderChanges() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderChanges::watch(const QString& folder) {
  if (fd_ < 0) return false;
  if (wd_ >= 0) ::inotify_rm_watch(fd_, wd_);
  wd_ = -1;
  if (folder.isEmpty()) return false;
  wd_ = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kMask | IN_ONLYDIR);
  return wd_ >= 0;
}

void FolderChanges::drain() {
  // Every waiting event is read; one notice for the lot (its reader reads the folder again).
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  // The bound keeps a steady stream of events from holding the event loop; what is left wakes the
  // notifier again.
  for (int rounds = 0; rounds < 64; ++rounds) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events still queued for an earlier folder carry its old watch number and are passed over.
      if (event->wd == wd_) {
        any = true;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          // The folder went: it is watched again only when asked.
          ::inotify_rm_watch(fd_, wd_);
          wd_ = -1;
        }
      }
      // An overflow event belongs to no watch, and lost events may have been ours.
      if (event->mask & IN_Q_OVERFLOW) any = true;
      at += ssize_t(sizeof(inotify_event)) + event->len;
    }
  }
  if (any && changed_) changed_();
}

}  // namespace skylark
