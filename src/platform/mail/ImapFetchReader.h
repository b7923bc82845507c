// The bulk FETCH path: the answers to one FETCH or UID FETCH command read from an
// ImapResponseReader up to their tagged completion, each "* n FETCH (...)" made straight into
// an MCOIMAPMessage (envelope into the header's fields, BODYSTRUCTURE into the classified part
// tree). Answers for messages outside the asked set, and FETCHes without the UID, are passed over
// (and said so, where they were more than a flag change).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/mail/ImapResponseReader.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIndexSet.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace skylark {

struct ImapFetchRequest {
  bool byUID = true;
  uint32_t kind = 0;  // MCOIMAPMessagesRequestKind bits
  MCOIndexSet set;    // the UIDs (or message numbers) asked for
};

// The FETCH items for a request kind with the extra header names (invalid names left out),
// as "(UID FLAGS ...)".
QByteArray ImapFetchItems(uint32_t kind, const QStringList& extraHeaders);

// What the server told about the selected folder in between.
struct ImapMailboxEvents {
  bool existsKnown = false;
  uint32_t exists = 0;
  uint32_t expunged = 0;
};

// One FETCH response's data (the list after "FETCH") as a message; MailErrorParse for data that
// is no FETCH or passes the limits.
Error ImapMessageFromFetch(char* data, char* end, uint32_t sequenceNumber, uint32_t kind, const ImapReadLimits& limits,
                           ImapNodeTree* scratch, std::shared_ptr<MCOIMAPMessage>* message);

// How a command's answers ended.
struct ImapCompletion {
  enum Status { Ok, No, Bad, Bye, Broken };
  Status status = Broken;
  QString text;  // the text of the tagged answer (response code included) or of a BYE
};

// Reads up to the tagged answer of tag. Messages of the asked set are appended to *messages
// as they come. The error is none only for OK; Broken (the link failed, or the reader refused
// an answer) and Bye leave a link that must be dropped.
// A server may work on pipelined commands at once and interleave their answers: messages of the
// command sent after this one (aheadSet) that come first are appended to *ahead.
// An answer with content that names no message of either set (its UID unreadable, 0, or not
// asked for) is passed over with a line saying why in *passedOver; a bare flag change of
// another message is news, not an answer, and passes without one.
Error ImapReadFetchAnswers(ImapResponseReader& reader, std::string_view tag, const ImapFetchRequest& request,
                           MCOIMAPMessageList* messages, ImapMailboxEvents* events, ImapCompletion* completion,
                           const MCOIndexSet* aheadSet = nullptr, MCOIMAPMessageList* ahead = nullptr,
                           QStringList* passedOver = nullptr);

// A message's bytes as they were read (moved to the callee), with the size the server gave; a
// message too large to keep is read past, and comes with its size and no bytes.
using ImapBodyAnswer = std::function<void(uint32_t uid, QByteArray body, qint64 size)>;

// Reads up to the tagged answer of a UID FETCH of whole messages (BODY.PEEK[], or the part
// `section` names, "[1.2]"): `each` gets the UID and the bytes of every message whose UID `wanted`
// answers true for, as soon as its answer is read; answers without the UID or the body are
// passed over. A reader made with ImapMessageReadLimits holds each large message's bytes once.
Error ImapReadBodyAnswers(ImapResponseReader& reader, std::string_view tag, const std::function<bool(uint32_t)>& wanted,
                          const ImapBodyAnswer& each, ImapMailboxEvents* events, ImapCompletion* completion,
                          std::string_view section = "[]");

// Reads up to the tagged answer of a command that is answered by its completion alone (APPEND):
// news about the selected folder goes to *events, other untagged answers are passed over, a NO
// or BAD is failCode with the server's text.
Error ImapReadCommandAnswers(ImapResponseReader& reader, std::string_view tag, int failCode, ImapMailboxEvents* events,
                             ImapCompletion* completion);

}  // namespace skylark
