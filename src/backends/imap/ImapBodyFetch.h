// The rest of an IMAP message after its header: the body (plain, HTML, excerpt and its parts),
// the raw RFC 822 source, and the upload of a whole message into a folder, on a session the
// caller holds (a pool operation's connection). A body is stored only when the downloaded data
// is the message's own; the raw source is kept as the server's bytes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "backends/imap/BodiesDue.h"
#include "backends/imap/ImapBodyPipeline.h"
#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapContentHooks.h"
#include "backends/imap/ImapSyncAccount.h"
#include "core/Result.h"
#include "store/BodyStore.h"

namespace skylark {

class MCOIMAPSession;
class MCOMessageHeader;
class MCOMessageParser;

class ImapBodyFetch {
 public:
  ImapBodyFetch(ImapSyncAccount& account, ImapContentHooks& hooks, ImapAttachments& attachments)
      : account_(account), hooks_(hooks), attachments_(attachments) {}

  // One fetch per message at a time: a second call while one runs returns an empty result at
  // once. With a folder, that folder only; without, every server folder of the message until one
  // stores the body. A result with an error when none did (the last folder's error).
  Result FetchBody(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder = {});
  // The whole message from one folder, handed to ParseBody.
  Result FetchBodySingle(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder);
  // Stores the parsed message's bodies, excerpt and parts for the record, when the data is the
  // record's own. A refused store write is an error. The parser is let go before the write
  // when the message has no parts.
  Result ParseBody(std::shared_ptr<MCOMessageParser> parser, const LightModelPtr& lm, qint64 uid, const FolderPtr& folder);
  // ParseBody's steps: the bodies made (nothing written); the excerpt and searched text made from
  // the first few MB of what is shown, after the message's bytes have gone; and what follows the
  // Body row's write (the message's parts, the excerpt mark in memory, the caches).
  // `storedId`: the record's stored Message-ID when the caller read it already.
  Result RenderBody(const MCOMessageParser& parser, const LightModelPtr& lm, qint64 uid, const FolderPtr& folder,
                    BodyStore::BodyEntry* entry, const std::optional<QString>& storedId = std::nullopt);
  static void AddSearchForms(BodyStore::BodyEntry* entry);
  // `entry`: the stored forms; only its HTML is read (made from the plain body where the row
  // stores none), and only when there are parts.
  Result BodyStored(const QList<MCOPartPtr>& parts, const LightModelPtr& lm, const FolderPtr& folder,
                    const BodyStore::BodyEntry& entry);

  // The missing bodies of a batch, on the batch's own connection (ImapBodyPipeline): whole
  // messages by UID sets of kBodySet pipelined, each parsed by one of BodyParsers() workers as soon
  // as its answer is read (and by the connection's thread once it has read everything), written
  // in one transaction per shard for each hand-over to the writer, everything the batch holds
  // within kBodyBudget. Returns when every body is stored or has failed, each failure logged:
  // `ret` the count stored, `err` the fault a stage threw, which failed the batch.
  // The ids `records` carries are those they were stored under; the others are read here.
  Result FetchBodies(MCOIMAPSession& session, const FolderPtr& folder, BodiesDue records) {
    return FetchBodiesAsTheyCome(session, folder, std::move(records), {});
  }
  // The same with `more`, when given, called after each read until it answers nothing (on every
  // path): the caller does its own work on the connection in it (a bunch's next header piece, say)
  // while the bodies read so far are parsed and written, and answers the bodies due since. The
  // call returns once every body answered is stored or has failed.
  Result FetchBodiesAsTheyCome(MCOIMAPSession& session, const FolderPtr& folder, BodiesDue records,
                               const std::function<std::optional<BodiesDue>()>& more);
  // A test's hook, run as each step of a body's way through the pipeline begins; what it throws
  // is that stage's fault. `held`: for a read, every byte the batch holds with the body just
  // admitted; for a write, the bytes of the bodies it writes; else 0.
  void setStageProbe(std::function<void(BodyStage, qint64 held)> probe) { stageProbe_ = std::move(probe); }
  static constexpr qsizetype kBodySet = 200;
  // An idle writer is handed what the workers made once this many bodies are ready: fewer
  // transactions than one a body, and no long write left for after the last one is parsed.
  static constexpr qsizetype kBodyHandOver = 100;
  // Every byte a batch holds, raw and parsed, from a body's read to the end of its write.
  static constexpr qint64 kBodyBudget = qint64(16) << 20;
  // Parsing (MIME, HTML, excerpt, search text) costs several times the read and the write: half
  // the machine's cores parse, at least kBodyParsersMin and at most kBodyParsersMax.
  static constexpr int kBodyParsersMin = 3, kBodyParsersMax = 6;
  static int BodyParsers();

