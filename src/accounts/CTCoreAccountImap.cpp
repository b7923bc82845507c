// The IMAP connection: each operation checks what it is given, then makes one call (or a short
// series) of the mail layer's session.
#include "accounts/CTCoreAccountImap.h"

#include <QDebug>

#include "accounts/ConnectionErrors.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"

namespace skylark {

namespace {

// The largest 32-bit value, 4294967295, which bounds both UIDs and message numbers.
constexpr qint64 kMaxUid = 0xFFFFFFFFLL;

UidMap toUidMap(const MCOIMAPUidMapping& mapping) {
  UidMap out;
  for (const auto& [from, to] : mapping) out.emplace(qint64(from), qint64(to));
  return out;
}

}  // namespace

CTCoreAccountImap::CTCoreAccountImap() : CTCoreAccountBase(kConnectionImap) {}

CTCoreAccountImap::~CTCoreAccountImap() {
  // Goes to the session directly, since disconnect() would log a warning for a connection that
  // never got one.
  if (session_) session_->disconnect();
}

// Returns false so that a bool operation can end with "return fail(e, err)". Operations with
// another result type use the comma form: the slot is written first, then the value after the
// comma is returned. A null slot drops the error.
bool CTCoreAccountImap::fail(const Error& e, Error* err) {
  if (err) *err = e;
  return false;
}

void CTCoreAccountImap::InitSession() {
  session_ = std::make_unique<MCOIMAPSession>();
  session_->setTimeout(int(timeout()));
}

// Runs at set-up and again through ReInitStorage, so it must overwrite whatever an earlier
// provider left in the session. It returns no error: a refused configuration is kept in refusal_,
// and ready() hands it to each operation that asks.
void CTCoreAccountImap::InitStorage(const ProviderPtr& provider) {
  CTCoreAccountBase::InitStorage(provider);
  // Cleared before anything else, so a refusal of former settings does not outlive them.
  refusal_ = {};
  if (!session_ || !provider) return;
  if (timeout() > 0) session_->setTimeout(int(timeout()));
  session_->setHostname(provider->rServer());
  session_->setPort(unsigned(provider->rPort()));
  session_->setCheckCertificate(provider->certificate());
  // With a token the login name is the mail address rather than rUser, and the stored password is
  // emptied. The early return skips the clear-text rule below, which concerns the password login.
  if (provider->hasoAuthToken()) {
    session_->setOAuth2Token(provider->oAuthAccessToken());
    session_->setUsername(provider->mail());
    session_->setPassword({});
    session_->setConnectionType(OAuthConnectionType(provider->rTls()));
    session_->setAuthType(MailAuthTypeXOAuth2);
    return;
  }
  // Emptied so that an account changed from token to password login does not keep the former
  // token.
  session_->setOAuth2Token({});
  session_->setUsername(provider->rUser());
  session_->setPassword(provider->rPswd().value_or(QString()));
  session_->setConnectionType(ConnectionTypeForTls(provider->rTls()));
  session_->setAuthType(AuthTypeForName(provider->rAuthType()));
  // The type is read back from the session, so this test has to follow setConnectionType. The
  // password is already in the session at this point; it is the refusal seen by ready() that keeps
  // the operations from connecting.
  if (session_->connectionType() == kConnectionTypeClear && !ClearTextPasswordAllowed(provider->rServer(), provider->mail())) {
    refusal_ = makeConnectionError(ConnectionErrorClearText, provider->rServer());
  }
}

// The gate the server operations pass before touching session_. It sends nothing and does not look
// at whether the connection is open. A missing session is reported ahead of a refusal.
bool CTCoreAccountImap::ready(Error* err) const {
  if (!session_) return fail(makeMailError(MailErrorInvalidAccount), err);
  if (refusal_) return fail(refusal_, err);
  return true;
}

// Stops at the first bad UID and names it in the error. For 5, 0, 7 the set already holds 5 when 0
// fails, so callers must drop the set on false. An empty list succeeds and leaves the set as it
// was.
bool CTCoreAccountImap::uidSet(const QList<qint64>& uids, MCOIndexSet* set, Error* err) const {
  for (qint64 uid : uids) {
    if (!validUid(uid)) return fail(makeConnectionError(ConnectionErrorInvalidUid, QString::number(uid)), err);
    set->addIndex(uint64_t(uid));
  }
  return true;
}

// Without a session the answer is false, the same as the base gives.
bool CTCoreAccountImap::isDisconnected() const { return session_ ? session_->isDisconnected() : false; }

Error CTCoreAccountImap::checkAccount() {
  Error e;
  // The local error is always passed, so a refusal comes back as the result. An Error tests true
  // when it holds a failure, so the login is tried only after the connect succeeded.
  if (!ready(&e)) return e;
  if (Error c = session_->connectIfNeeded()) return c;
  return session_->loginIfNeeded();
}

void CTCoreAccountImap::disconnect() {
  if (!session_) {
    qWarning("[***ERROR***] Cannot disconnect _session NULL %s", qPrintable(description()));
    return;
  }
  session_->disconnect();
}

QString CTCoreAccountImap::currentSelectedFolder() const { return session_ ? session_->currentFolder() : QString(); }

QString CTCoreAccountImap::sessionDesc() const { return session_ ? SessionDescription(*session_) : QString(); }

void CTCoreAccountImap::setConnectionLogger(ConnectionLogger logger) {
  // The logger is handed to the current session and not kept here: a call before InitSession has
  // no effect, and a session made later does not get it.
  if (session_) session_->setConnectionLogger(std::move(logger));
}

qint64 CTCoreAccountImap::FolderInfoCount(const QString& folder, Error* err) {
  if (!ready(err)) return 0;
  uint32_t count = 0;
  if (Error e = session_->messageCount(folder, &count)) return fail(e, err), 0;
  return qint64(count);
}

std::optional<MCOIMAPFolderInfo> CTCoreAccountImap::FolderInfo(const QString& folder, Error* err) {
  if (!ready(err)) return std::nullopt;
  MCOIMAPFolderInfo info;
  if (Error e = session_->folderInfo(folder, &info)) return fail(e, err), std::nullopt;
  return info;
}

std::optional<QString> CTCoreAccountImap::FetchPrefix(Error* err) {
  if (!ready(err)) return std::nullopt;
  QString prefix;
  if (Error e = session_->defaultNamespacePrefix(&prefix)) return fail(e, err), std::nullopt;
  return prefix;
}

std::optional<std::vector<MCOIMAPFolder>> CTCoreAccountImap::ListFolders(Error* err, bool subscribed,
                                                                         const QString& prefix) {
  if (!ready(err)) return std::nullopt;
  std::vector<MCOIMAPFolder> folders;
  // The prefix narrows only the full listing; the subscribed one ignores it.
  Error e = subscribed ? session_->fetchSubscribedFolders(&folders) : session_->fetchAllFolders(prefix, &folders);
  if (e) return fail(e, err), std::nullopt;
  // A name that is not valid modified UTF-7 stays without a path (the session logged its bytes):
  // shown under some other spelling it would select a folder the server does not have.
  return folders;
}

bool CTCoreAccountImap::CreateFolder(const QString& folder, Error* err) {
  if (!ready(err)) return false;
  if (Error e = session_->createFolder(folder)) return fail(e, err);
  return true;
}

bool CTCoreAccountImap::DeleteFolder(const QString& folder, Error* err) {
  if (!ready(err)) return false;
  if (Error e = session_->deleteFolder(folder)) return fail(e, err);
  return true;
}

bool CTCoreAccountImap::UpdateFolder(const QString& folder, const QString& rename, Error* err) {
  if (!ready(err)) return false;
  if (Error e = session_->renameFolder(folder, rename)) return fail(e, err);
  return true;
}

bool CTCoreAccountImap::Expunge(const QString& folder, Error* err) {
  if (!ready(err)) return false;
  // Marked before the command is sent, here and in the other changing operations. If the
  // connection breaks midway, nobody can tell whether the server carried it out, so a failed
  // attempt has to count as a change too.
  markChangedServer();
  Error e = session_->expunge(folder);
  if (err) *err = e;
  return e.ok();
}

bool CTCoreAccountImap::ExpungeUids(const QString& folder, const QList<qint64>& uids, Error* err) {
  MCOIndexSet set;
  // Both checks come before the mark, so a refused UID leaves changedServer as it was and the pool
  // can still treat the run as one that changed nothing.
  if (!ready(err) || !uidSet(uids, &set, err)) return false;
  markChangedServer();
  if (Error e = session_->expungeUIDs(folder, set)) return fail(e, err);
  return true;
}

std::optional<UidMap> CTCoreAccountImap::CopyMessagesx(const QString& folder, const QString& folderTo,
                                                       const QList<qint64>& uids, Error* err) {
  MCOIndexSet set;
  if (!ready(err) || !uidSet(uids, &set, err)) return std::nullopt;
  MCOIMAPUidMapping mapping;
  markChangedServer();
  if (Error e = session_->copyMessages(folder, set, folderTo, &mapping)) return fail(e, err), std::nullopt;
  return toUidMap(mapping);
}

// Takes one of two routes after a shared check and login: a single MOVE, or copy, callback,
// removal. A returned map does not by itself mean full success, because the second route can
// return the new UIDs and an error together. Callers need to look at the slot as well; nullopt
// means that no mapping was obtained.
std::optional<UidMap> CTCoreAccountImap::MoveMessagesx(const QString& folder, const QString& folderTo,
                                                       const QList<qint64>& uids, Error* err,
                                                       const std::function<void(const UidMap&)>& copied, bool* leftFlagged) {
  // Reset ahead of every return, so the caller never reads a stale value after a refusal or a
  // MOVE.
  if (leftFlagged) *leftFlagged = false;
  MCOIndexSet set;
  if (!ready(err) || !uidSet(uids, &set, err)) return std::nullopt;
  // The capability question below depends on what the server has announced, and servers may
  // announce more after login, so the login is completed first.
  if (Error e = session_->loginIfNeeded()) return fail(e, err), std::nullopt;
  MCOIMAPUidMapping mapping;
  markChangedServer();
  if (session_->hasCapability("MOVE")) {
    if (Error e = session_->moveMessages(folder, set, folderTo, &mapping)) return fail(e, err), std::nullopt;
    return toUidMap(mapping);
  }
  if (Error e = session_->copyMessages(folder, set, folderTo, &mapping)) return fail(e, err), std::nullopt;
  const UidMap moved = toUidMap(mapping);
  // Called only once the copy has succeeded and before anything is removed. If the removal then
  // fails or the program ends, the caller already knows where the copies are.
  if (copied) copied(moved);
  if (Error e = session_->removeCopied(folder, set, leftFlagged)) {
    // The copies are made: the caller keeps their UIDs and hears why the source half failed.
    if (err) *err = e;
    return moved;
  }
  return moved;
}

// Lets a caller finish a move whose copies exist without copying again. A refusal by the checks
// returns without touching *leftFlagged, so the caller should give it a starting value.
bool CTCoreAccountImap::RemoveCopied(const QString& folder, const QList<qint64>& uids, bool* leftFlagged, Error* err) {
  MCOIndexSet set;
  if (!ready(err) || !uidSet(uids, &set, err)) return false;
  markChangedServer();
  if (Error e = session_->removeCopied(folder, set, leftFlagged)) return fail(e, err);
  return true;
}

bool CTCoreAccountImap::StoreFlags(const QString& folder, const QList<qint64>& uids, qint64 op, Error* err) {
  MCOIndexSet set;
  if (!ready(err) || !uidSet(uids, &set, err)) return false;
  // The code is translated into a kind (add or remove) and flag bits: code 3 becomes adding
  // \Flagged, code 4 removing it.
  const MCOIMAPMarkRequest request = IMAPMarkRequestForCode(op);
  markChangedServer();
  if (Error e = session_->storeFlags(folder, set, request.kind, request.flags)) return fail(e, err);
  return true;
}

bool CTCoreAccountImap::AppendMessage(const QString& folder, const QByteArray& data, quint64* uid, Error* err,
                                      uint32_t flags, const std::function<void()>& meanwhile) {
  if (!ready(err)) {
    // The caller counts on meanwhile running once even when nothing is sent, so a refusal runs it
    // here; otherwise the session takes over that duty.
    if (meanwhile) meanwhile();
    return false;
  }
  uint32_t created = 0;
  markChangedServer();
  // Bits outside the known message flags are masked off before they reach the session. The value
  // in created stays 0 unless the session fills it, and *uid is written only on success.
  Error e = session_->appendMessage(folder, data, flags & kMCOMessageFlagsKnown, &created, meanwhile);
  if (e) return fail(e, err);
  if (uid) *uid = created;
  return true;
}

std::optional<QByteArray> CTCoreAccountImap::FetchRfc(const QString& folder, qint64 uid, Error* err) {
  // The empty part id selects the whole message, and on that path FetchContent does not use the
  // encoding argument.
  return FetchContent(folder, uid, {}, 5, err);
}

// Takes off at most one bracket at each end, and either may be missing. The second trim handles
// blanks inside the brackets: "< id1 >" becomes " id1 " and then "id1".
QString CTCoreAccountImap::BareMessageId(const QString& id) {
  QString out = id.trimmed();
  if (out.startsWith(QLatin1Char('<'))) out.remove(0, 1);
  if (out.endsWith(QLatin1Char('>'))) out.chop(1);
  return out.trimmed();
}

std::optional<QSet<QString>> CTCoreAccountImap::FolderMessageIds(const QString& folder, Error* err) {
  if (!ready(err)) return std::nullopt;
  uint32_t count = 0;
  if (Error e = session_->messageCount(folder, &count)) return fail(e, err), std::nullopt;
  QSet<QString> ids;
  // An empty folder is a valid answer, so it gives an empty set rather than nullopt, and the FETCH
  // is spared.
  if (count == 0) return ids;
  MCOIMAPMessageList list;
  // A range is a start and the distance to its last index, so this one ends at 1 + (UINT64_MAX -
  // 1) = UINT64_MAX. It covers every UID without overflowing.
  if (Error e = session_->fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindHeaders,
                                             MCOIndexSet::indexSetWithRange(RangeMake(1, UINT64_MAX - 1)), &list))
    return fail(e, err), std::nullopt;
  for (const auto& m : list) {
    // Messages without a parsed header are skipped. An id generated on this side was not sent by
    // the server, so it could not serve to recognise a message later.
    if (m && m->header() && !m->header()->isMessageIDAutoGenerated()) ids.insert(BareMessageId(m->header()->messageID()));
  }
  return ids;
}

