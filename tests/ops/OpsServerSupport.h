// What the operation tests read on the server and the history they report to.
#pragma once

#include <QStringList>

#include "ImapLiveAccount.h"
#include "ops/Operations.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark::testing {

// The back end's neighbour is the history, as in the program.
class HistoryNeighbours : public RecordingOperations {
 public:
  std::shared_ptr<Operations> history;
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { history->UpdateOpStatus(op, status); }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { history->UpdatePartiaCount(op, count); }
  void SaveProgressNow(const OpModelPtr& op) override { history->SaveProgressNow(op); }
  void Revert(const OpModelPtr& op) override { op->Revert(); }
};

// The subjects of a folder on the server, sorted, so a duplicate shows.
inline QStringList serverSubjects(MCOIMAPSession& s, const QString& folder) {
  MCOIMAPMessageList list;
  QStringList out;
  if (!s.fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindHeaders, MCOIndexSet::indexSetWithRange(RangeMake(1, UINT64_MAX - 1)), &list).ok())
    return out;
  for (const auto& m : list) {
    if (m) out << m->header()->subject();
  }
  out.sort();
  return out;
}

// "prefix 1" ... "prefix count", sorted as serverSubjects sorts.
inline QStringList numbered(const QString& prefix, int count) {
  QStringList out;
  for (int i = 1; i <= count; ++i) out << QStringLiteral("%1 %2").arg(prefix).arg(i);
  out.sort();
  return out;
}

}  // namespace skylark::testing
