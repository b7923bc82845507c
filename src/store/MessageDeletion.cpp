// Deleting a stored message from every table of its account's store, its files and the index.
#include <QDir>
#include <QFileInfo>

#include "core/Const.h"
#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/FullTextSearch.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// Removes what lies at the path; a link is removed itself, never followed.
bool removeEntry(const QString& path, QString* error) {
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) {
    if (QFile::remove(path)) return true;
    *error = QStringLiteral("cannot remove %1").arg(path);
    return false;
  }
  if (QDir(path).removeRecursively()) return true;
  *error = QStringLiteral("cannot remove folder %1").arg(path);
  return false;
}

}  // namespace

bool MessageRows::DeleteMessageAndBodyForMessage(const LightModelPtr& lm, bool trashingFakes) {
  if (!lm || lm->rowid() <= 0) return false;
  AccountStore& store = owner_.store();
  const qint64 rowid = lm->rowid();
  // Read before the row goes: both may come from the stored row.
  const QString messageId = lm->messageId();
  const QString subject = MessageThreading::getSubjectForThreading(*lm);
  const QVariantList args{rowid};
  bool ok = true;

  auto deleteIn = [&](const DbMultiPtr& set, const char* failure) {
    if (set && set->Generic(QStringLiteral("delete from %1 where idx = ?").arg(set->name()), args, rowid)) return;
    SystemLog(kLogWordError, QLatin1String(failure));
    ok = false;
  };
  deleteIn(store.dbMultiMessage(), "Cannot delete from message");
  deleteIn(store.dbMultiBody(), "Cannot delete from body");
  if (!store.search().DeleteSearchRow(rowid)) {
    SystemLog(kLogWordError, QStringLiteral("Cannot delete from search"));
    ok = false;
  }
  if (const DbQuillPtr rfc = store.dbRfc();
      !rfc || !rfc->Generic(QStringLiteral("delete from %1 where idx = ?").arg(rfc->name()), args)) {
    SystemLog(kLogWordError, QStringLiteral("Cannot delete from %1").arg(StoreSchema::kRfc));
    ok = false;
  }

  if (const DbQuillPtr data = store.dbData()) {
    data->inDatabase([&](DbConnection* db) {
      if (!db) {
        ok = false;
        return;
      }
      auto run = [&](const QString& table, const QString& statement, const QVariantList& values) {
        if (db->executeUpdate(statement.arg(table), values)) return;
        SystemLog(kLogWordError, QStringLiteral("Cannot delete from %1").arg(table));
        ok = false;
      };
      run(StoreSchema::kMessageId, QStringLiteral("delete from %1 where idx = ?"), args);
      if (messageId.isEmpty()) return;
      run(StoreSchema::kReply, QStringLiteral("delete from %1 where messageidReplied = ? OR messageidReply = ?"),
          {messageId, messageId});
      run(StoreSchema::kThread, QStringLiteral("delete from %1 where messageid = ?"), {messageId});
      if (!owner_.threading().RemoveSubjectThread(subject, rowid, *db)) {
        SystemLog(kLogWordError, QStringLiteral("Cannot update from %1").arg(StoreSchema::kSubjectThread));
        ok = false;
      }
    });
  } else {
    ok = false;
  }

  Const::Test([&] {
    return QStringLiteral("DeleteMessageAndBodyForRowid %1 %2 %3").arg(rowid).arg(owner_.who(), lm->description());
  });
  // The thread's list loses the record (instead of being dropped and rebuilt from the index).
  owner_.threading().members().Leave(lm, lm->threadid());
  if (const auto map = lm->_folderUids()) map->removeAllObjects();

  const StoreAccountPtr account = owner_.account();
  if (account && account->isPop() && owner_.setup().popStore) owner_.setup().popStore->DeleteLm(lm);

  // The files of the message: its row's folder, and the folder by Message-ID of older versions.
  for (const QString& path : {attachmentFolderForRow(owner_.setup().attachDir, rowid),
                              attachmentPath(owner_.setup().attachDir, messageId)}) {
    QString error;
    if (!path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !removeEntry(path, &error)) {
      SystemLog(kLogWordError, QStringLiteral("Cannot delete folder %1").arg(error));
    }
  }

  // The placeholder clean-up has already taken its orphans out of the index, under its queue.
  if (!trashingFakes) store.index().RemoveLightMessages({lm});
  return ok;
}

}  // namespace skylark
