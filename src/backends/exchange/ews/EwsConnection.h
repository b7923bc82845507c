// One connection of an Exchange account to its EWS endpoint: the folder and item reads, the
// account check, the directory's look-ups and every change of the mailbox, over the account's
// transport. A change is sent once and never again by the client.
#pragma once

#include "backends/exchange/ews/EwsAttachments.h"
#include "backends/exchange/ews/EwsChanges.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "backends/exchange/ews/EwsFolderChanges.h"
#include "backends/exchange/ews/EwsMeetings.h"
#include "backends/exchange/ews/EwsSend.h"
#include "backends/exchange/ews/EwsFolders.h"
#include "backends/exchange/ews/EwsSync.h"
#include "backends/exchange/ews/EwsTransport.h"

#include <optional>

namespace skylark::ews {

struct EwsCheckResult {
  Error error;
  QString method;       // the sign-in the server accepted ("NTLM", "Basic", "none")
  qint64 inboxTotal = 0;
};

class EwsConnection {
 public:
  explicit EwsConnection(std::shared_ptr<EwsTransport> transport) : transport_(std::move(transport)) {}

  // The folder of that id or distinguished name; an answer that holds none is an error.
  std::optional<EXFolderModel> getFolder(const QString& idOrName, bool distinguished, Error* error);
  // The distinguished folders of the list, one record per folder the answer holds; none asked, none sent.
  std::optional<QList<EXFolderModel>> getFolders(const QStringList& distinguishedNames, Error* error);
  // Every folder below a distinguished parent (search folders left out), one record per id.
  std::optional<QList<EXFolderModel>> findFolders(const QString& parentDistinguishedName, const QString& traversal,
                                                  Error* error);
  // The hierarchy's changes since the state (none: from the start).
  std::optional<EXSyncFolderHierarchy> syncFolderHierarchy(const QString& syncState, Error* error);
  // GetFolder "inbox": exactly one folder must come back.
  EwsCheckResult checkAccount();
  // One SyncFolderItems request. For a mail folder, created items of kinds without MIME content
  // (contacts, tasks) are left out; a contacts folder keeps them.
  std::optional<EXSyncFolderItems> syncFolderItems(const QString& folderId, const QString& syncState, qint64 span,
                                                   bool distinguished, bool withReceivedDate, bool mailFolder, Error* error);
  // GetItem of the changing fields: one outcome per id, in id order; none asked, none sent.
  std::optional<QList<EwsItemOutcome>> getItemsUpdate(const QStringList& ids, bool useExchangeFlags, Error* error);
  // GetItem of whole messages (their MIME content), one outcome per id, in id order; none asked, none sent.
  // Each message is bounded on its own (EwsReader::kMaxMessageBytes): a larger one is its id's
  // failure (kMessageTooLargeCode), the others still given. `withState`: with their read and flag states.
  std::optional<QList<EwsItemOutcome>> getItemsMime(const QStringList& ids, Error* error, bool withState = false);
  // The same, read as the answer arrives, in bounded memory: a message above 1 MiB becomes a file
  // in the content folder (`mimeFile`), decoded as its Base64 comes. A content that cannot be kept
  // (not Base64, the disk) or an answer cut short fails the call and leaves no file.
  std::optional<QList<EwsItemOutcome>> getItemsMimeStreamed(const QStringList& ids, Error* error, bool withState = false);
  // Where content read as it arrives goes (the account's temporary folder); empty: the system's.
  void setContentDirectory(QString directory) { contentDirectory_ = std::move(directory); }
  QString contentDirectory() const;
  // The changes of items: one outcome per input, in input order (the new ids and change keys of
  // the items that moved, were copied or marked). No folder id or no input: nothing is sent. A
  // mark code outside the table is an error before any request. None is ever sent twice.
  std::optional<QList<EwsItemOutcome>> copyItems(const QString& folderId, const QStringList& ids, Error* error);
  std::optional<QList<EwsItemOutcome>> moveItems(const QString& folderId, const QStringList& ids, Error* error);
  // The items of the folder whose Message-ID (bare) is one of these: a read, asked before a copy or
  // move is sent again. No folder id or no Message-ID: nothing is sent. `distinguished`: the
  // folder named by its distinguished name ("sentitems", "outbox").
  std::optional<QList<EXItem>> findItemsByMessageId(const QString& folderId, const QStringList& messageIds, Error* error,
                                                    bool distinguished = false);
  std::optional<QList<EwsItemOutcome>> deleteItems(const QStringList& ids, bool moveToTrash, Error* error);
  std::optional<QList<EwsItemOutcome>> markItems(const QList<MarkEntry>& entries, qint64 code, Error* error);
  // The folder changes, one outcome per input. A parent without id: the top of the mailbox. A
  // move of a folder (or to a target) without id sends nothing; no names or ids: nothing sent.
  std::optional<QList<EwsFolderOutcome>> createFolders(const QStringList& names, const QString& parentId, Error* error);
  std::optional<QList<EwsFolderOutcome>> updateFolder(const QString& name, const QString& folderId, Error* error);
  std::optional<QList<EwsFolderOutcome>> moveFolder(const QString& folderId, const QString& targetId, Error* error);
  std::optional<QList<EwsFolderOutcome>> moveFolderToRoot(const QString& folderId, Error* error);
  std::optional<QList<EwsFolderOutcome>> deleteFolders(const QStringList& ids, Error* error);
  // A meeting reply of the bar's code (1 accept, 2 decline, 3 tentative) to the meeting of that id
  // and change key, sent once. An empty id or change key sends nothing and reports no item.
  // CreateItem of a whole MIME message into the folder (SaveOnly: a draft or a stored copy;
  // SendAndSaveCopy: a send). The envelope goes from a body file in `tmpFolder`; `gate` is asked
  // just before its last byte (false: nothing more is sent, the call ends cancelled). A body that
  // went out without a whole answer is "OutcomeUnknown": never sent again by the client. No
  // folder id or no message: nothing sent, no item.
  struct MimeItem {
    QString folderId;
    QString disposition;
    QByteArray base64;    // the message as Base64 text, or
    QString messageFile;  // the raw message, encoded while the envelope is written
    QString tmpFolder;
    std::optional<qint64> messageFlags;  // 0x0E07 set as the item is made (Base64 text only)
    std::function<bool()> gate;
    std::function<void(qint64 sent, qint64 total)> progress;
  };
  std::optional<QList<EwsItemOutcome>> createItemMime(const MimeItem& item, Error* error);
  std::optional<QList<EwsItemOutcome>> createItem(const EwsMessageFields& message, bool textOnly, const QString& folderId,
                                                  const QString& disposition, Error* error);
  std::optional<QList<EwsItemOutcome>> updateItemMime(const QString& itemId, const QString& mimeBase64, Error* error);
  std::optional<QList<EwsItemOutcome>> sendItems(const QList<QPair<QString, QString>>& items, Error* error);
  EwsMeetingReply respondToMeeting(int code, const QString& itemId, const QString& changeKey, const QString& htmlBody);
  // A calendar item's current change key and the user's answer (MyResponseType): a read.
  std::optional<EXItem> calendarResponse(const QString& itemId, Error* error);
  // The directory's matches of a partial name or address (any text is sent, even an empty one).
  // A call ended by cancelCurrentRequest answers the cancellation error, never matches.
  std::optional<QList<EXResolution>> resolveNames(const QString& text, Error* error);
  // The members of a distribution list by item id or (byAddress) by address; an empty one sends nothing.
  std::optional<QList<EXMailbox>> expandDl(const QString& idOrAddress, bool byAddress, Error* error);
  // One GetAttachment per id, one after the other without pause; the first failure fails the whole
  // call (what came before is dropped, nothing more is asked). None asked, none sent.
  std::optional<QList<EXAttachment>> getAttachments(const QStringList& attachmentIds, Error* error);
  void cancelCurrentRequest() { transport_->cancel(); }

  EwsTransport& transport() { return *transport_; }

 private:
  std::shared_ptr<EwsTransport> transport_;
  QString contentDirectory_;
};

}  // namespace skylark::ews
