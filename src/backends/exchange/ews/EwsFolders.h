// The folder reads beyond one GetFolder: several distinguished folders at once, every folder below
// a parent (FindFolder), and the folder hierarchy's changes since a stored state.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EXFolderModel.h"
#include "platform/foundation/Error.h"

#include <QList>
#include <QStringList>

namespace skylark::ews {

// GetFolder of several distinguished folders, in list order, shape AllProperties.
EXEnvelope getFoldersEnvelope(const QStringList& distinguishedNames);
// FindFolder below a distinguished parent with the traversal word ("Deep", "Shallow", "SoftDeleted").
EXEnvelope findFolderEnvelope(const QString& parentDistinguishedName, const QString& traversal);
// SyncFolderHierarchy, IdOnly; the state only when not empty.
EXEnvelope syncFolderHierarchyEnvelope(const QString& syncState);

// What changed in the hierarchy: only plain folders are read for creates and updates (calendar,
// contacts and tasks folders are not), deletes as folder ids.
struct EXSyncFolderHierarchy {
  QString syncState;  // empty when the answer holds no single state
  bool moreToSync = false;
  QStringList deleted;
  QList<EXFolderModel> updated;
  QList<EXFolderModel> created;
};

struct SyncFolderHierarchyRead {
  Error error;
  EXSyncFolderHierarchy changes;
};
// Reads a whole answer (response check first). Nothing of a failed answer is given.
SyncFolderHierarchyRead readSyncFolderHierarchy(const QByteArray& body);

}  // namespace skylark::ews
