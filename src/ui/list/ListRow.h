// One row of the message list as the list keeps it: the record and the few keys the list sorts,
// folds and looks up by, copied once when the row is made so no look-up touches the record.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

#include "model/LightModel.h"

namespace skylark {

struct ListRow {
  static constexpr quint32 kLocal = 1;

  LightModel* message = nullptr;  // kept alive by the snapshot that holds the row
  qint64 dateMs = 0;              // senderDate, UTC milliseconds (0 without a date)
  qint64 rowid = 0;
  qint64 threadid = 0;
  qint32 account = 0;  // the account's row id
  quint32 bits = 0;

  bool local() const { return bits & kLocal; }
  // The row of a record; the caller keeps the record alive.
  static ListRow of(LightModel& record, qint64 accountRowid);
};
// The list holds hundreds of thousands of these: a new field is a decision.
static_assert(sizeof(ListRow) == 40, "ListRow grew");

// A message as the list names it: account, row id and whether it is a local copy.
struct ListKey {
  qint64 rowid = 0;
  qint32 account = 0;
  bool local = false;
  static ListKey of(const ListRow& row) { return {row.rowid, row.account, row.local()}; }
  static ListKey of(const LightModel& record);
  bool matches(const ListRow& row) const { return row.rowid == rowid && row.account == account && row.local() == local; }
};

// The list's one order. Newest first: later dates first, equal dates by ascending row id, then
// account, then server copies before local ones, so equal dates never swap places between loads
// and a newer message of the same second lands below the older ones. Oldest first is the exact
// reverse.
struct ListOrder {
  bool reverse = false;
  static bool newestFirst(const ListRow& a, const ListRow& b) {
    if (a.dateMs != b.dateMs) return a.dateMs > b.dateMs;
    if (a.rowid != b.rowid) return a.rowid < b.rowid;
    if (a.account != b.account) return a.account < b.account;
    return a.local() < b.local();
  }
  bool operator()(const ListRow& a, const ListRow& b) const { return reverse ? newestFirst(b, a) : newestFirst(a, b); }
};

}  // namespace skylark
