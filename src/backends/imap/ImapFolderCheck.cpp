// The folder check: state read once, compared with the server in as few round trips as the
// answers allow, and every folder-map change of the check written in one transaction per shard.
#include "backends/imap/ImapFolderCheck.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>

#include "accounts/AccountModel.h"
#include "backends/imap/FlagSync.h"
#include "backends/imap/ImapSyncMath.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "store/MessageRows.h"

namespace skylark {

namespace {

// The marker of the error "N messages could not be read".
const QString kUnreadMessagesKey = QStringLiteral("unreadMessages");

// The server told what its folder cannot hold (a count beyond UIDNEXT, UIDs at or above it, more
// UIDs than messages): an answer that cannot be believed, which asking again does not mend.
Error serverError(const QString& text) { return Error(kMailErrorDomain, MailErrorParse, text); }

}  // namespace

ImapFolderCheck::ImapFolderCheck(ImapSyncAccount& account, ImapSyncNeighbours& neighbours)
    : account_(account), neighbours_(neighbours), intake_(account, neighbours) {}

uint32_t ImapFolderCheck::baseRequest() {
  return MCOIMAPMessagesRequestKindFlags | MCOIMAPMessagesRequestKindHeaders | MCOIMAPMessagesRequestKindStructure |
         MCOIMAPMessagesRequestKindInternalDate;
}

UidValidityVerdict ImapFolderCheck::JudgeUidValidity(qint64 stored, qint64 server) {
  if (server <= 0) return UidValidityVerdict::Keep;
  if (stored <= 0) return UidValidityVerdict::First;
  return stored == server ? UidValidityVerdict::Keep : UidValidityVerdict::Reset;
}

void ImapFolderCheck::ResetForUidValidity(const FolderPtr& folder, qint64 uidValidity) {
  if (!folder) return;
  SystemLog(kLogWordError, QStringLiteral("UIDVALIDITY changed %1 %2 -> %3")
                               .arg(folder->name())
                               .arg(folder->uidValidity())
                               .arg(uidValidity));
  // The uids the folder knows name other messages now: the records leave the folder (they stay
  // in the account, and the next fetch finds them again by Message-ID). Placeholders are pending
  // copies whose operations fail on the new validity; they are left to those operations.
  QList<LightModelPtr> changed;
  {
    // The maps are written here, in one transaction per shard, whatever the account does with
    // the single writes the records ask for (they are collected and dropped).
    MessageRows::FolderMapCollector collect(account_.messages().rows());
    const FolderModel::Records records = folder->NotFakeMessages();
    for (const LightModelPtr& r : records) {
      if (!r) continue;
      r->RemoveFolder(folder);
      changed << r;
    }
  }
  account_.messages().rows().UpdateMessagesForFolderUid(changed);
  folder->setUidValidity(uidValidity);
  account_.folderRows().SaveUidValidityForFolder(folder, uidValidity);
  // The messages passed over were named by UIDs that now name others.
  bool forgot = false;
  {
    std::lock_guard lock(mutex_);
    forgot = passedOver_.remove(folder->rowid()) > 0;
  }
  if (forgot) savePassedOver(folder);
  account_.olderFetchFloors().forget(folder->rowid());
  account_.folderRows().SaveEndFetchForFolder(folder, false);
  neighbours_.UidValidityChanged(folder);
  if (!changed.isEmpty()) neighbours_.RemoveLayoutMessages(folder, changed);
}

Result ImapFolderCheck::CheckFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, int mode) {
  // A check that does not run says nothing of the account's state: no error count is cleared.
  if (!folder || folder->isNotImap() || !folder->selectable() || folder->hided() || !account_.GoOn()) return {};
  // The user's refresh asks again for the messages found too large to keep.
  bool refreshed = mode == kCheckFull;
  {
    std::lock_guard lock(mutex_);
    refreshed = askAgain_.remove(folder->rowid()) || refreshed;
  }
  const QList<qint64> again = refreshed && bodies_ ? bodies_->askAgain(folder) : QList<qint64>();
  Result result = CheckFolderNgxy(session, folder, mode);
  if (!result.hasError() && !again.isEmpty() && account_.messages().downloadBody()) {
    QList<LightModelPtr> due;
    for (qint64 uid : again)
      if (const LightModelPtr m = folder->MessageForUid(uid); m && m->excerptLoaded() == 0) due << m;
    if (!due.isEmpty())
      if (const Result r = bodies_->FetchBodies(session, folder, due); r.err) result.resultWithError(*r.err);
  }
  // They are not asked for again by the checks; each check of the folder says how many there are.
  if (!result.hasError() && bodies_)
    if (std::optional<Error> large = bodies_->tooLargeError(folder)) {
      large->userInfo.insert(kUnreadMessagesKey, true);
      result.resultWithError(*large);
    }
  if (result.hasError()) {
    // A server that stopped answering, or messages that could not be read however often they
    // were asked for: another try of the same check would say the same, so the account says it now.
    const Error& e = *result.err;
    if (mailServerStoppedAnswering(e) || e.userInfo.value(kUnreadMessagesKey).toBool()) {
      account_.directlyInError(e);
    } else {
      account_.addInError(e);
    }
  } else if (!anyUnread()) {
    // Another folder's messages that could not be read stay the account's error until they come.
    account_.resetInError();
  }
  return result;
}

