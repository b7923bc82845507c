// The rules every detail builder shares: identity, dates, subject and threading ids, priority,
// sender and address lists from a message header, and the part records of a message.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "model/ModelServices.h"
#include "platform/mail/MCOAbstractPart.h"

namespace skylark {

class MCOMessageHeader;
class MCOAbstractMessage;

namespace detail_rules {

// The Apply rules fill a detail being built, which no other thread can reach yet: they write its
// fields without taking their locks.

// The detail's dates and the record's sort date: a missing received date takes the sent date,
// the sort date follows PrefUseSenderdate, and what is still missing becomes now.
// `useSenderDate` stands in for the preference when given.
void ApplyDates(LightModelExtension& d, LightModel& lm, const QDateTime& received, const QDateTime& sent,
                std::optional<bool> useSenderDate = std::nullopt);
// Subject (empty when missing), References and In-Reply-To.
void ApplySubjectAndThreading(LightModelExtension& d, const MCOMessageHeader& header);
// The leading integer of an X-Priority value ("1 (Highest)" is 1); 0 without leading digits.
qint64 PriorityValue(const QString& value);
void ApplyPriority(LightModelExtension& d, const MCOMessageHeader& header);
// Sender (through the address store when it knows the address) and the four address lists.
void ApplyAddresses(LightModelExtension& d, const MCOMessageHeader& header);

// The message's parts in builder order: attachments, then the HTML inline parts (each marked
// inline), then `extra` (calendar parts not among them).
QList<MCOPartPtr> PartList(const MCOAbstractMessage& message, const QList<MCOPartPtr>& extra = {});
// One record per part with its shown name (files are named when placed); `withData` keeps size and bytes (parsed
// messages), else part id and transfer encoding (fetched structures). Paths are not set.
QList<AttachmentPtr> PartRecords(const QList<MCOPartPtr>& parts, const LightModelPtr& lm, bool withData);
// The number of parts that are not inline (an inline part without Content-ID included).
qint64 ProperAttachmentCount(const QList<MCOPartPtr>& parts);

// One line to the system log, in the builders' form.
void LogBuilderError(const QString& text);

}  // namespace detail_rules
}  // namespace skylark
