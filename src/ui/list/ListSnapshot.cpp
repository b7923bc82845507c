// The list's immutable snapshot: loaded rows with their two position tables, and the inserted and
// removed rows of later merges, mapped onto row numbers by two binary searches.
#include "ui/list/ListSnapshot.h"

#include <QStringList>

#include <algorithm>

namespace skylark {

namespace {

// Lays out sorted rows once as a shared base and records later edits as differences from it. A row
// number is looked for among the inserted rows first; otherwise it becomes a rank among the
// surviving base rows and then a base index, and rowOfBase goes the same way backwards. An edit
// counts in the row numbers of the list it starts from, and lays everything out anew when the
// differences grow large. Snapshots share the base, so nothing may write to it once build has
// returned.
constexpr quint32 kNoRow = UINT32_MAX;

// Each step can be undone in 64 bits, so different inputs stay different; the shifts bring high
// bits down because the tables index by the low bits alone.
std::size_t mix(quint64 x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return std::size_t(x);
}
// The local flag takes bit 0 and the account is shifted past it: account 3 contributes 6 for a
// server copy and 7 for a local one. Equal hashes prove nothing, so the look-ups compare the keys
// as well.
std::size_t keyHash(qint64 rowid, qint32 account, bool local) {
  return mix(quint64(rowid) * 0x9E3779B97F4A7C15ull ^ (quint64(quint32(account)) << 1) ^ quint64(local));
}
std::size_t threadHash(qint64 threadid, qint32 account) {
  return mix(quint64(threadid) * 0xC2B2AE3D27D4EB4Full ^ quint64(quint32(account)));
}

}  // namespace

ListRow ListRow::of(LightModel& record, qint64 accountRowid) {
  ListRow r;
  r.message = &record;
  r.dateMs = record.senderDateMSecs();
  r.rowid = record.rowid();
  r.threadid = record.threadid();
  // ListKey::of narrows the account's row id the same way, so a row and its record's key agree
  // only when the caller passes the id of the record's own account, or 0 without one.
  r.account = qint32(accountRowid);
  r.bits = record.isLocal() ? kLocal : 0;
  return r;
}

ListKey ListKey::of(const LightModel& record) {
  const AccountPtr account = record.acc();
  return {record.rowid(), qint32(account ? account->rowid() : 0), record.isLocal()};
}

// A power of two lets a mask replace the remainder, and twice the entries leaves free slots to end
// each probe: 8 entries give 16 slots, 9 give 32. No entries still give 16, so find works on an
// empty list.
void ListPositionTable::reset(std::size_t entries) {
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity <<= 1;
  slots_.assign(capacity, 0);
}

void ListPointerTable::reset(std::size_t entries) {
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity <<= 1;
  slots_.assign(capacity, Slot{});
  count_ = 0;
}

// reset must have made room first: without a free slot the probe for a new record would not end.
void ListPointerTable::insert(const LightModel* record, quint32 position) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = mix(quint64(quintptr(record))) & mask;; i = (i + 1) & mask) {
    if (slots_[i].record == record) return;
    if (!slots_[i].record) {
      slots_[i] = {record, position};
      ++count_;
      return;
    }
  }
}

// A table that was never reset answers that nothing is there, whereas ListPositionTable::find
// needs its slots. Null marks a free slot, so it is no valid record to ask for.
std::optional<quint32> ListPointerTable::find(const LightModel* record) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = mix(quint64(quintptr(record))) & mask;; i = (i + 1) & mask) {
    if (slots_[i].record == record) return slots_[i].position;
    if (!slots_[i].record) return std::nullopt;
  }
}

// What one load laid out. A base index is a position in rows and, without folding, in nextInThread
// too; it stays valid across removals, which only the snapshots note.
struct ListSnapshot::Base {
  std::vector<ListRow> rows;
  ListPositionTable byMessage, byThread;
  ListPointerTable byRecord;
  std::vector<quint32> nextInThread;  // the conversation's next row, or kNoRow
  Owners owners;
  bool reverse = false;
};

ListSnapshot::Ptr ListSnapshot::empty(bool reverse) { return build({}, {}, reverse, false); }

