// The intake of new messages: known or new by Message-ID, threading, rows, search rows, bodies,
// folder lists and the index. Each batch writes Data.db, and each touched Message and Search
// shard, in one transaction.
#include "store/MessageIntake.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <thread>

#include "core/Const.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "store/BodyStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DetailLoader.h"
#include "store/FullTextSearch.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

struct MessageIntake::Item {
  enum Kind { Skip, Known, Duplicate, New };
  LightModelPtr r;
  DetailPtr d;
  QString messageId;
  Kind kind = Skip;
  LightModelPtr existing;  // Known: the indexed record
  bool newThread = false;  // the in-memory thread id was handed out for this message
  bool stored = false;     // New: its Message row was written
  QString columns;         // New: its Message row, made before the shard's transaction
  QVariantList values;
};

namespace {

// Archiving a row's columns is most of a new message's cost and touches no shared state: the
// rows of a large batch are made on several threads, outside every database queue.
void makeRows(const QList<MessageIntake::Item*>& items, const std::function<void(MessageIntake::Item&)>& make) {
  const qsizetype n = items.size();
  const qsizetype threads = std::min<qsizetype>(std::max(1u, std::thread::hardware_concurrency()), n / 64);
  if (threads <= 1) {
    for (MessageIntake::Item* it : items) make(*it);
    return;
  }
  std::vector<std::thread> workers;
  for (qsizetype t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (qsizetype i = t; i < n; i += threads) make(*items[i]);
    });
  }
  for (std::thread& w : workers) w.join();
}

}  // namespace

MessageIntake::MessageIntake(MessageStore& owner) : owner_(owner) {}

void MessageIntake::logDb(const QString& text) const {
  LogController::sharedcontroller().Log(text, LogErrorLevel, OpDatabase, std::nullopt, owner_.account());
}

DbQuillPtr MessageIntake::hot(const DbQuillPtr& shard) {
  if (shard && !hot_.contains(shard.get())) {
    shard->SetCacheSize(AccountStore::kHotCachePages);
    shard->SetMmapSize(AccountStore::kHotMmapBytes);
    hot_.insert(shard.get());
  }
  return shard;
}

qint64 MessageIntake::GetRowIdForMessageId(DbConnection& data, const QString& messageId) {
  if (messageId.isEmpty()) return -1;
  DbCursor c =
      data.executeQuery(QStringLiteral("select idx from %1 where messageid = ?").arg(StoreSchema::kMessageId), {messageId});
  if (!c.isValid() || !c.next()) return -1;
  return c.int64ForColumn(0);
}

qint64 MessageIntake::GetRowIdForMessageId(const QString& messageId) {
  const DbQuillPtr data = owner_.store().dbData();
  if (messageId.isEmpty() || !data) return -1;
  qint64 out = -1;
  data->inDatabase([&](DbConnection* db) {
    if (db) out = GetRowIdForMessageId(*db, messageId);
  });
  return out;
}

QString MessageIntake::MessageColumns(const LightModelExtension& d, QVariantList* values, LightModel& r) {
  QString columns = QStringLiteral(
      "idx, messageId, subject, uidfolderid, senderMailInt, senderAddr, senderDate, rcvDate, xPriority, replyTox, tox, "
      "ccx, bccx, referencex, inReplyTox, attachmentscount, attachmentsInternal, attachmentsExternal, threadid, "
      "threadidSubj, encrypted");
  QList<AttachmentPtr> internal, external;
  for (const AttachmentPtr& a : d.attachments.get().value_or(QList<AttachmentPtr>())) {
    if (!a) continue;
    (a->IsInternal() ? internal : external) << a;
  }
  // A date without value binds NULL, which the NOT NULL column refuses.
  auto date = [](const QDateTime& t) { return t.isValid() ? QVariant(t) : QVariant(); };
  *values = {r.rowid(),
             d.messageId.get(),
             d.subjectExt(),
             ArchiveFolderUids(r.FolderUids()),
             r.senderMailInt(),
             ArchiveAddress(d.addr.get()),
             date(d.senderDatey.get()),
             date(d.rcvDatey.get()),
             d.xPriority.load(),
             ArchiveAddresses(d.replyTo.get()),
             ArchiveAddresses(d.to.get()),
             ArchiveAddresses(d.cc.get()),
             ArchiveAddresses(d.bcc.get()),
             ArchiveStrings(d.reference.get()),
             ArchiveStrings(d.inReplyTo.get()),
             r.attachmentCount(),
             ArchiveAttachments(internal),
             ArchiveAttachments(external),
             d.threadIdy.load(),
             d.threadIdSubjy.load(),
             d.encrypted.load()};
  if (const QString key = d.changeKey.get(); !key.isEmpty()) {
    columns += QStringLiteral(",changeKey");
    *values << key;
  }
  if (const QVariantMap meeting = d.meeitng.get(); !meeting.isEmpty()) {
    columns += QStringLiteral(",meeting");
    *values << ArchiveVariant(meeting);
  }
  return columns;
}

