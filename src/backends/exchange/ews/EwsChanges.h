// The requests that change items already on the server: copy and move into another folder,
// delete, and the marks (read, flagged, replied, forwarded). Every one gives one outcome per
// input, in input order, whatever kind of item the server names.
#pragma once

#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsTransport.h"

#include <QPair>

#include <optional>

namespace skylark::ews {

// An item to mark: its id, then its change key.
using MarkEntry = QPair<QString, QString>;

// The mark codes and what each changes on a message.
enum MarkCode : int {
  kMarkUnread = 1,
  kMarkRead = 2,
  kMarkFlag = 3,
  kMarkUnflag = 4,
  kMarkReplied = 11,
  kMarkUnreplied = 12,
  kMarkForwarded = 13,
  kMarkUnforwarded = 14,
};
bool isMarkCode(qint64 code);

EXEnvelope copyItemsEnvelope(const QString& folderId, const QStringList& ids);
EXEnvelope moveItemsEnvelope(const QString& folderId, const QStringList& ids);
// "MoveToDeletedItems" with the trash flag, else "HardDelete".
EXEnvelope deleteItemsEnvelope(const QStringList& ids, bool moveToTrash);
// Every entry gets the same change. A code outside the table has no field to name: an error,
// and no envelope.
std::optional<EXEnvelope> markItemsEnvelope(const QList<MarkEntry>& entries, qint64 code, Error* error);

// FindItem in one folder of the items whose InternetMessageId is one of these (bare, without
// angle brackets): their ids, change keys and Message-IDs.
EXEnvelope findItemsByMessageIdEnvelope(const QString& folderId, const QStringList& messageIds, bool distinguished = false);
// The items of a FindItem answer, at most a thousand; an answer that is not NoError is an error.
std::optional<QList<EXItem>> readFoundItems(const EwsOutcome& out, Error* error);

// The outcomes of a changing batch: one per input. An answer of one message per input is read
// message by message; a batch of one whose only message is an error still gives its outcome.
std::optional<QList<EwsItemOutcome>> batchOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error,
                                                  EwsReader::Limits limits = {});
// The same, the answer read once: `heard` was given to the transport as the reading's second
// handler (EwsTransport::post's `also`).
std::optional<QList<EwsItemOutcome>> batchOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error, ItemOutcomesReader& heard);
// The only message of a batch of one that failed the response check as a whole (not a fault, not
// a call whose outcome is unknown): that input's own outcome.
std::optional<ResponseMessage> soleFailedMessage(const EwsOutcome& out, qsizetype inputs);

// A delete's outcome counts as done when the item is gone, whether now or before.
inline bool deleted(const EwsItemOutcome& outcome) { return outcome.succeeded() || outcome.gone(); }

}  // namespace skylark::ews
