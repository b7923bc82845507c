/*
 * Passes a composer's recipient changes on along two paths: contact and group writes are handed
 * over at once, while the hook waits on a single-shot timer that each further change restarts.
 * Groups are looked for in two places, the local `made_` list and the store's snapshot; lookups
 * ask `made_` first, since a queued import may not have reached the snapshot yet, and removals
 * deal with both. The contacts, the hooks and the store may each be null, and the work that needs
 * them is then skipped.
 */
#include "composer/RecipientWriter.h"

#include "contacts/store/AddressCompletionSource.h"
#include "core/KScheduler.h"
#include "model/AddressModel.h"
#include "model/ContactsBook.h"
#include "model/GroupModel.h"
#include "model/ModelServices.h"

namespace skylark {

namespace {

// The groups a composer remembers having made: enough for any paste, never a growing list.
constexpr qsizetype kMadeGroups = 100;

// Prefers the record the snapshot already holds under the lower-cased mailbox; with no snapshot or
// no match, a fresh record built from the address stands in.
AddressPtr recordOf(const MCOAddress& a, const AddressSnapshot* snapshot) {
  if (snapshot)
    if (AddressPtr stored = snapshot->at(a.mailbox().toLower())) return stored;
  return AddressModel::initWithMCOAddress(a);
}

GroupPtr groupModelOf(const RecipientGroup& g) {
  GroupPtr model = GroupModel::init();
  model->setIdx(g.idx);
  model->setName(g.name);
  // Zero marks a group made in the program; `storedGroup` tests for it before it offers a group
  // from the snapshot.
  model->setProviderGroup(0);
  auto members = std::make_shared<QList<AddressPtr>>();
  for (const MCOAddress& m : g.members) *members << AddressModel::initWithMCOAddress(m);
  model->setAddresses(members);
  return model;
}

}  // namespace

RecipientGroup recipientGroupOf(const GroupModel& g) {
  RecipientGroup out{g.idx().value_or(QString()), g.name().value_or(QString()), {}};
  if (const AddressList members = g.addresses())
    for (const AddressPtr& m : *members)
      if (m && m->mail()) out.members << MCOAddress::addressWithDisplayName(m->fullName(), *m->mail());
  return out;
}

RecipientWriter::RecipientWriter(std::shared_ptr<ModelContacts> contacts, std::shared_ptr<RecipientHooks> hooks,
                                 std::shared_ptr<DispatchQueue> background, std::shared_ptr<AddressCompletionSource> store)
    : contacts_(std::move(contacts)), hooks_(std::move(hooks)), background_(std::move(background)), store_(std::move(store)) {
  hookTimer_.setSingleShot(true);
  hookTimer_.setInterval(kHookDelayMs);
  // Runs after the last change of a burst: with changes at 0 and 300 ms the hook goes out at about
  // 700 ms. The fields are read here, and the queue gets copies of the lists and its own reference
  // to the hooks, so the job touches nothing of this writer.
  QObject::connect(&hookTimer_, &QTimer::timeout, [this] {
    if (!hooks_ || !now_) return;
    const Recipients r = now_();
    const auto queue = background_ ? background_ : KScheduler::globalQueue(QueuePriority::Background);
    queue->async([hooks = hooks_, r] { hooks->recipientsChanged(r.to, r.cc, r.bcc); });
  });
}

void RecipientWriter::added(const QList<MCOAddress>& added, const QString& accountMail, std::function<Recipients()> now) {
  if (added.isEmpty()) return;
  addToContacts(added, accountMail);
  scheduleHook(std::move(now));
}

void RecipientWriter::removed(std::function<Recipients()> now) { scheduleHook(std::move(now)); }

void RecipientWriter::scheduleHook(std::function<Recipients()> now) {
  // Only the newest reader is kept; starting a running timer restarts its wait.
  now_ = std::move(now);
  hookTimer_.start();
}

void RecipientWriter::groupsAdded(const QList<RecipientGroup>& groups) {
  if (groups.isEmpty()) return;
  QList<GroupPtr> batch;
  for (const RecipientGroup& g : groups) {
    if (g.idx.isEmpty()) continue;
    batch << groupModelOf(g);
    // An earlier group with the same id or the same name, whatever its case, gives way. A name
    // thus occurs once in `made_`, the newest group stands at the end, and trimming from the front
    // drops the oldest.
    made_.removeIf([&](const RecipientGroup& m) { return m.idx == g.idx || m.name.compare(g.name, Qt::CaseInsensitive) == 0; });
    made_ << g;
  }
  while (made_.size() > kMadeGroups) made_.removeFirst();
  // The store queues the batch on its own writer: nothing here waits for the file.
  if (store_ && !batch.isEmpty()) store_->writer().ImportGroups(batch);
}

std::optional<RecipientGroup> RecipientWriter::storedGroup(const QString& name) const {
  for (auto it = made_.crbegin(); it != made_.crend(); ++it)
    if (it->name.compare(name, Qt::CaseInsensitive) == 0) return *it;
  if (!store_) return std::nullopt;
  const AddressSnapshotPtr snapshot = store_->snapshot();
  if (!snapshot) return std::nullopt;
  // Only a group made in the program: a provider's group of that name is not ours to extend.
  for (const GroupPtr& g : snapshot->groups())
    if (g && g->providerGroup().value_or(0) == 0 && g->name().value_or(QString()).compare(name, Qt::CaseInsensitive) == 0)
      return recipientGroupOf(*g);
  return std::nullopt;
}

void RecipientWriter::removeFromStore(const QList<MCOAddress>& addresses, const QList<RecipientGroup>& groups) {
  if (!store_) return;
  const AddressSnapshotPtr snapshot = store_->snapshot();
  QList<AddressPtr> records;
  for (const MCOAddress& a : addresses) records << recordOf(a, snapshot.get());
  if (!records.isEmpty()) store_->writer().RemoveAddresses(records);
  QList<GroupPtr> gone;
  for (const RecipientGroup& g : groups) {
    // Without this, `storedGroup` would go on finding the removed group here.
    made_.removeIf([&](const RecipientGroup& m) { return m.idx == g.idx; });
    GroupPtr stored = snapshot ? snapshot->groupAt(g.idx) : nullptr;
    gone << (stored ? stored : groupModelOf(g));
  }
  if (!gone.isEmpty()) store_->writer().RemoveGroups(gone);
}

void RecipientWriter::addToContacts(const QList<MCOAddress>& addresses, const QString& accountMail) { remember(addresses, accountMail, false); }

void RecipientWriter::addToContactsBook(const QList<MCOAddress>& addresses, const QString& accountMail) {
  remember(addresses, accountMail, true);
}

void RecipientWriter::remember(const QList<MCOAddress>& addresses, const QString& accountMail, bool book) {
  if (!contacts_ || addresses.isEmpty()) return;
  QList<AddressPtr> batch;
  batch.reserve(addresses.size());
  for (const MCOAddress& a : addresses) batch << AddressModel::initWithMCOAddress(a);
  const auto queue = background_ ? background_ : KScheduler::globalQueue(QueuePriority::Background);
  // The job holds copies and a shared reference to the contacts, so it can finish after this
  // writer is gone.
  queue->async([contacts = contacts_, batch, accountMail, book] {
    book ? ModelContactsBook::add(contacts, batch, accountMail) : contacts->AddContacts(batch, accountMail);
  });
}

}  // namespace skylark