MessageIntake::Result MessageIntake::AddMessagesDb(const QList<LightModelPtr>& records, const FolderPtr& folder,
                                                   bool unloadExt) {
  Result result;
  if (!folder || records.isEmpty()) {
    SystemLog(kLogWordError, QStringLiteral("AddMessages %1 FOLDER NULL").arg(owner_.who()));
    return result;
  }
  QList<Item> items;
  items.reserve(records.size());
  for (const LightModelPtr& r : records) {
    Item it;
    it.r = r;
    items.append(it);
  }
  // Newest first; records without a date go last.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    const QDateTime da = a.r ? a.r->senderDate() : QDateTime(), db = b.r ? b.r->senderDate() : QDateTime();
    return da > db;
  });
  owner_.store().queueDbAddMessages()->sync([&] { runBatch(items, folder, unloadExt, result); });
  return result;
}

void MessageIntake::runBatch(QList<Item>& items, const FolderPtr& folder, bool unloadExt, Result& result) {
  AccountStore& store = owner_.store();
  MessageThreading& threading = owner_.threading();
  const StoreAccountPtr account = owner_.account();
  const bool pop = account && account->isPop();
  const bool local = account && account->isLocalAccount();
  const bool imap = account && account->isImap();
  const bool exchange = account && account->isExchange();
  const bool subjectOn = account && account->PrefUseSubjThreading();
  const DbQuillPtr data = store.dbData();
  const DbMultiPtr messages = store.dbMultiMessage();
  auto guard = [&](const char* step, const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      LogController::sharedcontroller().LogException(QStringLiteral("AddMessagesDb"), e, OpDatabase, account);
      if (Const::sharedConst().skoppia()) SystemLog(kLogWordError, QStringLiteral("AddMessagesDb %1").arg(QLatin1String(step)));
    }
  };

  // 1. Data.db, in one transaction: identity, known or new, threading and Reply rows.
  MessageThreading::Pending pending;
  QHash<QString, qint64> pendingIds;  // Message-ID -> row id of the batch's new records
  const bool committed = data && data->inTransaction(QStringLiteral("AddMessagesDb"), [&](DbConnection* db, bool*) {
    if (!db) return;
    threading.LoadCounters(*db);
    for (Item& it : items) {
      guard("identity", [&] {
        it.d = it.r ? it.r->_realExt() : nullptr;
        it.messageId = it.d ? it.d->messageId.get() : QString();
        if (!it.r || !it.d || it.messageId.isEmpty()) {
          SystemLog(kLogWordError, QStringLiteral("AddMessagesDb NULL Message"));
          return;
        }
        if (pendingIds.contains(it.messageId)) {
          // An older copy of a message this batch already stores: the newer one stands.
          it.kind = Item::Duplicate;
          it.r->setRowid(pendingIds.value(it.messageId));
          return;
        }
        qint64 rowid = GetRowIdForMessageId(*db, it.messageId);
        if (rowid < 1) {
          rowid = db->executeUpdate(QStringLiteral("insert into %1 (messageId) values (?)").arg(StoreSchema::kMessageId),
                                    {it.messageId})
                      ? db->lastInsertRowId()
                      : -1;
        }
        if (rowid < 1) {
          SystemLog(kLogWordError, QStringLiteral("no rowid !!!"));
          return;
        }
        it.existing = store.index().LightMessageForRowId(rowid);
        it.r->setRowid(rowid);
        if (it.existing) {
          it.kind = Item::Known;
          return;
        }
        it.kind = Item::New;
        if (pop || local) it.d->tempUid.store(rowid);
        it.r->AddFolderInsert(folder, it.d->tempUid.load(), it.d->flags.load());
        const qint64 subjBefore = store.maxThreadSubjId.load();
        threading.SubjectThreading(*db, it.r, &pending);
        const qint64 refBefore = store.maxThreadId.load();
        if (it.d->threadIdy.load() == 0) {
          if (const auto t = threading.Threading(*db, it.messageId, it.d->reference.get().value_or(QStringList()),
                                                 it.d->inReplyTo.get().value_or(QStringList()), &pending)) {
            it.d->threadIdy.store(*t);
          }
        }
        threading.ReplyTo(*db, it.r, it.messageId);
        it.r->setThreadid(subjectOn ? it.d->threadIdSubjy.load() : it.d->threadIdy.load());
        it.newThread = subjectOn ? it.r->threadid() > subjBefore : it.r->threadid() > refBefore;
        pending.insert(rowid, it.r);
        pendingIds.insert(it.messageId, rowid);
      });
    }
  });
  if (!committed) {
    // Row ids handed out in a transaction that did not commit are not the messages' own.
    SystemLog(kLogWordError, QStringLiteral("AddMessagesDb %1 Data transaction failed").arg(owner_.who()));
    for (Item& it : items) {
      if (it.kind == Item::New || it.kind == Item::Duplicate) it.kind = Item::Skip;
    }
  }

  // 2. The Message rows, one transaction per shard.
  QMap<qint64, QList<Item*>> byShard;
  QList<Item*> fresh;
  for (Item& it : items) {
    if (it.kind == Item::New && messages) {
      byShard[messages->ridFromRowId(it.r->rowid())] << &it;
      fresh << &it;
    }
  }
  makeRows(fresh, [](Item& it) {
    try {
      it.columns = MessageColumns(*it.d, &it.values, *it.r);
    } catch (const std::exception&) {
      it.columns.clear();  // written as a failure below
    }
  });
  for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
    const bool ok = hot(messages->dbForRid(g.key()))->inTransaction(QStringLiteral("AddMessagesDbRows"), [&](DbConnection* db, bool*) {
      if (!db) return;
      for (Item* it : g.value()) {
        guard("row", [&] {
          if (it->columns.isEmpty()) return;
          it->stored = db->executeUpdate(QStringLiteral("insert into %1 (%2) values (%3)")
                                             .arg(messages->name(), it->columns, DbQuill::MultiWhere(it->values.size())),
                                         it->values);
          it->values.clear();
        });
      }
    });
    for (Item* it : g.value()) {
      if (!ok) it->stored = false;
      if (!it->stored) {
        logDb(QStringLiteral("Cannot Insert in Msgs message %1 %2").arg(it->messageId).arg(it->r->rowid()));
      }
    }
  }

  // 3. Search rows, only for messages whose row exists, one transaction per shard.
  if (const DbMultiPtr search = store.dbMultiSearch()) {
    QMap<qint64, QList<Item*>> bySearch;
    for (Item& it : items) {
      if (it.kind == Item::New && it.stored) bySearch[search->ridFromRowId(it.r->rowid())] << &it;
    }
    for (auto g = bySearch.cbegin(); g != bySearch.cend(); ++g) {
      hot(search->dbForRid(g.key()))->inTransaction(QStringLiteral("AddMessagesDbSearch"), [&](DbConnection* db, bool*) {
        if (!db) return;
        for (Item* it : g.value()) {
          guard("search", [&] {
            if (!FullTextSearch::InsertSearchRow(*db, SearchRow::fromRecord(*it->r))) {
              logDb(QStringLiteral("Cannot Insert Search in ADDMessages message %1 %2").arg(it->messageId).arg(it->r->rowid()));
            }
          });
        }
      });
    }
  }

  // 4. Reply links of the stored messages; and what a message that could not be stored left in
  //    Data.db (its Reply row and its place in its subject row).
  QList<MessageThreading::ReplyLink> links;
  QList<Item*> failed;
  for (Item& it : items) {
    if (it.kind == Item::New && !it.stored) failed << &it;
  }
  if (data) {
    data->inDatabase([&](DbConnection* db) {
      if (!db) return;
      for (Item& it : items) {
        if (it.kind == Item::New && it.stored) guard("reply", [&] { links << threading.ReplyLinksFor(*db, *it.r, it.messageId); });
      }
      for (Item* it : failed) {
        db->executeUpdate(QStringLiteral("delete from %1 where messageidReply = ?").arg(StoreSchema::kReply), {it->messageId});
        threading.RemoveSubjectThread(*it->r, *db);
      }
    });
  }
  if (!links.isEmpty()) threading.ApplyReplyLinks(links);

  // 5. Bodies that arrive with the message (POP, local, Exchange with bodies), in one batch.
  const bool withBody = pop || local || (exchange && owner_.downloadBody());
  if (withBody) {
    QList<BodyStore::BodyEntry> entries;
    QList<Item*> owners;
    for (Item& it : items) {
      if (it.kind != Item::New || !it.stored) continue;
      entries.append({it.r, it.d->plainBody.get().value_or(QString()), it.d->htmlBody.get().value_or(QString()),
                      it.d->excerptExt(), std::nullopt});
      owners << &it;
    }
    QList<bool> written;
    if (!entries.isEmpty()) owner_.bodies().AddBodyMultiple(entries, false, &written);
    for (qsizetype i = 0; i < owners.size(); ++i) {
      Item* it = owners[i];
      guard("body", [&] {
        if (!written.value(i)) {
          SystemLog(kLogWordError, pop ? QStringLiteral("cannot insert pop body")
                                       : local ? QStringLiteral("cannot insert acc local body")
                                               : QStringLiteral("cannot insert exch body"));
        }
        if (pop && (!owner_.setup().popStore || !owner_.setup().popStore->CreateWithLm(it->r))) {
          SystemLog(kLogWordError, QStringLiteral("Cannot Save eml %1").arg(it->d->subjectExt()));
        }
        it->r->setExcerptLoaded(1);
        writeAttachmentFiles(*it->d);
      });
    }
  }

  // 6. Raw sources of encrypted messages, kept where no server holds them.
  for (Item& it : items) {
    if (it.kind != Item::New || !it.stored || it.d->encrypted.load() == 0 || pop || imap) continue;
    if (const auto raw = it.d->rfcData.get(); raw && !raw->isEmpty()) owner_.rows().AddRfcDataForRowid(it.r->rowid(), *raw);
  }

  // 7. Server copies of local sent messages and drafts.
  const qint64 code = folder->standardFolderid();
  const auto& outbox = owner_.setup().outbox;
  if (outbox && account && (imap || exchange || pop) && (code == kFolderDrafts || code == kFolderSentMail)) {
    for (Item& it : items) {
      if (it.kind != Item::New || !it.stored) continue;
      guard("outbox", [&] {
        const LightModelPtr localMessage = outbox->MessagesForMessageId(it.messageId, account->rowid());
        if (!localMessage) return;
        const qint64 uid = it.d->tempUid.load();
        if ((imap || pop) && code == kFolderDrafts) {
          outbox->UpdateLocalAppendedDraftDb(localMessage, uid);
        } else if (code == kFolderSentMail) {
          outbox->UpdateLocalAppendedPostSendDb(localMessage, uid);
          outbox->UpdateLocalSending({localMessage}, 18);
        }
      });
    }
  }

  // 8. The stored records join their folder, the index and their thread's list.
  for (Item& it : items) {
    if (it.kind == Item::New && it.stored) result.inserted << it.r;
  }
  if (!result.inserted.isEmpty()) {
    if (unloadExt) {
      for (const LightModelPtr& r : result.inserted) r->UnloadRealExt();
    }
    folder->AddMessages(result.inserted);
    store.index().AddLightMessages(result.inserted);
    for (Item& it : items) {
      if (it.kind == Item::New && it.stored) threading.members().Join(it.r, it.r->threadid(), it.newThread);
    }
  }

  // 9. Known messages gain the folder, or their real uid in place of a placeholder.
  for (Item& it : items) {
    if (it.kind == Item::Known) {
      guard("known", [&] {
        const qint64 uid = it.d->tempUid.load();
        const LightModelPtr& e = it.existing;
        if (e->AddFolderx(folder, uid, it.d->flags.load())) {
          result.updated << e;
        } else {
          const qint64 current = e->UidForFolderId(folder->rowid());
          if (current < 0 && current != uid) {
            e->AddForcingFolder(folder, uid);
            result.updated << e;
          } else if (current == uid) {
            Const::Test([&] { return QStringLiteral("SAME UID %1 [%2][%3]").arg(folder->name()).arg(current).arg(uid); });
          }
        }
      });
    }
    if (unloadExt && it.r && it.kind != Item::New) it.r->UnloadRealExt();
    if (unloadExt && it.r && it.kind == Item::New && !it.stored) it.r->UnloadRealExt();
  }
}

