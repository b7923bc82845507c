// The rebuild of a POP account's store from its message files: the Rfc folder is set aside, the
// account's databases are made anew, and every pair of the set-aside folder is added again, in
// bucket order, without a pause. A journal in the account's folder ("Rebuild.json", written before
// anything moves) makes a killed rebuild resume at the next start, before any download, so the
// server's copies are never fetched again into an empty ledger. Pairs that cannot be read are
// moved to "RFC_Rebuild_skipped_<date>", never deleted; the set-aside folder goes only when every
// pair left in it was added again.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class PopAccount;

// What the rebuild's sheet reads (at most 30 times a second), written by the rebuild's thread.
struct PopRebuildProgress {
  std::atomic<qint64> count{0};    // pairs added again so far (those a resumed run found stored included)
  std::atomic<qint64> total{0};    // ".eml" files of all buckets, counted before the first pair
  std::atomic<qint64> skipped{0};  // pairs that could not be read
  std::atomic<bool> running{false};
};

struct PopRebuildReport {
  qint64 readded = 0;   // added again by this run
  qint64 already = 0;   // found stored (a resumed run)
  qint64 total = 0;
  qint64 skipped = 0;
  QString skippedFolder;  // where the unreadable pairs are kept (empty when none)
  bool resumed = false;
  bool ran = false;       // false when a rebuild was already under way
  Error error;
  // The sheet's last line: "40/40 messages rebuilt." with, when pairs were skipped, "2 could not
  // be read and are kept in RFC_Rebuild_skipped_2026-12-28."
  QString lastLine() const;
};

class PopRebuild {
 public:
  static inline const QString kJournal = QStringLiteral("Rebuild.json");
  static inline const QString kAside = QStringLiteral("RFC_Rebuild");
  static inline const QString kSkipped = QStringLiteral("RFC_Rebuild_skipped_");
  static inline const QString kNotice = QStringLiteral("REBUILD_POP3");  // object: [count, total]
  static constexpr int kNoticeEveryMs = 33;

  PopRebuild(std::shared_ptr<PopAccount> account, std::shared_ptr<PopRebuildProgress> progress);

  // Whether a rebuild's journal stands in the account folder: the rebuild is to resume.
  static bool journalStands(const QString& accountPath);
  // The first free name of `base` in `folder`: base, then base_1, base_2…
  static QString freeName(const QString& folder, const QString& base);
  // The ".eml" files of the buckets of a store root (names beginning with "." left out), in
  // bucket order and then by number.
  static QStringList pairsOf(const QString& root);

  // The rebuild, or its resumption when the journal stands. On the account's rebuild queue;
  // the caller has stopped the account's passes.
  PopRebuildReport run();

  // The test's hook: called with the pair's index before each pair is added again.
  static void setBeforePairForTesting(std::function<void(qint64)> hook);

 private:
  struct Journal;
  bool writeJournal(const Journal& j) const;
  Error clearStore(const Journal& j);
  [[nodiscard]] Error restoreLedger(const QVariantList& rows);
  QVariantList ledgerRows();
  bool keepSkipped(Journal& j, const QString& eml);
  void notice(bool force);

  std::shared_ptr<PopAccount> account_;
  std::shared_ptr<PopRebuildProgress> progress_;
  QString path_;
  qint64 lastNoticeMs_ = -1000;
};

}  // namespace skylark
