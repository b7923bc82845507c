// The status of a selected IMAP folder: next UID, UID validity, mod-sequence, first unseen UID
// and message count, read fresh by every request that asks for it.
#pragma once

#include <cstdint>

namespace skylark {

// What the session knows of the selected folder, read fresh for every request.
struct MCOIMAPFolderInfo {
  uint32_t uidNext = 0;
  uint32_t uidValidity = 0;
  uint64_t modSequenceValue = 0;  // 0 when the server has no CONDSTORE
  uint32_t firstUnseenUid = 0;    // 0 when the server reported none
  uint32_t messageCount = 0;
  bool allowsNewPermanentFlags = false;  // PERMANENTFLAGS holds \*

  void setUidNext(uint32_t v) { uidNext = v; }
  void setUidValidity(uint32_t v) { uidValidity = v; }
  void setModSequenceValue(uint64_t v) { modSequenceValue = v; }
  void setFirstUnseenUid(uint32_t v) { firstUnseenUid = v; }
  void setMessageCount(uint32_t v) { messageCount = v; }
};

}  // namespace skylark
