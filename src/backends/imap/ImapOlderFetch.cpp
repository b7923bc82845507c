// Older mail by message number below an anchor found in two commands.
#include "backends/imap/ImapOlderFetch.h"

#include "backends/imap/FolderSyncState.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSyncMath.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "platform/foundation/CaughtError.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/MessageRows.h"

#include <chrono>
#include <optional>
#include <utility>

#include <algorithm>

namespace skylark {

namespace {
// Held uids the anchor's first search spans.
constexpr size_t kAnchorWindow = 64;

// The held uids below the anchor (every one without an anchor) are gone from the server: their
// messages leave the folder.
template <class Rows>
void leaveFolder(Rows& rows, const FolderSyncState& state, const FolderPtr& folder, qint64 anchor) {
  QList<LightModelPtr> gone;
  {
    MessageRows::FolderMapCollector collect(rows);
    for (qint64 uid : state.between(state.lowest(), anchor ? anchor - 1 : state.highest())) {
      if (const LightModelPtr r = state.record(uid)) {
        r->RemoveFolder(folder);
        gone << r;
      }
    }
  }
  rows.UpdateMessagesForFolderUid(gone);
}

}  // namespace

Result ImapOlderFetch::FetchFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, qint64 bunch, bool waitStored,
                                      bool takeTail) {
  Result result;
  if (!account_.GoOn() || !folder || folder->isNotImap() || !folder->selectable()) return result;
  const QString name = folder->name();
  uint32_t count = 0;
  if (Error e = session.messageCount(name, &count)) {
    SystemLog(kLogWordError, QStringLiteral("FetchFolderNgx Cannot FolderInfo %1 %2").arg(name, e.description));
    return Result::failure(e);
  }
  // The folder's own last piece is stored before its state is read (another folder's store
  // goes on beside this fetch).
  if (storingFolder_ == folder) WaitStored();
  if (count == 0) {
    // What comes later is new mail, for the checks.
    account_.olderFetchFloors().lower(folder->rowid(), OlderFetchFloors::kBottom);
    account_.folderRows().SaveEndFetchForFolder(folder, true);
    return result;
  }
  const FolderSyncState state = FolderSyncState::uidsOf(folder);
  // Until the check has stored the folder's first messages there is nothing to go below.
  if (state.isEmpty()) return result;

  // Anchor: the oldest held uid that the server still has, by one search up to "*"; the held
  // uids below it are gone and leave the folder. Then its message number.
  // The search asks first for the span of the oldest held uids only (its answer stays short
  // in a folder of any size), and for the rest only when none of them is left.
  const std::vector<qint64>& held = state.uids();
  const size_t window = std::min(held.size(), kAnchorWindow);
  qint64 anchor = 0;
  auto findAnchor = [&](size_t from, size_t to, qint64 uidTo) -> std::optional<Error> {
    MCOIndexSet alive;
    if (Error e = session.searchNotDeleted(name, uint32_t(held[from]), uint32_t(uidTo), &alive)) return e;
    for (size_t i = from; i < to && anchor == 0; ++i) {
      if (alive.containsIndex(uint64_t(held[i]))) anchor = held[i];
    }
    return std::nullopt;
  };
  if (auto e = findAnchor(0, window, window < held.size() ? held[window - 1] : kImapMaxIndex)) return Result::failure(*e);
  if (anchor == 0 && window < held.size()) {
    if (auto e = findAnchor(window, held.size(), kImapMaxIndex)) return Result::failure(*e);
  }
  qint64 end = count;
  leaveFolder(account_.messages().rows(), state, folder, anchor);
  if (anchor > 0) {
    MCOIMAPMessageList found;
    if (Error e = session.fetchMessagesByUID(name, MCOIMAPMessagesRequestKindUid, MCOIndexSet::indexSetWithIndex(uint64_t(anchor)),
                                             &found)) {
      return Result::failure(e);
    }
    const qint64 number = found.size() == 1 && found.front() ? qint64(found.front()->sequenceNumber()) : 0;
    if (number > 0) end = number - 1;
    if (end <= 0) {
      account_.olderFetchFloors().lower(folder->rowid(), OlderFetchFloors::kBottom);
      account_.folderRows().SaveEndFetchForFolder(folder, true);
      return result;
    }
  }

  const bool inbox = folder->standardFolderid() == kFolderInbox;
  const ImapRange range = OlderBunchRange(end, takeTail ? OlderBunchTakingTail(end, bunch, !inbox) : bunch);
  if (range.isEmpty()) return result;
  // Newest piece first; each piece is stored while the next is fetched, and every piece
  // fetched is stored, even after a later one fails.
  const auto stored = std::make_shared<std::atomic<qint64>>(0);
  std::optional<Error> failed;
  const std::vector<ImapRange> pieces = OlderPieces(range, piece_);
  size_t next = 0;
  // The next piece fetched and handed to the build thread; false once every piece is, or one failed.
  auto fetchPiece = [&]() -> bool {
    if (failed || next >= pieces.size()) return false;
    const ImapRange piece = pieces[next++];
    MCOIMAPMessageList messages;
    const MCOIndexSet numbers = MCOIndexSet::indexSetWithRange(RangeMake(uint64_t(piece.first), uint64_t(piece.size() - 1)));
    if (Error e = session.fetchMessagesByNumber(name, ImapFolderCheck::baseRequest(), numbers, &messages)) {
      SystemLog(kLogWordError, QStringLiteral("FetchFolder no array [%1 %2] %3 %4 ")
                                   .arg(piece.first)
                                   .arg(piece.last)
                                   .arg(name, e.description));
      failed = e;
      return false;
    }
    LogController::sharedcontroller().Log(QStringLiteral("Fetched %1 [%2 %3]/[%4]")
                                              .arg(name)
                                              .arg(piece.first)
                                              .arg(piece.last)
                                              .arg(messages.size()),
                                          LogInfoLevel, OpFetch, std::nullopt, account_.modelAccount());
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a->uid() > b->uid(); });
    // Read, whatever the intake keeps of it: the checks reopen the folder only below this.
    if (piece.first <= 1) {
      account_.olderFetchFloors().lower(folder->rowid(), OlderFetchFloors::kBottom);
    } else {
      // Newest first: the last answer with a UID is the lowest.
      for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (*it && (*it)->uid() > 0) {
          account_.olderFetchFloors().lower(folder->rowid(), qint64((*it)->uid()));
          break;
        }
      }
    }
    // The folder's counts are made again once a bunch, after its last piece.
    const bool last = piece.first == range.first;
    buildBeside(std::move(messages), {folder, last, last && range.first <= 1, stored});
    return true;
  };
  // Every fetched piece reaches the store thread before the pass goes on (another folder, or
  // this one's state read again).
  if (!batchBodies()) {
    while (fetchPiece()) {
    }
    flushBuilt();
    if (waitStored || failed) WaitStored();
  } else {
    // With bodies downloaded the bunch ends with its bodies, fetched on this connection by one
    // body pipeline: between the header pieces (where the connection would wait for the store)
    // the bodies of the pieces stored so far, while the workers parse and write what came before;
    // then, once the last piece is stored, the rest.
    // What the stored pieces asked for, one list a folder (a folder's own first).
    auto takeDue = [this, &folder] {
      std::vector<std::pair<FolderPtr, BodiesDue>> due, byFolder{{folder, {}}};
      {
        std::lock_guard lock(releaseMutex_);
        due.swap(bodiesDue_);
      }
      for (auto& [f, bodies] : due) {
        auto same = std::find_if(byFolder.begin(), byFolder.end(), [&](const auto& e) { return e.first == f; });
        if (same == byFolder.end()) byFolder.push_back({f, std::move(bodies)});
        else same->second.append(std::move(bodies));
      }
      return byFolder;
    };
    std::vector<std::pair<FolderPtr, BodiesDue>> first = takeDue(), rest;
    bool ended = false;
    // A fault that failed the bodies fails the bunch with its error.
    auto heard = [&](const Result& r) {
      if (r.err && !failed) failed = *r.err;
    };
    heard(bodies_->FetchBodiesAsTheyCome(session, folder, first.front().second, [&]() -> std::optional<BodiesDue> {
      if (ended) return std::nullopt;
      if (fetchPiece()) return takeDueOf(folder);
      ended = true;
      WaitStored();
      rest = takeDue();
      return rest.front().second;
    }));
    // Another folder's, when a piece of it was still being stored as this bunch began.
    for (const auto& due : {first, rest})
      for (size_t i = 1; i < due.size(); ++i) heard(bodies_->FetchBodies(session, due[i].first, due[i].second));
  }
  // A piece whose records could not be made or stored: the bunch failed (the fault is the work's
  // own, so it is reported as it is; the next pass starts again below the oldest held message).
  if (std::optional<Error> thrown = takeThreadFailure(); thrown && !failed) failed = std::move(thrown);
  if (failed) recountFolder(folder);
  result.ret = stored->load();
  if (failed) result.err = *failed;
  return result;
}