std::optional<QByteArray> CTCoreAccountImap::FetchContent(const QString& folder, qint64 uid, const QString& partId,
                                                          int encoding, Error* err) {
  if (!ready(err)) return std::nullopt;
  // Must come before the casts to uint32_t below: 4294967297 would wrap to 1 and fetch another
  // message.
  if (!validUid(uid)) return fail(makeConnectionError(ConnectionErrorInvalidUid, QString::number(uid)), err), std::nullopt;
  QByteArray data;
  Error e = partId.isEmpty() ? session_->fetchMessageByUID(folder, uint32_t(uid), &data)
                             : session_->fetchMessageAttachmentByUID(folder, uint32_t(uid), partId, encoding, &data);
  if (e) return fail(e, err), std::nullopt;
  return data;
}

// The four list calls differ only in how they name the messages: a range goes through
// FetchMessages, a list through uidSet. All of them end in FetchMessagesIndexes, where fetchUid
// decides whether the indexes are UIDs or message numbers.
std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessagesUid(const QString& folder, qint64 start, qint64 end,
                                                                      uint32_t kind, bool xPriority, Error* err) {
  return FetchMessages(folder, start, end, kind, xPriority ? additionalHeaders() : QStringList(), true, err);
}

std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessagesUid(const QString& folder, const QList<qint64>& uids,
                                                                      uint32_t kind, bool xPriority, Error* err) {
  MCOIndexSet set;
  // Checked before the session is, so a bad UID is reported even on a connection whose settings
  // were refused.
  if (!uidSet(uids, &set, err)) return std::nullopt;
  return FetchMessagesIndexes(folder, set, kind, xPriority ? additionalHeaders() : QStringList(), true, err);
}

