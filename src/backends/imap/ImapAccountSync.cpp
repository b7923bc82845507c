// Account passes: which folders, in which order, and what ends a pass.
#include "backends/imap/ImapAccountSync.h"

#include "backends/imap/ImapSyncMath.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/mail/MailError.h"

namespace skylark {

namespace {
// Drives the account-wide passes by handing one folder at a time to the folder check or the
// older-mail fetch, on the session the caller holds. CheckAll and FetchPass log an ordinary folder
// failure and go on, and stop early when the server no longer answers or the account's GoOn()
// turns false; CheckUpdates returns at its first failure. FetchPass sizes each fetch through the
// per-folder counters under the mutex, and its work is over once AllFetched finds no folder left
// to complete.
FolderPtr inboxOf(ImapSyncAccount& account) {
  const AccountPtr model = account.modelAccount();
  return model ? model->GetStandardFolder(kFolderInbox) : nullptr;
}
QString errorText(const Result& r) { return r.err ? r.err->description : QString(); }
}  // namespace

std::optional<Result> ImapAccountSync::CheckUpdates(MCOIMAPSession& session, const FolderPtr& folder, bool checkOthers) {
  const Result r = check_.CheckFolderNgx(session, folder, kCheckNormal);
  if (r.hasError()) {
    SystemLog(kLogWordError, QStringLiteral("CheckUpdates %1 %2").arg(folder ? folder->name() : QString(), errorText(r)));
    return r;
  }
  const AccountPtr model = account_.modelAccount();
  const bool gmail = model && model->isGmail();
  // The flag alone is not enough: the inbox check itself must give a positive ret. With ret 0, or
  // after a notice from another folder, the answer is none and no second check runs.
  if (!checkOthers || r.ret <= 0 || !folder || folder->standardFolderid() != kFolderInbox || !gmail) return std::nullopt;
  for (const FolderPtr& f : account_.Folders()) {
    if (!f || f == folder || f->standardFolderid() == kFolderInbox) continue;
    const Result other = check_.CheckFolderNgx(session, f, kCheckNormal);
    if (other.hasError()) {
      SystemLog(kLogWordError, QStringLiteral("CheckUpdates %1 %2").arg(f->name(), errorText(other)));
      return other;
    }
  }
  return std::nullopt;
}

std::optional<Result> ImapAccountSync::CheckAll(MCOIMAPSession& session, int mode) {
  const QString who = account_.modelAccount() ? account_.modelAccount()->mail() : QString();
  for (const FolderPtr& f : account_.Folders()) {
    if (!f || f->standardFolderid() == kFolderInbox) continue;
    const Result r = check_.CheckFolderNgx(session, f, mode);
    if (r.hasError()) SystemLog(kLogWordError, QStringLiteral("%1 CheckAll %2 %3").arg(who, f->name(), errorText(r)));
    // The next folder would wait as long on the same silent server: the pass ends here.
    if (r.hasError() && mailServerStoppedAnswering(*r.err)) return r;
    // Ending here gives none, just as a completed pass does, and leaves the inbox unchecked.
    if (!account_.GoOn()) return std::nullopt;
  }
  const FolderPtr inbox = inboxOf(account_);
  if (!inbox) return std::nullopt;
  const Result r = check_.CheckFolderNgx(session, inbox, mode);
  if (!r.hasError()) return std::nullopt;
  SystemLog(kLogWordError, QStringLiteral("%1 CheckAll Inbox %2 %3").arg(who, inbox->name(), errorText(r)));
  return r;
}

qint64 ImapAccountSync::nextBunch(const FolderPtr& folder) {
  std::lock_guard lock(mutex_);
  // The counter is read before it is raised, so a folder's first call passes 0 and its second 1.
  // It rises even when the fetch that follows fails.
  return OlderBunchSize(bunchesDone_[folder->rowid()]++, account_.PrefFetchBunchForResources());
}

std::optional<Error> ImapAccountSync::FetchPass(MCOIMAPSession& session, bool* moved) {
  std::optional<Error> last;
  const QString who = account_.modelAccount() ? account_.modelAccount()->mail() : QString();
  auto fetch = [&](const FolderPtr& f) {
    const qint64 floor = account_.olderFetchFloors().of(f->rowid());
    const Result r = older_.FetchFolderNgx(session, f, nextBunch(f), false, true);
    const qint64 now = account_.olderFetchFloors().of(f->rowid());
    // A floor of 0 means none yet: 0 to 500 and 500 to 400 both count as progress, 500 to 500 does
    // not. The flag is only ever set to true, so the caller clears it beforehand.
    if (moved && (r.ret > 0 || f->fetched() == 1 || (now > 0 && (floor == 0 || now < floor)))) *moved = true;
    if (!r.hasError()) return;
    last = *r.err;
    LogController::sharedcontroller().LogError(QStringLiteral("Fetch in %1 %2").arg(f->name(), who), *r.err, OpFetch,
                                              account_.modelAccount());
  };
  const FolderPtr inbox = inboxOf(account_);
  if (inbox && inbox->fetched() != 1) fetch(inbox);
  for (const FolderPtr& f : account_.Folders()) {
    // Tested before each folder, so a silent server met in the inbox fetch keeps this loop from
    // asking at all.
    if (!account_.GoOn() || (last && mailServerStoppedAnswering(*last))) break;
    if (!f || !f->isImap() || f->standardFolderid() == kFolderInbox || f->fetched() == 1 || f->hided()) continue;
    fetch(f);
  }
  // A folder's last piece is stored beside the next folder's fetch; the pass ends with all stored.
  older_.WaitStored();
  return last;
}

bool ImapAccountSync::AllFetched() {
  // Folders the pass never fetches (no server folder, not selectable, hidden) cannot hold it open.
  for (const FolderPtr& f : account_.Folders()) {
    // With no folder to wait for, as with an empty list, the answer is true.
    if (f && f->isImap() && !f->hided() && f->fetched() != 1) return false;
  }
  return true;
}

}  // namespace skylark
