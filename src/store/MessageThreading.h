// Threading of stored messages: the reference thread id from Message-ID, References and
// In-Reply-To (table Thread), the subject thread id from the cleaned subject (SubjectThread), and
// the reply links of the account's own answers (Reply, repliedByRowid).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

#include "model/LightModel.h"
#include "store/IdSlots.h"
#include "store/ThreadMembers.h"

namespace skylark {

class DbConnection;
class DbCursor;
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
  // whole batch), the records threaded but not yet written, the effects to apply after the
  // commit, and the plan of the batch's messages (which of them end in one thread).
  struct Batch {
    // Every Message-ID the batch looked up, once: its thread in Thread (0 for no row), the
    // planned group it is named in and the planned message it is the own id of (-1 for none).
    struct Slot {
      QString id;
      qint64 thread = 0;
      qint32 group = -1;
      qint32 owner = -1;
    };
    QList<Slot> entries;
    IdSlots idSlots;  // Message-ID -> its index in entries
    QHash<QString, qint64> rowidOf;  // Message-ID -> row id in MessageId, -1 for none
    Pending pending;
    Effects effects;
    // The planned messages, one node each: node m names the entries mentions[mentionAt[m] ..
    // mentionAt[m + 1]), so its threading looks nothing up. Nodes form groups (union-find):
    // messages that name a common id end in one thread. A root's thread is the one stored thread
    // the group names (the others merged into it when it names several), else the id its first
    // threaded message gets.
    QList<qint32> mentions, mentionAt{0};
    QList<qint32> parent;
    QList<qint64> groupThread;
    qint32 groupOf(qint32 node);
    // SubjectThread rows by cleaned subject, as the batch has read and written them; a subject
    // missing here is read from the table.
    struct SubjectRow {
      bool found = false;
      qint64 threadid = 0;
      QByteArray present;
    };
    QHash<QString, SubjectRow> subjects;
    // Reads the SubjectThread rows of `cleaned` subjects in one statement (those not read yet).
    void PrefetchSubjects(DbConnection& data, const QStringList& cleaned);
    // The slot of `id` (whose hash in idSlots is `h`), made (not looked up) when new; `made`
    // tells which.
    qint32 slotFor(const QString& id, quint64 h, bool* made);
    qint32 slotFor(const QString& id, bool* made) { return slotFor(id, idSlots.hash(id), made); }
    // Looks up, in one statement per table, the ids not looked up yet.
    void Prefetch(DbConnection& data, const QStringList& ids) { Prefetch(data, ids, ids); }
    // The same with the thread ids of `threadIds` and the row ids of `rowidIds` only.
    void Prefetch(DbConnection& data, const QStringList& threadIds, const QStringList& rowidIds);
    qint64 rowidFor(DbConnection& data, const QString& id);
    // Calls `found` with each (id, value) row a two-column look-up of `wanted` ids answers.
    static void LookUp(DbConnection& data, const QString& statement, const QStringList& wanted,
                       const std::function<void(const QString&, qint64)>& found);
    static void LookUpThreads(DbConnection& data, const QStringList& wanted, const std::function<void(const QString&, qint64)>& found);
    // The same for any statement with one "%1" for its IN list: `row` reads each answered row.
    static void LookUpRows(DbConnection& data, const QString& statement, const QStringList& wanted,
                           const std::function<void(DbCursor&)>& row);
  };
  // A message of a batch to be threaded, as Threading takes it.
  struct Planned {
    QString messageId;
    QStringList reference, inReplyTo;
  };
  // Before a batch's messages are threaded one after another: looks up every id they name at
  // once and groups them, so each group gets its thread once. A group that names a stored
  // thread joins it (threads it links are merged here, once), and one that names none gets one
  // new id: a batch of a long thread's older messages neither makes a thread of its own nor
  // merges the stored thread into it, which would move every older message of the thread.
  void Plan(DbConnection& data, Batch& batch, const QList<Planned>& messages);

  // Calls `fn` with each id threading looks at for a message: the newest kMaxReferences
  // References, In-Reply-To and its own id, the own id last; an id may come more than once.
  template <class Fn>
  static void ForEachThreadingId(const QString& messageId, const QStringList& reference, const QStringList& inReplyTo, Fn&& fn) {
    // The texts of a long header lie apart from one another: each is asked for a few ids ahead,
    // so reading one does not wait on memory.
    constexpr qsizetype kAhead = 6;
    const qsizetype from = std::max<qsizetype>(0, reference.size() - kMaxReferences);
    for (qsizetype i = from; i < std::min(reference.size(), from + kAhead); ++i) __builtin_prefetch(reference[i].constData());
    for (qsizetype i = from; i < reference.size(); ++i) {
      if (i + kAhead < reference.size()) __builtin_prefetch(reference[i + kAhead].constData());
      if (!reference[i].isEmpty()) fn(reference[i]);
    }
    for (const QString& id : inReplyTo) {
      if (!id.isEmpty()) fn(id);
    }
    fn(messageId);
  }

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
  // `cleaned`, when given, is the record's subject as getSubjectForThreading makes it.
  void SubjectThreading(DbConnection& data, const LightModelPtr& lm, Batch* batch = nullptr, const QString* cleaned = nullptr);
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
  // Merges each pair's absorbed reference threads into its winner: in Data.db now, in the batch's
  // ids and pending records, and in other files and memory with the batch's effects.
  void mergeThreads(DbConnection& data, Batch& batch, const QList<QPair<QList<qint64>, qint64>>& merges);

  MessageStore& owner_;
  ThreadMembers members_;
};

}  // namespace skylark
