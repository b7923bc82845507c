// The attachment records of a downloaded IMAP message and their files: parts referenced from
// the HTML body by "cid:" are inline (INTERNAL, named by Content-ID), every other part is an
// attachment proper (EXTERNAL, named by its file name, made unique). Files live in one folder
// per message row, so two records that share a Message-ID never share or overwrite files.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>

#include "backends/imap/ImapContentHooks.h"
#include "backends/imap/ImapSyncAccount.h"
#include "platform/mail/MCOAbstractPart.h"

namespace skylark {

class MCOIMAPSession;
class MCOMessageParser;

class ImapAttachments {
 public:
  // Which files a parse writes.
  static constexpr int kModeInternal = 1, kModeExternal = 2, kModeBoth = 3;

  ImapAttachments(ImapSyncAccount& account, ImapContentHooks& hooks) : account_(account), hooks_(hooks) {}

  // The parser's attachments, then its inline HTML parts (marked inline), then its calendar
  // parts that are in neither.
  static QList<MCOPartPtr> PartList(const MCOMessageParser& parser);
  // Makes the records, writes the files the mode asks for (each atomically, every path checked
  // to lie inside the message's folder) and stores the list. An EXTERNAL part whose file an
  // earlier download wrote with the same name and bytes keeps that file. `error`, when given,
  // gets a failure that kept the list from being stored.
  QList<AttachmentPtr> ParseAttachment(const QString& html, const QList<MCOPartPtr>& parts, const LightModelPtr& lm,
                                       const FolderPtr& folder, int mode, Error* error = nullptr);
  // ParseAttachment without the store: the records made and their files written, the list left
  // for the caller to store (many messages' lists in one transaction). `earlier`: the row's
  // stored list (StoredLists), read only when the mode writes attachments proper.
  QList<AttachmentPtr> MakeAttachments(const QString& html, const QList<MCOPartPtr>& parts, const LightModelPtr& lm, int mode,
                                       QList<AttachmentPtr> earlier, Error* error = nullptr);
  static bool readsEarlier(int mode) { return (mode & kModeExternal) != 0; }
  // The stored lists of the records, read together (one statement per shard), for MakeAttachments.
  QHash<qint64, QList<AttachmentPtr>> StoredLists(const QList<LightModelPtr>& records);

  // The attachment download on a session the caller holds: the message's server folders in
  // turn, until one gave the message and its parts were written (mode 2). An error only when no
  // folder did; the last one met. `stop`, when given and set meanwhile, ends it before the next
  // folder and before anything fetched is written, with a connection error "cancelled".
  Error FetchAttachments(MCOIMAPSession& session, const LightModelPtr& lm, const std::atomic<bool>* stop = nullptr);

  // One download per message at a time: false when one is queued or running.
  bool beginDownload(qint64 rowid);
  void endDownload(qint64 rowid);

 private:
  ImapSyncAccount& account_;
  ImapContentHooks& hooks_;
  std::mutex mutex_;
  QSet<qint64> downloading_;
};

}  // namespace skylark