std::optional<std::pair<ImapMessageIntake::Built, ImapOlderFetch::PieceEnd>> ImapOlderFetch::takeBuilt() {
  if (!building_.joinable()) return std::nullopt;
  building_.join();
  return std::pair{std::exchange(built_, {}), std::exchange(buildingFor_, {})};
}

std::vector<ImapOlderFetch::Stored> ImapOlderFetch::takeStored() {
  std::lock_guard lock(releaseMutex_);
  return std::exchange(toRelease_, {});
}

void ImapOlderFetch::releaseStored() {
  for (Stored& s : takeStored()) {
    if (s.recount) recountFolder(s.recount);
  }
}

void ImapOlderFetch::buildBeside(MCOIMAPMessageList messages, PieceEnd end) {
  auto ready = takeBuilt();
  const FolderPtr folder = end.folder;
  buildingFor_ = std::move(end);
  building_ = std::thread([this, folder, messages = std::move(messages)] {
    guarded(QStringLiteral("Older mail: releasing stored pieces"), [&] { releaseStored(); });
    guarded(QStringLiteral("Older mail: building records"), [&] { built_ = intake_.BuildRecords(messages, folder, OpFetch); });
  });
  if (ready) storeBeside(std::move(ready->first), std::move(ready->second));
}

BodiesDue ImapOlderFetch::takeDueOf(const FolderPtr& folder) {
  BodiesDue out;
  std::lock_guard lock(releaseMutex_);
  for (auto it = bodiesDue_.begin(); it != bodiesDue_.end();) {
    if (it->first != folder) {
      ++it;
      continue;
    }
    out.append(std::move(it->second));
    it = bodiesDue_.erase(it);
  }
  return out;
}

