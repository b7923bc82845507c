// The list's pipeline: gathering a folder's records, the tests each record passes, one sort and
// the conversation fold. Every test reads the record's folder map once (one lock) and compares
// folder row ids found once per account, so a record costs a copy of a few entries.
#include "ui/list/ListPipeline.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "store/MessageIndex.h"

namespace skylark {

struct ListPipeline::AccountFacts {
  qint64 rowid = 0;
  qint64 trash = 0, spam = 0, starred = 0;  // folder row ids; 0 when the account has none
  bool hasFolder = false;                   // the folder shown, as this account's own folder
  bool folderVirtual = false;
  qint64 folder = 0;
  QList<qint64> tokenFolders;  // each folder token as a folder of this account; 0 matches nothing
  // Drafts: the uids there of the server copies that the account's local drafts stand in for.
  QSet<qint64> standInUids;
};

namespace {

qint64 rowidOf(const FolderPtr& f) { return f ? f->rowid() : 0; }

bool accountIsAll(const FolderPtr& f) {
  const auto a = f ? f->acc() : nullptr;
  return a && a->isAll();
}

// The entries of a record's folder map, copied in one locked step.
struct Entries {
  FolderEntry inline_[8];
  FolderEntries heap;
  const FolderEntry* data = inline_;
  uint32_t n = 0;
  explicit Entries(const LightModel& r) {
    n = r.copyFolderEntries(inline_, 8);
    if (n > 8) {
      heap = r.FolderEntriesSnapshot();
      data = heap.data();
      n = uint32_t(heap.size());
    }
  }
  const FolderEntry* find(qint64 folder) const {
    if (folder == 0) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      if (data[i].folder == folder) return &data[i];
    }
    return nullptr;
  }
  qint64 uid(qint64 folder) const {
    const FolderEntry* e = find(folder);
    return e ? e->uid : 0;
  }
  qint64 virtualFlags() const {
    bool allSeen = true, anyFlagged = false;
    for (uint32_t i = 0; i < n; ++i) {
      if (!(data[i].flags & kFlagSeen)) allSeen = false;
      if (data[i].flags & kFlagFlagged) anyFlagged = true;
    }
    return (allSeen ? qint64(kFlagSeen) : 0) | (anyFlagged ? qint64(kFlagFlagged) : 0);
  }
};

}  // namespace

ListPipeline::ListPipeline(std::shared_ptr<const FilterState> state, const ListEnvironment& environment,
                           const LocalCopies& local, SearchCache& search)
    : state_(std::move(state)), environment_(environment), local_(local), search_(search) {
  dates_ = state_->dateRanges();
  folderTokens_ = state_->folderTokens();
  // The Search folder lists nothing until something is searched (a click into the field shows it).
  emptySearch_ = state_->code() == kFolderSearch && (!state_->globalSearching || state_->globalSearchArray.isEmpty());
}

ListPipeline::AccountFacts ListPipeline::factsFor(const ListAccount& a) const {
  AccountFacts f;
  if (!a.account) return f;
  ModelAccount& account = *a.account;
  f.rowid = account.rowid();
  f.trash = rowidOf(account.TrashFolder());
  f.spam = rowidOf(account.SpamFolder());
  f.starred = rowidOf(account.StarredFolder());
  const FolderPtr& shown = state_->folder;
  const FolderPtr own = accountIsAll(shown) ? account.GetStandardFolder(shown->standardFolderid()) : shown;
  if (own) {
    f.hasFolder = true;
    f.folder = own->rowid();
    f.folderVirtual = own->isNotImap();
  }
  // Read afresh for each load and merge: a copy the sync brings in after its draft's upload was
  // recorded is folded like one that was there at the load.
  if (shown && shown->standardFolderid() == kFolderDrafts && f.hasFolder) {
    for (const LightModelPtr& draft : local_.LocalDraftForAccount(account)) {
      const qint64 uid = draft && draft->hasReal() ? qint64(draft->extReal()->uidDraft.load()) : 0;
      if (uid > 0) f.standInUids.insert(uid);
    }
  }
  for (const FolderPtr& token : folderTokens_) {
    qint64 id = 0;
    if (accountIsAll(token) && token->standardFolderid() != 0) {
      id = rowidOf(account.GetStandardFolder(token->standardFolderid()));
    } else if (const auto owner = token->acc(); owner && !owner->isAll() && owner->rowid() == f.rowid) {
      id = token->rowid();
    }
    f.tokenFolders << id;
  }
  return f;
}

