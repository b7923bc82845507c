// Older mail by message number below an anchor found in two commands.
#include "backends/imap/ImapOlderFetch.h"

#include "backends/imap/FolderSyncState.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSyncMath.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/MessageRows.h"

namespace skylark {

Result ImapOlderFetch::FetchFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, qint64 bunch) {
  Result result;
  if (!account_.GoOn() || !folder || folder->isNotImap() || !folder->selectable()) return result;
  const QString name = folder->name();
  uint32_t count = 0;
  if (Error e = session.messageCount(name, &count)) {
    SystemLog(kLogWordError, QStringLiteral("FetchFolderNgx Cannot FolderInfo %1 %2").arg(name, e.description));
    return Result::failure(e);
  }
  if (count == 0) {
    account_.folderRows().SaveEndFetchForFolder(folder, true);
    return result;
  }
  const FolderSyncState state = FolderSyncState::of(folder);
  // Until the check has stored the folder's first messages there is nothing to go below.
  if (state.isEmpty()) return result;

  // Anchor: the oldest held uid that the server still has, by one search up to "*"; the held
  // uids below it are gone and leave the folder. Then its message number.
  MCOIndexSet alive;
  if (Error e = session.searchNotDeleted(name, uint32_t(state.lowest()), uint32_t(kImapMaxIndex), &alive)) {
    return Result::failure(e);
  }
  qint64 end = count;
  qint64 anchor = 0;
  for (qint64 uid : state.uids()) {
    if (alive.containsIndex(uint64_t(uid))) {
      anchor = uid;
      break;
    }
  }
  QList<LightModelPtr> gone;
  {
    MessageRows::FolderMapCollector collect(account_.messages().rows());
    for (qint64 uid : state.between(state.lowest(), anchor ? anchor - 1 : state.highest())) {
      if (const LightModelPtr r = state.record(uid)) {
        r->RemoveFolder(folder);
        gone << r;
      }
    }
  }
  account_.messages().rows().UpdateMessagesForFolderUid(gone);
  if (anchor > 0) {
    MCOIMAPMessageList found;
    if (Error e = session.fetchMessagesByUID(name, MCOIMAPMessagesRequestKindUid, MCOIndexSet::indexSetWithIndex(uint64_t(anchor)),
                                             &found)) {
      return Result::failure(e);
    }
    const qint64 number = found.size() == 1 && found.front() ? qint64(found.front()->sequenceNumber()) : 0;
    if (number > 0) end = number - 1;
    if (end <= 0) {
      account_.folderRows().SaveEndFetchForFolder(folder, true);
      return result;
    }
  }

  const ImapRange range = OlderBunchRange(end, bunch);
  if (range.isEmpty()) return result;
  MCOIMAPMessageList messages;
  const MCOIndexSet numbers = MCOIndexSet::indexSetWithRange(RangeMake(uint64_t(range.first), uint64_t(range.size() - 1)));
  if (Error e = session.fetchMessagesByNumber(name, ImapFolderCheck::baseRequest(), numbers, &messages)) {
    SystemLog(kLogWordError, QStringLiteral("FetchFolder no array [%1 %2] %3 %4 ")
                                 .arg(range.first)
                                 .arg(range.last)
                                 .arg(name, e.description));
    return Result::failure(e);
  }
  LogController::sharedcontroller().Log(QStringLiteral("Fetched %1 [%2 %3]/[%4]")
                                            .arg(name)
                                            .arg(range.first)
                                            .arg(range.last)
                                            .arg(messages.size()),
                                        LogInfoLevel, OpFetch, std::nullopt, account_.modelAccount());
  std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a->uid() > b->uid(); });
  result.ret = intake_.ProcessMsg(messages, folder, OpFetch, 1).size();
  if (const QList<LightModelPtr> bodies = intake_.takeBodiesToFetch(); !bodies.isEmpty()) neighbours_.PrefetchBodies(folder, bodies);
  if (range.first <= 1) account_.folderRows().SaveEndFetchForFolder(folder, true);
  return result;
}

}  // namespace skylark
