// The messages sent that still wait for the outgoing rules: a row per message, written when the
// server accepted it and taken when its copy in Sent is stored (the IMAP Sent folder's intake, or
// the POP account's own copy). The rows are in Local.db so that a copy arriving after a restart
// still finds its row; a row no copy took within a week is dropped.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "model/ModelServices.h"

namespace skylark {

class DbQuill;

class SentAwaitingRules {
 public:
  static inline const QString kTable = QStringLiteral("SentAwaitingRules");
  static constexpr qint64 kKeepSeconds = 7 * 24 * 3600;

  explicit SentAwaitingRules(std::shared_ptr<DbQuill> local) : local_(std::move(local)) {}

  // A Message-ID as the rows keep it: trimmed, without its angle brackets (the outbox and the
  // servers' copies do not write it alike).
  static QString bare(const QString& messageId);
  // The table, made if missing (Local.db's own step makes it; the call is idempotent).
  static bool ensure(DbQuill& local);
  // One row per account and Message-ID; a second note of the same message keeps one row.
  bool note(qint64 accRowId, const QString& messageId, qint64 sentAt);
  // The Message-IDs among `messageIds` that had a row for the account, bare; their rows are
  // removed, so each message meets the rules once.
  QSet<QString> take(qint64 accRowId, const QStringList& messageIds);
  // The same over stored copies: those whose row waited (their rows removed), in order.
  QList<LightModelPtr> takeCopies(qint64 accRowId, const QList<LightModelPtr>& copies);
  // Drops the rows written before `cutoff` (seconds since the epoch); answers how many, -1 on a
  // failure.
  int dropOlderThan(qint64 cutoff);
  int count();

 private:
  std::shared_ptr<DbQuill> local_;
};

}  // namespace skylark
