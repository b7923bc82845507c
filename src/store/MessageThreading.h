// Threading of stored messages: the reference thread id from Message-ID, References and
// In-Reply-To (table Thread), the subject thread id from the cleaned subject (SubjectThread), and
// the reply links of the account's own answers (Reply, repliedByRowid).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "model/LightModel.h"
#include "store/ThreadMembers.h"

namespace skylark {

class DbConnection;
class MessageStore;

class MessageThreading {
 public:
  explicit MessageThreading(MessageStore& owner);

  // Records of an intake batch that are threaded but whose Message rows are still to be written:
  // row id -> record. Threading changes their detail (and in-memory id) instead of their rows.
  using Pending = QHash<qint64, LightModelPtr>;

  // What threading changes beyond Data.db: other messages' stored thread ids and, with them, the
  // in-memory records. Kept until the Data.db transaction has committed, so a failed commit
  // leaves nothing of it behind.
  struct Effects {
    struct RowThread {
      qint64 rowid = 0;
      qint64 threadid = 0;
      bool subject = false;    // threadidSubj, else threadid
      bool newThread = false;  // the id was handed out for this change
    };
    QList<RowThread> rows;
    QList<QPair<QList<qint64>, qint64>> merges;  // absorbed reference thread ids, winner
    bool isEmpty() const { return rows.isEmpty() && merges.isEmpty(); }
  };
  // One intake batch's view of Data.db: what its look-ups found (one IN query per kind for the
  // whole batch), the records threaded but not yet written, and the effects to apply after the
  // commit.
  struct Batch {
    QHash<QString, qint64> threadOf;  // Message-ID -> thread id in Thread, 0 for no row
    QHash<QString, qint64> rowidOf;   // Message-ID -> row id in MessageId, -1 for none
    Pending pending;
    Effects effects;
    // Looks up, in one statement per table, the ids not looked up yet.
    void Prefetch(DbConnection& data, const QStringList& ids) { Prefetch(data, ids, ids); }
    // The same with the thread ids of `threadIds` and the row ids of `rowidIds` only.
    void Prefetch(DbConnection& data, const QStringList& threadIds, const QStringList& rowidIds);
    qint64 threadFor(DbConnection& data, const QString& id);
    qint64 rowidFor(DbConnection& data, const QString& id);
  };
  // The ids threading looks up for a message: its own, its References (newest kMaxReferences)
  // and In-Reply-To, each once.
  static QStringList ThreadingIds(const QString& messageId, const QStringList& reference, const QStringList& inReplyTo);

  // Writes the effects that fall on one Message shard (its rows, and every merge), inside the
  // caller's transaction on it.
  static void WriteEffects(DbConnection& shard, const QString& table, qint64 rid, qint64 bunch, const Effects& effects);
  // The in-memory side, after the rows are written.
  void ApplyMemoryEffects(const Effects& effects);
  // Both, in one transaction per shard touched (standalone threading outside the intake).
  void ApplyEffects(const Effects& effects);

  // Only the newest this many References take part in threading.
  static constexpr qsizetype kMaxReferences = 100;

  // ---- Reference threads ----
  // The reference thread id, or nothing (no Message-ID; or unknown to every thread and
  // referring to nothing). Standalone form: its own closure on Data.db.
  std::optional<qint64> Threading(const QString& messageId, const QStringList& reference, const QStringList& inReplyTo);
  // Inside a closure already on Data.db. With a batch, changes to other files wait in its
  // effects; without one they are written before returning.
  std::optional<qint64> Threading(DbConnection& data, const QString& messageId, const QStringList& reference,
                                  const QStringList& inReplyTo, Batch* batch = nullptr);
  qint64 GetThreaIdForMessageId(const QString& messageId);
  qint64 GetThreaIdForMessageId(DbConnection& data, const QString& messageId);

  // ---- Subject threads ----
  // Sets the detail's threadIdSubjy.
  void SubjectThreading(const LightModelPtr& lm);
  void SubjectThreading(DbConnection& data, const LightModelPtr& lm, Batch* batch = nullptr);
  // The detail's subject, lower-cased and trimmed, with one of each leading prefix removed once.
  static QString getSubjectForThreading(LightModel& lm);
  static QString cleanSubject(const QString& subject);
  static QString cleanPrefix(const QString& text, const QString& prefix);
  // Takes the message's row id out of its subject row's list; true unless writing it failed.
  bool RemoveSubjectThread(LightModel& lm, DbConnection& data);
  // The same for a subject already cleaned (read before the message's row went away).
  bool RemoveSubjectThread(const QString& cleanedSubject, qint64 rowid, DbConnection& data);

  // ---- Reply links ----
  // For a message sent from the account's own address: its inReplykey and a Reply row.
  void ReplyTo(const LightModelPtr& lm, const QString& messageId);
  void ReplyTo(DbConnection& data, const LightModelPtr& lm, const QString& messageId);
  // One repliedByRowid to write: the row `rowid` was answered by `repliedByRowid`.
  struct ReplyLink {
    qint64 rowid = 0;
    qint64 repliedByRowid = 0;
    bool answeredRow = true;  // the answered message's row (else the new message's own)
  };
  // The links a newly stored message makes (its own row must exist before they are written).
  QList<ReplyLink> ReplyLinksFor(DbConnection& data, LightModel& lm, const QString& messageId);
  void UpdateReplyTo(const LightModelPtr& lm, const QString& messageId);
  // Writes the links, dropping each written row's cached partial detail; false when one failed.
  bool ApplyReplyLinks(const QList<ReplyLink>& links);

  // ---- Counters ----
  // Raises maxThreadId and maxThreadSubjId to the larger of their table's highest row id and
  // highest thread id, so ids never repeat across restarts.
  void LoadCounters(DbConnection& data);

  ThreadMembers& members() { return members_; }

 private:
  bool subjectPref() const;
  QString who() const;

  MessageStore& owner_;
  ThreadMembers members_;
};

}  // namespace skylark
