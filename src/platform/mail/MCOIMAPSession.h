// One IMAP session over libetpan. Setters only store; every operation connects, negotiates
// security, logs in and selects by itself, and reconnects after the link dropped. Calls are
// synchronous, answer an Error (code 0 is success) and give results through out-parameters.
// One thread at a time uses a session; interruptIdle() is the one call safe from another thread.
// Folder names are always the display form: the session encodes them to modified UTF-7 and
// decodes listed paths (a name that cannot be encoded fails with code 40, no request sent).
#pragma once

#include "platform/mail/MailSessionSettings.h"

#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/ImapResponseReader.h"
#include "platform/mail/MailAuthType.h"
#include "platform/mail/MCOIMAPFolder.h"
#include "platform/mail/MCOIMAPFolderInfo.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPMessagesRequestKind.h"
#include "platform/mail/MCOIndexSet.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct mailimap;

namespace skylark {

class MailStream;
class ImapAnswerGuard;
struct ImapMailboxEvents;

using MCOIMAPUidMapping = std::map<uint32_t, uint32_t>;  // source UID -> new UID
// One chunk's messages, in the order the chunks were given; false stops the fetch.
using MCOIMAPChunkHandler = std::function<bool(size_t chunkIndex, MCOIMAPMessageList&& messages)>;
// One whole message as its answer completes: its UID, its bytes (the callee's: read once, never
// copied) and the size the server gave. A message past what may be kept (ImapReadLimits::maxOwn)
// was read past: no bytes, and its size.
using MCOIMAPBodyHandler = std::function<void(uint32_t uid, QByteArray data, qint64 size)>;

class MCOIMAPSession : public MailSessionSettings {
 public:
  MCOIMAPSession();
  ~MCOIMAPSession();
  MCOIMAPSession(const MCOIMAPSession&) = delete;
  MCOIMAPSession& operator=(const MCOIMAPSession&) = delete;

  // The settings (MailSessionSettings) only store; the next connection uses them.
  void setConnectionLogger(ConnectionLogger logger);
  // How long one IDLE waits at most; kept under the 29 minutes after which servers may drop it.
  void setMaximumIdleDelay(int seconds);

  // Connection state.
  Error connectIfNeeded();
  Error loginIfNeeded();
  Error selectIfNeeded(const QString& folder);
  void disconnect();
  bool isDisconnected() const;
  // Read by the pool's activity snapshots from their own queue while the session may select.
  QString currentFolder() const;
  // The selected folder's message count as the server last told this session (the SELECT's, then
  // every EXISTS and EXPUNGE since): the highest message number a command may name. 0 when no
  // folder is selected.
  uint32_t selectedMessageCount() const;
  // Capabilities of the connected server, upper-case ("IDLE", "MOVE", "AUTH=PLAIN").
  bool hasCapability(const QByteArray& name) const { return capabilities_.contains(name.toUpper()); }

  // Folders. The count and the status are read fresh: a new SELECT, or NOOP on the selected one.
  Error folderInfo(const QString& folder, MCOIMAPFolderInfo* info);
  // Whether the server answers for the folder, nothing read from it: a NOOP while this session
  // has it selected (opening a large folder again costs the server its whole index), else a
  // SELECT.
  Error checkFolder(const QString& folder);
  // The folder's UIDVALIDITY. While it stays selected on this login, the value its selection
  // told (or a later one the server announced), with no command: UIDs cannot change within a
  // session, and a server that loses them ends the session. Else from a new SELECT.
  Error uidValidity(const QString& folder, uint32_t* validity);
  Error messageCount(const QString& folder, uint32_t* count);
  // The personal namespace prefix ("" or "INBOX.") and its delimiter.
  Error defaultNamespacePrefix(QString* prefix, QChar* delimiter = nullptr);
  Error fetchAllFolders(const QString& prefix, std::vector<MCOIMAPFolder>* folders);
  Error fetchSubscribedFolders(std::vector<MCOIMAPFolder>* folders);
  Error createFolder(const QString& folder);
  Error deleteFolder(const QString& folder);
  Error renameFolder(const QString& folder, const QString& newName);
  Error expunge(const QString& folder);
  // Messages, by UID.
  Error copyMessages(const QString& folder, const MCOIndexSet& uids, const QString& destination,
                     MCOIMAPUidMapping* uidMapping);
  // UID MOVE when the server has MOVE; else copy, \Deleted and UID EXPUNGE of just those UIDs
  // with UIDPLUS; only a server with neither gets a whole-folder EXPUNGE.
  Error moveMessages(const QString& folder, const MCOIndexSet& uids, const QString& destination,
                     MCOIMAPUidMapping* uidMapping);
  Error storeFlags(const QString& folder, const MCOIndexSet& uids, MCOIMAPStoreFlagsRequestKind kind,
                   uint32_t flags);
  // The new message's UID when the server says it (APPENDUID), else 0. Where the server takes
  // non-synchronising literals (LITERAL+, or LITERAL- up to 4096 bytes) the message follows its
  // command at once, one round trip; else it waits for the server's go-ahead.
  // `meanwhile`, the caller's own work, runs exactly once: while the server stores the message
  // (after it went out, before its answer is read), or, where it cannot overlap, after the store.
  Error appendMessage(const QString& folder, const QByteArray& messageData, uint32_t flags, uint32_t* createdUID,
                      const std::function<void()>& meanwhile = {});

