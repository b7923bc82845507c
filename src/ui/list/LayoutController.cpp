// The list model's operations as reads of one snapshot, and its changes as new snapshots.
#include "ui/list/LayoutController.h"

#include <algorithm>

#include "model/LightMiniModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

// Serves a message list from snapshots. The main thread reads shown_ and the table directly; other
// threads get publishedSnapshot_ and publishedSelection_ under the published_ lock. An edit builds
// a new snapshot from shown_, installs it with setSnapshot(), then tells the table and ends in
// publishSelection(). That order matters: the table is told about rows that already exist, and the
// selection is published after the table has adjusted it. Edits belong to the main thread, which
// setSnapshot() asserts.
qint64 found(std::size_t row) { return row == ListSnapshot::kNotFound ? LayoutController::kNotFound : qint64(row); }

std::vector<ListRow> rowsOf(const QList<LightModelPtr>& messages) {
  std::vector<ListRow> rows;
  rows.reserve(std::size_t(messages.size()));
  for (const auto& m : messages) {
    // Null messages are dropped, so there can be fewer rows than messages. A message without an
    // account gets account 0, as in the lookups below.
    if (!m) continue;
    const AccountPtr a = m->acc();
    rows.push_back(ListRow::of(*m, a ? a->rowid() : 0));
  }
  return rows;
}

}  // namespace

// table_ is never null: a NoListTable stands in, here and in setTable(), so the other methods call
// it without a check.
LayoutController::LayoutController(std::shared_ptr<ListTable> table)
    : table_(table ? std::move(table) : std::make_shared<NoListTable>()),
      shown_(ListSnapshot::empty()),
      publishedSnapshot_(shown_) {}

LayoutController::~LayoutController() = default;

void LayoutController::setTable(std::shared_ptr<ListTable> table) {
  table_ = table ? std::move(table) : std::make_shared<NoListTable>();
  publishSelection();
}

bool LayoutController::onMain() { return MainQueue::isMainThread(); }

void LayoutController::release(ListSnapshot::Ptr old) {
  static const std::shared_ptr<SerialQueue> reaper = SerialQueue::create(QStringLiteral("list snapshots"), QueuePriority::Background);
  // The handle is moved into the task, so the last reference goes on the background queue. The
  // lambda is mutable because reset() changes its capture.
  reaper->async([old = std::move(old)]() mutable { old.reset(); });
}

ListSnapshot::Ptr LayoutController::snapshot() const {
  // shown_ is replaced only on the main thread, so reading it there needs no lock.
  if (onMain()) return shown_;
  std::lock_guard lock(published_);
  return publishedSnapshot_;
}

void LayoutController::setSnapshot(ListSnapshot::Ptr snapshot) {
  Q_ASSERT(onMain());
  ListSnapshot::Ptr old = std::exchange(shown_, snapshot ? std::move(snapshot) : ListSnapshot::empty());
  {
    std::lock_guard lock(published_);
    publishedSnapshot_ = shown_;
  }
  // Letting go of a whole folder's records costs milliseconds: not on this thread.
  if (old && old.use_count() == 1) release(std::move(old));
  std::lock_guard lock(published_);
  // The selection rows belong to the old rows until the table says otherwise.
  publishedSelection_.removeIf([&](qint64 r) { return r >= qint64(shown_->count()); });
}

void LayoutController::replaceShown(ListSnapshot::Ptr snapshot, bool holdChoice) {
  // The selection follows its messages, not its row numbers: a row number of the old rows names
  // another message in the new ones (a search's results), which nobody chose.
  std::vector<ListKey> chosen;
  // The keys must be read before setSnapshot(), while the selected row numbers still fit shown_.
  for (qint64 row : table_->selectedRows())
    if (row >= 0 && std::size_t(row) < shown_->count()) chosen.push_back(ListKey::of(shown_->row(std::size_t(row))));
  // Rows merged in meanwhile (a search's first matches) take nothing from what is held.
  if (chosen.empty()) chosen = held_;
  held_.clear();
  setSnapshot(std::move(snapshot));
  QList<qint64> still;
  // Messages missing from the new rows drop out of the selection.
  for (const ListKey& key : chosen)
    if (const std::size_t row = shown_->rowFor(key); row != ListSnapshot::kNotFound) still << qint64(row);
  std::sort(still.begin(), still.end());
  // A list that is emptied first and filled later would lose the choice. With holdChoice the keys
  // are kept through the empty state, and the next replacement uses them if nothing is selected by
  // then.
  if (holdChoice && still.isEmpty() && shown_->count() == 0) held_ = chosen;
  table_->reloadData(still);
  publishSelection();
}

void LayoutController::publishSelection() {
  if (!onMain()) return;
  // The table is asked before the lock is taken; rows and snapshot are then stored under one lock,
  // so other threads read a matching pair.
  const QList<qint64> rows = table_->selectedRows();
  std::lock_guard lock(published_);
  publishedSnapshot_ = shown_;
  publishedSelection_ = rows;
}

