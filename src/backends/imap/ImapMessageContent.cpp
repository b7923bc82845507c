// Contents and outgoing copies of an IMAP account as pool operations.
#include "backends/imap/ImapMessageContent.h"

#include <QUuid>

#include "backends/imap/ImapPoolOperation.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/SLOperation.h"
#include "accounts/SLQueue.h"
#include "core/Const.h"
#include "core/LogController.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark {

namespace {
Error noPool() { return Error(kSkylarkErrorDomain, 1, QStringLiteral("The account has no connections")); }

// A fresh Message-ID for one draft save, in the account's domain.
QString newMessageId(const AccountModelPtr& account) {
  const QString mail = account ? account->mail() : QString();
  const qsizetype at = mail.lastIndexOf(QLatin1Char('@'));
  const QString domain = at >= 0 && at + 1 < mail.size() ? mail.mid(at + 1) : QStringLiteral("skylark.invalid");
  return QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + domain;
}
}  // namespace

ImapMessageContent::ImapMessageContent(const AccountModelPtr& account, ImapSyncAccount& sync, ImapFolderCheck& check,
                                       ImapContentHooks& hooks, ImapOutbox& outbox, ImapSendNeighbours& sendNeighbours,
                                       ImapSendMarks& marks)
    : account_(account),
      sync_(sync),
      marks_(marks),
      attachments_(sync, hooks),
      body_(sync, hooks, attachments_),
      sentDrafts_(sync, outbox, sendNeighbours, check) {}

// Runs work on a pooled connection. A blocking call returns the operation's own error; a
// non-blocking one returns an ok Error at once, so its outcome reaches only the completion. Work
// that captures the caller's locals by reference must therefore be run with blocking true.
Error ImapMessageContent::run(qint64 type, int priority, Lane lane, bool blocking, Work work,
                              std::function<void(const Error&)> completion) {
  const auto a = account_.lock();
  const auto pool = a ? a->connQueue() : nullptr;
  // The account is held weakly, so it may be gone by now. The completion is then called here, on
  // the caller's thread and before run returns, and the same error is returned too.
  if (!pool) {
    if (completion) completion(noPool());
    return noPool();
  }
  // The completion hears only of the ending, once, however the operation ends.
  auto op = MakeImapOperation(type, priority, std::move(work));
  if (completion) op->setCompletion(std::move(completion));
  if (lane == Lane::Events) {
    if (blocking) return pool->slEventsBlockingOperationWith(op);
    pool->slEventsOperationWith(op);
    return {};
  }
  if (!blocking) {
    pool->slOperationWith(op);
    return {};
  }
  return pool->slBlockingOperationWith(op);
}

Error ImapMessageContent::FetchBodyWithAcc(const LightModelPtr& lm) {
  // These cases return an ok Error without fetching, so ok alone does not tell that a body was
  // fetched by this call.
  if (!lm || lm->isLocal() || lm->isFake() || lm->excerptLoaded()) return {};
  Const::Test([&] { return QStringLiteral("Start FetchBodyWithAcc %1").arg(lm->rowid()); });
  const auto prefetch = ConnectionQueue::sharedConnectionQueue();
  // The message stays registered with the shared queue while the blocking run lasts. The removal
  // after it is reached on success and on failure alike, so keep early returns out from between
  // the two.
  if (prefetch) prefetch->AddBodingforMessage(lm);
  const Error e = run(kOpFetchBody, 0, Lane::Pool, true, [this, lm](MCOIMAPSession& s) -> std::optional<Error> {
    const Result r = body_.FetchBody(s, lm);
    if (!r.hasError()) return std::nullopt;
    LogController::sharedcontroller().LogError(QStringLiteral("FetchBodyBg"), r.err, OpGetBody, sync_.modelAccount());
    return r.err;
  });
  if (prefetch) prefetch->CleanBodingforMessage(lm);
  return e;
}

// Shared by both raw-source fetches. The lambda writes to this frame's locals, which holds only
// because the run blocks until the operation has ended.
std::optional<QByteArray> ImapMessageContent::rawSource(
    const LightModelPtr& lm, Error* error,
    const std::function<std::optional<QByteArray>(MCOIMAPSession&, Error*)>& fetch) {
  std::optional<QByteArray> out;
  Error last;
  const Error e = run(kOpFetchRfc, 0, Lane::Pool, true, [&](MCOIMAPSession& s) -> std::optional<Error> {
    // Cleared on each run, so an error from an earlier attempt does not outlive a later success.
    last = Error();
    out = fetch(s, &last);
    // No data and no error is also an ending: the caller then gets nullopt with an ok *error.
    if (out || last.ok()) return std::nullopt;
    return last;
  });
  // The operation's own error, such as having no pool, comes before the one the fetch left.
  if (error) *error = e.ok() ? last : e;
  return out;
}

std::optional<QByteArray> ImapMessageContent::FetchRfc(const LightModelPtr& lm, Error* error) {
  if (!lm || !sync_.GoOn()) return std::nullopt;
  // A local copy is returned without using a connection, and *error is left untouched.
  // FetchRfcData has no such step.
  if (auto local = body_.LocalRfc(lm)) return local;
  return rawSource(lm, error, [&](MCOIMAPSession& s, Error* e) { return body_.FetchRfc(s, lm, e); });
}

std::optional<QByteArray> ImapMessageContent::FetchRfcData(const LightModelPtr& lm, Error* error) {
  if (!lm || !sync_.GoOn()) return std::nullopt;
  return rawSource(lm, error, [&](MCOIMAPSession& s, Error* e) { return body_.FetchRfcData(s, lm, e); });
}

