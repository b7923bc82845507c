// The folder changes: create, rename, move (below another folder or to the top) and delete.
// Each gives one outcome per input, in input order.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EXFolderModel.h"
#include "backends/exchange/ews/EwsTransport.h"

#include <optional>

namespace skylark::ews {

// Per input of a folder change: the folder the server names (its id and change key at least),
// or the server's code for that input.
struct EwsFolderOutcome {
  std::optional<EXFolderModel> folder;
  QString responseCode;
  QString messageText;
  bool succeeded() const { return responseCode == QLatin1String("NoError") || (responseCode.isEmpty() && folder); }
};

// One folder per display name below the parent (none: the top of the mailbox).
EXEnvelope createFoldersEnvelope(const QStringList& names, const QString& parentId);
EXEnvelope updateFolderEnvelope(const QString& name, const QString& folderId);
EXEnvelope moveFolderEnvelope(const QString& folderId, const QString& targetId);
EXEnvelope moveFolderToRootEnvelope(const QString& folderId);
// Permanent deletion ("HardDelete").
EXEnvelope deleteFoldersEnvelope(const QStringList& ids);

// One outcome per response message; the count must match the inputs.
std::optional<QList<EwsFolderOutcome>> folderOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error);

}  // namespace skylark::ews
