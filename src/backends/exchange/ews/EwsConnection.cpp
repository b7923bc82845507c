#include "backends/exchange/ews/EwsConnection.h"

namespace skylark::ews {

std::optional<EXFolderModel> EwsConnection::getFolder(const QString& idOrName, bool distinguished, Error* error) {
  const EwsOutcome out = transport_->post(getFolderEnvelope(idOrName, distinguished), false);
  Error e = out.error;
  if (!e && out.answer.folders.size() != 1)
    e = ewsError(QStringLiteral("The server's answer holds no folder %1").arg(idOrName),
                 {{QStringLiteral("folders"), int(out.answer.folders.size())}});
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return out.answer.folders.first();
}

std::optional<QList<EXFolderModel>> EwsConnection::getFolders(const QStringList& distinguishedNames, Error* error) {
  if (distinguishedNames.isEmpty()) return QList<EXFolderModel>{};
  const EwsOutcome out = transport_->post(getFoldersEnvelope(distinguishedNames), false);
  if (out.error) {
    if (error) *error = out.error;
    return std::nullopt;
  }
  return out.answer.folders;
}

std::optional<QList<EXFolderModel>> EwsConnection::findFolders(const QString& parentDistinguishedName,
                                                               const QString& traversal, Error* error) {
  const EwsOutcome out = transport_->post(findFolderEnvelope(parentDistinguishedName, traversal), false);
  if (out.error) {
    if (error) *error = out.error;
    return std::nullopt;
  }
  return out.answer.folders;
}

std::optional<EXSyncFolderHierarchy> EwsConnection::syncFolderHierarchy(const QString& syncState, Error* error) {
  const EwsOutcome out = transport_->post(syncFolderHierarchyEnvelope(syncState), false);
  Error e = out.error;
  SyncFolderHierarchyRead read;
  if (!e) {
    read = readSyncFolderHierarchy(out.body);
    e = read.error;
  }
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return std::move(read.changes);
}

std::optional<QList<EXResolution>> EwsConnection::resolveNames(const QString& text, Error* error) {
  const EwsOutcome out = transport_->post(resolveNamesEnvelope(text), false);
  ResolveNamesRead read;
  read.error = out.error;
  if (!read.error) read = readResolveNames(out.body);
  if (read.error) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return std::move(read.resolutions);
}

std::optional<QList<EXMailbox>> EwsConnection::expandDl(const QString& idOrAddress, bool byAddress, Error* error) {
  if (idOrAddress.isEmpty()) return QList<EXMailbox>{};
  const EwsOutcome out = transport_->post(expandDlEnvelope(idOrAddress, byAddress), false);
  ExpandDlRead read;
  read.error = out.error;
  if (!read.error) read = readExpandDl(out.body);
  if (read.error) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return std::move(read.members);
}

std::optional<QList<EXAttachment>> EwsConnection::getAttachments(const QStringList& attachmentIds, Error* error) {
  QList<EXAttachment> all;
  for (const QString& id : attachmentIds) {
    const EwsOutcome out = transport_->post(getAttachmentEnvelope({id}), false);
    AttachmentsRead read;
    read.error = out.error;
    if (!read.error) read = readAttachments(out.body);
    if (read.error) {
      if (error) *error = read.error;
      return std::nullopt;
    }
    all += read.attachments;
  }
  return all;
}

EwsCheckResult EwsConnection::checkAccount() {
  EwsCheckResult result;
  const std::optional<EXFolderModel> inbox = getFolder(QStringLiteral("inbox"), true, &result.error);
  if (!inbox) return result;
  result.method = EwsAuthPolicy::methodName(transport_->policy().learned());
  result.inboxTotal = inbox->totalcount;
  return result;
}

std::optional<EXSyncFolderItems> EwsConnection::syncFolderItems(const QString& folderId, const QString& syncState, qint64 span,
                                                                bool distinguished, bool withReceivedDate, bool mailFolder,
                                                                Error* error) {
  const auto fail = [error](Error e) -> std::optional<EXSyncFolderItems> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (folderId.isEmpty()) return fail(ewsError(QStringLiteral("The folder has no Exchange id")));
  if (span <= 0) return fail(ewsError(QStringLiteral("A synchronisation asks for at least one change")));
  const EwsOutcome out = transport_->post(syncFolderItemsEnvelope(folderId, syncState, span, distinguished, withReceivedDate), false);
  if (out.error) return fail(out.error);
  SyncFolderItemsRead read = readSyncFolderItems(out.body);
  if (read.error) return fail(read.error);
  if (mailFolder) read.items.created.removeIf([](const EXItem& item) { return !item.isMimeValid(); });
  return std::move(read.items);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::getItemsUpdate(const QStringList& ids, bool useExchangeFlags, Error* error) {
  if (ids.isEmpty()) return QList<EwsItemOutcome>{};
  const EwsOutcome out = transport_->post(getItemsUpdateEnvelope(ids, useExchangeFlags), false);
  Error e = out.error;
  // A batch of one whose only message is an error fails the response check: still its outcome.
  if (e && ids.size() == 1 && out.answer.messages.size() == 1 && !out.answer.fault) {
    const ResponseMessage& m = out.answer.messages.first();
    return QList<EwsItemOutcome>{{std::nullopt, m.responseCode, m.messageText}};
  }
  QList<EwsItemOutcome> outcomes;
  if (!e) outcomes = readItemOutcomes(out.body, ids.size(), &e);
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return outcomes;
}

}  // namespace skylark::ews
