// The answers to a meeting request: accept, decline or accept tentatively, each one CreateItem of
// a response item that refers to the meeting by its id and change key, for the server to send.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsTransport.h"

#include <optional>

namespace skylark::ews {

// The reply bar's codes.
enum MeetingReplyCode : int { kMeetingAccept = 1, kMeetingDecline = 2, kMeetingTentative = 3 };

// What a reply gives the bar: whether it failed and why, the items the answer reports and the
// change key of the first (the meeting's new one).
struct EwsMeetingReply {
  bool failed = false;
  QString error;
  int items = 0;
  QString changeKey;
  QString code;          // the response message's code of a refusal ("ErrorIrresolvableConflict")
  bool unknown = false;  // the request left whole and no answer came: the reply may have gone
  // The server refused the change key as no longer the item's.
  bool staleKey() const {
    return code == QLatin1String("ErrorIrresolvableConflict") || code == QLatin1String("ErrorStaleObject") ||
           code == QLatin1String("ErrorChangeKeyRequiredForWriteOperations") || code == QLatin1String("ErrorInvalidChangeKey");
  }
};

// The request of a reply code; none for a code outside the three. An empty body is sent as an
// empty HTML body.
std::optional<EXEnvelope> meetingReplyEnvelope(int code, const QString& itemId, const QString& changeKey, const QString& htmlBody);

}  // namespace skylark::ews