void ImapFolderCheck::askAgainForTooLarge(const FolderPtr& folder) {
  if (!folder) return;
  std::lock_guard lock(mutex_);
  askAgain_.insert(folder->rowid());
}

void ImapFolderCheck::loadPassedOver(const FolderPtr& folder) {
  {
    std::lock_guard lock(mutex_);
    countedNow_.remove(folder->rowid());
    if (passedOverLoaded_.contains(folder->rowid())) return;
  }
  // Read outside the lock: one check per folder runs at a time, so no other reader races it.
  QHash<qint64, int> stored = account_.folderRows().LoadPassedOver(folder->rowid());
  std::lock_guard lock(mutex_);
  passedOverLoaded_.insert(folder->rowid());
  if (!stored.isEmpty()) passedOver_.insert(folder->rowid(), std::move(stored));
}

void ImapFolderCheck::savePassedOver(const FolderPtr& folder) {
  QHash<qint64, int> tries;
  {
    std::lock_guard lock(mutex_);
    tries = passedOver_.value(folder->rowid());
  }
  (void)account_.folderRows().SavePassedOver(folder->rowid(), tries);  // logged there; memory still counts
}

bool ImapFolderCheck::holdsPassedOver(qint64 folderRowid) {
  std::lock_guard lock(mutex_);
  return passedOver_.contains(folderRowid);
}

qint64 ImapFolderCheck::lowestPassedOver(qint64 folderRowid) {
  std::lock_guard lock(mutex_);
  const auto it = passedOver_.constFind(folderRowid);
  if (it == passedOver_.cend() || it->isEmpty()) return 0;
  qint64 lowest = 0;
  for (auto k = it->cbegin(); k != it->cend(); ++k)
    if (k.key() > 0 && (lowest == 0 || k.key() < lowest)) lowest = k.key();
  return lowest;
}

bool ImapFolderCheck::countMiss(qint64 folderRowid, QHash<qint64, int>& tries, qint64 key) {
  QSet<qint64>& counted = countedNow_[folderRowid];
  if (counted.contains(key)) return false;
  if (!tries.contains(key) && tries.size() >= kPassedOverRemembered) return false;
  counted.insert(key);
  ++tries[key];
  return true;
}

void ImapFolderCheck::logMiss(const FolderPtr& folder, qint64 key, int tries, const QString& why) {
  const QString which = key > 0 ? QStringLiteral("UID %1").arg(key) : QStringLiteral("message %1").arg(-key);
  const QString next = tries < kUnreadTries
                           ? QStringLiteral("(try %1 of %2); asked again at the next check").arg(tries).arg(kUnreadTries)
                           : QStringLiteral("in %1 checks; the folder says so and asks again at each check").arg(tries);
  SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx %1 %2 passed over: %3 %4").arg(folder->name(), which, why, next));
}

