#include "backends/exchange/ews/EwsConnection.h"

#include <algorithm>

#include "backends/exchange/ews/EwsChanges.h"

#include <QDir>
#include <QFile>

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
  DirectoryReader reader;
  const EwsOutcome out = transport_->postStreamed(resolveNamesEnvelope(text), reader.handler());
  ResolveNamesRead read = reader.takeResolutions(out.error);
  if (read.error) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return std::move(read.resolutions);
}

std::optional<QList<EXMailbox>> EwsConnection::expandDl(const QString& idOrAddress, bool byAddress, Error* error) {
  if (idOrAddress.isEmpty()) return QList<EXMailbox>{};
  DirectoryReader reader;
  const EwsOutcome out = transport_->postStreamed(expandDlEnvelope(idOrAddress, byAddress), reader.handler());
  ExpandDlRead read = reader.takeMembers(out.error);
  if (read.error) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return std::move(read.members);
}

std::optional<QList<EXAttachment>> EwsConnection::getAttachments(const QStringList& attachmentIds, Error* error) {
  QList<EXAttachment> all;
  for (const QString& id : attachmentIds) {
    // Read as the answer arrives: content above 1 MiB goes to a file, never held whole.
    AttachmentsReader reader(contentDirectory());
    const EwsOutcome out = transport_->postStreamed(getAttachmentEnvelope({id}), reader.handler());
    AttachmentsRead read;
    read.error = out.error;
    if (!read.error) read = reader.take();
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
  // Read once, as the answer arrives.
  SyncFolderItemsReader reader(span);
  const EwsOutcome out = transport_->postStreamed(syncFolderItemsEnvelope(folderId, syncState, span, distinguished, withReceivedDate), reader.handler());
  SyncFolderItemsRead read = reader.take(out.error);
  if (read.error) return fail(read.error);
  if (mailFolder) read.items.created.removeIf([](const EXItem& item) { return !item.isMimeValid(); });
  return std::move(read.items);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::getItemsUpdate(const QStringList& ids, bool useExchangeFlags, Error* error) {
  if (ids.isEmpty()) return QList<EwsItemOutcome>{};
  return batchOutcomes(transport_->post(getItemsUpdateEnvelope(ids, useExchangeFlags), false), ids.size(), error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::getItemsMime(const QStringList& ids, Error* error, bool withState) {
  if (ids.isEmpty()) return QList<EwsItemOutcome>{};
  // Whole messages are bounded one by one, not by the bound of an ordinary element.
  std::optional<QList<EwsItemOutcome>> outcomes =
      batchOutcomes(transport_->post(getItemsMimeEnvelope(ids, withState), false, EwsReader::forMessages()), ids.size(), error,
                    EwsReader::forMessages());
  if (!outcomes) return outcomes;
  for (EwsItemOutcome& o : *outcomes) {
    if (o.item && o.item->mimeContent.size() > EwsReader::kMaxMessageBytes) {
      o.messageText = QStringLiteral("The message is larger than %1 MB").arg(EwsReader::kMaxMessageBytes / (1024 * 1024));
      o.responseCode = kMessageTooLargeCode;
      o.item.reset();
    }
  }
  return outcomes;
}

std::optional<QList<EwsItemOutcome>> EwsConnection::getItemsMimeStreamed(const QStringList& ids, Error* error, bool withState) {
  if (ids.isEmpty()) return QList<EwsItemOutcome>{};
  ItemOutcomesReader reader(contentDirectory());
  const EwsOutcome out = transport_->postStreamed(getItemsMimeEnvelope(ids, withState), reader.handler());
  if (const auto m = soleFailedMessage(out, ids.size())) return QList<EwsItemOutcome>{{std::nullopt, m->responseCode, m->messageText}};
  Error e = out.error;
  QList<EwsItemOutcome> outcomes;
  if (!e) outcomes = reader.take(ids.size(), &e);
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return outcomes;
}

QString EwsConnection::contentDirectory() const { return contentDirectory_.isEmpty() ? QDir::tempPath() : contentDirectory_; }

std::optional<QList<EwsItemOutcome>> EwsConnection::copyItems(const QString& folderId, const QStringList& ids, Error* error) {
  if (folderId.isEmpty() || ids.isEmpty()) return QList<EwsItemOutcome>{};
  ItemOutcomesReader heard{QString()};
  return batchOutcomes(transport_->post(copyItemsEnvelope(folderId, ids), true, {}, &heard.handler()), ids.size(), error, heard);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::moveItems(const QString& folderId, const QStringList& ids, Error* error) {
  if (folderId.isEmpty() || ids.isEmpty()) return QList<EwsItemOutcome>{};
  ItemOutcomesReader heard{QString()};
  return batchOutcomes(transport_->post(moveItemsEnvelope(folderId, ids), true, {}, &heard.handler()), ids.size(), error, heard);
}

std::optional<QList<EXItem>> EwsConnection::findItemsByMessageId(const QString& folderId, const QStringList& messageIds,
                                                                  Error* error, bool distinguished) {
  if (folderId.isEmpty() || messageIds.isEmpty()) return QList<EXItem>{};
  return readFoundItems(transport_->post(findItemsByMessageIdEnvelope(folderId, messageIds, distinguished), false), error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::deleteItems(const QStringList& ids, bool moveToTrash, Error* error) {
  if (ids.isEmpty()) return QList<EwsItemOutcome>{};
  ItemOutcomesReader heard{QString()};
  return batchOutcomes(transport_->post(deleteItemsEnvelope(ids, moveToTrash), true, {}, &heard.handler()), ids.size(), error, heard);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::markItems(const QList<MarkEntry>& entries, qint64 code, Error* error) {
  const std::optional<EXEnvelope> envelope = markItemsEnvelope(entries, code, error);
  if (!envelope) return std::nullopt;
  if (entries.isEmpty()) return QList<EwsItemOutcome>{};
  ItemOutcomesReader heard{QString()};
  return batchOutcomes(transport_->post(*envelope, true, {}, &heard.handler()), entries.size(), error, heard);
}

std::optional<QList<EwsFolderOutcome>> EwsConnection::createFolders(const QStringList& names, const QString& parentId, Error* error) {
  if (names.isEmpty()) return QList<EwsFolderOutcome>{};
  return folderOutcomes(transport_->post(createFoldersEnvelope(names, parentId), true), names.size(), error);
}

std::optional<QList<EwsFolderOutcome>> EwsConnection::updateFolder(const QString& name, const QString& folderId, Error* error) {
  return folderOutcomes(transport_->post(updateFolderEnvelope(name, folderId), true), 1, error);
}

std::optional<QList<EwsFolderOutcome>> EwsConnection::moveFolder(const QString& folderId, const QString& targetId, Error* error) {
  if (folderId.isEmpty() || targetId.isEmpty()) return QList<EwsFolderOutcome>{};
  return folderOutcomes(transport_->post(moveFolderEnvelope(folderId, targetId), true), 1, error);
}

std::optional<QList<EwsFolderOutcome>> EwsConnection::moveFolderToRoot(const QString& folderId, Error* error) {
  if (folderId.isEmpty()) return QList<EwsFolderOutcome>{};
  return folderOutcomes(transport_->post(moveFolderToRootEnvelope(folderId), true), 1, error);
}

std::optional<QList<EwsFolderOutcome>> EwsConnection::deleteFolders(const QStringList& ids, Error* error) {
  if (ids.isEmpty()) return QList<EwsFolderOutcome>{};
  return folderOutcomes(transport_->post(deleteFoldersEnvelope(ids), true), ids.size(), error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::createItemMime(const MimeItem& item, Error* error) {
  if (item.folderId.isEmpty() || (item.base64.isEmpty() && item.messageFile.isEmpty())) return QList<EwsItemOutcome>{};
  if (!item.base64.isEmpty()) {
    // The Base64 text is in memory already: the request is sent from memory, not written to a file
    // first. It goes in unescaped, so it must be Base64 text and nothing else.
    const bool base64Only = std::all_of(item.base64.cbegin(), item.base64.cend(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' ||
             c == '\r' || c == '\n';
    });
    if (!base64Only) {
      if (error) *error = ewsError(QStringLiteral("The message is not Base64 text"));
      return std::nullopt;
    }
    const QByteArray data = createItemMimeBase64Body(item.base64, item.folderId, item.disposition, item.messageFlags);
    return batchOutcomes(transport_->postData(data, {QStringLiteral("CreateItem"), {}, true, item.gate, item.progress}), 1, error);
  }
  const QString folder = item.tmpFolder.isEmpty() ? QDir::tempPath() : item.tmpFolder;
  QFile message(item.messageFile);
  if (!message.open(QIODevice::ReadOnly)) {
    if (error) *error = ewsError(QStringLiteral("The message %1 cannot be read").arg(item.messageFile));
    return std::nullopt;
  }
  const http::HttpBodyFile::Finished body = writeCreateItemMime(folder, message, item.folderId, item.disposition);
  if (body.error) {
    if (error) *error = body.error;
    return std::nullopt;
  }
  const EwsOutcome out = transport_->postFile({QStringLiteral("CreateItem"), body.path, true, item.gate, item.progress});
  return batchOutcomes(out, 1, error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::createItem(const EwsMessageFields& message, bool textOnly, const QString& folderId,
                                                               const QString& disposition, Error* error) {
  if (folderId.isEmpty()) return QList<EwsItemOutcome>{};
  return batchOutcomes(transport_->post(createItemEnvelope(message, textOnly, folderId, disposition), true), 1, error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::updateItemMime(const QString& itemId, const QString& mimeBase64, Error* error) {
  if (itemId.isEmpty() || mimeBase64.isEmpty()) return QList<EwsItemOutcome>{};
  return batchOutcomes(transport_->post(updateItemMimeEnvelope(itemId, mimeBase64), true), 1, error);
}

std::optional<QList<EwsItemOutcome>> EwsConnection::sendItems(const QList<QPair<QString, QString>>& items, Error* error) {
  if (items.isEmpty()) return QList<EwsItemOutcome>{};
  return batchOutcomes(transport_->post(sendItemEnvelope(items), true), items.size(), error);
}

EwsMeetingReply EwsConnection::respondToMeeting(int code, const QString& itemId, const QString& changeKey, const QString& htmlBody) {
  EwsMeetingReply reply;
  const auto fail = [&reply](const Error& e) {
    reply.failed = true;
    reply.error = e.description;
    return reply;
  };
  const std::optional<EXEnvelope> envelope = meetingReplyEnvelope(code, itemId, changeKey, htmlBody);
  if (!envelope) return fail(ewsError(QStringLiteral("Unknown meeting reply %1").arg(code)));
  if (itemId.isEmpty() || changeKey.isEmpty()) return reply;
  const EwsOutcome out = transport_->post(*envelope, true);
  if (out.error) {
    reply.unknown = out.error.userInfo.value(QStringLiteral("OutcomeUnknown")).toBool();
    reply.code = out.error.userInfo.value(QStringLiteral("ResponseCode")).toString();
    return fail(out.error);
  }
  Error e;
  const QList<EwsItemOutcome> outcomes = readItemOutcomes(out.body, 1, &e);
  if (e) return fail(e);
  const EwsItemOutcome& first = outcomes.first();
  if (!first.succeeded()) {
    // A refusal: nothing was sent to the organiser; the server's words say why.
    reply.code = first.responseCode;
    return fail(ewsError(first.messageText.isEmpty() ? first.responseCode : first.messageText));
  }
  if (first.item) {
    reply.items = 1;
    reply.changeKey = first.item->changeKey;
  }
  return reply;
}

std::optional<EXItem> EwsConnection::calendarResponse(const QString& itemId, Error* error) {
  if (itemId.isEmpty()) return std::nullopt;
  const EwsOutcome out = transport_->post(getCalendarResponseEnvelope({itemId}), false);
  if (out.error) {
    if (error) *error = out.error;
    return std::nullopt;
  }
  Error e;
  const QList<EwsItemOutcome> outcomes = readItemOutcomes(out.body, 1, &e);
  if (e || !outcomes.first().item) {
    if (error) *error = e ? e : ewsError(outcomes.first().messageText.isEmpty() ? outcomes.first().responseCode : outcomes.first().messageText);
    return std::nullopt;
  }
  return outcomes.first().item;
}

}  // namespace skylark::ews