std::pair<ListSnapshot::Ptr, QList<qint64>> LayoutController::selectionPair() const {
  if (onMain()) return {shown_, table_->selectedRows()};
  std::lock_guard lock(published_);
  return {publishedSnapshot_, publishedSelection_};
}

qint64 LayoutController::DataCount() const { return qint64(snapshot()->count()); }

LightModelPtr LayoutController::MessageForRow(qint64 row) const {
  const auto s = snapshot();
  // Negative rows are stopped before the cast, which would turn -1 into a huge unsigned row.
  return row < 0 ? nullptr : s->message(std::size_t(row));
}

qint64 LayoutController::RowForMessage(const LightModelPtr& message) const {
  if (!message) return kNotFound;
  // The result is a row of the current snapshot and goes stale with the next edit.
  if (onMain()) return found(shown_->rowFor(*message));  // no copy of the snapshot's handle
  return found(snapshot()->rowFor(*message));
}

qint64 LayoutController::RowForThreadId(const LightModelPtr& message) const {
  // Thread id 0 stands for no conversation; without this test, unrelated messages could match each
  // other. The account is part of the lookup, so the same thread id in another account does not
  // match.
  if (!message || message->threadid() == 0) return kNotFound;
  const AccountPtr a = message->acc();
  return found(snapshot()->rowForThread(message->threadid(), qint32(a ? a->rowid() : 0)));
}

LightModelPtr LayoutController::MessageForThreadId(const LightModelPtr& message) const {
  if (!message || message->threadid() == 0) return nullptr;
  // One snapshot serves both the row lookup and the read; off the main thread a second call could
  // return newer rows in which the row names another message.
  const auto s = snapshot();
  const AccountPtr a = message->acc();
  const std::size_t row = s->rowForThread(message->threadid(), qint32(a ? a->rowid() : 0));
  return row == ListSnapshot::kNotFound ? nullptr : s->message(row);
}

LightModelPtr LayoutController::ModelForThreadId(const LightModelPtr& message, const QList<LightModelPtr>& array) {
  if (!message || message->threadid() == 0) return nullptr;
  const AccountPtr a = message->acc();
  const qint64 account = a ? a->rowid() : 0;
  for (const auto& m : array) {
    if (!m || m->threadid() != message->threadid()) continue;
    const AccountPtr b = m->acc();
    // Two messages without an account both compare as 0 and so match. The first match in array
    // order wins.
    if ((b ? b->rowid() : 0) == account) return m;
  }
  return nullptr;
}

qint64 LayoutController::HypoteticRowForMessage(const LightModelPtr& message) const {
  const auto s = snapshot();
  const std::size_t n = s->count();
  if (!message) return 0;
  const qint64 date = message->senderDateMSecs();
  // The rows are in date order, so the first strictly older row is found by halving.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const bool olderHere = s->row(mid).dateMs < date;
    // Newest first with dates 50, 40, 40, 30, a message dated 40 gets row 3, after its equals. In
    // reverse order, with 30, 40, 40, 50, the search stops at the first row that is not older and
    // gives row 1, before its equals.
    if (s->reverse() ? !olderHere : olderHere) hi = mid;
    else lo = mid + 1;
  }
  return qint64(lo);
}

QList<LightModelPtr> LayoutController::MessagesForIndexSet(const QList<qint64>& rows) const {
  const auto s = snapshot();
  QList<qint64> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  // unique() only removes neighbours, so the rows must be sorted first: 5, 2, 2 yields the
  // messages of rows 2 and 5.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  QList<LightModelPtr> out;
  for (const qint64 r : sorted) {
    if (r >= 0 && std::size_t(r) < s->count()) out << s->message(std::size_t(r));
  }
  return out;
}