void ImapFolderCheck::notePassedOver(const FolderPtr& folder, const QList<qint64>& asked, const QSet<qint64>& answered,
                                     qint64 from) {
  if (asked.isEmpty() && !holdsPassedOver(folder->rowid())) return;
  QList<qint64> missed;
  if (!asked.isEmpty()) {
    const FolderSyncState held = FolderSyncState::of(folder);
    for (qint64 uid : asked)
      if (!answered.contains(uid) && !held.contains(uid)) missed << uid;
  }
  const QSet<qint64> missedSet(missed.begin(), missed.end());
  QList<QPair<qint64, int>> logged;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    QHash<qint64, int>& tries = passedOver_[folder->rowid()];
    QSet<qint64>& counted = countedNow_[folder->rowid()];
    // Misses counted by number: the folder holds mail now, so this pass names those messages by
    // their UIDs; each one's tries go to a UID missed here for the first time, the most first.
    QList<QPair<int, bool>> carried;  // tries, counted in this check
    for (auto it = tries.begin(); it != tries.end();) {
      if (it.key() < 0) {
        carried << qMakePair(it.value(), counted.contains(it.key()));
        it = tries.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    std::sort(carried.begin(), carried.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // What this pass covered and did not miss came, or left the server.
    for (auto it = tries.begin(); it != tries.end();) {
      if (it.key() >= from && !missedSet.contains(it.key())) {
        it = tries.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    for (qint64 uid : missed) {
      if (!tries.contains(uid) && !carried.isEmpty()) {
        const QPair<int, bool> c = carried.takeFirst();
        tries.insert(uid, c.first);
        if (c.second) {
          counted.insert(uid);
          changed = true;
          continue;
        }
      }
      if (countMiss(folder->rowid(), tries, uid)) logged << qMakePair(uid, tries.value(uid));
    }
    if (tries.isEmpty()) passedOver_.remove(folder->rowid());
  }
  for (const auto& [uid, n] : logged) logMiss(folder, uid, n, QStringLiteral("no readable answer came for it"));
  if (changed || !logged.isEmpty()) savePassedOver(folder);
}

void ImapFolderCheck::noteFirstSyncPassedOver(const FolderPtr& folder, const ImapRange& range,
                                              const MCOIMAPMessageList& messages) {
  QSet<qint64> read;                     // numbers answered with a UID
  QList<qint64> came;                    // UIDs answered readably
  QList<QPair<qint64, QString>> missed;  // key, why
  for (const MCOIMAPMessagePtr& m : messages) {
    if (!m) continue;
    if (!m->isUnreadable() && m->uid() > 0) {
      read.insert(qint64(m->sequenceNumber()));
      came << qint64(m->uid());
    } else if (m->uid() > 0) {
      read.insert(qint64(m->sequenceNumber()));
      missed << qMakePair(qint64(m->uid()), QStringLiteral("its answer could not be read (%1)").arg(m->unreadableReason()));
    }
  }
  for (qint64 n = range.first; n <= range.last && missed.size() < kPassedOverRemembered; ++n)
    if (!read.contains(n)) missed << qMakePair(-n, QStringLiteral("no answer with a readable UID came for it"));
  QList<std::tuple<qint64, int, QString>> logged;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    if (!passedOver_.contains(folder->rowid()) && missed.isEmpty()) return;
    QHash<qint64, int>& tries = passedOver_[folder->rowid()];
    QSet<qint64> now;
    for (const auto& [key, why] : missed) now.insert(key);
    // Numbers this fetch answered readably came (or the folder's numbers moved): forgotten, as
    // the UIDs it read.
    for (qint64 uid : came) changed = tries.remove(uid) > 0 || changed;
    for (auto it = tries.begin(); it != tries.end();) {
      if (it.key() < 0 && !now.contains(it.key())) {
        it = tries.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    for (const auto& [key, why] : missed)
      if (countMiss(folder->rowid(), tries, key)) logged << std::make_tuple(key, tries.value(key), why);
    if (tries.isEmpty()) passedOver_.remove(folder->rowid());
  }
  for (const auto& [key, n, why] : logged) logMiss(folder, key, n, why);
  if (changed || !logged.isEmpty()) savePassedOver(folder);
}

void ImapFolderCheck::logPassedOverAnswers(MCOIMAPSession& session, const FolderPtr& folder) {
  for (const QString& line : session.takePassedOver())
    SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx %1 passed over %2").arg(folder->name(), line));
}

std::optional<Error> ImapFolderCheck::unreadError(const FolderPtr& folder) {
  std::lock_guard lock(mutex_);
  const auto it = passedOver_.constFind(folder->rowid());
  if (it == passedOver_.cend()) return std::nullopt;
  qsizetype unread = 0;
  for (int n : *it)
    if (n >= kUnreadTries) ++unread;
  if (unread == 0) return std::nullopt;
  const QString what = unread == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(unread);
  Error e = mailErrorSaying(MailErrorParse, QStringLiteral("%1 could not be read in %2").arg(what, folder->name()));
  e.userInfo.insert(kUnreadMessagesKey, true);
  e.userInfo.insert(AccountModel::kErrorStandsAloneKey, true);
  return e;
}

bool ImapFolderCheck::anyUnread() {
  std::lock_guard lock(mutex_);
  for (const QHash<qint64, int>& tries : std::as_const(passedOver_))
    for (int n : tries)
      if (n >= kUnreadTries) return true;
  return false;
}

std::optional<MCOIMAPFolderInfo> ImapFolderCheck::lastQuiet(qint64 folderRowid) {
  std::lock_guard lock(mutex_);
  const auto it = quiet_.constFind(folderRowid);
  if (it == quiet_.cend()) return std::nullopt;
  return *it;
}

void ImapFolderCheck::setQuiet(qint64 folderRowid, const std::optional<MCOIMAPFolderInfo>& info) {
  std::lock_guard lock(mutex_);
  if (info) {
    quiet_.insert(folderRowid, *info);
  } else {
    quiet_.remove(folderRowid);
  }
}

Result ImapFolderCheck::CheckFolderNgxy(MCOIMAPSession& session, const FolderPtr& folder, int mode) {
  if (!folder || folder->isNotImap() || !folder->selectable() || folder->hided() || !account_.GoOn()) return {};
  const qint64 rowid = folder->rowid();
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !running_.contains(rowid); });
    running_.insert(rowid);
  }
  // What this check reads of the server may be older than a move out of the folder that ends
  // while it runs: the move's mark stays until the check is over.
  Result result;
  {
    folder->CheckBegins();
    neighbours_.RulesCheckBegins(folder);
    const auto ends = qScopeGuard([this, &folder] {
      neighbours_.RulesCheckEnds(folder);
      folder->CheckEnds();
    });
    result = runCheck(session, folder, mode);
  }
  {
    std::lock_guard lock(mutex_);
    running_.remove(rowid);
  }
  idle_.notify_all();
  return result;
}

Result ImapFolderCheck::runCheck(MCOIMAPSession& session, const FolderPtr& folder, int mode) {
  Result result;
  const QString name = folder->name();
  loadPassedOver(folder);
  // Until this check ends well, the folder's last quiet state no longer holds.
  std::optional<MCOIMAPFolderInfo> before = lastQuiet(folder->rowid());
  setQuiet(folder->rowid(), std::nullopt);

  // One SELECT: count, UIDVALIDITY and UIDNEXT together.
  MCOIMAPFolderInfo info;
  if (Error e = session.folderInfo(name, &info)) {
    SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx Cannot FolderInfo %1 %2").arg(name, e.description));
    return Result::failure(e);
  }
  switch (JudgeUidValidity(folder->uidValidity(), info.uidValidity)) {
    case UidValidityVerdict::First:
      folder->setUidValidity(info.uidValidity);
      account_.folderRows().SaveUidValidityForFolder(folder, info.uidValidity);
      break;
    case UidValidityVerdict::Reset:
      ResetForUidValidity(folder, info.uidValidity);
      before.reset();
      break;
    case UidValidityVerdict::Keep:
      break;
  }

  // Every pass below is bounded by what the folder can hold: a count beyond UIDNEXT is a lie of
  // the server, logged and reported at the end, while the messages it does hold are still synced.
  std::optional<Error> serverWrong;
  const BelievedCount believed = BelievableCount(info.messageCount, info.uidNext);
  if (believed.lied) {
    serverWrong = serverError(QStringLiteral("The server said %1 holds %2 messages, more than its UIDNEXT %3 allows")
                                  .arg(name)
                                  .arg(info.messageCount)
                                  .arg(info.uidNext));
    SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx %1").arg(serverWrong->description));
    // A folder said to be empty by its UIDNEXT but full by its count: nothing here is let go.
    if (believed.count == 0) return Result::failure(*serverWrong);
  }
  const qint64 n = believed.count;
  folder->UpdateOnlineCount(n);
  if (n == 0) {
    if (folder->Countx() > 0) {
      Const::Test([&] { return QStringLiteral("Zero Zero %1").arg(name); });
      folder->CleanMessagesFromDb();
    } else {
      folder->UpdateUnread();
    }
    return result;
  }

  // Nothing came, went or changed since the last complete check: the SELECT was the whole check,
  // with no pass over the folder's messages either.
  // A message passed over in an earlier check is asked for again: no pass is skipped for it.
  const bool sameBox = mode != kCheckFull && before && info.uidNext != 0 && before->uidNext == info.uidNext &&
                       before->messageCount == info.messageCount && before->uidValidity == info.uidValidity &&
                       folder->Countx() > 0 && !holdsPassedOver(folder->rowid());
  const bool sameFlags = sameBox && info.modSequenceValue != 0 && before->modSequenceValue == info.modSequenceValue;
  if (sameFlags || (sameBox && mode == kCheckQuick)) {
    setQuiet(folder->rowid(), info);
    return result;
  }

  const qint64 baseline = ImapMessageIntake::NotificationBaseline(folder);
  qint64 total = 0;
  FolderSyncState state = FolderSyncState::of(folder);
  const qint64 heldBefore = state.isEmpty() ? 0 : state.highest();
  if (state.isEmpty()) {
    const ImapRange range = InitialFetchRange(n);
    MCOIMAPMessageList messages;
    const MCOIndexSet numbers = MCOIndexSet::indexSetWithRange(RangeMake(uint64_t(range.first), uint64_t(range.size() - 1)));
    const Error fetched = session.fetchMessagesByNumber(name, baseRequest(), numbers, &messages);
    logPassedOverAnswers(session, folder);
    if (Error e = fetched) {
      SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx Initial %1 %2 [%3 %4]")
                                   .arg(name, e.description)
                                   .arg(range.first)
                                   .arg(range.last));
      return Result::failure(e);
    }
    // The numbers asked for are messages that were there at the SELECT: an answer naming a UID
    // at or past its UIDNEXT names none of them, and is passed over (the UID pass asks again).
    if (info.uidNext > 0) {
      std::erase_if(messages, [&](const MCOIMAPMessagePtr& m) {
        if (!m || m->uid() < info.uidNext) return false;
        SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx %1 passed over the answer for message %2: UID %3 is "
                                                "past the folder's UIDNEXT %4")
                                     .arg(name)
                                     .arg(m->sequenceNumber())
                                     .arg(m->uid())
                                     .arg(info.uidNext));
        return true;
      });
    }
    noteFirstSyncPassedOver(folder, range, messages);
    if (!messages.empty()) {
      std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a->uid() > b->uid(); });
      if (account_.firstRound()) {
        intake_.ProcessMsg(messages, folder, OpFetch, baseline);
        if (Error e = fetchBodies(session, folder)) return Result::failure(e);
        return result;
      }
      total += intake_.ProcessMsg(messages, folder, OpUpdate, baseline).size();
      state = FolderSyncState::of(folder);
    }
  }

  bool unheld = false;
  if (!sameBox || total > 0) {
    Result uids = synchUids(session, folder, mode, n, state, baseline, info, &serverWrong, &unheld);
    if (uids.hasError()) {
      folder->UpdateUnread();
      uids.ret = total;
      return uids;
    }
    total += uids.ret;
  }

  if (mode != kCheckQuick) {
    // The states are compared over the messages that were there at the SELECT: mail that came
    // since was fetched with its flags by the uid sync, and the searches by message number may
    // not reach it ("unread here, seen there" would mark fresh mail read, here and elsewhere).
    const qint64 planBelow = info.uidNext > 0 ? qint64(info.uidNext) : heldBefore + 1;
    Result flags = synchFlags(session, folder, planBelow, n);
    if (flags.hasError()) {
      folder->UpdateUnread();
      return flags;
    }
  }
  folder->UpdateUnread();

  if (!sameBox || total > 0) {
    if (const std::optional<Error> e = CheckFetch(session, folder, FolderSyncState::of(folder))) return Result::failure(*e);
  }
  // First rows of a folder found in a later listing, or emptied by a new UID validity: its
  // older mail is fetched now, not at the next start.
  if (heldBefore == 0 && !account_.firstRound() && folder->fetched() != 1 && !FolderSyncState::uidsOf(folder).isEmpty()) {
    account_.FolderNeedsFetch(folder);
  }

  folder->setLastUpdate(QDateTime::currentDateTimeUtc());
  account_.folderRows().UpdateFolderDb(folder);
  // A batch whose bodies failed ends the check with that error: the next check starts again.
  if (Error e = fetchBodies(session, folder)) return Result::failure(e);
  result.ret = total;
  // What the server got wrong ends the check with its error once the mail it holds is in; the
  // next check starts from the SELECT again.
  if (serverWrong) {
    result.resultWithError(*serverWrong);
    return result;
  }
  if (const std::optional<Error> unread = unreadError(folder)) {
    result.resultWithError(*unread);
    return result;
  }
  // New mail the server listed and this folder does not hold keeps the folder from going quiet:
  // the next check searches again, even when its SELECT then looks as this one's.
  if (unheld) {
    setQuiet(folder->rowid(), std::nullopt);
  } else if (!holdsPassedOver(folder->rowid())) {
    setQuiet(folder->rowid(), info);
  }
  return result;
}

