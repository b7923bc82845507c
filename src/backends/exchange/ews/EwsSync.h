// SyncFolderItems: which items of a folder were created, changed or deleted since a stored state,
// as one request and the reader of its answer. An answer without exactly one state is an error,
// so the state stored before stays; a state the server calls invalid is an error of its own.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsItems.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace skylark::ews {

struct EXSyncFolderItems {
  QString syncState;
  bool moreToSync = false;
  QStringList deleted;
  QList<EXItem> updated;
  // ReadFlagChange: an item's read state alone, by item id.
  QList<QPair<QString, bool>> readFlags;
  QList<EXItem> created;
};

// The request: IdOnly (plus item:DateTimeReceived when withReceivedDate), the folder by id or
// distinguished name, the state only when not empty, an empty Ignore, at most `span` changes.
EXEnvelope syncFolderItemsEnvelope(const QString& folderId, const QString& syncState, qint64 span, bool distinguished,
                                   bool withReceivedDate);

struct SyncFolderItemsRead {
  Error error;
  EXSyncFolderItems items;
};
// Reads a whole answer (response check first). Nothing of a failed answer is given.
SyncFolderItemsRead readSyncFolderItems(const QByteArray& body);

// The same read fed as the answer arrives (EwsTransport::postStreamed), so it is read once.
class SyncFolderItemsReader {
 public:
  // `expected`: the changes asked for, room made for them up front (at most a bounded number).
  explicit SyncFolderItemsReader(qsizetype expected = 0);
  ~SyncFolderItemsReader();
  EwsXmlHandler& handler();
  // Once the answer was read, with the answer's own error: the read, nothing when it failed.
  SyncFolderItemsRead take(const Error& answerError);
  struct Handler;

 private:
  EXSyncFolderItems items_;
  std::unique_ptr<Handler> handler_;
};

inline const QString kInvalidSyncStateCode = QStringLiteral("ErrorInvalidSyncStateData");
// The server refused the stored state: the caller starts the folder again from no state.
bool isInvalidSyncState(const Error& error);

}  // namespace skylark::ews