ListSnapshot::Ptr ListSnapshot::build(std::vector<ListRow> sortedRows, Owners owners, bool reverse, bool fold) {
  auto base = std::make_shared<Base>();
  base->reverse = reverse;
  base->owners = std::move(owners);
  const std::size_t n = sortedRows.size();
  base->byMessage.reset(n);
  base->byThread.reset(n);
  base->byRecord.reset(n);
  // Without folding, each conversation's rows are chained; the chain's last row per slot.
  std::vector<quint32> tail(fold ? 0 : base->byThread.capacity(), kNoRow);
  // The rows kept are moved forward in place: a kept row never overtakes the one being read.
  auto& rows = base->rows;
  rows = std::move(sortedRows);
  base->nextInThread.reserve(fold ? 0 : n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const ListRow r = rows[i];
    const auto position = quint32(kept);
    std::size_t t = 0;
    if (r.threadid > 0) {
      // p names a kept row, so rows[p] already has its final content. Slot t stays right until it
      // is set below, because nothing enters byThread in between.
      t = base->byThread.find(threadHash(r.threadid, r.account), [&](quint32 p) {
        return rows[p].threadid == r.threadid && rows[p].account == r.account;
      });
      // The conversation has its row already (a record met twice has, too).
      if (fold && base->byThread.at(t) != 0) continue;
    }
    // A record met twice (a folder and a copy of it) is listed once.
    const std::size_t m = base->byMessage.find(keyHash(r.rowid, r.account, r.local()), [&](quint32 p) {
      return rows[p].rowid == r.rowid && rows[p].account == r.account && rows[p].local() == r.local();
    });
    // This comes before any write to the thread table or the chain, so a duplicate leaves no trace
    // in them.
    if (base->byMessage.at(m) != 0) continue;
    if (r.threadid > 0) {
      if (base->byThread.at(t) != 0) {
        // Rows 0, 2 and 5 of one conversation give nextInThread[0] = 2 and nextInThread[2] = 5,
        // and row 5 keeps kNoRow. The links ascend, which firstBaseInThread relies on.
        base->nextInThread[tail[t]] = position;
      } else {
        base->byThread.set(t, position);
      }
      if (!fold) tail[t] = position;
    }
    base->byMessage.set(m, position);
    base->byRecord.insert(r.message, position);
    rows[kept++] = r;
    if (!fold) base->nextInThread.push_back(kNoRow);
  }
  rows.resize(kept);
  rows.shrink_to_fit();
  // The constructor is private and so out of reach of make_shared.
  auto snapshot = std::shared_ptr<ListSnapshot>(new ListSnapshot);
  snapshot->count_ = rows.size();
  snapshot->reverse_ = reverse;
  snapshot->base_ = std::move(base);
  return snapshot;
}

// With base rows A B C D E, B removed and X inserted at row 2, the list reads A C X D E. Row 3 has
// one inserted row above it, so it is survivor 2; removedShift_ is {1}, one entry is at most 2,
// and base index 2 + 1 = 3 is D. The caller must keep i below count_.
const ListRow& ListSnapshot::row(std::size_t i) const {
  if (inserted_.empty() && removed_.empty()) return base_->rows[i];
  const auto it = std::lower_bound(inserted_.begin(), inserted_.end(), i,
                                   [](const Inserted& a, std::size_t v) { return a.position < v; });
  if (it != inserted_.end() && it->position == i) return it->row;
  const std::size_t survivor = i - std::size_t(it - inserted_.begin());
  const std::size_t before = std::size_t(std::upper_bound(removedShift_.begin(), removedShift_.end(), survivor) - removedShift_.begin());
  return base_->rows[survivor + before];
}

LightModelPtr ListSnapshot::message(std::size_t i) const {
  if (i >= count_) return nullptr;
  return row(i).message->shared_from_this();
}

// The reverse of row(): in the example there, D has base index 3 with one removed index below it,
// so it is survivor 2, and insertedShift_ {2} adds one to give row 3. A removed index would yield
// another row's number, hence the test in basePosition.
std::size_t ListSnapshot::rowOfBase(std::size_t baseIndex) const {
  const std::size_t survivor =
      baseIndex - std::size_t(std::lower_bound(removed_.begin(), removed_.end(), baseIndex) - removed_.begin());
  return survivor + std::size_t(std::upper_bound(insertedShift_.begin(), insertedShift_.end(), survivor) - insertedShift_.begin());
}