Error ImapFolderCheck::fetchBodies(MCOIMAPSession& session, const FolderPtr& folder) {
  BodiesDue bodies = intake_.takeBodiesToFetch(folder);
  if (bodies.isEmpty()) return {};
  if (bodies_ && account_.messages().downloadBody()) {
    QList<LightModelPtr> judged;
    if (bodies.texts)
      for (const LightModelPtr& r : bodies.records)
        if (r && bodies.judge.contains(r->rowid())) judged << r;
    const std::shared_ptr<SpamTexts> texts = bodies.texts;
    const Result r = bodies_->FetchBodies(session, folder, std::move(bodies));
    // What came in stored is judged now, whatever became of the rest of the batch.
    if (texts) judgeSpam(folder, judged, *texts);
    if (r.err) return *r.err;
    return {};
  }
  neighbours_.PrefetchBodies(folder, bodies.records);
  return {};
}

void ImapFolderCheck::judgeSpam(const FolderPtr& folder, const QList<LightModelPtr>& judged, SpamTexts& texts) {
  QList<LightModelPtr> records;
  QList<QByteArray> read;
  {
    std::lock_guard lock(texts.mutex);
    for (const LightModelPtr& r : judged) {
      // Stored, and still in the folder: a message a rule moved already is left where it went.
      if (r->excerptLoaded() == 0 || !r->UidFlagsFolderId(folder->rowid())) continue;
      const auto text = texts.byRow.constFind(r->rowid());
      if (text == texts.byRow.cend() || text->isEmpty()) continue;
      records << r;
      read << *text;
    }
    texts.byRow.clear();
  }
  if (!records.isEmpty()) (void)neighbours_.FilterSpam(records, read);
}

