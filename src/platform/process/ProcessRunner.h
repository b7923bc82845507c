// The one way the program runs another program: an argv (never a shell), a clean environment, no
// descriptor of the program but standard input, output and error, a process group of its own,
// bounded output and a time limit after which the whole group is ended (SIGTERM, then SIGKILL).
// The outcome is a value. Blocks its caller until the child ended: call it from a worker thread,
// never the main one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

#include "platform/foundation/Error.h"

namespace skylark {

struct ProcessCall {
  QString program;               // a name looked up on PATH, or a path
  QStringList arguments;
  QByteArray input;              // written to the child's standard input, then closed
  QString workingFolder;         // the caller's when empty
  // The variables passed on from the program's environment (those it has); nothing else is.
  QStringList keepEnvironment = defaultEnvironment();
  QStringList extraEnvironment;  // "NAME=value" added after them
  std::chrono::milliseconds timeLimit{30'000};
  std::chrono::milliseconds graceAfterTerm{2'000};
  qint64 maxOutput = 1 << 20;    // more ends the child: the call is an error
  qint64 maxErrors = 64 * 1024;  // standard error beyond this is cut, not an error
  // A launcher's call: once the child has exited, what it started (the application it launched)
  // is left running and its pipes are not waited on. Until then the time limit ends the group.
  bool leaveStartedRunning = false;

  static QStringList defaultEnvironment();
};

struct ProcessOutcome {
  // None when the child ran to its end and exited 0, or exited with a status listed in
  // `acceptedExits`. Otherwise: not found, not started, the time limit, too much output, a
  // signal, or another exit status (with the start of its standard error).
  Error error;
  int exitStatus = -1;   // -1 unless it exited
  bool timedOut = false;
  bool outputCut = false;
  QByteArray output;
  QByteArray errors;
};

class ProcessRunner {
 public:
  static constexpr int kErrorNotFound = 41001;
  static constexpr int kErrorNotStarted = 41002;
  static constexpr int kErrorTimedOut = 41003;
  static constexpr int kErrorTooMuchOutput = 41004;
  static constexpr int kErrorExit = 41005;
  static constexpr int kErrorSignal = 41006;

  // Runs the call to its end; exit statuses in `acceptedExits` are answers, not errors (0 always is).
  static ProcessOutcome run(const ProcessCall& call, const QList<int>& acceptedExits = {});
  // The program's full path on PATH; empty when there is none to execute.
  static QString find(const QString& program);
};

}  // namespace skylark
