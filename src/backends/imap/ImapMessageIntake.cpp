// Fetched messages into the store and the new-mail follow-ups, in their fixed order.
#include "backends/imap/ImapMessageIntake.h"

#include <QSet>

#include <chrono>
#include <utility>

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

BodiesDue ImapMessageIntake::takeBodiesToFetch(const FolderPtr& folder) {
  if (!folder) return {};
  std::lock_guard lock(bodiesMutex_);
  return bodies_.take(folder->rowid());
}

ImapMessageIntake::Built ImapMessageIntake::BuildRecords(const MCOIMAPMessageList& messages, const FolderPtr& folder,
                                                        qint64 opType) const {
  Built out;
  if (!folder) return out;
  const bool update = opType == OpUpdate;
  const AccountPtr model = account_.modelAccount();
  const QString mail = model ? model->mail() : QString();
  const qint64 limit = qint64(account_.fetchTime());
  // One batch names each UID once: a second message under a UID the batch already gave would be
  // a record the folder's map cannot hold (the map keeps one record per UID).
  QSet<uint32_t> seen;
  for (const MCOIMAPMessagePtr& m : messages) {
    if (!m) continue;
    if (m->uid() != 0 && seen.contains(m->uid())) {
      SystemLog(kLogWordError, QStringLiteral("ProcessMsgs %1 UID %2 twice in one answer: the second is passed over (%3)")
                                   .arg(folder->name())
                                   .arg(m->uid())
                                   .arg(m->header() ? m->header()->messageID() : QString()));
      continue;
    }
    if (m->uid() != 0) seen.insert(m->uid());
    // A FETCH answer that could not be read is stored as nothing: the folder check counts it
    // among the messages it passed over and asks for it again at the next check.
    if (m->isUnreadable()) {
      if (m->uid() == 0) {
        SystemLog(kLogWordError, QStringLiteral("ProcessMsgs %1 an answer without a UID could not be read: %2")
                                     .arg(folder->name(), m->unreadableReason()));
      } else {
        SystemLog(kLogWordError, QStringLiteral("ProcessMsgs %1 UID %2 could not be read (%3): tried again at the next check")
                                     .arg(folder->name())
                                     .arg(m->uid())
                                     .arg(m->unreadableReason()));
      }
      continue;
    }
    std::optional<MCOIMAPMessage> standIn;
    // New mail already flagged deleted is on its way out; older mail is kept as it stands.
    if (update && (m->flags() & MCOMessageFlagDeleted)) continue;
    std::optional<QString> id = standIn ? standIn->header()->messageID() : ImapRecordBuilder::messageIdFor(*m);
    if (!id || id->isEmpty()) {
      // Nothing to make an id of: one made from the message's place, the same at every check.
      id = ImapRecordBuilder::placeMessageId(mail, folder->name(), folder->uidValidity(), m->uid());
      SystemLog(kLogWordError, QStringLiteral("ProcessMsgs %1 UID %2 has no Message-ID, date or sender: stored as %3")
                                   .arg(folder->name())
                                   .arg(m->uid())
                                   .arg(*id));
      standIn = ImapRecordBuilder::withMessageId(*m, *id);
    }
    const MCOIMAPMessage& source = standIn ? *standIn : *m;
    LightModelPtr r = ImapRecordBuilder::recordFor(source, model, account_.PrefUseSenderdate());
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
    QList<const QString*> builtIds;  // the Message-ID each built record is stored under
    QList<const MessageIntake::RowArchives*> archives;
    built.reserve(fetched.records.size());
    builtIds.reserve(fetched.records.size());
    archives.reserve(fetched.archives.size());
    const bool archived = fetched.archives.size() == fetched.records.size();
    for (qsizetype i = 0; i < fetched.records.size(); ++i) {
      const QString& id = fetched.messageIds[i];
      if (folder->IsMovingMessage(id)) {
        Const::Test([&] { return QStringLiteral("----- ----- ----- Already Moving %1").arg(id); });
        continue;
      }
      built << fetched.records[i];
      builtIds << &id;
      if (archived) archives << &fetched.archives.at(i);  // kept in `fetched` until it is released
    }
    const bool limitReached = fetched.limitReached;
    if (limitReached) account_.folderRows().SaveEndFetchForFolder(folder, true);
    if (built.isEmpty()) return;

    if (update) neighbours_.PrepareRules(built, true, folder);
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
      // With the ids the rows were stored under: the batch's records carry no detail, and
      // reading the ids back costs the body fetch about as long as a few hundred bodies.
      QHash<qint64, const QString*> idOfRow;
      idOfRow.reserve(built.size());
      for (qsizetype i = 0; i < built.size(); ++i)
        if (built[i]->rowid() > 0) idOfRow.insert(built[i]->rowid(), builtIds[i]);
      BodiesDue due;
      for (const LightModelPtr& r : all) {
        if (!r || r->excerptLoaded() != 0) continue;
        due.records << r;
        if (const QString* id = idOfRow.value(r->rowid()); id && !id->isEmpty()) due.storedIds.insert(r->rowid(), *id);
      }
      due.inserted.reserve(inserted.size());
      for (const LightModelPtr& r : inserted)
        if (r) due.inserted.insert(r->rowid());
      // New INBOX mail is judged by the spam filter once its bodies are stored, from the texts
      // the body fetch reads (the batch keeps no source of its own to judge now).
      if (inbox && update && !inserted.isEmpty() && neighbours_.JudgesSpam(folder)) {
        due.judge = due.inserted;
        due.texts = std::make_shared<SpamTexts>();
      }
      if (!due.isEmpty()) {
        std::lock_guard lock(bodiesMutex_);
        bodies_[folder->rowid()].append(std::move(due));
      }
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