std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessagesNumber(const QString& folder, qint64 start,
                                                                         qint64 end, uint32_t kind, bool xPriority,
                                                                         Error* err) {
  return FetchMessages(folder, start, end, kind, xPriority ? additionalHeaders() : QStringList(), false, err);
}

std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessagesNumber(const QString& folder,
                                                                         const QList<qint64>& numbers, uint32_t kind,
                                                                         bool xPriority, Error* err) {
  MCOIndexSet set;
  // Message numbers start at 1 and are 32-bit like UIDs, so the same check serves; its error still
  // speaks of a UID.
  if (!uidSet(numbers, &set, err)) return std::nullopt;
  return FetchMessagesIndexes(folder, set, kind, xPriority ? additionalHeaders() : QStringList(), false, err);
}

std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessages(const QString& folder, qint64 start, qint64 end,
                                                                   uint32_t kind, const QStringList& extraHeaders,
                                                                   bool fetchUid, Error* err) {
  // The order of these steps decides the result. With -3 and 10 the range is 1 to 10; with 20 and
  // 5 it is swapped to 5 to 20; with 20 and 0 it is empty, because the end is tested before the
  // swap. That empty answer comes without asking ready().
  if (start < 1) start = 1;
  if (end <= 0) return MCOIMAPMessageList{};
  if (start > end) std::swap(start, end);
  // Numbers and UIDs are 32-bit on the wire: the range is held there rather than wrapped.
  if (start > kMaxUid) return fail(makeConnectionError(ConnectionErrorInvalidUid, QString::number(start)), err), std::nullopt;
  end = std::min(end, kMaxUid);
  // The length is the distance between the bounds, not a count: 5 to 20 gives length 15 and covers
  // 16 indexes. Adding 1 would ask for one index too many.
  const MCOIndexSet set = MCOIndexSet::indexSetWithRange(RangeMake(uint64_t(start), uint64_t(end - start)));
  return FetchMessagesIndexes(folder, set, kind, extraHeaders, fetchUid, err);
}