bool ImapFolderCheck::vanishedBelowWindow(MCOIMAPSession& session, const FolderPtr& folder, const FolderSyncState& state) {
  // In a partly fetched folder every server message from the lowest to the highest held uid is
  // held here: the server's count over that range, read from the two ends' message numbers, shows
  // whether any of them went, without listing the range.
  const qint64 low = state.lowest(), high = state.highest();
  MCOIndexSet ends = MCOIndexSet::indexSetWithIndex(uint64_t(low));
  ends.addIndex(uint64_t(high));
  MCOIMAPMessageList found;
  if (session.fetchMessagesByUID(folder->name(), MCOIMAPMessagesRequestKindUid, ends, &found)) return true;
  qint64 first = 0, last = 0;
  for (const MCOIMAPMessagePtr& m : found) {
    if (m && m->uid() == low) first = m->sequenceNumber();
    if (m && m->uid() == high) last = m->sequenceNumber();
  }
  if (first <= 0 || last <= 0) return true;
  return last - first + 1 != state.countBetween(low, high);
}

Result ImapFolderCheck::synchUids(MCOIMAPSession& session, const FolderPtr& folder, int mode, qint64 serverCount,
                                  const FolderSyncState& state, qint64 baseline, const MCOIMAPFolderInfo& selected,
                                  std::optional<Error>* serverWrong, bool* unheld) {
  Result result;
  if (state.isEmpty()) return result;
  const QString name = folder->name();
  const qint64 low = state.lowest(), high = state.highest();
  bool whole = mode == kCheckFull || serverCount < state.count();
  if (!whole && SyncWindowStart(low, high, false) > low) whole = vanishedBelowWindow(session, folder, state);
  qint64 start = SyncWindowStart(low, high, whole);
  // The pass reaches down to every message an earlier check passed over.
  if (const qint64 missed = lowestPassedOver(folder->rowid()); missed >= 1 && missed < start) start = missed;

  // Up to "*": mail that arrived since is in the same answer.
  MCOIndexSet answer;
  if (Error e = session.searchNotDeleted(name, uint32_t(start), uint32_t(kImapMaxIndex), &answer)) return Result::failure(e);
  // Held against what the folder can hold: below UIDNEXT, plus what arrived since the SELECT
  // (the session heard of it as EXISTS; a few at most within one check), never more UIDs than
  // messages. What cannot be is dropped and reported; the real new mail among it is still taken.
  const qint64 told = qint64(session.selectedMessageCount());
  const qint64 arrivals = std::clamp<qint64>(told - qint64(selected.messageCount), 0, kNewMailArrivalSlack);
  const qint64 uidBound = selected.uidNext > 0 ? qint64(selected.uidNext) + arrivals : 0;
  ServerUidCheck checked = CheckServerUids(answer, uidBound, serverCount + arrivals);
  answer = MCOIndexSet();
  const MCOIndexSet& server = checked.kept;
  if (!checked.problem.isEmpty()) {
    const Error e = serverError(QStringLiteral("The server listed UIDs %1 cannot hold (%2)").arg(name, checked.problem));
    SystemLog(kLogWordError, QStringLiteral("CheckFolderNgx %1").arg(e.description));
    if (serverWrong && !*serverWrong) *serverWrong = e;
  }

  // Vanished: held uids of the window the server no longer has (or has flagged deleted).
  QList<LightModelPtr> vanished;
  {
    MessageRows::FolderMapCollector collect(account_.messages().rows());
    for (qint64 uid : state.between(start, high)) {
      if (server.containsIndex(uint64_t(uid))) continue;
      if (const LightModelPtr r = state.record(uid)) {
        r->RemoveFolder(folder);
        vanished << r;
      }
    }
  }
  account_.messages().rows().UpdateMessagesForFolderUid(vanished);
  if (!vanished.isEmpty()) neighbours_.RemoveLayoutMessages(folder, vanished);

  // New: newest first, read from the ranges' tops so a hostile "1:*" is never expanded past the
  // folder's own count.
  QList<qint64> fresh;
  const qint64 room = std::max<qint64>(serverCount + arrivals, 0);
  const auto& ranges = server.allRanges();
  for (auto it = ranges.rbegin(); it != ranges.rend() && fresh.size() < room; ++it) {
    const qint64 top = ClampImapIndex(qint64(it->lastIndex()));
    const qint64 bottom = std::max<qint64>(start, ClampImapIndex(qint64(it->location)));
    for (qint64 uid = top; uid >= bottom && fresh.size() < room; --uid) {
      if (uid >= 1 && !state.contains(uid)) fresh << uid;
    }
  }
  if (fresh.isEmpty()) {
    notePassedOver(folder, {}, {}, start);
    return result;
  }

  qint64 total = 0;
  QSet<qint64> answered;  // UIDs whose answer could be read
  bool allAsked = true;   // every chunk was asked for
  const std::vector<MCOIndexSet> chunks = NewMailChunks(fresh);
  const Error e = session.fetchMessagesByUIDInChunks(name, baseRequest(), chunks, [&](size_t, MCOIMAPMessageList&& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->uid() > b->uid(); });
    for (const MCOIMAPMessagePtr& m : list)
      if (m && !m->isUnreadable()) answered.insert(qint64(m->uid()));
    total += intake_.ProcessMsg(list, folder, OpUpdate, baseline).size();
    allAsked = account_.GoOn();
    return allAsked;
  });
  logPassedOverAnswers(session, folder);
  if (!e && allAsked) notePassedOver(folder, fresh, answered, start);
  // A pass the account cut short (offline, asleep, stopping) ends without an error, and answers
  // may come that the intake leaves (a message moving out, one flagged deleted meanwhile): what
  // of the listed new mail is not held now is searched for again at the next check.
  if (unheld && !*unheld) {
    const FolderSyncState now = FolderSyncState::uidsOf(folder);
    *unheld = std::any_of(fresh.cbegin(), fresh.cend(), [&](qint64 uid) { return !now.contains(uid); });
  }
  if (e) {
    result.resultWithError(e);
    result.ret = total;
    return result;
  }
  result.ret = total;
  return result;
}