  // Message lists. Nothing here changes flags on the server (bodies are read with BODY.PEEK).
  // A set too long for one command goes in pieces; when one fails, the messages of the pieces
  // before it are returned with its error.
  Error fetchMessagesByUID(const QString& folder, uint32_t requestKind, const MCOIndexSet& uids,
                           MCOIMAPMessageList* messages, const QStringList& extraHeaders = {});
  // Chunk after chunk (new mail, newest first): each chunk's UID FETCH is sent before the answers
  // to the chunk before it are converted, and deliver() gets the chunks in their order. A failure
  // ends the fetch with its error after the chunks delivered before it.
  Error fetchMessagesByUIDInChunks(const QString& folder, uint32_t requestKind, const std::vector<MCOIndexSet>& chunks,
                                   const MCOIMAPChunkHandler& deliver, const QStringList& extraHeaders = {});
  Error fetchMessagesByNumber(const QString& folder, uint32_t requestKind, const MCOIndexSet& numbers,
                              MCOIMAPMessageList* messages, const QStringList& extraHeaders = {});
  // The answers of the message lists above that were passed over since the last call, one line
  // each saying why (an unreadable UID, UID 0, a UID not asked for); at most a few hundred.
  QStringList takePassedOver();
  // The source half of a move made as a copy: the messages marked deleted, then expunged (by UID
  // with UIDPLUS; else with a plain EXPUNGE only when no other message of the folder is marked
  // deleted, which it would take too: then the mark stays and *leftFlagged says so).
  Error removeCopied(const QString& folder, const MCOIndexSet& uids, bool* leftFlagged = nullptr);
  // A whole message; one past `keepUpTo` bytes (0: a body command's read limit, kMailBodyReadLimit)
  // is read past, never held, and is MailErrorMessageTooLarge. A body for the store asks for the
  // store's limit; the raw source and the parts files are made from may be larger.
  Error fetchMessageByUID(const QString& folder, uint32_t uid, QByteArray* data, size_t keepUpTo = 0);
  // Whole messages (BODY.PEEK[]), one UID FETCH per set, each command sent before the answers
  // to the one before it are read, so the server never waits for the client between them.
  // `each` gets every message of the sets as its answer completes; `chunkEnded` runs after each
  // set's tagged answer. A refused set does not stop the others; the first error is returned.
  Error fetchMessageBodiesByUID(const QString& folder, const std::vector<MCOIndexSet>& sets, const MCOIMAPBodyHandler& each,
                                const std::function<void(size_t set)>& chunkEnded = {});
  // One part's bytes, decoded from the given transfer encoding (an MCOEncoding).
  Error fetchMessageAttachmentByUID(const QString& folder, uint32_t uid, const QString& partID, int encoding,
                                    QByteArray* data);

  // Searches, answering UIDs.
  Error searchNotDeleted(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids);
  Error searchUnseen(const QString& folder, MCOIndexSet* uids);
  Error searchFlagged(const QString& folder, MCOIndexSet* uids);
  // Among the message numbers from..to: "UID SEARCH from:to UNSEEN" (or FLAGGED).
  Error searchUnseen(const QString& folder, uint32_t numberFrom, uint32_t numberTo, MCOIndexSet* uids);
  Error searchFlagged(const QString& folder, uint32_t numberFrom, uint32_t numberTo, MCOIndexSet* uids);
  // Among the UIDs from..to: "UID SEARCH UID from:to UNSEEN" (or FLAGGED).
  Error searchUnseenInUids(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids);
  Error searchFlaggedInUids(const QString& folder, uint32_t uidFrom, uint32_t uidTo, MCOIndexSet* uids);
  // "UID SEARCH HEADER Message-ID <id>" (the id without brackets): the server matches parts of
  // the field, so callers compare the fetched ids. An id with control characters or over 998
  // characters is refused before the wire.
  Error searchMessageID(const QString& folder, const QString& messageID, MCOIndexSet* uids);
  // "UID EXPUNGE" of just these UIDs (UIDPLUS); without UIDPLUS nothing is sent and the answer is
  // MailErrorCapability, since a plain EXPUNGE would also remove other clients' \Deleted mail.
  Error expungeUIDs(const QString& folder, const MCOIndexSet& uids);