void ImapOlderFetch::flushBuilt() {
  if (auto ready = takeBuilt()) storeBeside(std::move(ready->first), std::move(ready->second));
}

void ImapOlderFetch::storeBeside(ImapMessageIntake::Built records, PieceEnd end) {
  waitStore();
  storingFolder_ = end.folder;
  storing_ = std::thread([this, end = std::move(end), built = std::move(records)]() mutable {
    guarded(QStringLiteral("Older mail: storing records"), [&] {
      *end.stored += intake_.ProcessRecords(built, end.folder, OpFetch, 1, false).size();
      {
        std::lock_guard lock(releaseMutex_);
        toRelease_.push_back({std::move(built), end.recount ? end.folder : nullptr});
      }
      if (BodiesDue bodies = intake_.takeBodiesToFetch(end.folder); !bodies.isEmpty()) {
        if (batchBodies()) {
          std::lock_guard lock(releaseMutex_);
          bodiesDue_.push_back({end.folder, std::move(bodies)});
        } else {
          neighbours_.PrefetchBodies(end.folder, bodies.records);
        }
      }
      if (end.completesFolder) account_.folderRows().SaveEndFetchForFolder(end.folder, true);
    });
  });
}

void ImapOlderFetch::guarded(const QString& where, const std::function<void()>& work) {
  const Error e = ErrorFromThrow(where, work);
  if (!e) return;
  SystemLog(kLogWordError, e.description);
  std::lock_guard lock(releaseMutex_);
  if (!threadFailure_) threadFailure_ = e;
}

std::optional<Error> ImapOlderFetch::takeThreadFailure() {
  std::lock_guard lock(releaseMutex_);
  return std::exchange(threadFailure_, std::nullopt);
}

void ImapOlderFetch::recountFolder(const FolderPtr& folder) {
  folder->UpdateUnread();
  neighbours_.FolderCountChanged();
}

void ImapOlderFetch::WaitStored() {
  flushBuilt();
  waitStore();
  // Nothing is fetched until the next call: the last pieces' details are not kept until then.
  // Counting a large folder again and freeing a piece take longer than the next pass needs to
  // start, so they go on beside it.
  if (releasing_.joinable()) releasing_.join();
  releasing_ = std::thread([this] { guarded(QStringLiteral("Older mail: releasing stored pieces"), [&] { releaseStored(); }); });
}

void ImapOlderFetch::waitStore() {
  if (storing_.joinable()) {
    const auto before = std::chrono::steady_clock::now();
    storing_.join();
    waitNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
  }
  storingFolder_.reset();
}

}  // namespace skylark
