// Conversations without a store: messages made in memory, their conversations, folders and
// flags in tables, and the header texts each one's cell draws.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>

#include "ui/reader/ConversationCore.h"

#include <ostream>

// Conversations compare as compact strings: print them as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace skylark::testing {

// Tests fill the tables through add and then change them directly; the overrides look each answer
// up when asked, so a change made after add shows at the next query. Most tables go by rowid, but
// accounts goes by the message object's address and threads by conversation id.
class TableFacts final : public ConversationFacts {
 public:
  // A message of conversation `thread` dated `seconds` after a fixed day.
  LightModelPtr add(qint64 rowid, qint64 thread, qint64 seconds, qint64 account = 1) {
    // The message dates come from `seconds`, while the drawn date text comes from the rowid alone,
    // so the two need not agree.
    LightModelPtr m = LightModel::init();
    m->setRowid(rowid);
    m->setThreadid(thread);
    m->setSenderDateMSecs((kDay + seconds) * 1000);
    accounts.insert(m.get(), account);
    threads[thread] << m;
    CellTexts t;
    t.sender = QStringLiteral("Sender %1").arg(rowid);
    t.to = QStringLiteral("alice@example.com");
    // The minute is the rowid modulo 60 padded to two digits: rowid 3 gives 10:03 and rowid 61
    // gives 10:01.
    t.date = QStringLiteral("17/12/2026 10:%1").arg(rowid % 60, 2, 10, QLatin1Char('0'));
    t.excerpt = QStringLiteral("Excerpt of message %1. More text").arg(rowid);
    t.subject = QStringLiteral("Subject %1").arg(thread);
    t.senderAddress = QStringLiteral("sender%1@example.com").arg(rowid);
    texts.insert(rowid, t);
    return m;
  }

  MessageKey keyOf(const LightModel& m) const override { return {accounts.value(&m, 1), m.rowid()}; }
  QList<LightModelPtr> threadFor(const LightModelPtr& m) const override {
    // A copy is sorted, so the table keeps the order of the add calls, and messages of equal date
    // stay in that order.
    QList<LightModelPtr> list = threads.value(m->threadid());
    // Newest first, as the list groups them.
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->senderDateMSecs() > b->senderDateMSecs(); });
    // A message whose conversation has no entry forms a conversation of itself.
    return list.isEmpty() ? QList<LightModelPtr>{m} : list;
  }
  // Folder code 7 is answered from the trash set and 8 from the spam set; any other code gives
  // false.
  bool hasCopyIn(const LightModelPtr& m, qint64 code) const override {
    return (code == 7 && trash.contains(m->rowid())) || (code == 8 && spam.contains(m->rowid()));
  }
  bool isTrash(const LightModelPtr& m) const override { return trash.contains(m->rowid()); }
  bool isSpam(const LightModelPtr& m) const override { return spam.contains(m->rowid()); }
  bool isLocal(const LightModelPtr& m) const override { return local.contains(m->rowid()); }
  bool hasFileAttachments(const LightModelPtr& m) const override { return files.contains(m->rowid()); }
  bool isUnread(const LightModelPtr& m) const override { return unread.contains(m->rowid()); }
  CellTexts textsFor(const LightModelPtr& m) const override {
    CellTexts t = texts.value(m->rowid());
    // The flags are written over whatever the stored texts hold, so a test sets them through the
    // sets and not through the texts.
    t.fileAttachments = files.contains(m->rowid());
    // A message in `files` without names counts one attachment, with four names four; names
    // without an entry in `files` count none.
    t.attachmentCount = t.fileAttachments ? std::max<qint64>(1, t.attachmentNames.size()) : 0;
    t.unread = unread.contains(m->rowid());
    t.local = local.contains(m->rowid());
    return t;
  }

  static constexpr qint64 kDay = 1797500000;  // 2026-12-17
  QHash<const LightModel*, qint64> accounts;
  QHash<qint64, QList<LightModelPtr>> threads;
  QSet<qint64> trash, spam, local, files, unread;
  QHash<qint64, CellTexts> texts;
};

// One request for one selected message.
inline ConversationRequest requestFor(const LightModelPtr& m, ConversationSettings settings = {}, quint64 generation = 1) {
  ConversationRequest r;
  r.generation = generation;
  // A null message leaves the selection empty and the count 0, with `thread` still true.
  if (m) r.selection << m;
  r.selectedCount = r.selection.size();
  r.thread = true;
  r.settings = settings;
  return r;
}

}  // namespace skylark::testing
