// Moving and copying messages from one account to another. Servers and stores of two accounts
// share nothing, so each message is read from its own account as its raw bytes and stored in the
// target as a new message, the bytes sent as they are. A move is recorded as a Transfer, a copy
// as a Clone: one record per source account.
//
// Reading and storing run at once, the reader a little ahead of the writer through a pipe that
// holds at most 32 MB, so a transfer of thousands of large messages holds a few of them at a
// time and takes about as long as storing them alone.
//
// Nothing is lost and nothing is stored twice:
// - a message counts as stored only when the target confirms it (an APPEND answered OK, an item
//   id, a copy in the store), and the record keeps what was stored (its executed messages), so a
//   redo runs the same record again and skips them;
// - a redo, and a record restored after the program was killed, first looks in the target folder
//   by Message-ID: a message stored whose confirmation was lost is not stored again;
// - on a move a source message goes, to its own account's Trash from the folder it was read from,
//   only once its copy is stored and the whole record ran without a failure or a cancel.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/OpModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class Operations;

// One message of a transfer: where it is read from, and its raw bytes once read.
struct TransferItem {
  OpFoldersMessagesPtr set;
  qint64 uid = 0;
  LightModelPtr record;
  QByteArray raw;
};

// Reads the raw messages of one kind of source account.
class TransferReader {
 public:
  virtual ~TransferReader() = default;
  // Reads each item in order and hands it to `take`, which may wait while the writer catches up
  // and answers false to stop. The first message that can't be read ends the reading with its
  // error: a message missing from the transfer would be lost by the move.
  virtual Error Read(const std::shared_ptr<AccountModel>& source, const OpModelPtr& op, const QList<TransferItem>& items,
                     const std::function<bool(TransferItem&&)>& take) = 0;
};

// Stores raw messages into one kind of target account.
class TransferWriter {
 public:
  virtual ~TransferWriter() = default;
  using Next = std::function<std::optional<TransferItem>()>;  // none: the end
  using Stored = std::function<void(const TransferItem&)>;
  // Stores what `next` gives into the record's target folder, in order, and calls `stored` for
  // each message the target confirmed. `lookFirst`: an earlier run may have stored some of them
  // unconfirmed; those found in the target by Message-ID count as stored and are not sent again.
  // Ends early, with no error, when the record is cancelled.
  virtual Error Write(const std::shared_ptr<AccountModel>& target, const OpModelPtr& op, const Next& next,
                      const Stored& stored, bool lookFirst) = 0;
};

// A kind of account whose reader or writer is not built yet: it refuses, so nothing is removed.
class UnbuiltTransferEnd final : public TransferReader, public TransferWriter {
 public:
  explicit UnbuiltTransferEnd(QString kind) : kind_(std::move(kind)) {}
  Error Read(const std::shared_ptr<AccountModel>&, const OpModelPtr&, const QList<TransferItem>&,
             const std::function<bool(TransferItem&&)>&) override;
  Error Write(const std::shared_ptr<AccountModel>&, const OpModelPtr&, const Next&, const Stored&, bool) override;

 private:
  QString kind_;
};

// The IMAP reader: one pooled "FETCH_RFC" operation on the source's pool. A run the pool starts
// again after a connection error goes on from the first message not yet read.
class ImapTransferReader final : public TransferReader {
 public:
  Error Read(const std::shared_ptr<AccountModel>& source, const OpModelPtr& op, const QList<TransferItem>& items,
             const std::function<bool(TransferItem&&)>& take) override;
};

// The IMAP writer: one pooled operation on the target's pool, APPEND after APPEND with the read
// mark (a transferred message arrives read). A run the pool starts again goes on after the last
// stored message, and looks for the one in flight at the error by Message-ID first.
class ImapTransferWriter final : public TransferWriter {
 public:
  Error Write(const std::shared_ptr<AccountModel>& target, const OpModelPtr& op, const Next& next, const Stored& stored,
              bool lookFirst) override;
};


class TransferRunner : public std::enable_shared_from_this<TransferRunner> {
 public:
  struct Ends {
    // By the account's kind; empty: IMAP, POP and local built in, Exchange unbuilt.
    std::function<std::shared_ptr<TransferReader>(const std::shared_ptr<AccountModel>&)> reader;
    std::function<std::shared_ptr<TransferWriter>(const std::shared_ptr<AccountModel>&)> writer;
  };
  // The pipe's budget between reader and writer.
  static constexpr qsizetype kPipeBytes = 32 * 1024 * 1024;

  explicit TransferRunner(std::weak_ptr<Operations> history, Ends ends = {});
  void setEnds(Ends ends);

  // The records of any accounts into `folder`: the target's own records take its ordinary move or
  // copy at once; every other account's share is recorded and carried out in the background.
  void TransferMessages(const QList<LightModelPtr>& records, const FolderPtr& folder, bool move);
  // One source account's share, recorded (none when no record could be placed) and carried out
  // on the calling thread.
  OpModelPtr TransferAccount(const QList<LightModelPtr>& records, const std::shared_ptr<AccountModel>& source,
                             const FolderPtr& folder, bool move);
  // The same share recorded only (none when no record could be placed), for a caller that files
  // it itself: `undoable` false keeps it off the undo stack, `ruleIdx` names the rule whose run
  // it is. Start carries it out in the background.
  OpModelPtr RecordAccount(const QList<LightModelPtr>& records, const std::shared_ptr<AccountModel>& source,
                           const FolderPtr& folder, bool move, bool undoable = true, qint64 ruleIdx = 0);
  void Start(const OpModelPtr& op);
  // Carries out a recorded Transfer or Clone on the calling thread; `lookFirst` for a redo.
  void Run(const OpModelPtr& op, bool lookFirst);
  // The redo: the same record again in the background, looking in the target first. A record
  // already running is left alone.
  void Rerun(const OpModelPtr& op);
  // Waits until no transfer started here is running (tests, benchmarks, quitting).
  void waitIdle();
  bool idle() const;
  // The writer a target of that kind takes (a rule's hand-over stores through it as well).
  std::shared_ptr<TransferWriter> writerOf(const std::shared_ptr<AccountModel>& account) const { return writerFor(account); }

 private:
  std::shared_ptr<TransferReader> readerFor(const std::shared_ptr<AccountModel>& account) const;
  std::shared_ptr<TransferWriter> writerFor(const std::shared_ptr<AccountModel>& account) const;
  void background(std::function<void()> work);
  void runLater(const OpModelPtr& op, bool lookFirst);
  void removeSources(const OpModelPtr& op, const std::shared_ptr<AccountModel>& source);

  std::weak_ptr<Operations> history_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  Ends ends_;
  int running_ = 0;
  QSet<const OpModel*> active_;  // one run per record at a time
};

}  // namespace skylark
