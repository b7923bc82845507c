// What Empty Trash and Empty Spam remove.
#include "ui/list/EmptyFolderRequest.h"

#include <unordered_set>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

namespace {
// Decides which messages an emptying request covers and words its confirmation. make() checks the
// folder, filters the candidates and builds the texts from what is left, so the count shown is the
// count in the request.
constexpr qint64 kTrash = 7, kSpam = 8;
}

std::optional<QString> EmptyFolderRequest::buttonTitle(qint64 folderCode) {
  if (folderCode == kTrash) return QStringLiteral("Empty Trash");
  if (folderCode == kSpam) return QStringLiteral("Empty Spam");
  return std::nullopt;
}

std::optional<EmptyFolderRequest> EmptyFolderRequest::make(const FolderPtr& folder, const QList<LightModelPtr>& candidates) {
  if (!folder) return std::nullopt;
  const qint64 code = folder->standardFolderid();
  if (code != kTrash && code != kSpam) return std::nullopt;
  EmptyFolderRequest request;
  request.folder = folder;
  request.spam = code == kSpam;
  std::unordered_set<const LightModel*> seen;
  for (const LightModelPtr& m : candidates) {
    // The uid is looked up in this folder, so a message without one here is passed over. Repeats
    // are recognised by object, not by content, and the candidates' order is kept.
    if (!m || m->UidForFolderId(folder->rowid()) <= 0 || !seen.insert(m.get()).second) continue;
    request.messages.append(m);
  }
  // With nothing left there is no request, so the texts below start from a count of at least 1.
  if (request.messages.isEmpty()) return std::nullopt;
  request.messageText = request.spam ? QStringLiteral("Empty Spam?") : QStringLiteral("Empty Trash?");
  const qint64 n = request.messages.size();
  request.informativeText = n == 1 ? QStringLiteral("The message will be lost.")
                                   : QStringLiteral("All %1 messages will be lost.").arg(n);
  return request;
}

}  // namespace skylark
