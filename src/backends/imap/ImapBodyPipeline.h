// One batch's missing bodies on the batch's own connection, in three stages beside each other so
// the server never waits for the client: the connection's thread reads the answers; parse
// workers make each body (MIME, HTML, excerpt, search text, the parts' records and files); a
// writer stores what is made, in one transaction per shard for each hand-over.
//
// Everything the batch holds is counted in one budget, from the moment a body is read until its
// write has ended: the raw bytes waiting, the bodies being parsed and their forms, what waits for
// the writer and what it writes. The connection reads on only while the batch holds less than
// kBodyBudget, or nothing at all (a single body larger than the budget goes through alone).
//
// The pipeline owns its threads and joins them on every way out. Whatever a stage throws fails
// the batch with that fault as its error (kErrorUncaughtException): the stages stop, the bodies
// not yet stored stay missing (and are asked for again), and the caller hears the error.
#pragma once

#include <QHash>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backends/imap/BodiesDue.h"
#include "core/Result.h"
#include "platform/mail/MCOIndexSet.h"
#include "store/BodyStore.h"

namespace skylark {

class ImapBodyFetch;
class MCOIMAPSession;

// The steps of a body's way through the pipeline, as a probe sees them begin.
enum class BodyStage { Plan, Read, More, Parse, Write };

class ImapBodyPipeline {
 public:
  using More = std::function<std::optional<BodiesDue>()>;

  ImapBodyPipeline(ImapBodyFetch& fetch, MCOIMAPSession& session, FolderPtr folder, More more);
  ~ImapBodyPipeline();
  ImapBodyPipeline(const ImapBodyPipeline&) = delete;
  ImapBodyPipeline& operator=(const ImapBodyPipeline&) = delete;

  // The batch to its end: `ret` the bodies stored, `err` the fault that failed it, if one did.
  // `more` (when given) runs until it answers nothing, on every path.
  Result run(BodiesDue records);

 private:
  struct Raw {
    LightModelPtr lm;
    qint64 uid = 0;
    QByteArray data;
    std::optional<QString> storedId;
    QList<AttachmentPtr> earlier;  // the part lists an earlier download stored
  };
  // Parsed bodies as the writer takes them, with the bytes they are charged.
  struct Batch {
    QList<BodyStore::BodyEntry> entries;
    qint64 bytes = 0;
  };

  std::optional<BodiesDue> takeMore();
  void leftOver(const BodiesDue& due);
  void failed(const QString& why) const;
  std::vector<MCOIndexSet> plan(const BodiesDue& group);
  Error read(const std::vector<MCOIndexSet>& sets);
  void take(uint32_t uid, QByteArray data, qint64 size);
  std::optional<BodyStore::BodyEntry> parse(Raw r);
  void write(QList<BodyStore::BodyEntry> entries);
  void parseAll();
  void writeAll();
  // What the workers made goes to the writer (the lock held).
  void handOver();
  // The first fault a stage threw: the batch's error; every stage stops at its next step.
  void fault(const Error& e);
  bool faulted() const { return faulted_.load(); }
  // Ends every stage and joins the threads (idempotent).
  void stop();
  void probe(BodyStage stage, qint64 held);

  ImapBodyFetch& fetch_;
  MCOIMAPSession& session_;
  const FolderPtr folder_;
  const More more_;
  bool moreEnded_;
  QString who_;
  int partMode_ = 0;

  // Read only by the connection's thread.
  QHash<qint64, LightModelPtr> byUid_;
  QHash<qint64, QString> storedIds_;
  QHash<qint64, QList<AttachmentPtr>> earlierLists_;
  QHash<qint64, std::shared_ptr<SpamTexts>> judgedTexts_;  // uid -> where its text is kept for the spam filter

  std::mutex mutex_;
  std::condition_variable toParse_, toWrite_, roomToRead_;
  std::deque<Raw> raw_;      // read, not yet parsed
  Batch made_;               // parsed, not yet handed to the writer
  std::deque<Batch> due_;    // handed to the writer
  qint64 held_ = 0;          // every byte the batch holds, from its read to the end of its write
  bool readerWaits_ = false; // the connection waits for room: what is made goes to the writer at once
  bool readEnded_ = false, parseEnded_ = false;
  std::optional<Error> fault_;
  std::atomic<bool> faulted_{false};
  std::atomic<qint64> stored_{0};
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace skylark