void MessageIntake::writeAttachmentFiles(const LightModelExtension& d) {
  const QString base = owner_.setup().attachDir;
  for (const AttachmentPtr& a : d.attachments.get().value_or(QList<AttachmentPtr>())) {
    if (!a) continue;
    const auto bytes = a->data();
    const auto path = a->path();
    if (!bytes || bytes->isEmpty() || !path || path->isEmpty()) continue;
    // Paths are built from mail: only those inside the account's attachment folder are written.
    if (base.isEmpty() || !PathLiesUnder(*path, base)) {
      SystemLog(kLogWordError, QStringLiteral("AddMessagesDb attachment outside the attachment folder %1").arg(*path));
      continue;
    }
    const QString dir = QFileInfo(*path).absolutePath();
    if (!QFileInfo::exists(dir)) QDir().mkpath(dir);
    QSaveFile file(*path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(*bytes);
      file.commit();
    }
  }
}

bool MessageIntake::updateColumn(const LightModelPtr& lm, const QString& column, const QVariant& value,
                                 const QString& failure) {
  if (!lm) return false;
  const DbMultiPtr messages = owner_.store().dbMultiMessage();
  const qint64 rowid = lm->rowid();
  if (messages && messages->Generic(QStringLiteral("update %1 set %2 = ? where rowid = ?").arg(messages->name(), column),
                                    {value, rowid}, rowid)) {
    owner_.details().CleanFullFromCache(rowid);
    return true;
  }
  SystemLog(kLogWordError, QStringLiteral("%1 Cannot Update %2").arg(failure).arg(rowid));
  return false;
}

bool MessageIntake::UpdateMessageInfo(const LightModelPtr& lm, const QVariant& data) {
  return updateColumn(lm, QStringLiteral("infox"), ArchiveVariant(data), QStringLiteral("UpdateMessageInfo"));
}

bool MessageIntake::UpdateMessageMeeting(const LightModelPtr& lm, const QVariantMap& meeting) {
  return updateColumn(lm, QStringLiteral("meeting"), ArchiveVariant(meeting), QStringLiteral("UpdateMessageMeeting"));
}

bool MessageIntake::UpdateMessageCrypto(const LightModelPtr& lm, qint64 crypto) {
  if (!lm || crypto == lm->encrypted()) return false;
  return updateColumn(lm, QStringLiteral("encrypted"), crypto, QStringLiteral("UpdateMessageCrypto"));
}

}  // namespace skylark
