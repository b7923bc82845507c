// The quit signals through a self-pipe: the handler only writes one byte, which is async-signal
// safe; the main thread reads it through a socket notifier and asks for the quit.
#include "app/life/QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace skylark {

namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<bool> caught{false};

void onSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // The pipe is non-blocking: with bytes already waiting, one more is not needed.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void QuitSignals::catchSignals() {
  if (caught.exchange(true)) return;
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    caught = false;
    return;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QuitSignals::QuitSignals(std::function<void(QuitCause)> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
  catchSignals();
  if (pipeEnds[0] < 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::drain() {
  char bytes[64];
  QuitCause cause = QuitCause::Signal;
  for (ssize_t n = 0; (n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;)
    for (ssize_t i = 0; i < n; ++i)
      if (bytes[i] == SIGHUP) cause = QuitCause::SessionEnd;
  if (quit_) quit_(cause);
}

}  // namespace skylark
