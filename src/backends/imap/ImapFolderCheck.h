// One check of one server folder on a session the caller holds: the UIDVALIDITY rule, the count,
// the first messages of an empty folder, new and vanished UIDs, read and flagged states both
// ways, and the reopening of older mail. Never a whole-folder EXPUNGE: other clients' \Deleted
// mail stays theirs to remove.
#pragma once

#include <QString>

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "backends/imap/FolderSyncState.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapMessageIntake.h"
#include "backends/imap/ImapSyncAccount.h"
#include "backends/imap/ImapSyncMath.h"
#include "core/Result.h"
#include "platform/mail/MCOIMAPFolderInfo.h"

namespace skylark {

class MCOIMAPSession;

// 0 normal (a window from 200 below the highest UID, then states), 1 full (the whole range),
// 2 quick (new and vanished UIDs only).
enum ImapCheckMode : int { kCheckNormal = 0, kCheckFull = 1, kCheckQuick = 2 };

// Error 10004: a fetch of new messages gave no list and no error.
inline constexpr int kErrorFetchNoList = 10004;
// The most messages a folder is taken to have gained between a check's SELECT and its searches.
inline constexpr qint64 kNewMailArrivalSlack = 1000;

enum class UidValidityVerdict { Keep, First, Reset };

class ImapFolderCheck {
 public:
  ImapFolderCheck(ImapSyncAccount& account, ImapSyncNeighbours& neighbours);

  // The fetch items of new, older and single messages: flags, headers, structure, arrival date.
  static uint32_t baseRequest();

  // The account's entry: the check, then the account's error count and, after a check that
  // failed, nothing else; `ret` is the number of messages new to the account.
  Result CheckFolderNgx(MCOIMAPSession& session, const FolderPtr& folder, int mode);
  // The check alone.
  Result CheckFolderNgxy(MCOIMAPSession& session, const FolderPtr& folder, int mode);

  // Stored 0 is a folder never selected; a server without UIDVALIDITY (0) is taken as unchanged.
  static UidValidityVerdict JudgeUidValidity(qint64 stored, qint64 server);
  // A new UIDVALIDITY: the folder forgets every positive uid (records stay, to be matched again by
  // Message-ID), older mail is to be fetched again, and the new value is stored.
  void ResetForUidValidity(const FolderPtr& folder, qint64 uidValidity);

  // The reopen test of older mail: a folder marked complete whose lowest held message is no
  // longer number 1 on the server fetches older mail again.
  std::optional<Error> CheckFetch(MCOIMAPSession& session, const FolderPtr& folder, const FolderSyncState& state);

  // The checks in a row that may miss a message the server lists before the check's error says
  // it could not be read.
  static constexpr int kUnreadTries = 3;

  ImapMessageIntake& intake() { return intake_; }
  // With the account downloading bodies, a batch's missing bodies are fetched by this on the
  // batch's connection before the check returns (none: they go to the prefetch).
  void setBatchBodies(ImapBodyFetch* bodies) { bodies_ = bodies; }
  // The user's refresh of the folder: its next check asks again for the messages found too large
  // to keep (a full check always does).
  void askAgainForTooLarge(const FolderPtr& folder);

 private:
  // What SELECT told at the end of the folder's last complete check. With UIDNEXT and EXISTS the
  // same nothing came or went; with HIGHESTMODSEQ the same (CONDSTORE) no flag changed either.
  std::optional<MCOIMAPFolderInfo> lastQuiet(qint64 folderRowid);
  void setQuiet(qint64 folderRowid, const std::optional<MCOIMAPFolderInfo>& info);
  Result runCheck(MCOIMAPSession& session, const FolderPtr& folder, int mode);

  // `serverCount`: the SELECT's count as far as it can be believed; what the UID SEARCH answer
  // got wrong is logged and left in *serverWrong (the check's error once its work is done).
  // *unheld is set when a new UID the search listed is not held after the pass: the pass was
  // cut short, or an answer was passed over or left by the intake.
  Result synchUids(MCOIMAPSession& session, const FolderPtr& folder, int mode, qint64 serverCount,
                   const FolderSyncState& state, qint64 baseline, const MCOIMAPFolderInfo& selected,
                   std::optional<Error>* serverWrong, bool* unheld);
  // Read and flagged states over the held uids below `planBelow` (the SELECT's UIDNEXT);
  // `selectCount` is the SELECT's message count.
  Result synchFlags(MCOIMAPSession& session, const FolderPtr& folder, qint64 planBelow, qint64 selectCount);
  bool vanishedBelowWindow(MCOIMAPSession& session, const FolderPtr& folder, const FolderSyncState& state);

  // Messages the server listed whose FETCH answer did not come readable (none came, one whose
  // UID could not be read, another's, or one refused for what it holds): each logged with why,
  // asked again at every check (the folder never goes quiet while one is held), and from
  // kUnreadTries checks on, told as the check's error ("1 message could not be read") until it
  // comes or leaves the server. Keyed by UID, or by minus the message's number while the folder
  // holds nothing (its first sync, by number, before any UID was readable); counted once per
  // check whichever pass misses it, and kept in Data.db so a restart goes on counting.
  static constexpr qsizetype kPassedOverRemembered = 1000;
  void loadPassedOver(const FolderPtr& folder);
  bool holdsPassedOver(qint64 folderRowid);
  qint64 lowestPassedOver(qint64 folderRowid);
  // After a UID pass from `from` up that asked for `asked`: those neither answered readably nor
  // held now are passed over once more, the others forgotten. Misses counted by number move to
  // the UIDs this pass names in their place.
  void notePassedOver(const FolderPtr& folder, const QList<qint64>& asked, const QSet<qint64>& answered, qint64 from);
  // After the first sync's fetch of the numbers `range`: those with no readable answer.
  void noteFirstSyncPassedOver(const FolderPtr& folder, const ImapRange& range, const MCOIMAPMessageList& messages);
  // One more check missed `key` (under mutex_); false when this check had counted it already.
  bool countMiss(qint64 folderRowid, QHash<qint64, int>& tries, qint64 key);
  static void logMiss(const FolderPtr& folder, qint64 key, int tries, const QString& why);
  void savePassedOver(const FolderPtr& folder);
  // The session's lines about answers it passed over, into the log under the folder's name.
  static void logPassedOverAnswers(MCOIMAPSession& session, const FolderPtr& folder);
  std::optional<Error> unreadError(const FolderPtr& folder);
  bool anyUnread();

  ImapSyncAccount& account_;
  ImapSyncNeighbours& neighbours_;
  ImapMessageIntake intake_;
  ImapBodyFetch* bodies_ = nullptr;
  // The bodies the batches stored so far still miss: on this connection, or to the prefetch.
  // The fault that failed the batch's bodies, if one did.
  Error fetchBodies(MCOIMAPSession& session, const FolderPtr& folder);
  // The batch's new mail to the spam filter in one call, from the texts its bodies came in.
  void judgeSpam(const FolderPtr& folder, const QList<LightModelPtr>& judged, SpamTexts& texts);
  std::mutex mutex_;
  std::condition_variable idle_;
  QSet<qint64> running_;  // folders being checked: one check per folder at a time
  QHash<qint64, MCOIMAPFolderInfo> quiet_;
  QHash<qint64, QHash<qint64, int>> passedOver_;  // folder row id -> key -> checks that missed it
  QSet<qint64> passedOverLoaded_;                  // folders whose rows were read from the store
  QHash<qint64, QSet<qint64>> countedNow_;         // folder row id -> keys the running check counted
  QSet<qint64> askAgain_;  // folder row ids whose next check asks for the too large again
};

}  // namespace skylark
