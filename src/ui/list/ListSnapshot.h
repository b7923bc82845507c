// The message list as one immutable value: its rows in order, with a look-up of each message's
// row and of each conversation's first row. A load builds one from scratch on the list's queue;
// a merge of new mail or a removal makes a new one that shares the loaded rows and records only
// what changed, so it costs the change and not the list. The main thread swaps them whole.
#pragma once

#include <QList>

#include <memory>
#include <optional>
#include <vector>

#include "ui/list/ListRow.h"

namespace skylark {

// Open addressing over positions (0 empty, else position + 1); the keys live in the rows.
class ListPositionTable {
 public:
  void reset(std::size_t entries);
  std::size_t capacity() const { return slots_.size(); }
  // The slot for the hash, probing with `same(position)`; the slot holds 0 when nothing matched.
  template <class Same>
  std::size_t find(std::size_t hash, Same&& same) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const quint32 s = slots_[i];
      if (s == 0 || same(s - 1)) return i;
    }
  }
  quint32 at(std::size_t slot) const { return slots_[slot]; }
  void set(std::size_t slot, quint32 position) { slots_[slot] = position + 1; }

 private:
  std::vector<quint32> slots_;
};

// The rows' records by address: the look-up of a listed record itself reads neither the record
// nor the rows.
class ListPointerTable {
 public:
  void reset(std::size_t entries);
  void insert(const LightModel* record, quint32 position);  // the first position stays
  std::optional<quint32> find(const LightModel* record) const;
  bool empty() const { return count_ == 0; }

 private:
  struct Slot {
    const LightModel* record = nullptr;
    quint32 position = 0;
  };
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

class ListSnapshot : public std::enable_shared_from_this<ListSnapshot> {
 public:
  using Ptr = std::shared_ptr<const ListSnapshot>;
  using Owners = std::vector<QList<LightModelPtr>>;  // whatever lists hold the rows' records
  static constexpr std::size_t kNotFound = std::size_t(-1);

  static Ptr empty(bool reverse = false);
  // The rows sorted by `ListOrder{reverse}`. With `fold`, a conversation (thread id above 0 in
  // one account) keeps only its first row. The owners hold every row's record.
  static Ptr build(std::vector<ListRow> sortedRows, Owners owners, bool reverse, bool fold);

  std::size_t count() const { return count_; }
  bool reverse() const { return reverse_; }
  const ListRow& row(std::size_t i) const;  // i below count()
  LightModelPtr message(std::size_t i) const;  // null beyond the end
  std::size_t rowFor(const ListKey& key) const;  // kNotFound when absent
  // The record's row: by its address when it is the listed record itself, else by its key.
  std::size_t rowFor(const LightModel& record) const;
  // The first row of the conversation; kNotFound for thread id 0 or below.
  std::size_t rowForThread(qint64 threadid, qint32 account) const;
  // Where the order puts a new row (0 … count()).
  std::size_t insertionRow(const ListRow& row) const;
  std::vector<LightModelPtr> messages() const;  // every row's record, in order
  // Rows changed since the rows were last laid out whole (tests and the compaction rule).
  std::size_t changes() const { return inserted_.size() + removed_.size(); }

  // This list without `removedRows` (rows of this list; out-of-range ones are ignored) and with
  // `inserted` each at its place in the order. `keep` holds the new rows' records.
  Ptr edited(std::vector<std::size_t> removedRows, std::vector<ListRow> inserted, QList<LightModelPtr> keep) const;
  // The same with each new row placed before a given row of this list (count() for the end), in
  // the order given; the order of the list is the caller's business.
  struct Placed {
    std::size_t before;
    ListRow row;
  };
  Ptr editedAt(std::vector<std::size_t> removedRows, std::vector<Placed> inserted, QList<LightModelPtr> keep) const;

  // "(a b c)" of the rows' row ids, for tests.
  QString describe() const;

 private:
  struct Base;
  struct Inserted {
    quint32 position;  // row in this list
    ListRow row;
  };
  ListSnapshot() = default;
  std::size_t basePosition(std::size_t baseIndex) const;  // kNotFound when removed
  std::size_t firstBaseInThread(qint64 threadid, qint32 account) const;
  std::size_t rowOfBase(std::size_t baseIndex) const;  // a base row that is not removed
  static Ptr compacted(std::vector<ListRow> rows, Owners owners, bool reverse);

  std::shared_ptr<const Base> base_;
  bool reverse_ = false;
  std::size_t count_ = 0;
  std::vector<Inserted> inserted_;  // ascending positions
  std::vector<quint32> insertedShift_;  // position - index, non-decreasing
  std::vector<quint32> removed_;        // ascending base indexes
  std::vector<quint32> removedShift_;   // base index - index, non-decreasing
  ListPositionTable insertedByKey_, insertedByThread_;  // over inserted_ (first of a thread)
  ListPointerTable insertedByRecord_;                   // over inserted_
  std::vector<std::shared_ptr<const QList<LightModelPtr>>> keep_;  // the inserted rows' records
};

}  // namespace skylark
