/*
 * Searches the Exchange accounts' global address lists and adds found entries to the local store.
 * A search becomes a numbered generation with one Asked per account; answers and time-outs both
 * arrive in answered(), which rebuilds the rows and finishes the generation once no account is
 * outstanding. Adding moves a row out of the Shown state, and later callbacks find it again by
 * account and mail, since its index may have changed. Callbacks hold weak pointers, so the
 * controller must be owned by a shared_ptr, as create() provides.
 */
#include "contacts/directory/GalController.h"

#include <QCoreApplication>
#include <QTimer>

#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("GlobalAddressList", text); }
constexpr qint64 kProviderExchange = 3;
}  // namespace

std::shared_ptr<GalController> GalController::create(Ports ports) {
  return std::shared_ptr<GalController>(new GalController(std::move(ports)));
}

GalController::GalController(Ports ports) : ports_(std::move(ports)) {}

// Cancels what is still asked; a waiting done callback is still posted to the main queue and can
// run after the controller is gone.
GalController::~GalController() { endCurrent(true); }

int GalController::running() const {
  int n = 0;
  for (const Asked& a : current_.asked) n += a.answered ? 0 : 1;
  return n;
}

bool GalController::stored(const AddressSnapshot& snapshot, const ews::EXResolution& entry) {
  const QString mail = entry.mail();
  // An entry without mail cannot be looked up, so it counts as not stored; add() deals with it
  // when pressed.
  if (mail.isEmpty()) return false;
  if (entry.isGroup) return snapshot.groupAt(mail) != nullptr;
  return snapshot.indexOf(mail) >= 0;
}

// The timer may be the one whose timeout is running: it goes once the event loop is back.
void GalController::dropLimit(Asked& asked) {
  if (!asked.limit) return;
  asked.limit->stop();
  asked.limit->deleteLater();
  asked.limit = nullptr;
}

void GalController::endCurrent(bool cancel) {
  for (Asked& a : current_.asked) {
    dropLimit(a);
    if (cancel && !a.answered && a.directory) a.directory->cancel(a.id);
    a.answered = true;
  }
  current_.asked.clear();
  // The exchange empties current_.done first, so a generation reports its end at most once however
  // often endCurrent() is called.
  if (auto done = std::exchange(current_.done, {})) MainQueue::shared()->async(std::move(done));
}

void GalController::ReloadForSearch(const QString& text, std::function<void()> done) {
  // Registered once, at the first search that has a store. The constructor could not do it,
  // because weak_from_this() is still empty there.
  if (!observing_ && ports_.store) {
    observing_ = true;
    std::weak_ptr<GalController> weak = weak_from_this();
    ports_.store->observeChanges([weak](quint64) {
      if (auto self = weak.lock()) self->storeChanged();
    });
  }
  // The older searches end here: their requests are cancelled and whatever they still bring is
  // dropped, so a slow server never holds or overwrites a newer text's rows.
  endCurrent(true);
  const QString trimmed = text.trimmed();
  search_ = trimmed;
  // The new number is what retires older callbacks: an answer or time-out carrying 3 returns
  // without effect once the generation is 4.
  current_ = Generation{++generation_, {}, std::move(done)};
  if (trimmed.isEmpty()) {
    ReloadTable({});
    endCurrent(false);
    return;
  }
  const QList<std::shared_ptr<ews::ExchangeDirectory>> directories = ports_.directories ? ports_.directories() : QList<std::shared_ptr<ews::ExchangeDirectory>>{};
  // The rows of the last text stay until the first answer of this one replaces them.
  for (const auto& directory : directories) {
    // Null directories are left out here, so the code below can use a.directory untested. If none
    // remains, the table is cleared and the search ends at once.
    if (directory) current_.asked.append(Asked{directory, 0, false, {}, nullptr});
  }
  if (current_.asked.isEmpty()) {
    ReloadTable({});
    endCurrent(false);
    return;
  }
  const quint64 generation = current_.number;
  std::weak_ptr<GalController> weak = weak_from_this();
  for (qsizetype i = 0; i < current_.asked.size(); ++i) {
    Asked& a = current_.asked[i];
    a.limit = new QTimer;
    a.limit->setSingleShot(true);
    a.limit->setInterval(ports_.accountLimit);
    // The timer captures the index and generation, not a reference to the Asked, which may be gone
    // when it fires. A late account is cancelled and then counted as having answered with no rows,
    // so it cannot hold up the end of the search.
    QObject::connect(a.limit, &QTimer::timeout, [weak, generation, i] {
      auto self = weak.lock();
      if (!self || self->current_.number != generation || i >= self->current_.asked.size()) return;
      Asked& late = self->current_.asked[i];
      if (late.answered) return;
      late.directory->cancel(late.id);
      self->answered(generation, i, {});
    });
    a.limit->start();
    a.id = a.directory->resolve(trimmed, [weak, generation, i](Error error, QList<ews::EXResolution> found) {
      auto self = weak.lock();
      if (!self) return;
      // An account whose look-up failed brings no rows; the others' rows show as usual.
      if (error) found.clear();
      self->answered(generation, i, std::move(found));
    });
  }
  notify();
}

