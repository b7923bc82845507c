// Whether the last run ended cleanly: termination leaves the marker "closed" in the General
// folder, and the next launch looks for it and removes it. The marker is written only when
// every store closed without an error, so a run whose stores did not close properly is
// reported as not closed cleanly at the next start.
#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <vector>

namespace skylark {

class UserDefaults;

class CleanExit {
 public:
  static inline const QString kCheckKey = QStringLiteral("_first_closed_check_");
  static inline const QString kMarkerName = QStringLiteral("closed");

  // The clean-exit check of a launch. On the first run it only sets the check flag. Afterwards a
  // missing marker writes "[***ERROR***] Wrong Closed" through `log` and answers false; a marker
  // present is removed. Answers whether the last run ended cleanly.
  static bool safeStart(UserDefaults& defaults, const QString& generalFolder, const std::function<void(const QString&)>& log);

  // Writes the marker when every error in `closings` is empty; otherwise leaves it absent.
  static Error writeMarker(const QString& generalFolder, const std::vector<Error>& closings);
};

// The accounts' messages found at launch in state 19: the last run ended after their data's
// terminator had left and before the server's answer, so nobody knows whether the server took
// them. They are recorded as "outcome unknown": the outbox looks for their Message-ID in Sent and
// never sends them again by itself. A message in 12 or 13 had not reached that point; the
// outbox queues it again.
class InterruptedSends {
 public:
  struct Local {
    qint64 rowid = 0;
    QString messageId;
    qint64 sendingStatus = 0;
  };
  class Outbox {
   public:
    virtual ~Outbox() = default;
    virtual std::vector<Local> localMessages() = 0;
    virtual Error markOutcomeUnknown(const Local& message) = 0;
  };
  static bool wasOnTheWire(qint64 sendingStatus) { return sendingStatus == 19; }
  // Marks every message that was on the wire; answers those marked. A failure is logged and the
  // others are still marked.
  static std::vector<Local> recordAtStart(Outbox& outbox, const std::function<void(const QString&)>& log);
};

}  // namespace skylark
