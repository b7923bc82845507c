/*
 * Holds the table as a list of indexes into one snapshot, so the two must be replaced together. A
 * search or a store change starts a rebuild: the worker filters and sorts copies of the inputs,
 * and swapIn on the main queue accepts the result only if no later rebuild has begun. Sorting by a
 * header and removing a row skip that path and change the current indexes directly. The owner
 * hears of each outcome through the two callbacks, which may be unset.
 */
#include "contacts/address_book/AddressBookController.h"

#include <QCoreApplication>

#include <algorithm>
#include <numeric>

#include "model/AddressModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Addresses", text); }

// Names, mails and accounts compare as the platform's plain string comparison does: by code
// unit, so case matters; ranks as numbers.
int compareBy(AddressBookController::SortKey key, const AddressSnapshot& s, qsizetype a, qsizetype b) {
  using K = AddressBookController::SortKey;
  using S = AddressSnapshot;
  switch (key) {
    case K::Name: return s.text(a, S::TextFull).compare(s.text(b, S::TextFull));
    case K::Mail: return s.text(a, S::TextMail).compare(s.text(b, S::TextMail));
    case K::Rank: return s.rank(a) < s.rank(b) ? -1 : (s.rank(a) > s.rank(b) ? 1 : 0);
    case K::Account: return s.text(a, S::TextAccount).compare(s.text(b, S::TextAccount));
  }
  return 0;
}

}  // namespace

// The object has to be owned by a shared_ptr, or weak_from_this would give the queued work an
// empty pointer. The constructor is private, which also rules out make_shared.
std::shared_ptr<AddressBookController> AddressBookController::create(Ports ports) {
  return std::shared_ptr<AddressBookController>(new AddressBookController(std::move(ports)));
}

AddressBookController::AddressBookController(Ports ports) : ports_(std::move(ports)) {
  // The two queues get defaults so that rebuild can use them unchecked; the other ports may stay
  // empty and are tested where they are used.
  if (!ports_.worker) ports_.worker = ConcurrentQueue::global(QueuePriority::Background);
  if (!ports_.main) ports_.main = MainQueue::shared();
}

QList<qsizetype> AddressBookController::filter(const AddressSnapshot& snapshot, const QString& text) {
  using S = AddressSnapshot;
  QList<qsizetype> kept;
  // Begins with every index in order: a snapshot of three gives 0, 1, 2.
  if (text.isEmpty()) {
    kept.resize(snapshot.size());
    std::iota(kept.begin(), kept.end(), qsizetype(0));
    return kept;
  }
  const QString t = S::lowerCase(text);
  for (qsizetype i = 0; i < snapshot.size(); ++i) {
    for (const S::Field f : {S::Mail, S::First, S::Last, S::Full, S::Domain}) {
      if (S::begins(snapshot.field(i, f), t)) {
        kept << i;
        // One matching field is enough; going on could list the same record twice.
        break;
      }
    }
  }
  return kept;
}

void AddressBookController::sortRows(const AddressSnapshot& snapshot, QList<qsizetype>& rows, const QList<SortDescriptor>& sort) {
  if (sort.isEmpty()) return;
  // A stable sort leaves full ties in the order they had, which after a filter is snapshot order.
  // With Rank descending and then Name ascending, two records of rank 5 are ordered by name.
  std::stable_sort(rows.begin(), rows.end(), [&sort, &snapshot](qsizetype a, qsizetype b) {
    for (const SortDescriptor& d : sort) {
      const int c = compareBy(d.key, snapshot, a, b);
      if (c != 0) return d.ascending ? c < 0 : c > 0;
    }
    // Equal records must compare false both ways, as the sort requires a strict order.
    return false;
  });
}

QList<AddressPtr> AddressBookController::rows() const {
  QList<AddressPtr> out;
  out.reserve(rows_.size());
  for (const qsizetype i : rows_) out << shownSnapshot_->record(i);
  return out;
}

void AddressBookController::search(const QString& text) {
  search_ = text;
  rebuild();
}

void AddressBookController::rebuild() {
  const AddressSnapshotPtr snapshot = ports_.store ? ports_.store->snapshot() : AddressSnapshot::empty();
  // Typing twice quickly may start generations 4 and 5; when 4 comes back, pending_ is already 5
  // and its rows are dropped.
  const quint64 generation = ++pending_;
  // The filter and the sort run on the worker over the snapshot, which nobody changes; the main
  // thread only swaps the finished rows in, and drops them when a newer rebuild has started.
  ports_.worker->async([weak = weak_from_this(), snapshot, text = search_, sort = sort_, generation, main = ports_.main] {
    // The worker uses only its captured copies. The weak pointer is passed on without being
    // locked, since a lock here could leave the worker holding the last reference and destroy the
    // controller off the main thread.
    QList<qsizetype> rows = filter(*snapshot, text);
    sortRows(*snapshot, rows, sort);
    main->async([weak, generation, snapshot, rows = std::move(rows)]() mutable {
      if (const auto self = weak.lock()) self->swapIn(generation, std::move(snapshot), std::move(rows));
    });
  });
}