void GalController::answered(quint64 generation, qsizetype index, QList<ews::EXResolution> found) {
  if (generation != current_.number || index >= current_.asked.size()) return;
  Asked& a = current_.asked[index];
  if (a.answered) return;
  // Must be set before publishAnswers() and running(), which both go by this flag.
  a.answered = true;
  dropLimit(a);
  const QString account = a.directory->accountMail();
  // The account is stamped on the entries because rowOf(), setState() and addList() identify a row
  // by it; the same mail may come from two accounts.
  for (ews::EXResolution& entry : found) entry.accountMail = account;
  a.found = std::move(found);
  publishAnswers();
  // Comes after publishing, since endCurrent() clears the list the rows are made from. With two
  // accounts, the first answer shows its rows and leaves one running; the second rebuilds the
  // table and ends the search.
  if (running() == 0) endCurrent(false);
  notify();
}

// Joins the answers in the order of the directories, not of arrival, so a slow first account's
// rows appear above those already shown.
void GalController::publishAnswers() {
  QList<ews::EXResolution> entries;
  for (const Asked& a : current_.asked) {
    if (a.answered) entries.append(a.found);
  }
  ReloadTable(entries);
}

void GalController::ReloadTable(const QList<ews::EXResolution>& entries) {
  const AddressSnapshotPtr snapshot = ports_.store ? ports_.store->snapshot() : AddressSnapshot::empty();
  QList<Row> rows;
  rows.reserve(entries.size());
  for (const ews::EXResolution& entry : entries) {
    Row row{entry, AddState::Shown, {}};
    // A row whose Add is under way or done keeps its state when the rows are made again.
    if (const qsizetype before = rowOf(entry.accountMail, entry.mail()); before >= 0 && rows_[before].add != AddState::Shown) {
      row.add = rows_[before].add;
      row.note = rows_[before].note;
    } else if (stored(*snapshot, entry)) {
      row.add = AddState::Hidden;
    }
    rows.append(std::move(row));
  }
  // Replaced after the loop, because rowOf() still searches the old rows for their states while
  // the new ones are made.
  rows_ = std::move(rows);
  notify();
}

void GalController::storeChanged() {
  // The store is not null here, as the observer is registered only when there is one.
  const AddressSnapshotPtr snapshot = ports_.store->snapshot();
  bool changed = false;
  for (Row& row : rows_) {
    // Rows move from Shown to Hidden here. Adding and Stuck are left alone, so a running import
    // still ends through its own callback.
    if (row.add == AddState::Shown && stored(*snapshot, row.entry)) {
      row.add = AddState::Hidden;
      changed = true;
    }
  }
  if (changed) notify();
}

