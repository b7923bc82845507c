// The POP account's message files: under the account's "Rfc" folder, buckets of 500 messages by
// row id, each message as <rowid>.eml (its bytes as downloaded) and <rowid>.plist (folders,
// flags, identifier). Downloads are staged in Rfc/.staging first and placed only once Data.db
// has committed the message and its ledger row, so a kill never leaves a row without its bytes
// nor a known id without a row.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

#include "platform/foundation/Error.h"
#include "store/StoreNeighbours.h"

namespace skylark {

class PopMessageFiles : public PopFileStore {
 public:
  // `root` is the account's Rfc folder; `now` gives seconds since 1970 for the ledger rows.
  explicit PopMessageFiles(QString root, std::function<qint64()> now = {});

  const QString& root() const { return root_; }
  // (row id − 1) / 500; −1 for a row id of 0 or less.
  static qint64 bucketOf(qint64 rowid);
  // Paths of a row id's files, its bucket folder made; empty for a row id of 0 or less.
  QString emlPath(qint64 rowid) const;
  QString plistPath(qint64 rowid) const;
  QString stagedPath(const QString& uidl) const;
  QString stagingFolder() const;

  // The downloaded bytes of a message, kept until the intake's commit places them.
  Error Stage(const QString& uidl, const QByteArray& bytes);
  bool isStaged(const QString& uidl) const;
  void dropStaged(const QString& uidl);
  // A staged message put under a row id (a message the store already knew); false when nothing
  // was staged or the rename failed.
  bool placeStaged(const QString& uidl, qint64 rowid);

  // PopFileStore.
  bool CreateWithLm(const LightModelPtr& lm) override;
  bool RecordInTransaction(DbConnection& db, const LightModel& lm) override;
  bool PlaceLm(const LightModelPtr& lm) override;
  void DeleteLm(const LightModelPtr& lm) override;
  bool UpdateFolderUidsLm(const LightModelPtr& lm) override;

  std::optional<QByteArray> GetRfcLm(const LightModel& lm) const;
  bool hasFile(qint64 rowid) const;
  // The message's file and its bucket's entry on the disk (fdatasync), before its server copy
  // may go; an error when the file is not there.
  Error syncForDeletion(qint64 rowid) const;

  // At open: staged files whose id the ledger knows (id → row id) are placed, the others removed
  // (their id is unknown, so the next pass downloads them again). Answers the row ids placed:
  // their files have no metadata yet, which the caller writes from their records.
  QList<qint64> recoverStaged(const QHash<QString, qint64>& knownRowids);

  // The mark of a pass under way; found at a start, the store is checked file by file.
  void setDirty(bool dirty);
  bool dirty() const;

  // The property list's three values, with the defaults of a missing or unreadable file.
  struct Meta {
    QStringList folders{QStringLiteral("Inbox")};
    qint64 flags = 2;
    QString uid;
  };
  static Meta readMeta(const QString& plistPath);

  // The crash benchmark's hook, called at the named moments of a download ("committed": Data.db
  // holds the message, its file is still staged; "dele": the pass is about to delete on the
  // server). Null in the program.
  using FaultPoint = void (*)(const char* moment);
  static void setFaultPointForTesting(FaultPoint point);
  static void faultPoint(const char* moment);

 private:
  bool writeMeta(LightModel& lm, qint64 rowid) const;
  const QString root_;
  const std::function<qint64()> now_;
};

}  // namespace skylark