void AddressBookController::swapIn(quint64 generation, AddressSnapshotPtr snapshot, QList<qsizetype> rows) {
  if (generation != pending_) return;
  // From here busy() is false, as shown_ has caught up with pending_. A dropped result leaves it
  // true until the newest one arrives.
  shown_ = generation;
  // The indexes mean nothing without their own snapshot, so both change before the callback can
  // read a row.
  shownSnapshot_ = std::move(snapshot);
  rows_ = std::move(rows);
  if (rowsChanged_) rowsChanged_();
}

void AddressBookController::followStore() {
  // A second call adds no second observer, which would rebuild twice for each change. Without a
  // store the flag stays unset.
  if (following_ || !ports_.store) return;
  following_ = true;
  ports_.store->observeChanges([weak = weak_from_this()](quint64) {
    if (const auto self = weak.lock()) self->rebuild();
  });
}

void AddressBookController::sortBy(SortKey key) {
  // From Name, Mail, both ascending, a click on Mail gives Mail, Name, still ascending; another
  // click makes Mail descending and leaves Name second.
  const auto it = std::find_if(sort_.begin(), sort_.end(), [key](const SortDescriptor& d) { return d.key == key; });
  SortDescriptor first{key, true};
  if (it != sort_.end()) {
    // The same column clicked again reverses it; a column clicked earlier comes to the front.
    first.ascending = it == sort_.begin() ? !it->ascending : it->ascending;
    // The direction was copied into `first` above because erasing invalidates the iterator.
    // Removing the old entry keeps each key in the list at most once.
    sort_.erase(it);
  }
  sort_.prepend(first);
  // Reorders the rows already held, on the calling thread and without a new filter or generation.
  sortRows(*shownSnapshot_, rows_, sort_);
  if (rowsChanged_) rowsChanged_();
}

QList<AddressBookController::MenuItem> AddressBookController::infoMenu(const AddressPtr& address) {
  if (!address) return {};
  QList<MenuItem> items{{tr("Copy"), Command::Copy}, {tr("New Message"), Command::NewMessage}};
  if (address->provider() == 0) items << MenuItem{tr("Delete"), Command::Delete};
  return items;
}

QImage AddressBookController::pictureOf(qsizetype row) const {
  // A row number can outlive its row after a removal or a rebuild, and at() requires a valid
  // index.
  if (row < 0 || row >= rows_.size() || !ports_.picture) return {};
  return ports_.picture(shownSnapshot_->text(rows_.at(row), AddressSnapshot::TextMail).toString());
}

QImage AddressBookController::sourcePictureOf(qsizetype row) const {
  if (row < 0 || row >= rows_.size() || !ports_.sourcePicture) return {};
  return ports_.sourcePicture(shownSnapshot_->provider(rows_.at(row)));
}

void AddressBookController::perform(Command command, const AddressPtr& address) {
  if (!address) return;
  switch (command) {
    case Command::Copy:
      // An address without a mail copies an empty string.
      if (ports_.copy) ports_.copy(address->mail().value_or(QString()));
      return;
    case Command::NewMessage:
      if (ports_.newMessage) ports_.newMessage(address);
      return;
    case Command::Delete: {
      // Repeats the menu's condition, so a Delete that arrives by another way is refused for other
      // providers too.
      if (address->provider() != 0 || !ports_.confirmDelete) return;
      // The answer may come after the controller is gone, hence the weak pointer. The address is
      // held itself rather than its row number, which a rebuild could change meanwhile.
      ports_.confirmDelete(address->mail().value_or(QString()), [weak = weak_from_this(), address](bool yes) {
        const auto self = weak.lock();
        if (!self || !yes) return;
        self->removeRow(address);
        // The row is gone already; the store's removal runs on its writer, never waited for.
        if (self->ports_.store) self->ports_.store->writer().RemoveAddresses({address});
      });
      return;
    }
  }
}

void AddressBookController::removeRow(const AddressPtr& address) {
  if (!address) return;
  const QString mail = address->mail().value_or(QString());
  // The row is looked up by mail, ignoring case, because the address may come from an earlier
  // snapshot whose indexes differ. Only the first match goes.
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](qsizetype i) { return shownSnapshot_->text(i, AddressSnapshot::TextMail).compare(mail, Qt::CaseInsensitive) == 0; });
  if (it == rows_.end()) return;
  // The index is taken before the erase, which invalidates the iterator; the callback gets the
  // place the row had.
  const qsizetype row = it - rows_.begin();
  rows_.erase(it);
  if (rowRemoved_) rowRemoved_(row);
}

}  // namespace skylark