bool ListPipeline::test(LightModel& record, const AccountFacts& a) const {
  const FilterState& s = *state_;
  const Entries entries(record);
  const bool local = record.isLocal();
  const qint64 code = s.code();
  // Membership.
  const bool trash = entries.uid(a.trash) != 0, spam = entries.uid(a.spam) != 0;
  if (code == kFolderSearch) {
    if (trash && !s.showTrashInSearch) return false;
    if (spam && !s.showSpamInSearch) return false;
  } else {
    if (s.folder->isLocal() && !local) return false;
    if (!local && entries.n == 0) return false;
    if (code == kFolderTrash) {
      if (!trash) return false;
    } else if (code == kFolderSpam) {
      if (!spam || trash) return false;
    } else if (trash || spam) {
      return false;
    }
    // A server folder's list holds its own messages: a change of a message held elsewhere (a
    // read mark, a body stored by the sync) never brings it in.
    if (!local && a.hasFolder && !a.folderVirtual && !entries.find(a.folder)) return false;
    // A local draft stands in for its server copy.
    if (!local && !a.standInUids.isEmpty()) {
      const qint64 uid = entries.uid(a.folder);
      if (uid > 0 && a.standInUids.contains(uid)) return false;
    }
  }
  // Quick filters, read in the folder shown.
  if (s.unreadFilter == 1 || s.flaggedFilter == 1) {
    qint64 flags = kFlagSeen;
    if (a.hasFolder) {
      const FolderEntry* e = a.folderVirtual ? nullptr : entries.find(a.folder);
      flags = e ? e->flags : entries.virtualFlags();
    }
    if (s.unreadFilter == 1 && (local || (flags & kFlagSeen))) return false;
    if (s.flaggedFilter == 1 && entries.uid(a.starred) < 1 && !(flags & kFlagFlagged)) return false;
  }
  if (s.attachFilter == 1 && record.attachmentCount() <= 0) return false;
  if (s.addrFromIdFilter > 0 && record.senderMailInt() != s.addrFromIdFilter) return false;
  if (s.flagFilter > 0 && record.localflags() != s.flagFilter) return false;
  if (s.threadfilter == 1 && !record.isThreaded()) return false;
  if (!s.globalSearching) return true;
  // The global search's stages: text, dates, folders.
  if (matches_ && matches_->executed && (entries.n == 0 || !matches_->admits(a.rowid, record.rowid()))) return false;
  if (!dates_.isEmpty()) {
    const qint64 ms = record.senderDateMSecs();
    if (std::none_of(dates_.cbegin(), dates_.cend(), [ms](const auto& r) { return ms >= r.first && ms < r.second; }))
      return false;
  }
  if (!a.tokenFolders.isEmpty()) {
    if (std::none_of(a.tokenFolders.cbegin(), a.tokenFolders.cend(), [&](qint64 f) { return f != 0 && entries.uid(f) >= 1; }))
      return false;
  }
  return true;
}

QList<LightModelPtr> ListPipeline::gatherAccount(const ListAccount& a, ListLoad& load) const {
  const FolderPtr& folder = state_->folder;
  const qint64 code = folder->standardFolderid();
  ModelAccount& account = *a.account;
  if (folder->isVirtual() && code != kFolderLocalDrafts && code != kFolderLocalSent) {
    MessageIndex* index = a.store ? &a.store->index() : nullptr;
    switch (code) {
      case kFolderSending:
        load.localSendingUpdate = true;
        return local_.LocalSendingForAccount(account);
      case kFolderToday: return index ? index->LightMessagesByToday() : QList<LightModelPtr>{};
      case kFolderToRead: return index ? index->LightMessagesUnread() : QList<LightModelPtr>{};
      case kFolderVirtualAllMail: return index ? index->LightMessages() : QList<LightModelPtr>{};
      case kFolderSearch:
        return index && state_->globalSearching ? index->LightMessages() : QList<LightModelPtr>{};
      default: return {};
    }
  }
  QList<LightModelPtr> records;
  if (!accountIsAll(folder)) {
    records = folder->Messages();
  } else if (code != 0) {
    if (const FolderPtr own = account.GetStandardFolder(code)) records = own->Messages();
  }
  if (code == kFolderDrafts) {
    // Local drafts stand in for their server copies.
    const QList<LightModelPtr> drafts = local_.LocalDraftForAccount(account);
    const QList<LightModelPtr> online = local_.onlineDraftMessagesForLocalMessages(drafts);
    if (!online.isEmpty()) {
      QSet<const LightModel*> gone;
      for (const auto& r : online) gone.insert(r.get());
      records.removeIf([&](const LightModelPtr& r) { return gone.contains(r.get()) || std::any_of(online.cbegin(), online.cend(), [&](const LightModelPtr& o) { return o && o->isEqualToModel(r); }); });
    }
    records << drafts;
    load.localSendingUpdate = true;
  } else if (code == kFolderSentMail) {
    records << local_.LocalSentForAccount(account);
    load.localSendingUpdate = true;
  }
  return records;
}