Result ImapFolderCheck::synchFlags(MCOIMAPSession& session, const FolderPtr& folder, qint64 planBelow,
                                   qint64 selectCount) {
  const QString name = folder->name();
  // Both searches before any change: a failed window leaves every state as it was. The windows
  // end at the count the server told this session last, not the SELECT's: after another
  // client's expunge a number past it is refused (BAD), and every message still there is within.
  // The windows are ranges of the held UIDs below the SELECT's UIDNEXT: their count follows what
  // the folder holds here, whatever count the server tells.
  if (Error e = session.selectIfNeeded(name)) return Result::failure(e);
  const FolderSyncState state = FolderSyncState::of(folder);
  auto rowidOf = [&](qint64 uid) {
    const LightModelPtr r = state.record(uid);
    return r ? r->rowid() : 0;
  };
  // Only the uids the searches covered: those below the SELECT's UIDNEXT.
  const std::vector<qint64>& held = state.uids();
  const std::vector<qint64> covered(held.begin(), std::lower_bound(held.begin(), held.end(), planBelow));
  MCOIndexSet unseen, flagged;
  const qint64 nowCount = session.selectedMessageCount();
  for (const ImapRange& w : HeldUidWindows(covered)) {
    MCOIndexSet part;
    if (Error e = session.searchUnseenInUids(name, uint32_t(w.first), uint32_t(w.last), &part)) return Result::failure(e);
    unseen.addIndexSet(part);
    if (Error e = session.searchFlaggedInUids(name, uint32_t(w.first), uint32_t(w.last), &part)) return Result::failure(e);
    flagged.addIndexSet(part);
  }

  FlagSyncPlan read = PlanFlagSync(covered, state.unread(), unseen,
                                   [&](qint64 uid) { return account_.isUnreadingByUser(rowidOf(uid)); });
  FlagSyncPlan star = PlanFlagSync(covered, state.starred(), flagged,
                                   [&](qint64 uid) { return account_.isStarringByUser(rowidOf(uid)); });
  // Fewer messages now than at the SELECT plus the arrivals held since: another client expunged
  // some meanwhile. A held message that went is in neither answer and would read as "seen there"
  // (and be marked read in its other folders): the marks that take a state away wait for the
  // next check, once the uid sync has let those messages go.
  const qint64 arrivals = qint64(held.end() - std::lower_bound(held.begin(), held.end(), planBelow));
  if (nowCount < selectCount + arrivals) {
    read.turnOff.clear();
    star.turnOff.clear();
  }

  QList<LightModelPtr> seen, unseenNow, reload, changed;
  {
    MessageRows::FolderMapCollector collect(account_.messages().rows());
    auto apply = [&](const QList<qint64>& uids, qint64 bit, bool on, QList<LightModelPtr>* into) {
      for (qint64 uid : uids) {
        const LightModelPtr r = state.record(uid);
        FolderEntry e;
        if (!r || !r->FolderEntryFor(folder->rowid(), &e) || e.uid <= 0) continue;
        const qint64 flags = on ? (e.flags | bit) : (e.flags & ~bit);
        if (flags == e.flags) continue;
        r->setflagsForFolderId(flags, folder->rowid());
        changed << r;
        if (into) *into << r;
        if (!reload.contains(r)) reload << r;
      }
    };
    apply(read.turnOff, kFlagSeen, true, &seen);        // unread here, seen on the server
    apply(read.turnOn, kFlagSeen, false, &unseenNow);   // seen here, unseen on the server
    apply(star.turnOff, kFlagFlagged, false, nullptr);
    apply(star.turnOn, kFlagFlagged, true, nullptr);
  }
  if (!changed.isEmpty()) account_.messages().rows().UpdateMessagesForFolderUid(changed);
  if (!reload.isEmpty()) neighbours_.ReloadMessages(reload);
  // The same read state in the messages' other server folders, on this connection.
  if (!seen.isEmpty()) account_.MarkMessagesSpecific(seen, 2, session);
  if (!unseenNow.isEmpty()) account_.MarkMessagesSpecific(unseenNow, 1, session);
  neighbours_.FolderCountChanged();
  return {};
}