// The common end of the list calls and the only one of them that asks ready(). The caller's
// indexes are passed on without a range check here.
std::optional<MCOIMAPMessageList> CTCoreAccountImap::FetchMessagesIndexes(const QString& folder,
                                                                          const MCOIndexSet& indexes, uint32_t kind,
                                                                          const QStringList& extraHeaders,
                                                                          bool fetchUid, Error* err) {
  if (!ready(err)) return std::nullopt;
  MCOIMAPMessageList messages;
  Error e = fetchUid ? session_->fetchMessagesByUID(folder, kind, indexes, &messages, extraHeaders)
                     : session_->fetchMessagesByNumber(folder, kind, indexes, &messages, extraHeaders);
  if (e) return fail(e, err), std::nullopt;
  return messages;
}

// An empty set means that the search ran and matched nothing; nullopt means that it failed and the
// slot says why. The other searches follow the same rule.
std::optional<MCOIndexSet> CTCoreAccountImap::SearchFlagged(const QString& folder, Error* err) {
  if (!ready(err)) return std::nullopt;
  MCOIndexSet uids;
  if (Error e = session_->searchFlagged(folder, &uids)) return fail(e, err), std::nullopt;
  return uids;
}

std::optional<MCOIndexSet> CTCoreAccountImap::SearchUnseen(const QString& folder, Error* err) {
  if (!ready(err)) return std::nullopt;
  MCOIndexSet uids;
  if (Error e = session_->searchUnseen(folder, &uids)) return fail(e, err), std::nullopt;
  return uids;
}