bool ImapMessageContent::ImportData(const QByteArray& data, const FolderPtr& folder, Error* error) {
  bool ok = false;
  Error last;
  const Error e = run(kOpFetchRfc, 0, Lane::Pool, true, [&](MCOIMAPSession& s) -> std::optional<Error> {
    ok = body_.ImportData(s, data, folder, &last);
    return std::nullopt;  // an upload that may have happened is never repeated blindly
  });
  // The pool was told nothing of an upload error, so it is taken from last here; for the same
  // reason the result needs both ok and e.ok().
  if (error) *error = e.ok() ? last : e;
  return ok && e.ok();
}

void ImapMessageContent::FetchAttachmentImap(const LightModelPtr& lm, bool synch,
                                             std::function<void(const Error&)> completion) {
  if (!lm || !sync_.GoOn()) return;
  const qint64 rowid = lm->rowid();
  // A refused begin returns before done exists, so the marker of the download already running is
  // not ended by this call. The completion is not called on this path or the one above.
  if (!attachments_.beginDownload(rowid)) return;
  // The marker lives from here to the operation's end, whichever way it ends.
  auto done = [this, rowid, completion](const Error& e) {
    // The marker goes first, so a completion may start a new download of the same message. With no
    // pool, run calls this as well and the marker is still released.
    attachments_.endDownload(rowid);
    if (completion) completion(e);
  };
  // The completion hears the final error.
  (void)run(
      kOpFetchAttach, 0, Lane::Pool, synch,
      [this, lm](MCOIMAPSession& s) -> std::optional<Error> {
        const Error e = attachments_.FetchAttachments(s, lm);
        if (e.ok()) return std::nullopt;
        return e;
      },
      done);
}

bool ImapMessageContent::PostSend(const AccountNameMail& identity, const LightModelPtr& local,
                                  const LightModelPtr& replied, qint64 type, Error* error) {
  if (!local) return false;
  // A negative type skips all marking. Otherwise, given a replied message, types 1 and 7 mark it
  // read and set 11, type 2 only marks it read, and type 3 only sets 13. This comes before the
  // upload, so the marks stay even when no copy is stored.
  if (type >= 0) {
    marks_.ImportAddresses(local);
    if (replied && (type == 1 || type == 2 || type == 7)) marks_.MarkAsReadMessagesOneWay({replied});
    if (replied && (type == 1 || type == 7)) marks_.MarkMessagesProxy({replied}, 11);
    else if (replied && type == 3) marks_.MarkMessagesProxy({replied}, 13);
  }
  const AccountPtr model = sync_.modelAccount();
  // Without a Sent folder the answer is false and *error is not written.
  if (!model || !model->GetStandardFolder(kFolderSentMail)) return false;
  bool copied = false;
  const Error e = run(kOpPostSend, 0, Lane::Pool, true, [&](MCOIMAPSession& s) -> std::optional<Error> {
    const Result r = sentDrafts_.PostSend(s, identity, local, replied);
    // Only ret 1 counts as a stored copy, so PostSend can answer false while *error is ok.
    copied = !r.hasError() && r.ret == 1;
    return r.err;
  });
  if (error) *error = e;
  return copied && e.ok();
}

void ImapMessageContent::Draft(const LightModelPtr& local, std::function<void(bool)> completion) {
  const AccountPtr model = sync_.modelAccount();
  if (!local || !model || !model->GetStandardFolder(kFolderDrafts)) {
    if (completion) completion(false);
    return;
  }
  local->hasRealExtended();
  // One id per save, made before the first run, so a re-run finds its own upload.
  const QString messageId = newMessageId(account_.lock());
  // Shared and atomic because Draft returns before the operation runs: the work and the completion
  // each keep the flag alive and may be on different threads.
  auto uploaded = std::make_shared<std::atomic<bool>>(false);
  // The completion hears the final error.
  (void)run(
      kOpMessageDraft, 0, Lane::Events, false,
      [this, local, messageId, uploaded](MCOIMAPSession& s) -> std::optional<Error> {
        const Result r = sentDrafts_.SaveDraft(s, local, messageId);
        // Written on each run, so the last attempt decides.
        uploaded->store(!r.hasError() && r.ret == 1);
        return r.err;
      },
      [uploaded, completion](const Error& e) {
        if (completion) completion(e.ok() && uploaded->load());
      });
}

// Built like Draft, with the same operation type and the Events lane. A null message or an account
// without a Drafts folder calls the completion with false before returning; otherwise it hears
// true only if the operation ended without error and the deletion answered 1.
void ImapMessageContent::DeleteDraft(const LightModelPtr& local, std::function<void(bool)> completion) {
  const AccountPtr model = sync_.modelAccount();
  if (!local || !model || !model->GetStandardFolder(kFolderDrafts)) {
    if (completion) completion(false);
    return;
  }
  auto deleted = std::make_shared<std::atomic<bool>>(false);
  // The completion hears the final error.
  (void)run(
      kOpMessageDraft, 0, Lane::Events, false,
      [this, local, deleted](MCOIMAPSession& s) -> std::optional<Error> {
        const Result r = sentDrafts_.DeleteDraft(s, local);
        deleted->store(!r.hasError() && r.ret == 1);
        return r.err;
      },
      [deleted, completion](const Error& e) {
        if (completion) completion(e.ok() && deleted->load());
      });
}

}  // namespace skylark
