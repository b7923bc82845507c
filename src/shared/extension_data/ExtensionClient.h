// The companions' side of the program's command channel: the channel's name, the install's secret
// and one command sent as a second-version request, whose answer is the program's verdict.
// Blocking: call it off the main thread.
#pragma once

#include <QString>

#include "platform/foundation/Error.h"

namespace skylark {

class ExtensionClient {
 public:
  // How long a companion waits for a verdict in all; the program answers within 12 s.
  static constexpr int kTimeoutMs = 15000;

  // "skylark-companions-<uid>", with a digest of the data folder when SKYLARK_HOME names one.
  static QString serverName();
  // The secret the program keeps in the exchange folder; empty with `error` when there is none
  // yet (the program has not run) or others can read it.
  static QString readSecret(const QString& exchangeFolder, Error* error = nullptr);
  // Sends one command URL and waits for the verdict. Done: `id` gets the id the program gave.
  // Refused: the error's description is the program's reason. Not reached: a description that
  // begins "Skylark could not be reached".
  static Error send(const QString& serverName, const QString& secret, const QString& url, int timeoutMs = kTimeoutMs,
                    QString* id = nullptr);
  // As a first-version companion sends: "ok" as soon as the secret matched.
  static Error sendVersion1(const QString& serverName, const QString& secret, const QString& url, int timeoutMs = 3000);
  // Whether the program listens on the channel now.
  static bool reachable(const QString& serverName, int timeoutMs = 500);

  // The program beside the running companion when it is there (a build, an install), else the
  // one on PATH; started without a window.
  static QString programPath();
  static void startProgram();
  // Sends one command; a program that is not listening is started and waited for. The whole
  // exchange, start included, ends within `timeoutMs`.
  static Error sendStarting(const QString& exchangeFolder, const QString& url, int timeoutMs = kTimeoutMs);
};

}  // namespace skylark