std::size_t ListSnapshot::basePosition(std::size_t baseIndex) const {
  if (std::binary_search(removed_.begin(), removed_.end(), quint32(baseIndex))) return kNotFound;
  return rowOfBase(baseIndex);
}

std::size_t ListSnapshot::rowFor(const ListKey& key) const {
  const std::size_t h = keyHash(key.rowid, key.account, key.local);
  // The tables over inserted_ have no slots until an edit fills them, and find would then read out
  // of bounds, so this test must come first.
  if (!inserted_.empty()) {
    const std::size_t s = insertedByKey_.find(h, [&](quint32 u) { return key.matches(inserted_[u].row); });
    if (insertedByKey_.at(s) != 0) return inserted_[insertedByKey_.at(s) - 1].position;
  }
  const auto& rows = base_->rows;
  const std::size_t slot = base_->byMessage.find(h, [&](quint32 p) { return key.matches(rows[p]); });
  if (base_->byMessage.at(slot) == 0) return kNotFound;
  return basePosition(base_->byMessage.at(slot) - 1);
}

std::size_t ListSnapshot::rowFor(const LightModel& record) const {
  if (!inserted_.empty()) {
    if (const auto u = insertedByRecord_.find(&record)) return inserted_[*u].position;
  }
  if (const auto b = base_->byRecord.find(&record)) {
    // A removed row's record may have come back as an inserted row: the key decides then.
    const std::size_t row = basePosition(*b);
    if (row != kNotFound) return row;
  }
  return rowFor(ListKey::of(record));
}

std::size_t ListSnapshot::firstBaseInThread(qint64 threadid, qint32 account) const {
  const auto& rows = base_->rows;
  const std::size_t slot = base_->byThread.find(threadHash(threadid, account), [&](quint32 p) {
    return rows[p].threadid == threadid && rows[p].account == account;
  });
  // s keeps the table's form, position + 1 with 0 for the end. The walk passes removed rows and
  // stops at the topmost one left.
  for (quint32 s = base_->byThread.at(slot); s != 0;) {
    const quint32 b = s - 1;
    if (!std::binary_search(removed_.begin(), removed_.end(), b)) return b;
    // Folded lists hold one row per conversation and keep no chain.
    const quint32 next = b < base_->nextInThread.size() ? base_->nextInThread[b] : kNoRow;
    s = next == kNoRow ? 0 : next + 1;
  }
  return kNotFound;
}

std::size_t ListSnapshot::rowForThread(qint64 threadid, qint32 account) const {
  if (threadid <= 0) return kNotFound;
  std::size_t best = kNotFound;
  if (!inserted_.empty()) {
    const std::size_t s = insertedByThread_.find(threadHash(threadid, account), [&](quint32 u) {
      return inserted_[u].row.threadid == threadid && inserted_[u].row.account == account;
    });
    if (insertedByThread_.at(s) != 0) best = inserted_[insertedByThread_.at(s) - 1].position;
  }
  const std::size_t b = firstBaseInThread(threadid, account);
  // Either part may hold the conversation's top row. kNotFound is the largest value, so min lets a
  // real row win.
  if (b != kNotFound) best = std::min(best, rowOfBase(b));
  return best;
}

