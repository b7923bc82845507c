// Work of the message commands on an IMAP connection: fetching one stored message again (its
// stored header fields and flags replaced by the server's) and reading its raw source.
#pragma once

#include <QByteArray>

#include <optional>

#include "backends/imap/ImapSyncAccount.h"
#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MCOIMAPSession;

namespace ImapMessageRefetch {

// The message's first folder and its uid there; no folder, or no positive uid (a placeholder),
// gives nothing and does nothing.
struct Location {
  FolderPtr folder;
  qint64 uid = 0;
};
std::optional<Location> locate(const LightModelPtr& message, bool serverFoldersOnly);

// Fetches the message's uid in its first folder with the sync's attribute set and X-Priority,
// stores it through the IMAP intake as older mail, and when the record was already stored,
// replaces its header fields and this folder's flags with what the server has now. The server's
// error, or none; nothing happens for a message without folder or uid.
Error DownloadMessage(MCOIMAPSession& session, ImapSyncAccount& account, ImapSyncNeighbours& neighbours,
                      const LightModelPtr& message);

// The raw RFC 822 bytes from the message's first server folder; nothing with the error filled
// when the server has no such message or the fetch fails.
std::optional<QByteArray> FetchRfc(MCOIMAPSession& session, const LightModelPtr& message, Error* error = nullptr);

}  // namespace ImapMessageRefetch
}  // namespace skylark
