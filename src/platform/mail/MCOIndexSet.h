// A set of message numbers or UIDs kept as sorted, merged ranges; what the protocol sessions
// take and return for fetches, searches, copies, flag changes and POP deletions.
#pragma once

#include "platform/mail/MCORange.h"

#include <QString>

#include <functional>
#include <vector>

namespace skylark {

class MCOIndexSet {
 public:
  MCOIndexSet() = default;

  static MCOIndexSet indexSet() { return {}; }
  static MCOIndexSet indexSetWithRange(MCORange range);
  static MCOIndexSet indexSetWithIndex(uint64_t index);

  void addIndex(uint64_t index) { addRange(RangeMake(index, 0)); }
  void addRange(MCORange range);
  void addIndexSet(const MCOIndexSet& other);
  void removeIndex(uint64_t index) { removeRange(RangeMake(index, 0)); }
  void removeRange(MCORange range);
  void removeIndexSet(const MCOIndexSet& other);
  void removeAllIndexes() { ranges_.clear(); }

  bool containsIndex(uint64_t index) const;
  bool isEmpty() const { return ranges_.empty(); }
  // The number of indexes (saturating at UINT64_MAX for a set that reaches "*" from 0).
  uint64_t count() const;
  unsigned rangesCount() const { return static_cast<unsigned>(ranges_.size()); }
  const std::vector<MCORange>& allRanges() const { return ranges_; }
  uint64_t firstIndex() const { return ranges_.empty() ? 0 : ranges_.front().location; }
  uint64_t lastIndex() const { return ranges_.empty() ? 0 : ranges_.back().lastIndex(); }

  // Calls f for every index in ascending order until it returns false.
  void enumerateIndexes(const std::function<bool(uint64_t)>& f) const;

  // "1:3,7,9:*" as IMAP writes sets; "*" stands for kMCORangeMax.
  QString description() const;

  bool operator==(const MCOIndexSet&) const = default;

 private:
  std::vector<MCORange> ranges_;  // sorted, neither overlapping nor touching
};

}  // namespace skylark