// Finds the first row that r sorts before, so r lands after its equals, or at count_ when it sorts
// before none. The search needs a list that is in ListOrder, which editedAt leaves to its caller.
std::size_t ListSnapshot::insertionRow(const ListRow& r) const {
  const ListOrder order{reverse()};
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (order(r, row(mid))) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

std::vector<LightModelPtr> ListSnapshot::messages() const {
  std::vector<LightModelPtr> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.push_back(row(i).message->shared_from_this());
  return out;
}

// Folding is off: an edit may have added a second row to a conversation, and a fold here would
// drop it.
ListSnapshot::Ptr ListSnapshot::compacted(std::vector<ListRow> rows, Owners owners, bool reverse) {
  return build(std::move(rows), std::move(owners), reverse, false);
}

ListSnapshot::Ptr ListSnapshot::edited(std::vector<std::size_t> removedRows, std::vector<ListRow> inserted,
                                       QList<LightModelPtr> keep) const {
  std::sort(removedRows.begin(), removedRows.end());
  removedRows.erase(std::unique(removedRows.begin(), removedRows.end()), removedRows.end());
  while (!removedRows.empty() && removedRows.back() >= count_) removedRows.pop_back();
  const ListOrder order{reverse()};
  // New rows that share an insertion row keep this order through the stable sort in editedAt.
  std::stable_sort(inserted.begin(), inserted.end(), order);
  // A message the list keeps already, or one given twice, is not inserted again.
  std::vector<ListRow> fresh;
  fresh.reserve(inserted.size());
  ListPositionTable given;
  given.reset(inserted.size());
  for (const ListRow& r : inserted) {
    const std::size_t at = rowFor(ListKey::of(r));
    // A row about to be removed does not block its replacement, so a message can change place by
    // being removed and inserted in one call.
    if (at != kNotFound && !std::binary_search(removedRows.begin(), removedRows.end(), at)) continue;
    const std::size_t slot = given.find(keyHash(r.rowid, r.account, r.local()),
                                        [&](quint32 p) { return ListKey::of(fresh[p]).matches(r); });
    if (given.at(slot) != 0) continue;
    given.set(slot, quint32(fresh.size()));
    fresh.push_back(r);
  }
  std::vector<Placed> placed;
  placed.reserve(fresh.size());
  // Places are counted in this list as it stands, removed rows included; editedAt subtracts those.
  for (const ListRow& r : fresh) placed.push_back({insertionRow(r), r});
  return editedAt(std::move(removedRows), std::move(placed), std::move(keep));
}

ListSnapshot::Ptr ListSnapshot::editedAt(std::vector<std::size_t> removedRows, std::vector<Placed> placedRows,
                                         QList<LightModelPtr> keep) const {
  std::sort(removedRows.begin(), removedRows.end());
  removedRows.erase(std::unique(removedRows.begin(), removedRows.end()), removedRows.end());
  while (!removedRows.empty() && removedRows.back() >= count_) removedRows.pop_back();
  std::stable_sort(placedRows.begin(), placedRows.end(), [](const Placed& a, const Placed& b) { return a.before < b.before; });
  if (removedRows.empty() && placedRows.empty()) return shared_from_this();
  std::vector<std::size_t> places;
  std::vector<ListRow> fresh;
  places.reserve(placedRows.size());
  fresh.reserve(placedRows.size());
  for (const Placed& p : placedRows) {
    places.push_back(std::min(p.before, count_));
    fresh.push_back(p.row);
  }
  auto removedBefore = [&](std::size_t row) {
    return std::size_t(std::lower_bound(removedRows.begin(), removedRows.end(), row) - removedRows.begin());
  };

  auto next = std::shared_ptr<ListSnapshot>(new ListSnapshot);
  next->base_ = base_;
  next->reverse_ = reverse_;
  next->count_ = count_ - removedRows.size() + fresh.size();
  // The inserted rows of both lists in their new places: the old ones that stay, moved by the
  // removals above them and the new rows at or above them, and the new ones.
  std::vector<Inserted> merged;
  merged.reserve(inserted_.size() + fresh.size());
  std::size_t j = 0;
  // Adds the new rows placed at or above upTo. In A B C D E, removing row 1 and placing X before
  // row 3 gives 3 - 1 + 0 = 2: one removal above it, no new row yet. At equal places the new row
  // goes before the old inserted one.
  auto addFresh = [&](std::size_t upTo) {
    for (; j < fresh.size() && places[j] <= upTo; ++j) {
      merged.push_back({quint32(places[j] - removedBefore(places[j]) + j), fresh[j]});
    }
  };
  for (const Inserted& old : inserted_) {
    addFresh(old.position);
    if (std::binary_search(removedRows.begin(), removedRows.end(), std::size_t(old.position))) continue;
    merged.push_back({quint32(old.position - removedBefore(old.position) + j), old.row});
  }
  addFresh(count_);
  // The loaded rows removed now join those removed before.
  std::vector<quint32> removed = removed_;
  for (const std::size_t r : removedRows) {
    const auto it = std::lower_bound(inserted_.begin(), inserted_.end(), r,
                                     [](const Inserted& a, std::size_t v) { return a.position < v; });
    // An inserted row that is removed was already left out of merged; only loaded rows have a base
    // index to record.
    if (it != inserted_.end() && it->position == r) continue;
    const std::size_t survivor = r - std::size_t(it - inserted_.begin());
    removed.push_back(quint32(survivor + std::size_t(std::upper_bound(removedShift_.begin(), removedShift_.end(), survivor) -
                                                     removedShift_.begin())));
  }
  std::sort(removed.begin(), removed.end());
  // Earlier keep lists are shared by pointer, so an edit does not copy them. They stay even after
  // their rows are removed.
  next->keep_ = keep_;
  if (!keep.isEmpty()) next->keep_.push_back(std::make_shared<const QList<LightModelPtr>>(std::move(keep)));

  // Past a few thousand changes (or a sixteenth of the list) the rows are laid out whole again,
  // so look-ups stay two binary searches over short arrays.
  if (merged.size() + removed.size() > std::max<std::size_t>(4096, next->count_ / 16)) {
    // row() reads only these four arrays and the base, so they are enough to write out the new
    // list; build then makes tables of its own.
    next->inserted_ = std::move(merged);
    next->removed_ = std::move(removed);
    next->insertedShift_.clear();
    next->removedShift_.clear();
    for (std::size_t u = 0; u < next->inserted_.size(); ++u) next->insertedShift_.push_back(quint32(next->inserted_[u].position - u));
    for (std::size_t u = 0; u < next->removed_.size(); ++u) next->removedShift_.push_back(quint32(next->removed_[u] - u));
    std::vector<ListRow> rows;
    rows.reserve(next->count_);
    for (std::size_t i = 0; i < next->count_; ++i) rows.push_back(next->row(i));
    // The new base's rows point to records held by the old owners and by the keep lists, so it
    // must take over both.
    Owners owners = base_->owners;
    for (const auto& k : next->keep_) owners.push_back(*k);
    return compacted(std::move(rows), std::move(owners), reverse());
  }
  next->inserted_ = std::move(merged);
  next->removed_ = std::move(removed);
  for (std::size_t u = 0; u < next->inserted_.size(); ++u) next->insertedShift_.push_back(quint32(next->inserted_[u].position - u));
  for (std::size_t u = 0; u < next->removed_.size(); ++u) next->removedShift_.push_back(quint32(next->removed_[u] - u));
  next->insertedByKey_.reset(next->inserted_.size());
  next->insertedByRecord_.reset(next->inserted_.size());
  next->insertedByThread_.reset(next->inserted_.size());
  for (std::size_t u = 0; u < next->inserted_.size(); ++u) {
    const ListRow& r = next->inserted_[u].row;
    const auto& ins = next->inserted_;
    const std::size_t k = next->insertedByKey_.find(keyHash(r.rowid, r.account, r.local()),
                                                    [&](quint32 v) { return ListKey::of(r).matches(ins[v].row); });
    // u ascends and a filled slot is left alone, so the topmost row wins; rowForThread depends on
    // this for the thread table below.
    if (next->insertedByKey_.at(k) == 0) next->insertedByKey_.set(k, quint32(u));
    next->insertedByRecord_.insert(r.message, quint32(u));
    if (r.threadid > 0) {
      const std::size_t t = next->insertedByThread_.find(threadHash(r.threadid, r.account), [&](quint32 v) {
        return ins[v].row.threadid == r.threadid && ins[v].row.account == r.account;
      });
      if (next->insertedByThread_.at(t) == 0) next->insertedByThread_.set(t, quint32(u));
    }
  }
  return next;
}

QString ListSnapshot::describe() const {
  QStringList ids;
  for (std::size_t i = 0; i < count_; ++i) ids << QString::number(row(i).rowid);
  return QLatin1Char('(') + ids.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace skylark
