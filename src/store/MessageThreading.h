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

  // Only the newest this many References take part in threading.
  static constexpr qsizetype kMaxReferences = 100;

  // ---- Reference threads ----
  // The reference thread id, or nothing (no Message-ID; or unknown to every thread and
  // referring to nothing). Standalone form: its own closure on Data.db.
  std::optional<qint64> Threading(const QString& messageId, const QStringList& reference, const QStringList& inReplyTo);
  // Inside a closure already on Data.db.
  std::optional<qint64> Threading(DbConnection& data, const QString& messageId, const QStringList& reference,
                                  const QStringList& inReplyTo, const Pending* pending = nullptr);
  qint64 GetThreaIdForMessageId(const QString& messageId);
  qint64 GetThreaIdForMessageId(DbConnection& data, const QString& messageId);

  // ---- Subject threads ----
  // Sets the detail's threadIdSubjy.
  void SubjectThreading(const LightModelPtr& lm);
  void SubjectThreading(DbConnection& data, const LightModelPtr& lm, const Pending* pending = nullptr);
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
