// Fetched messages into the store and the new-mail follow-ups, in their fixed order.
#include "backends/imap/ImapMessageIntake.h"

#include <QSet>

#include <chrono>

#include "backends/imap/ImapRecordBuilder.h"
#include "core/Const.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/ImapFlags.h"
#include "store/MessageIntake.h"

namespace skylark {

qint64 ImapMessageIntake::NotificationBaseline(const FolderPtr& folder) {
  if (!folder || folder->standardFolderid() != kFolderInbox) return 1;
  const std::optional<qint64> high = folder->MaxUid();
  return high && *high >= 1 ? *high : 1;
}

QList<LightModelPtr> ImapMessageIntake::takeBodiesToFetch() {
  QList<LightModelPtr> out;
  out.swap(bodies_);
  return out;
}

ImapMessageIntake::Built ImapMessageIntake::BuildRecords(const MCOIMAPMessageList& messages, const FolderPtr& folder,
                                                        qint64 opType) const {
  Built out;
  if (!folder) return out;
  const bool update = opType == OpUpdate;
  const AccountPtr model = account_.modelAccount();
  const qint64 limit = qint64(account_.fetchTime());
  for (const MCOIMAPMessagePtr& m : messages) {
    if (!m) continue;
    // New mail already flagged deleted is on its way out; older mail is kept as it stands.
    if (update && (m->flags() & MCOMessageFlagDeleted)) continue;
    const std::optional<QString> id = ImapRecordBuilder::messageIdFor(*m);
    if (!id || id->isEmpty()) continue;
    LightModelPtr r = ImapRecordBuilder::recordFor(*m, model, account_.PrefUseSenderdate());
    if (!r) {
      SystemLog(kLogWordError, QStringLiteral("ProcessMsgs Messages NIL %1").arg(m->header() ? m->header()->subject() : QString()));
      continue;
    }
    if (account_.fetchChoose() != 100 && limit > r->senderDateMSecs() / 1000) out.limitReached = true;
    // The row's archives are made here too, off the store's thread.
    // (A record without its detail is passed over by the intake.)
    const DetailPtr d = r->_realExt();
    out.archives << (d ? MessageIntake::ArchiveRow(*d) : MessageIntake::RowArchives{});
    out.details << d;
    out.records << r;
    out.messageIds << *id;
  }
  return out;
}

QList<LightModelPtr> ImapMessageIntake::ProcessMsg(const MCOIMAPMessageList& messages, const FolderPtr& folder,
                                                   qint64 opType, qint64 baseline) {
  Built built = BuildRecords(messages, folder, opType);
  return ProcessRecords(built, folder, opType, baseline);
}

QList<LightModelPtr> ImapMessageIntake::ProcessRecords(Built& fetched, const FolderPtr& folder, qint64 opType,
                                                       qint64 baseline, bool recount) {
  QList<LightModelPtr> inserted;
  if (!account_.GoOn() || fetched.records.isEmpty() || !folder || folder->isNotImap() || !folder->selectable() ||
      folder->lockUpdate()) {
    return inserted;
  }
  const bool update = opType == OpUpdate;
  const qint64 code = folder->standardFolderid();
  const bool inbox = code == kFolderInbox;

  folder->queueProcessFolderMessages()->sync([&] {
    QList<LightModelPtr> built;
    QList<const MessageIntake::RowArchives*> archives;
    built.reserve(fetched.records.size());
    archives.reserve(fetched.archives.size());
    const bool archived = fetched.archives.size() == fetched.records.size();
    for (qsizetype i = 0; i < fetched.records.size(); ++i) {
      const QString& id = fetched.messageIds[i];
      if (folder->IsMovingMessage(id)) {
        Const::Test([&] { return QStringLiteral("----- ----- ----- Already Moving %1").arg(id); });
        continue;
      }
      built << fetched.records[i];
      if (archived) archives << &fetched.archives.at(i);  // kept in `fetched` until it is released
    }
    const bool limitReached = fetched.limitReached;
    if (limitReached) account_.folderRows().SaveEndFetchForFolder(folder, true);
    if (built.isEmpty()) return;

    const auto before = std::chrono::steady_clock::now();
    const MessageIntake::Result stored = account_.messages().intake().AddMessagesDb(built, folder, true, archives);
    storeNanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
    inserted = stored.inserted;
    QList<LightModelPtr> all = stored.inserted + stored.updated;
    if (all.isEmpty()) {
      if (recount) folder->UpdateUnread();
      return;
    }
    auto dropLeft = [&](const QList<LightModelPtr>& handled) {
      // A message a rule or the filter took out of this folder is no longer this folder's news.
      for (const LightModelPtr& r : handled) {
        if (r && !r->UidFlagsFolderId(folder->rowid())) all.removeAll(r);
      }
    };

    if (code == kFolderSentMail && update && account_.PrefUseAutoreadSent()) neighbours_.MarkMessages(all, 2, folder);
    if (account_.messages().downloadBody() || (update && inbox)) {
      for (const LightModelPtr& r : all) {
        if (r && r->excerptLoaded() == 0) bodies_ << r;
      }
    }
    if (inbox && update) {
      const QList<LightModelPtr> spam = neighbours_.FilterSpam(inserted);
      for (const LightModelPtr& r : spam) all.removeAll(r);
    }
    if (update && !all.isEmpty()) dropLeft(neighbours_.InOutboundRules(all, true, folder));
    if (!all.isEmpty()) neighbours_.AddLayoutMessages(folder, all);
    if (update && inbox && account_.PrefNotifications() && account_.notify()) {
      for (const LightModelPtr& r : all) {
        const UidFlagsPtr e = r ? r->UidFlagsFolderId(folder->rowid()) : nullptr;
        if (e && e->uid() > baseline && !(e->flags() & kFlagSeen)) neighbours_.Notify(r);
      }
    }
    if (recount) {
      folder->UpdateUnread();
      neighbours_.FolderCountChanged();
    }
  });
  return inserted;
}

}  // namespace skylark