namespace {
// A message-number window as 32-bit bounds; false for a window that is empty or out of range.
bool numberWindow(qint64 start, qint64 end, uint32_t* from, uint32_t* to) {
  // Unlike FetchMessages, a reversed window is not swapped but counts as empty. A window of 0 to
  // 10000 becomes 1 to 10000.
  if (start < 1) start = 1;
  if (end > kMaxUid) end = kMaxUid;
  // Also catches a start beyond 32 bits: for 5000000000 to 6000000000 the end has been lowered to
  // 4294967295, below the start. Both casts that follow are therefore within range.
  if (end < start) return false;
  *from = uint32_t(start);
  *to = uint32_t(end);
  return true;
}
}  // namespace

std::optional<MCOIndexSet> CTCoreAccountImap::SearchFlaggedRange(const QString& folder, qint64 start, qint64 end,
                                                                 Error* err) {
  if (!ready(err)) return std::nullopt;
  uint32_t from = 0, to = 0;
  // An empty window is answered without a request, since there is nothing to search. It is tested
  // after ready(), so a refused connection still reports its error.
  if (!numberWindow(start, end, &from, &to)) return MCOIndexSet{};
  MCOIndexSet uids;
  if (Error e = session_->searchFlagged(folder, from, to, &uids)) return fail(e, err), std::nullopt;
  return uids;
}