ListLoad ListPipeline::load() {
  ListLoad load;
  const FilterState& s = *state_;
  if (!s.folder) return load;
  const bool reverse = s.reverseOrder;
  if (s.clean) {
    load.snapshot = ListSnapshot::empty(reverse);
    return load;
  }
  const auto owner = s.folder->acc();
  const QList<ListAccount> accounts = owner ? environment_.accountsForFolder(s.folder) : QList<ListAccount>{};
  const bool aggregate = owner && owner->isAll();
  const bool waiting = !owner || (aggregate && !environment_.allAccountsLoaded()) ||
                       (!aggregate && (accounts.isEmpty() || !accounts.first().loaded));
  if (waiting || emptySearch_) {
    load.snapshot = ListSnapshot::empty(reverse);
    return load;
  }
  if (aggregate && s.code() == 0 && !s.folder->isVirtual()) {
    load.consoleLines << QStringLiteral("[***ERROR***] Asking Normal folder in ALL ACCOUNT");
  }
  if (s.globalSearching) {
    matches_ = search_.matches(s, environment_);
    load.searchTruncated = matches_->truncated;
  }
  QElapsedTimer clock;
  std::vector<ListRow> rows;
  ListSnapshot::Owners owners;
  for (const ListAccount& a : accounts) {
    if (!a.account) continue;
    clock.start();
    QList<LightModelPtr> records = gatherAccount(a, load);
    load.gatherNs += clock.nsecsElapsed();
    clock.start();
    const AccountFacts facts = factsFor(a);
    rows.reserve(rows.size() + std::size_t(records.size()));
    load.candidates += std::size_t(records.size());
    // The records lie all over the heap: asking for the next ones early hides most of the wait.
    constexpr qsizetype kAhead = 8;
    for (qsizetype i = 0, n = records.size(); i < n; ++i) {
      if (i + kAhead < n && records[i + kAhead]) __builtin_prefetch(records[i + kAhead].get());
      const LightModelPtr& r = records[i];
      if (r && test(*r, facts)) rows.push_back(ListRow::of(*r, facts.rowid));
    }
    owners.push_back(std::move(records));
    load.testNs += clock.nsecsElapsed();
  }
  clock.start();
  std::sort(rows.begin(), rows.end(), ListOrder{reverse});
  load.sortNs = clock.nsecsElapsed();
  clock.start();
  load.snapshot = ListSnapshot::build(std::move(rows), std::move(owners), reverse, s.folds());
  load.buildNs = clock.nsecsElapsed();
  std::vector<LightModel*> first;
  for (std::size_t i = 0, n = std::min(load.snapshot->count(), kDetailsAhead); i < n; ++i)
    first.push_back(load.snapshot->row(i).message);
  readDetails(first);
  return load;
}

void ListPipeline::readDetails(const std::vector<LightModel*>& records) {
  // Kept by the store's detail caches: the row's sender, subject and excerpt, and its recipients.
  for (LightModel* record : records) {
    if (!record || record->hasRealExtended()) continue;
    (void)record->ExtendPartialMessage();
    (void)record->ExtendMessageFull();
  }
}

std::vector<ListRow> ListPipeline::admit(const QList<LightModelPtr>& records, QList<LightModelPtr>* keep) {
  std::vector<ListRow> rows;
  const FilterState& s = *state_;
  if (!s.folder || s.clean || emptySearch_) return rows;
  if (s.globalSearching && !matches_) matches_ = search_.matches(s, environment_);
  // Only the folder's own accounts: a message of another account never enters the list.
  if (!facts_) {
    facts_ = std::make_shared<QHash<qint64, AccountFacts>>();
    for (const ListAccount& a : environment_.accountsForFolder(s.folder)) {
      if (a.account) facts_->insert(a.account->rowid(), factsFor(a));
    }
  }
  const QHash<qint64, AccountFacts>& facts = *facts_;
  for (const LightModelPtr& r : records) {
    if (!r) continue;
    const AccountPtr account = r->acc();
    const auto it = facts.constFind(account ? account->rowid() : 0);
    if (it == facts.cend() || !test(*r, *it)) continue;
    rows.push_back(ListRow::of(*r, it->rowid));
    if (keep) keep->append(r);
  }
  return rows;
}

bool ListPipeline::admits(const LightModelPtr& record) { return !admit({record}, nullptr).empty(); }

}  // namespace skylark
