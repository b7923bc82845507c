// One connection to an account's IMAP server over the mail layer's session: synchronous folder,
// message, flag, search and IDLE operations taking display-form folder names. Every failure
// goes to the caller's error slot; a UID outside 1 to 2^32-1 is refused before any request.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <vector>

#include "accounts/CTCoreAccountBase.h"
#include "platform/mail/ConnectionLogger.h"
#include "platform/mail/MCOIMAPFolder.h"
#include "platform/mail/MCOIMAPFolderInfo.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIndexSet.h"

namespace skylark {

class MCOIMAPSession;
using UidMap = std::map<qint64, qint64>;  // old UID -> new UID

class CTCoreAccountImap : public CTCoreAccountBase {
 public:
  CTCoreAccountImap();
  ~CTCoreAccountImap() override;

  void InitSession() override;
  void InitStorage(const ProviderPtr& provider) override;
  bool isDisconnected() const override;
  Error checkAccount() override;
  void disconnect() override;
  QString currentSelectedFolder() const override;
  MCOIMAPSession* session() const { return session_.get(); }
  QString sessionDesc() const;
  void setConnectionLogger(ConnectionLogger logger);

  // ---- Folders ----
  qint64 FolderInfoCount(const QString& folder, Error* err);  // 0 on failure too: read the slot
  std::optional<MCOIMAPFolderInfo> FolderInfo(const QString& folder, Error* err);
  std::optional<QString> FetchPrefix(Error* err);
  // Paths decoded from modified UTF-7; one that does not decode keeps the server's raw name.
  std::optional<std::vector<MCOIMAPFolder>> ListFolders(Error* err, bool subscribed, const QString& prefix = {});
  bool CreateFolder(const QString& folder, Error* err);
  bool DeleteFolder(const QString& folder, Error* err);
  bool UpdateFolder(const QString& folder, const QString& rename, Error* err);
  bool Expunge(const QString& folder, Error* err);  // always writes the slot
  // Just these UIDs (UID EXPUNGE); a capability error, nothing sent, on a server without UIDPLUS.
  bool ExpungeUids(const QString& folder, const QList<qint64>& uids, Error* err);

  // ---- Messages ----
  std::optional<UidMap> CopyMessagesx(const QString& folder, const QString& folderTo, const QList<qint64>& uids,
                                      Error* err);
  // Through the session's MOVE, or as a copy, then \Deleted and the expunge of just these: with
  // UIDPLUS by UID; without, the folder is expunged only when no other message carries \Deleted,
  // otherwise the moved messages keep \Deleted until the folder's own expunge (*leftFlagged).
  // `copied`, for a move made as a copy, hears the new UIDs between the copy and the removal, so
  // the caller can keep them before the messages leave their folder.
  std::optional<UidMap> MoveMessagesx(const QString& folder, const QString& folderTo, const QList<qint64>& uids,
                                      Error* err, const std::function<void(const UidMap&)>& copied = {},
                                      bool* leftFlagged = nullptr);
  // The source half of a move made as a copy (the copies were made before): see MoveMessagesx.
  bool RemoveCopied(const QString& folder, const QList<qint64>& uids, bool* leftFlagged, Error* err);
  // Mark codes: 1/2 remove/add \Seen, 3/4 add/remove \Flagged, 9/10 add/remove \Deleted,
  // 11/12 add/remove \Answered, 13/14 add/remove forwarded; other codes send no flag.
  bool StoreFlags(const QString& folder, const QList<qint64>& uids, qint64 op, Error* err);
  // `uid` gets the server's new UID, 0 when it gives none; `flags` in the message flag bits.
  // `meanwhile` runs once, while the server stores the message where the two can overlap (see
  // MCOIMAPSession::appendMessage).
  bool AppendMessage(const QString& folder, const QByteArray& data, quint64* uid, Error* err, uint32_t flags = 0,
                     const std::function<void()>& meanwhile = {});
  std::optional<QByteArray> FetchRfc(const QString& folder, qint64 uid, Error* err);
  // The Message-IDs the folder holds (without angle brackets; made-up ones left out), read in
  // one FETCH of the headers: what a re-run looks for before it stores a copy again.
  std::optional<QSet<QString>> FolderMessageIds(const QString& folder, Error* err);
  // A Message-ID as FolderMessageIds answers it: no angle brackets, no surrounding blanks.
  static QString BareMessageId(const QString& id);
  std::optional<QByteArray> FetchContent(const QString& folder, qint64 uid, const QString& partId, int encoding,
                                         Error* err);

  // ---- Message lists ----
  std::optional<MCOIMAPMessageList> FetchMessagesUid(const QString& folder, qint64 start, qint64 end, uint32_t kind,
                                                     bool xPriority, Error* err);
  std::optional<MCOIMAPMessageList> FetchMessagesUid(const QString& folder, const QList<qint64>& uids, uint32_t kind,
                                                     bool xPriority, Error* err);
  std::optional<MCOIMAPMessageList> FetchMessagesNumber(const QString& folder, qint64 start, qint64 end, uint32_t kind,
                                                        bool xPriority, Error* err);
  std::optional<MCOIMAPMessageList> FetchMessagesNumber(const QString& folder, const QList<qint64>& numbers,
                                                        uint32_t kind, bool xPriority, Error* err);
  // A start below 1 becomes 1, an end of 0 or below gives an empty list without a request, a
  // reversed range is swapped.
  std::optional<MCOIMAPMessageList> FetchMessages(const QString& folder, qint64 start, qint64 end, uint32_t kind,
                                                  const QStringList& extraHeaders, bool fetchUid, Error* err);
  std::optional<MCOIMAPMessageList> FetchMessagesIndexes(const QString& folder, const MCOIndexSet& indexes,
                                                         uint32_t kind, const QStringList& extraHeaders, bool fetchUid,
                                                         Error* err);
  QStringList additionalHeaders() const { return {}; }

  // ---- Searches (UIDs) ----
  std::optional<MCOIndexSet> SearchFlagged(const QString& folder, Error* err);
  std::optional<MCOIndexSet> SearchUnseen(const QString& folder, Error* err);
  // Among the message numbers start..end (the sync walks windows of 10,000 numbers).
  std::optional<MCOIndexSet> SearchFlaggedRange(const QString& folder, qint64 start, qint64 end, Error* err);
  std::optional<MCOIndexSet> SearchUnseenRange(const QString& folder, qint64 start, qint64 end, Error* err);
  // Not deleted, UIDs uid .. uid + 1,000,000 (held at 2^32-1).
  std::optional<MCOIndexSet> SearchForNotDeletedUid(const QString& folder, qint64 uid, Error* err);

  // ---- IDLE ----
  // 0 when the IDLE ended normally (news, interrupt, the wait's own end), -1 when the server has
  // no IDLE, -2 on an error (in the slot). Set up and torn down on the calling thread.
  int Idle(const QString& folder, qint64 lastUid, Error* err);
  // From any thread, while Idle blocks on the connection's queue.
  void InterruptIdle();

  static bool validUid(qint64 uid) { return uid > 0 && uid <= 0xFFFFFFFFLL; }

 private:
  // The password rule and the settings that could not be applied; false with the slot filled.
  bool ready(Error* err) const;
  bool uidSet(const QList<qint64>& uids, MCOIndexSet* set, Error* err) const;
  static bool fail(const Error& e, Error* err);

  std::unique_ptr<MCOIMAPSession> session_;
  Error refusal_;  // set by InitStorage when the settings may not be used
};

}  // namespace skylark