std::optional<MCOIndexSet> CTCoreAccountImap::SearchUnseenRange(const QString& folder, qint64 start, qint64 end,
                                                                Error* err) {
  if (!ready(err)) return std::nullopt;
  uint32_t from = 0, to = 0;
  if (!numberWindow(start, end, &from, &to)) return MCOIndexSet{};
  MCOIndexSet uids;
  if (Error e = session_->searchUnseen(folder, from, to, &uids)) return fail(e, err), std::nullopt;
  return uids;
}

std::optional<MCOIndexSet> CTCoreAccountImap::SearchForNotDeletedUid(const QString& folder, qint64 uid, Error* err) {
  if (!ready(err)) return std::nullopt;
  if (!validUid(uid)) return fail(makeConnectionError(ConnectionErrorInvalidUid, QString::number(uid)), err), std::nullopt;
  // The sum is made in 64 bits and cannot overflow, as uid has passed validUid. From 4294967000
  // the span ends at 4294967295 instead of wrapping round to small UIDs.
  const qint64 last = std::min(uid + 1000000, kMaxUid);
  MCOIndexSet uids;
  if (Error e = session_->searchNotDeleted(folder, uint32_t(uid), uint32_t(last), &uids)) return fail(e, err), std::nullopt;
  return uids;
}

// Blocks the calling thread until the wait ends. The folder is selected first because IDLE reports
// on the selected folder.
int CTCoreAccountImap::Idle(const QString& folder, qint64 lastUid, Error* err) {
  if (!ready(err)) return -2;
  // 0 is accepted here, though validUid refuses it, so a caller that has no message yet can still
  // wait.
  if (lastUid < 0 || lastUid > kMaxUid) {
    fail(makeConnectionError(ConnectionErrorInvalidUid, QString::number(lastUid)), err);
    return -2;
  }
  if (Error e = session_->selectIfNeeded(folder)) {
    fail(e, err);
    return -2;
  }
  // Set up and torn down here, on the connection's own thread: the main thread never waits
  // for an IMAP connection, and InterruptIdle reaches the wait from any thread.
  if (!session_->setupIdle()) return -1;
  Error e = session_->idle(folder, uint32_t(lastUid));
  // Runs before the error is examined, so each successful setupIdle is matched by one teardown
  // whether or not the wait failed.
  session_->unsetupIdle();
  if (e) {
    fail(e, err);
    return -2;
  }
  return 0;
}

// Takes no lock and does not go through queueConn, which the waiting Idle occupies; queued there,
// it would run only after the wait was over. In return, session_ must not be replaced while
// another thread may call this.
void CTCoreAccountImap::InterruptIdle() {
  if (session_) session_->interruptIdle();
}

}  // namespace skylark