std::optional<Error> ImapFolderCheck::CheckFetch(MCOIMAPSession& session, const FolderPtr& folder,
                                                  const FolderSyncState& state) {
  if (folder->fetched() != 1) return std::nullopt;
  // Below what the fetch read, not below what is held: a message it read and left out (or that
  // a check took out again, as mail flagged deleted) would reopen the folder at every check.
  qint64 low = state.lowest();
  if (const qint64 floor = account_.olderFetchFloors().of(folder->rowid()); floor > 0 && floor < low) low = floor;
  if (low <= 1) return std::nullopt;
  MCOIMAPMessageList found;
  if (Error e = session.fetchMessagesByUID(folder->name(), MCOIMAPMessagesRequestKindHeaders,
                                           MCOIndexSet::indexSetWithIndex(uint64_t(low)), &found)) {
    return e;
  }
  if (found.size() != 1 || !found.front() || found.front()->sequenceNumber() == 1) return std::nullopt;
  bool reopen = account_.fetchChoose() == 100;
  if (!reopen && found.front()->header()) {
    const QDateTime date = account_.PrefUseSenderdate() ? found.front()->header()->date()
                                                        : found.front()->header()->receivedDate();
    reopen = date.isValid() && double(date.toSecsSinceEpoch()) > account_.fetchTime();
  }
  if (reopen) {
    account_.folderRows().SaveEndFetchForFolder(folder, false);
    account_.FolderNeedsFetch(folder);
  }
  return std::nullopt;
}

}  // namespace skylark