// Accounts are compared exactly, mails without regard to case. Gives the first match, or -1.
qsizetype GalController::rowOf(const QString& account, const QString& mail) const {
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    if (rows_[i].entry.accountMail == account && rows_[i].entry.mail().compare(mail, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void GalController::setState(const QString& account, const QString& mail, AddState state, const QString& note) {
  bool changed = false;
  for (Row& row : rows_) {
    if (row.entry.accountMail == account && row.entry.mail().compare(mail, Qt::CaseInsensitive) == 0) {
      row.add = state;
      row.note = note;
      changed = true;
    }
  }
  if (changed) notify();
}

void GalController::add(qsizetype index) {
  // Accepting just the Shown state means a second press during an import does nothing.
  if (index < 0 || index >= rows_.size() || rows_[index].add != AddState::Shown || !ports_.store) return;
  Row& row = rows_[index];
  row.add = AddState::Adding;
  const ews::EXResolution entry = row.entry;
  if (entry.isGroup) {
    notify();
    addList(row);
    return;
  }
  if (entry.mail().isEmpty()) {
    // Nothing to store: the button goes, as there is no address to add.
    row.add = AddState::Hidden;
    row.note = tr("No address to add");
    notify();
    return;
  }
  notify();
  std::weak_ptr<GalController> weak = weak_from_this();
  // Completion looks the row up by account and mail, because another search may have rebuilt rows_
  // by then; if the row is gone, setState() changes nothing.
  ports_.store->writer().ImportAddresses({AddressModel::initWithEXMailbox(*entry.mailbox)}, entry.accountMail, kProviderExchange, 0,
                                         [weak, entry](qint64) {
                                           if (auto self = weak.lock()) self->setState(entry.accountMail, entry.mail(), AddState::Hidden);
                                         });
}

void GalController::addList(const Row& row) {
  // The callbacks below run later and need their own copy; row refers into rows_, which may be
  // replaced before then.
  const ews::EXResolution entry = row.entry;
  std::shared_ptr<ews::ExchangeDirectory> directory;
  if (ports_.directories) {
    for (const auto& d : ports_.directories()) {
      if (d && d->accountMail().compare(entry.accountMail, Qt::CaseInsensitive) == 0) directory = d;
    }
  }
  if (!directory) {
    // The list cannot be expanded without the account that found it: the button stays disabled.
    setState(entry.accountMail, entry.mail(), AddState::Stuck, tr("The account that found this list is gone"));
    return;
  }
  std::weak_ptr<GalController> weak = weak_from_this();
  directory->expand(entry.mail(), [weak, entry](Error error, QList<EXMailbox> members) {
    auto self = weak.lock();
    // Checked again because the expansion takes time and the controller may have been destroyed
    // since.
    if (!self || !self->ports_.store) return;
    auto group = GroupModel::init();
    // The list's mail serves as the group's idx; stored() hands the same mail to groupAt() when it
    // checks whether the list is there.
    group->setIdx(entry.mail());
    group->setName(entry.fullName());
    group->setType(QString());
    group->setProviderGroup(kProviderExchange);
    auto addresses = std::make_shared<QList<AddressPtr>>();
    for (const EXMailbox& member : members) {
      // Members with a blank mail are left out of the stored group.
      if (member.mail.trimmed().isEmpty()) continue;
      if (AddressPtr address = AddressModel::initWithEXMailbox(member)) addresses->append(address);
    }
    group->setAddresses(addresses);
    // A list that could not be expanded is still stored, without members, and the row says so.
    const QString note = error ? tr("Added without members: the list could not be expanded") : QString();
    self->ports_.store->writer().ImportGroups({group}, [weak, entry, note](qint64) {
      if (auto again = weak.lock()) again->setState(entry.accountMail, entry.mail(), AddState::Hidden, note);
    });
  });
}

void GalController::notify() {
  // The callback is optional; without one, state changes are kept silently in the rows.
  if (changed_) changed_();
}

}  // namespace skylark