  // Whether downloaded data belongs to the record: a real Message-ID must be the stored one; for
  // a record whose id was made up (the message has none) the data must have none either, and
  // the same Date and sender.
  static bool DataMatchesMessage(const MCOMessageHeader& parsed, const QString& storedId, const QString& storedFrom,
                                 const QDateTime& storedDate);
  // The same for a stored record: its Message-ID, sender and date from its detail, else its row.
  bool DataMatchesRecord(const MCOMessageHeader& parsed, const LightModelPtr& lm,
                         const std::optional<QString>& storedId = std::nullopt);

  // The raw source as the server sends it, from a folder holding the message; not stored.
  std::optional<QByteArray> FetchRfcData(MCOIMAPSession& session, const LightModelPtr& lm, Error* error);
  // The raw source known locally (memory, then the store), else fetched and stored as bytes.
  std::optional<QByteArray> FetchRfc(MCOIMAPSession& session, const LightModelPtr& lm, Error* error);
  // The locally known raw source only; no server call.
  std::optional<QByteArray> LocalRfc(const LightModelPtr& lm);
  // Raw source as text: UTF-8, else Latin-1 (every byte kept as one character).
  static QString RfcText(const QByteArray& data);

  // Uploads a whole message into the folder without flags; false with the error when the server
  // refused it. Not repeated here: the folder's next check brings the message into the store.
  bool ImportData(MCOIMAPSession& session, const QByteArray& data, const FolderPtr& folder, Error* error);

  bool isDownloading(qint64 rowid);
  // Runs `then` once no fetch of the row's body is under way: at once when none is, else at the
  // end of the one that is, on its thread. A fetch that found another under way returns at once,
  // the body not stored yet: its caller hears the body's arrival this way.
  void afterDownload(qint64 rowid, std::function<void()> then);

  // Messages found too large to keep are marked (in memory) and not asked for again by the
  // batches nor by a single fetch, each a download of its whole size for nothing; the folder's
  // check says how many there are, and the user's refresh of the folder (askAgain) asks again.
  bool markedTooLarge(const FolderPtr& folder, qint64 uid);
  std::optional<Error> tooLargeError(const FolderPtr& folder);
  // The folder's marks taken away: their UIDs.
  QList<qint64> askAgain(const FolderPtr& folder);

 private:
  friend class ImapBodyPipeline;
  // The error of a message the store cannot hold (logged, and marked), none for one it can.
  Error tooLargeToKeep(qint64 bytes, qint64 uid, const FolderPtr& folder);
  // The record has its body: its mark in memory, and no cached detail from before.
  static void markStored(MessageStore& store, const LightModelPtr& lm);
  Result fetchBodyUnguarded(MCOIMAPSession& session, const LightModelPtr& lm, const FolderPtr& folder);
  // The stored Message-IDs of the records not in `known`, from their details in memory, else one
  // read per shard.
  QHash<qint64, QString> storedMessageIds(const QList<LightModelPtr>& records, const QHash<qint64, QString>& known);

  ImapSyncAccount& account_;
  ImapContentHooks& hooks_;
  ImapAttachments& attachments_;
  std::mutex mutex_;
  QSet<qint64> downloading_;  // bodyDownloading: row ids whose body fetch runs
  QHash<qint64, std::vector<std::function<void()>>> afterDownload_;  // by row: what waits for its fetch's end
  QHash<qint64, QSet<qint64>> tooLarge_;  // by folder row id: the UIDs too large to keep
  std::function<void(BodyStage, qint64)> stageProbe_;
};

}  // namespace skylark
