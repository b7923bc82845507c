// Old mail into a local account: folder trees of ".eml", ".emlx" and ".partial.emlx" files and
// mbox files, single files and drops. Every message keeps its own bytes (View Source, a
// transfer to a server and an export give them back as they came), lands in the folder its
// place in the tree names, and is stored once however often it is imported.
//
// The files are read in 1-MiB blocks; messages are parsed on up to six threads while the batch
// before them is stored, in file order, 500 at a time; the import waits while the search index has
// more than 5,000 rows to write, so memory stays bounded by a few batches. Progress is a set of
// atomic counters that the view reads at most 30 times a second; a cancel takes effect between
// two batches and keeps what was stored.
#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "backends/pop_local/ImportKey.h"
#include "backends/pop_local/ImportProgress.h"
#include "model/LightModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class PopNeighbours;

// What became of an import.
struct ImportSummary {
  qint64 added = 0;
  qint64 already = 0;                // stored by an earlier import (or twice in these files)
  QMap<QString, qint64> skipped;     // reason → how many
  qint64 failed = 0;                 // could not be read, parsed or stored
  QStringList notices;               // lines the user should read (attachments not found)
  bool canceled = false;
  Error error;                       // the import could not run at all
  // "12 messages added, 3 already there; skipped: 2 marked deleted; 1 failed."
  QString text() const;
  qint64 skippedCount() const;
};

class LocalImport {
 public:
  struct Options {
    int parseThreads = 6;
    qsizetype batch = 500;
    qsizetype batchBytes = qsizetype(64) << 20;
    qsizetype searchQueueBound = 5000;
    int maxDepth = 64;
    qint64 maxEntries = 2000000;
  };
  struct Counters {
    std::atomic<qint64> done{0}, total{0}, added{0}, already{0}, failed{0}, skipped{0};
    std::atomic<qint64> publishes{0};  // blocks handed to the view's thread
  };

  LocalImport(std::shared_ptr<AccountModel> account, std::shared_ptr<PopNeighbours> neighbours, Options options);
  explicit LocalImport(std::shared_ptr<AccountModel> account, std::shared_ptr<PopNeighbours> neighbours = nullptr)
      : LocalImport(std::move(account), std::move(neighbours), Options()) {}

  // The paths (message files, mbox files, folders) into `target`; a folder's "*.mbox" and
  // "*.sbd" folders become folders of the account, under `target` when it is a folder of the
  // user's. A null target: the Inbox, or for a path ending in "mbox" the folder of its name.
  // Runs on the caller's thread (never the main thread) until it ends.
  ImportSummary ImportPaths(const QStringList& paths, const FolderPtr& target);
  // One message's bytes into the folder (a drop of a message, a file handed over): true when
  // it is stored or was there already.
  bool ImportMessage(const QByteArray& data, const FolderPtr& folder, ImportSummary* summary = nullptr);

  // Any thread: the import stops before its next batch.
  void cancel() { canceled_.store(true); }
  const Counters& counters() const { return counters_; }
  // Where the progress goes: `post` runs a block on the view's thread (unset: the main queue);
  // `tick` (on that thread) reads the counters. At most one block is queued at a time and at most
  // 30 a second.
  void setProgress(std::function<void(std::function<void()>)> post, std::function<void(const Counters&)> tick);

  // The paths imported on a background queue, the progress in a view of `port`, `done` on the
  // main thread with the summary. The import lives until it ends.
  static void Start(std::shared_ptr<AccountModel> account, std::shared_ptr<PopNeighbours> neighbours, QStringList paths,
                    FolderPtr target, std::shared_ptr<ImportProgressPort> port, std::function<void(const ImportSummary&)> done);
  // "12,000 of 100,000 messages" as the view's line.
  static QString ProgressText(const Counters& c);

  // A message read, not yet parsed.
  struct Raw {
    QByteArray data;
    qint64 flags = 2;  // seen, unless the file's marks say otherwise
    FolderPtr folder;
    ImportKey::Digest digest;
  };
  struct Parsed {
    LightModelPtr record;  // null: could not be parsed
    Raw raw;
  };

 private:
  struct Source {
    QString path;
    enum Kind { Eml, Emlx, Mbox } kind;
    FolderPtr folder;
  };
  void walk(const QString& dir, const FolderPtr& parent, const FolderPtr& folder, int depth, QList<Source>* out);
  void addFile(const QString& path, const FolderPtr& parent, const FolderPtr& folder, QList<Source>* out);
  FolderPtr folderFor(const QString& name, const FolderPtr& parent);
  void skip(const QString& reason, qint64 n = 1);
  bool loadKeys();
  // The batch gathered so far is parsed (behind the one being stored) and the one before stored.
  void queue(Raw raw);
  void flush(bool last);
  QList<Parsed> parse(QList<Raw> batch) const;
  void store(QList<Parsed> batch);
  bool recordKeys(const QList<QPair<QByteArray, qint64>>& keys);
  void waitForSearch();
  void publish(bool force);
  void showNew(const FolderPtr& folder, const QList<LightModelPtr>& inserted, bool force);

  std::shared_ptr<AccountModel> account_;
  std::shared_ptr<PopNeighbours> neighbours_;
  Options options_;
  Counters counters_;
  std::atomic<bool> canceled_{false};
  std::function<void(std::function<void()>)> post_;
  std::function<void(const Counters&)> tick_;
  std::shared_ptr<std::atomic<bool>> publishPending_ = std::make_shared<std::atomic<bool>>(false);
  qint64 lastPublishMs_ = -1000;
  qint64 lastShownMs_ = -1000;
  QHash<FolderPtr, QList<LightModelPtr>> unshown_;

  ImportSummary summary_;
  QSet<QByteArray> keys_;          // stored keys, and those of this run
  QHash<QString, QByteArray> ids_; // Message-IDs given in this run → their message's key
  qint64 entries_ = 0;
  QList<Raw> gathering_;
  qsizetype gatheringBytes_ = 0;
  struct InFlight;
  std::shared_ptr<InFlight> inflight_;
};

}  // namespace skylark
