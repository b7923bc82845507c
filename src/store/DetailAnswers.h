// The detail loads as an account answers them for the records: copies of what the message
// store's loader hands out, and nothing when the account has no message store yet.
#pragma once

#include <optional>

#include "store/DetailLoader.h"
#include "store/MessageStore.h"

namespace skylark::detailanswers {

// A null pointer, from a missing store or a message without exactly one row, becomes nullopt.
// Otherwise the detail is copied, so assigning to the result's fields leaves the loader's cached
// object as it was.
inline std::optional<PartialDetail> partial(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().ExtendPartialMessageForRowid(lm) : nullptr;
  return p ? std::optional<PartialDetail>(*p) : std::nullopt;
}

inline std::optional<PartialDetail> loadedPartial(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().LoadedPartialMessageForRowid(lm.rowid()) : nullptr;
  return p ? std::optional<PartialDetail>(*p) : std::nullopt;
}

inline std::optional<FullDetail> loadedFull(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().LoadedFullMessageForRowid(lm.rowid()) : nullptr;
  return p ? std::optional<FullDetail>(*p) : std::nullopt;
}

// Has no empty optional to return: without a store the caller gets a FullDetail with nothing set,
// the same answer the loader gives for a message it cannot find.
inline FullDetail full(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().ExtendFullMessageForRowid(lm) : nullptr;
  return p ? *p : FullDetail{};
}

inline std::optional<BodyDetail> bodies(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().ExtendBodiesForRowid(lm) : nullptr;
  return p ? std::optional<BodyDetail>(*p) : std::nullopt;
}

// An empty list and nullopt differ: the first means the row was read and gave no attachments, the
// second that no row could be read. Only the list is copied; its AttachmentPtr elements are still
// the objects the cached list points to.
inline std::optional<QList<AttachmentPtr>> attachments(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().ExtendAttachmentsMessageForRowid(lm) : nullptr;
  return p ? std::optional<QList<AttachmentPtr>>(*p) : std::nullopt;
}

inline std::optional<QList<AttachmentPtr>> loadedAttachments(MessageStore* m, const LightModel& lm) {
  const auto p = m ? m->details().LoadedAttachmentsMessageForRowid(lm.rowid()) : nullptr;
  return p ? std::optional<QList<AttachmentPtr>>(*p) : std::nullopt;
}

inline std::optional<QString> rfc(MessageStore* m, qint64 rowid) {
  return m ? m->details().ExtendRfcForRowid(rowid) : std::nullopt;
}

}  // namespace skylark::detailanswers
