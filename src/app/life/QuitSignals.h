// The session's end (logout, shutdown, `kill`) reaches the program as SIGTERM, SIGINT or SIGHUP;
// each asks for the same quit as the menu's, on the main thread, so the stores close and the
// clean-exit marker is written instead of the process dying where it stands.
#pragma once

#include "app/life/QuitProtocol.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace skylark {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Catches the signals from now on; a signal that comes before listen() waits for it.
  static void catchSignals();
  // Calls `quit` on the main thread for each burst of signals caught, with who asked: SIGHUP is
  // the session's end, SIGTERM and SIGINT a signal. Main thread.
  explicit QuitSignals(std::function<void(QuitCause)> quit, QObject* parent = nullptr);
  ~QuitSignals() override;

 private:
  void drain();
  std::function<void(QuitCause)> quit_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace skylark
