// The one-instance rule: the first launch holds a lock file in the data folder and listens on a
// local socket; a later launch hands its arguments (links, files, actions) to it and leaves.
#pragma once

#include "platform/foundation/Error.h"

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace skylark {

// What the program shows when a second launch cannot reach the first one. The window kit supplies
// the real alert; tests supply a recorder.
class InstanceAlert {
 public:
  virtual ~InstanceAlert() = default;
  // A warning with the message text, the informative text and one button per entry.
  virtual void show(const QString& message, const QString& informative, const QStringList& buttons) = 0;
};

class SingleInstance {
 public:
  enum class Outcome {
    Primary,        // this process holds the lock and receives the others' arguments
    Forwarded,      // the running instance has the arguments; this process should exit 0
    ForwardFailed,  // another instance holds the lock but did not take the arguments
    Unavailable,    // the lock file cannot be made and no instance answered: see lastError()
  };

  // The lock file "<data folder>/.instance.lock" and the socket "skylark-<uid>" (with a digest of
  // the data folder after it when SKYLARK_HOME points elsewhere).
  static QString defaultLockPath();
  static QString defaultServerName();

  SingleInstance(QString lockPath, QString serverName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Called on the primary's thread, from its event loop, once per later launch.
  void setArgumentsHandler(std::function<void(const QStringList&)> handler);

  // Takes the lock, or forwards `arguments` to its holder. Waits at most `timeoutMs` for a holder
  // that is still starting to listen and acknowledge.
  Outcome start(const QStringList& arguments, int timeoutMs = 3000);
  // start(), and on ForwardFailed the alert with the single button "Ok".
  Outcome startOrAlert(const QStringList& arguments, InstanceAlert& alert, int timeoutMs = 3000);

  bool isPrimary() const { return primary_; }
  // Why the lock or the socket failed; empty after a clean start.
  Error lastError() const { return error_; }

 private:
  bool listen();
  bool forward(const QStringList& arguments, int timeoutMs);
  void readFrom(QLocalSocket* socket);

  QString serverName_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QStringList&)> handler_;
  bool primary_ = false;
  Error error_;
};

}  // namespace skylark
