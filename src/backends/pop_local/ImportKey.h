// What makes an imported message the same message the next time it is imported: a SHA-256 over
// its Message-ID and its content, with LF line ends and without the header fields that mail
// programs rewrite in place (status marks, lengths, their own ids). The keys of an account's
// imported messages are kept in table ImportKey of its Data.db, so importing a file twice adds
// nothing the second time.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace skylark {

class DbConnection;

class ImportKey {
 public:
  static constexpr qsizetype kSize = 32;

  struct Digest {
    QByteArray key;       // kSize bytes
    QString messageId;    // the Message-ID field's value, trimmed (empty when there is none)
  };
  static Digest Of(const QByteArray& message);

  // The identifier of a message that has none: "<hex of the key's first 16 bytes>@import.invalid".
  static QString MissingId(const QByteArray& key);
  // The identifier of a different message whose Message-ID is taken:
  // "<hex>.<the Message-ID's local part>@import.invalid".
  static QString SecondId(const QByteArray& key, const QString& messageId);

  static bool ensure(DbConnection& db);
  static QSet<QByteArray> load(DbConnection& db);
  static bool record(DbConnection& db, const QByteArray& key, qint64 rowid);
};

// Keys messages on a few threads kept for the keyer's life while the caller reads on (the hash
// costs several times the reading and splitting of the file). The messages go to the helpers in
// runs; a run no helper has begun by the time it is asked for is keyed by the caller itself, so a
// busy machine costs no waiting. Digests come back in the order the messages went in, each the
// one ImportKey::Of gives.
class ImportKeyer {
 public:
  // What may be handed in and not yet taken back: this many messages or bytes (one larger
  // message alone may be more), in runs of kRun messages or kRunBytes.
  static constexpr size_t kAhead = 256;
  static constexpr qsizetype kAheadBytes = qsizetype(4) << 20;
  static constexpr size_t kRun = 32;
  static constexpr qsizetype kRunBytes = qsizetype(512) << 10;
  static constexpr int kHelpers = 3;

  explicit ImportKeyer(int helpers);
  ~ImportKeyer();
  ImportKeyer(const ImportKeyer&) = delete;
  ImportKeyer& operator=(const ImportKeyer&) = delete;

  void add(const QByteArray& message);
  // As much is handed in as may wait: take() before adding more.
  bool full() const;
  size_t waiting() const;
  // The digest of the oldest message handed in and not taken back.
  ImportKey::Digest take();

 private:
  struct Run {
    std::vector<QByteArray> data;
    std::vector<ImportKey::Digest> digests;
    qsizetype bytes = 0;
    size_t taken = 0;
    int state = -1;  // -1 still gathering, 0 handed to the helpers, 1 being keyed, 2 keyed
  };
  void work();
  void seal(std::unique_lock<std::mutex>& l);
  static void key(Run& run);

  mutable std::mutex mutex_;
  std::condition_variable work_, keyed_;
  std::vector<std::thread> threads_;
  std::deque<Run> runs_;       // front: the oldest not wholly taken back; back: gathering
  size_t begun_ = 0;           // runs from the front that a helper or the caller has begun
  size_t count_ = 0;           // messages held
  qsizetype bytes_ = 0;
  int idle_ = 0;               // helpers waiting for work
  bool taking_ = false;        // the caller waits for the front run
  bool stop_ = false;
};

}  // namespace skylark
