// The older-mail fetch of one folder: the next bunch below the oldest held message, newest
// first, until the folder's first message (or the account's fetch limit) is reached. The anchor
// costs two commands whatever number of held messages vanished; nothing in here waits on a clock.
#pragma once

#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapMessageIntake.h"
#include "backends/imap/ImapSyncAccount.h"
#include "backends/imap/ImapSyncMath.h"
#include "core/Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skylark {

class MCOIMAPSession;

class ImapOlderFetch {
 public:
  // `piece`: the most messages one FETCH of a bunch asks for (see OlderPieces).
  ImapOlderFetch(ImapSyncAccount& account, ImapSyncNeighbours& neighbours, qint64 piece = kOlderPipelinePiece)
      : account_(account), neighbours_(neighbours), intake_(account, neighbours), piece_(piece) {}
  ~ImapOlderFetch() {
    WaitStored();
    if (releasing_.joinable()) releasing_.join();
  }
  ImapOlderFetch(const ImapOlderFetch&) = delete;
  ImapOlderFetch& operator=(const ImapOlderFetch&) = delete;

  // One bunch of the folder; `ret` is the number of messages new to the account (also when a
  // piece failed: the pieces before it stay stored). The folder is marked complete when the
  // bunch reached message 1 or the server folder is empty.
  // Without `waitStored` the bunch's last piece may still be stored when this returns (`ret`
  // leaves it out), beside the caller's next fetch; a later call for the same folder, and
  // WaitStored, wait for it.
  // With `takeTail` the bunch grows to the rest of the folder where OlderBunchTakingTail says so
  // (a folder other than the INBOX whole once its rest fits in the largest bunch).
  Result FetchFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, qint64 bunch, bool waitStored = true,
                        bool takeTail = false);
  // Returns once every fetched piece is stored. The pieces are released, and the counts due made,
  // beside the caller's next work.
  void WaitStored();
  ImapMessageIntake& intake() { return intake_; }
  // As the check's (ImapFolderCheck::setBatchBodies): a bunch returns once its bodies are in.
  void setBatchBodies(ImapBodyFetch* bodies) { bodies_ = bodies; }
  // Wall time the fetching thread spent waiting for a piece's store, for the sync's figures.
  double storeWaitSeconds() const { return double(waitNanos_) / 1e9; }

 private:
  // What a fetched piece's store needs besides its records.
  struct PieceEnd {
    FolderPtr folder;
    bool recount = false;          // the folder's counts are made again after it
    bool completesFolder = false;  // it reached message 1
    std::shared_ptr<std::atomic<qint64>> stored;
  };
  // Makes the piece's records on the build thread, beside the next fetch; the piece before,
  // whose records are made by then, goes to the store thread.
  void buildBeside(MCOIMAPMessageList messages, PieceEnd end);
  // The piece on the build thread, if any, goes to the store thread once its records are made.
  void flushBuilt();
  // The bodies the stored pieces of the folder asked for, taken.
  BodiesDue takeDueOf(const FolderPtr& folder);
  // Joins the build thread and takes its piece, if one was being built.
  std::optional<std::pair<ImapMessageIntake::Built, PieceEnd>> takeBuilt();
  // A stored piece not yet released, and the folder whose counts are due after it.
  struct Stored {
    ImapMessageIntake::Built built;
    FolderPtr recount;
  };
  // The stored pieces not yet released.
  std::vector<Stored> takeStored();
  // Releases them, after making again the counts due.
  void releaseStored();
  // Stores the piece on the store thread once the piece before it is stored.
  void storeBeside(ImapMessageIntake::Built records, PieceEnd end);
  // Joins the store thread.
  void waitStore();
  // The folder's counts made again, once a bunch.
  void recountFolder(const FolderPtr& folder);
  // Runs one stage's work on its thread; whatever it throws is kept for the fetch to answer (a
  // throw leaving a thread's function would end the program).
  void guarded(const QString& where, const std::function<void()>& work);
  std::optional<Error> takeThreadFailure();

  ImapSyncAccount& account_;
  ImapSyncNeighbours& neighbours_;
  ImapMessageIntake intake_;
  qint64 piece_;
  // One store at a time, on a thread of its own rather than the shared pool, whose workers may
  // all be waiting on connections. Touched only by the fetching thread.
  std::thread storing_;
  FolderPtr storingFolder_;
  // The records of the piece fetched last are made on a thread of their own, while the next
  // piece is fetched and the one before is stored: making records costs about as much as the
  // fetch, and each stage keeps its order.
  std::thread building_;
  // Pieces stored, kept for the next build thread (or the end of the pass) to release: freeing a
  // piece's details costs the store thread, the busiest of the three, about a tenth of its time.
  // A folder's counts, due after a bunch's last piece, are made there too (in a 50,000-message
  // folder, a count costs the store thread about as much as a tenth of a piece).
  std::mutex releaseMutex_;
  std::vector<Stored> toRelease_;
  ImapBodyFetch* bodies_ = nullptr;
  // Bodies the stored pieces miss, for the fetching thread's connection, under releaseMutex_.
  std::vector<std::pair<FolderPtr, BodiesDue>> bodiesDue_;
  bool batchBodies() const { return bodies_ && account_.messages().downloadBody(); }
  std::optional<Error> threadFailure_;  // the first throw of a stage, under releaseMutex_
  // The release after WaitStored, on a thread of its own: joined by the next WaitStored and at the end.
  std::thread releasing_;
  ImapMessageIntake::Built built_;  // written by building_, read once it has been joined
  PieceEnd buildingFor_;
  qint64 waitNanos_ = 0;
};

}  // namespace skylark
