// One connection of an Exchange account to its EWS endpoint: the folder reads, the account check
// and the directory's look-ups, over the account's transport.
#pragma once

#include "backends/exchange/ews/EwsAttachments.h"
#include "backends/exchange/ews/EwsDirectory.h"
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
};

}  // namespace skylark::ews