QList<qint64> LayoutController::IndexSetForMessages(const QList<LightModelPtr>& messages) const {
  QList<qint64> rows = IndexArrayForMessages(messages);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Rows come in the order of the messages, repeats included; IndexSetForMessages() sorts them and
// removes the repeats.
QList<qint64> LayoutController::IndexArrayForMessages(const QList<LightModelPtr>& messages) const {
  const auto s = snapshot();
  QList<qint64> out;
  for (const auto& m : messages) {
    if (!m) continue;
    const std::size_t r = s->rowFor(*m);
    if (r != ListSnapshot::kNotFound) out << qint64(r);
  }
  return out;
}

QList<LightModelPtr> LayoutController::GetArrayMessages() const {
  const auto all = snapshot()->messages();
  return QList<LightModelPtr>(all.begin(), all.end());
}

QList<std::shared_ptr<LightMiniModel>> LayoutController::GetArrayMessagesMini() const {
  return GetArrayMessagesMini(0, DataCount());
}

QList<std::shared_ptr<LightMiniModel>> LayoutController::GetArrayMessagesMini(qint64 location, qint64 length) const {
  const auto s = snapshot();
  QList<std::shared_ptr<LightMiniModel>> out;
  // A negative location uses up part of the length: location -2 with length 5 ends before row 3
  // and gives rows 0 to 2.
  for (qint64 r = std::max<qint64>(0, location); r < location + length && r < qint64(s->count()); ++r) {
    if (auto mini = LightMiniModel::initWithLightModel(*s->row(std::size_t(r)).message)) out << mini;
  }
  return out;
}

void LayoutController::AssignMessages(const QList<LightModelPtr>& messages) {
  ListSnapshot::Owners owners{messages};
  // The sort direction carries over from the shown rows. The selection follows its messages but is
  // not held if the new list is empty.
  replaceShown(ListSnapshot::build(rowsOf(messages), std::move(owners), shown_->reverse(), false));
}

void LayoutController::InsertMessage(qint64 row, const LightModelPtr& message) {
  // A row equal to the count is allowed and appends.
  if (!message || row < 0 || row > DataCount()) return;
  InsertMessagesIndex({message}, {row});
}

void LayoutController::InsertMessagesIndex(const QList<LightModelPtr>& messages, const QList<qint64>& rows) {
  if (messages.size() != rows.size()) return;
  std::vector<std::pair<qint64, LightModelPtr>> pairs;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (messages[i]) pairs.push_back({rows[i], messages[i]});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each index is a row of the list as it grows: the k-th lowest goes before old row index - k.
  std::vector<ListSnapshot::Placed> placed;
  QList<LightModelPtr> keep;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const qint64 before = pairs[k].first - qint64(k);
    // With 3 old rows, inserting at 1 and 2 gives 1 - 0 = 1 and 2 - 1 = 1: both go before old row
    // 1 and end up as rows 1 and 2. Nothing has been installed yet, so returning here drops the
    // whole batch.
    if (before < 0 || before > qint64(shown_->count())) return;  // the list stays as it is
    const AccountPtr a = pairs[k].second->acc();
    placed.push_back({std::size_t(before), ListRow::of(*pairs[k].second, a ? a->rowid() : 0)});
    keep << pairs[k].second;
  }
  const auto next = shown_->editedAt({}, std::move(placed), std::move(keep));
  QList<qint64> inserted;
  // The table gets the final row numbers, in ascending order.
  for (const auto& [r, m] : pairs) inserted << r;
  setSnapshot(next);
  table_->rowsChanged({}, inserted, {});
  publishSelection();
}

void LayoutController::ReplaceMessage(qint64 row, const LightModelPtr& message) {
  if (!message || row < 0 || row >= DataCount()) return;
  const AccountPtr a = message->acc();
  // The old row is taken out and the new one placed before the same old index, so the rows around
  // it keep their numbers and a redraw is enough.
  const auto next = shown_->editedAt({std::size_t(row)}, {{std::size_t(row), ListRow::of(*message, a ? a->rowid() : 0)}}, {message});
  setSnapshot(next);
  table_->redrawRows({row});
  publishSelection();
}

void LayoutController::RemoveMessagesIndex(const QList<qint64>& rows) {
  const qint64 n = DataCount();
  // All or nothing: one row out of range leaves the whole list unchanged.
  if (rows.isEmpty() || std::any_of(rows.cbegin(), rows.cend(), [n](qint64 r) { return r < 0 || r >= n; })) return;
  std::vector<std::size_t> removed(rows.cbegin(), rows.cend());
  setSnapshot(shown_->edited(std::move(removed), {}, {}));
  QList<qint64> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  // These are row numbers of the list before the removal.
  table_->rowsChanged(sorted, {}, {});
  publishSelection();
}

void LayoutController::RemoveMessage(qint64 row) {
  if (row >= 0 && row < DataCount()) RemoveMessagesIndex({row});
}

// Counts the table's rows unchecked, so it can exceed the size of GetSelectedMessages(), which
// leaves out rows past the end.
quint64 LayoutController::CountSelectedMessages() const { return quint64(selectionPair().second.size()); }

QList<LightModelPtr> LayoutController::GetSelectedMessages() const {
  const auto [s, rows] = selectionPair();
  QList<LightModelPtr> out;
  for (const qint64 r : rows) {
    // The table may still show rows the list no longer has.
    if (r >= 0 && std::size_t(r) < s->count()) out << s->message(std::size_t(r));
  }
  return out;
}

LightModelPtr LayoutController::SelectedMessage() const {
  const QList<LightModelPtr> selected = GetSelectedMessages();
  // Null both for no selection and for several messages.
  return selected.size() == 1 ? selected.first() : nullptr;
}

QList<std::shared_ptr<LightMiniModel>> LayoutController::GetSelectedMessagesMini() const {
  QList<std::shared_ptr<LightMiniModel>> out;
  for (const auto& m : GetSelectedMessages()) {
    if (auto mini = m->LightMiniModel()) out << mini;
  }
  return out;
}

void LayoutController::SelectFirst() {
  // On an empty list the table is not called at all.
  if (DataCount() > 0) table_->selectRow(0, true, false, false);
}

void LayoutController::SelectLast() {
  if (const qint64 n = DataCount(); n > 0) table_->selectRow(n - 1, true, false, false);
}

}  // namespace skylark
