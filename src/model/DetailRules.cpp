// The shared header and parts rules of the detail builders.
#include "model/DetailRules.h"

#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "platform/mail/MCOAbstractMessage.h"
#include "platform/mail/MCOMessageHeader.h"

namespace skylark::detail_rules {

void ApplyDates(LightModelExtension& d, LightModel& lm, const QDateTime& received, const QDateTime& sent,
                std::optional<bool> useSenderDate) {
  QDateTime rcv = received.isValid() ? received : sent;
  QDateTime snd = sent;
  // The sort date is picked before the gaps below are filled. With the sender date preferred and
  // no sent date, it becomes now, even when a valid received date is at hand.
  QDateTime sort = (useSenderDate ? *useSenderDate : ModelServices::prefs()->PrefUseSenderdate()) ? snd : rcv;
  if (!snd.isValid() || !rcv.isValid() || !sort.isValid()) {
    // One reading of the clock serves all the gaps, so dates filled here are equal.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!snd.isValid()) snd = now;
    if (!rcv.isValid()) rcv = now;
    if (!sort.isValid()) sort = now;
  }
  d.senderDatey.setUnshared(snd);
  d.rcvDatey.setUnshared(rcv);
  lm.setSenderDate(sort);
}

void ApplySubjectAndThreading(LightModelExtension& d, const MCOMessageHeader& header) {
  d._subject.setUnshared(header.subject());
  d.reference.setUnshared(header.references());
  d.inReplyTo.setUnshared(header.inReplyTo());
}

// Reads an optional sign and then ASCII digits up to the first other character: " -2x" gives -2.
qint64 PriorityValue(const QString& value) {
  const QString v = value.trimmed();
  qsizetype i = 0;
  const bool negative = i < v.size() && v[i] == QLatin1Char('-');
  if (negative || (i < v.size() && v[i] == QLatin1Char('+'))) ++i;
  qint64 out = 0;
  // isDigit also accepts digits of other scripts, whose code minus '0' would be no digit value;
  // hence the test against 128.
  for (; i < v.size() && v[i].isDigit() && v[i].unicode() < 128; ++i) {
    // Up to this limit out * 10 + 9 still fits in a qint64. Past it the remaining digits are
    // dropped, and the value read so far is kept.
    if (out > (std::numeric_limits<qint64>::max() - 9) / 10) break;  // a huge number stays bounded
    out = out * 10 + (v[i].unicode() - '0');
  }
  return negative ? -out : out;
}

void ApplyPriority(LightModelExtension& d, const MCOMessageHeader& header) {
  const QString value = header.headerValueForName(QStringLiteral("X-Priority"));
  // A null value leaves xPriority untouched, while a value that is there but empty stores 0.
  if (!value.isNull()) d.xPriority.store(PriorityValue(value));
}

namespace {
QList<AddressPtr> addresses(AddressBlock& block, const QList<MCOAddress>& list) {
  QList<AddressPtr> out;
  if (list.isEmpty()) return out;  // reserving nothing would still allocate
  out.reserve(list.size());
  for (const MCOAddress& a : list) {
    // Addresses for which the block makes no record are left out, so the list can be shorter than
    // the header's.
    if (AddressPtr m = block.make(a)) out << m;
  }
  return out;
}
}  // namespace

// The block's size must cover each make call below: one for From and one for each entry of the
// four lists. A further list needs its size added to the sum.
void ApplyAddresses(LightModelExtension& d, const MCOMessageHeader& header) {
  // Every address of the header in one block of records.
  AddressBlock block((header.from() ? 1 : 0) + header.replyTo().size() + header.to().size() + header.cc().size() +
                     header.bcc().size());
  if (header.from()) {
    AddressPtr from = block.make(*header.from());
    const auto contacts = ModelServices::contactsService();
    // A From without a mail is looked up as an empty string; without a contacts service nothing is
    // looked up.
    AddressPtr known = (from && contacts) ? contacts->AddressForMailDb(from->mail().value_or(QString())) : nullptr;
    // The message keeps its own From address when the address store has no record for it.
    d.addr.setUnshared(known ? known : from);
  }
  d.replyTo.setUnshared(addresses(block, header.replyTo()));
  d.to.setUnshared(addresses(block, header.to()));
  d.cc.setUnshared(addresses(block, header.cc()));
  d.bcc.setUnshared(addresses(block, header.bcc()));
}

QList<MCOPartPtr> PartList(const MCOAbstractMessage& message, const QList<MCOPartPtr>& extra) {
  QList<MCOPartPtr> parts = message.attachments();
  const QList<MCOPartPtr> inlined = message.htmlInlineAttachments();
  // Most messages add nothing: their list stays the message's own, shared.
  if (!inlined.isEmpty() || !extra.isEmpty()) {
    parts.reserve(parts.size() + inlined.size() + extra.size());
    for (const MCOPartPtr& p : inlined) {
      if (!p) continue;
      // This marks the message's own part object, not a copy. PartRecords and
      // ProperAttachmentCount read the mark later, so they have to run after PartList.
      p->setInlineAttachment(true);
      parts << p;
    }
    // The extra parts are appended with whatever inline mark they already carry.
    parts << extra;
  }
  // Nulls can still come from the attachments or from extra. PartRecords and ProperAttachmentCount
  // use each part without a test, so they rely on this.
  parts.removeAll(nullptr);
  return parts;
}

// Expects a list without nulls, as PartList returns it. With data the part id is left empty;
// without data the size stays 0 and no bytes are set.
QList<AttachmentPtr> PartRecords(const QList<MCOPartPtr>& parts, const LightModelPtr& lm, bool withData) {
  QList<AttachmentPtr> out;
  if (parts.isEmpty()) return out;  // reserving nothing would still allocate
  out.reserve(parts.size());
  for (const MCOPartPtr& p : parts) {
    // Files are named when the parts are placed in a folder; here only the shown names.
    const bool internal = p->isInlineAttachment() && !p->contentID().isEmpty();
    AttachmentPtr a = AttachmentModel::init();
    // An internal part keeps its own file name, even an empty one; any other gets a display name
    // worked out from name, Content-ID and MIME type.
    a->fillPartUnshared(lm, internal ? p->filename() : PartDisplayName({p->filename(), p->contentID(), p->mimeType(), false}),
                        internal ? 1 : 0, p->mimeType(), p->contentID(), withData ? QString() : p->partID());
    if (withData) {
      const QByteArray& data = p->data();
      a->setSize(data.size());
      a->setData(data);
    } else {
      a->setEncoding(qint32(p->encoding()));
    }
    out << a;
  }
  return out;
}

// Goes by the inline mark alone. An inline part without Content-ID is therefore not counted here,
// although PartRecords gives it internalx 0.
qint64 ProperAttachmentCount(const QList<MCOPartPtr>& parts) {
  qint64 n = 0;
  for (const MCOPartPtr& p : parts) n += p->isInlineAttachment() ? 0 : 1;
  return n;
}

void LogBuilderError(const QString& text) { SystemLog(kLogWordError, text); }

}  // namespace skylark::detail_rules