  // IDLE. setupIdle() answers false only when the server lacks IDLE. idle() first looks for
  // messages above lastKnownUID (returning at once when there are), then waits until the server
  // reports EXISTS, EXPUNGE or FETCH, the maximum delay passes or interruptIdle() is called.
  // An interrupt that comes before the wait is kept.
  bool setupIdle();
  Error idle(const QString& folder, uint32_t lastKnownUID);
  void unsetupIdle();
  void interruptIdle();
  // From any thread: the server has accepted IDLE and the session waits for its news.
  bool isIdling() const { return idling_.load(); }

 private:
  void setSelectedFolder(const QString& folder);
  friend class MCOIMAPSessionTestAccess;

  // A libetpan result as an error; drops the link when the stream broke.
  Error errorFor(int etpanCode, int mailCode);
  Error encodeFolder(const QString& folder, QByteArray* wire) const;
  Error openLink();
  Error handshake(const MailEndpoint& endpoint, mailstream* stream);
  Error authenticate();
  int sendCredentials();
  // The link closed with a LOGOUT that waits briefly (polite), or at once after a failure.
  void closeLink(bool polite);
  void dropLink();
  Error readCapabilities();
  bool linkLooksDead();
  void beginCommand(size_t readLimit = kMailReadLimit, bool stallRule = true);
  Error selectWire(const QByteArray& wire, const QString& folder);
  Error refreshSelected();
  // A NOOP on the selected folder; *unchanged when its answer told of no new, gone or changed
  // message and no new UIDNEXT or UIDVALIDITY.
  Error noopUnchanged(bool* unchanged);
  Error closeIfSelected(const QByteArray& wire, int mailCode);
  Error listFolders(bool subscribed, const QByteArray& prefix, std::vector<MCOIMAPFolder>* folders);
  Error pipelinedFetch(bool byUID, uint32_t requestKind, const std::vector<MCOIndexSet>& chunks,
                       const QStringList& extraHeaders, const MCOIMAPChunkHandler& deliver);
  Error fetchMessages(const QString& folder, bool byUID, uint32_t requestKind, const MCOIndexSet& set,
                      MCOIMAPMessageList* messages, const QStringList& extraHeaders);
  Error uidSearch(const QString& folder, const MCOIndexSet* numbers, int key, uint32_t uidFrom, uint32_t uidTo,
                  MCOIndexSet* uids);
  Error numberWindowSearch(const QString& folder, uint32_t numberFrom, uint32_t numberTo, int key, MCOIndexSet* uids);
  Error fetchBodySection(const QString& folder, uint32_t uid, const QByteArray& section, QByteArray* data,
                         size_t keepUpTo = 0);
  Error expungeUids(const MCOIndexSet& uids);
  Error waitIdle(uint32_t lastKnownUID);
  Error appendAtOnce(const QByteArray& mailbox, const QList<QByteArray>& flagNames, const QByteArray& messageData,
                     uint32_t* createdUID, const std::function<void()>& meanwhile);
  // Our own commands on the link, beside libetpan's: reads that take what libetpan's buffer holds
  // first; writes flushed at once (a failed write drops the link); and, after the answers, the
  // folder's news kept and the bytes read past them handed back to libetpan.
  ImapByteSource linkSource();
  Error writeLink(std::initializer_list<QByteArrayView> pieces);
  void keepNews(const ImapResponseReader& reader, const ImapMailboxEvents& events);


  // Settings.
  ConnectionLogger logger_;
  int maximumIdleDelay_ = 28 * 60;

  // The bounds of the FETCH reader (tests lower them).
  ImapReadLimits fetchLimits_;
  QStringList passedOver_;  // see takePassedOver()

  // Connection.
  mailimap* imap_ = nullptr;
  std::shared_ptr<MailStream> link_;
  std::shared_ptr<ImapAnswerGuard> guard_;
  bool loggedIn_ = false;
  QSet<QByteArray> capabilities_;
  QString namespacePrefix_;
  QChar namespaceDelimiter_;
  bool namespaceKnown_ = false;

  // Selected folder; the name is written under folderMutex_ (read from other threads).
  mutable std::mutex folderMutex_;
  QString selectedFolder_;
  QByteArray selectedWire_;
  MCOIMAPFolderInfo selectedInfo_;
  // The link's write count right after the SELECT, or the quiet NOOP, that last proved
  // selectedInfo_ current; 0 when nothing proves it.
  uint64_t settledAtWrite_ = 0;

  // IDLE: the link may be replaced while another thread interrupts, so it is read under a lock.
  mutable std::mutex idleMutex_;
  std::atomic<bool> interruptPending_{false};
  std::atomic<bool> idling_{false};
};

}  // namespace skylark
