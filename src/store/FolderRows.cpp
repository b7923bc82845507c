// The Folder rows of an account's data file.
#include "store/FolderRows.h"

#include "core/LogSink.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {
// Turns folder objects and server folder lists into rows of the Folder table and back, with a
// second table for the counts of messages passed over. Single statements go straight to the data
// file's queue; list imports insert and read back in one turn on it and build their folder objects
// afterwards. The account is held weakly and the data file may be null, so methods check what they
// need and otherwise return an empty, null or false result, or just log. Virtual and local folders
// are stored through AddFolder and then registered with the account. Settings travel as an archive
// in the infox column, which starts as an empty dictionary unless the folder object supplies its
// own.
const QByteArray& emptyDictionaryArchive() {
  // Archived on the first call and shared from then on, as the bytes are the same for each new
  // row.
  static const QByteArray bytes = KeyedArchive::archive(ArchiveValue::dictionary(false));
  return bytes;
}
// Values are bound by position, so each caller must pass them in this column order.
const QString kInsert =
    QStringLiteral("insert into %1 (name, standardFolderid, fetched, selectable, infox) values (?,?,?,?,?)").arg(StoreSchema::kFolder);
// The same columns with the server's folder id added as the sixth value.
const QString kInsertExchange =
    QStringLiteral("insert into %1 (name, standardFolderid, fetched, selectable, infox, uniqueIdx) values (?,?,?,?,?,?)")
        .arg(StoreSchema::kFolder);
}  // namespace

// The weak pointer keeps this object from holding the account alive, so account() can return null
// at any call.
FolderRows::FolderRows(std::weak_ptr<StoreAccount> account, DbQuillPtr data) : account_(std::move(account)), data_(std::move(data)) {}

QString FolderRows::who() const {
  const auto acc = account();
  return acc ? acc->mail() : QString();
}

// Read both when a virtual folder is made and by the one-time migration. A code added here later
// hides folders made from then on, but not one already present in an account whose migration is
// recorded.
QList<qint64> FolderRows::FolderToHide() {
  return {kFolderDone, kFolderNotes, kFolderMute, kFolderVirtualAllMail, kFolderLocalSent, kFolderLocalDrafts, kFolderSending};
}

QString FolderRows::MigrationKey(const QString& mail) { return QStringLiteral("_var_MigrateToHiddenVirtualFolder_var_%1").arg(mail); }

DbRows FolderRows::FolderRowsAll() {
  if (!data_) return {};
  return data_->Select(QStringLiteral("select rowid, * from %1").arg(StoreSchema::kFolder));
}

// A read error is reported, and whatever rows came back are still used.
QHash<qint64, int> FolderRows::LoadPassedOver(qint64 folderRowid) {
  QHash<qint64, int> out;
  if (!data_) return out;
  Error error;
  const DbRows rows = data_->Select(QStringLiteral("select key, tries from %1 where folder = ?").arg(StoreSchema::kPassedOver),
                                    {folderRowid}, &error);
  if (!error.ok()) reportError(error, QStringLiteral("LoadPassedOver %1").arg(folderRowid));
  for (const QVariantMap& row : rows) {
    const qint64 key = row.value(QStringLiteral("key")).toLongLong();
    const int tries = row.value(QStringLiteral("tries")).toInt();
    // Negative keys are valid, so only 0 is refused, which is also what a missing or unreadable
    // value converts to. A row with key -12 and 3 tries is kept; one with key 0 or 0 tries is
    // dropped.
    if (key != 0 && tries > 0) out.insert(key, tries);
  }
  return out;
}

// Replaces the folder's whole set: the old rows go, then one row is written for each entry. An
// empty hash therefore just clears the folder. If any insert fails, the rollback brings the old
// rows back.
bool FolderRows::SavePassedOver(qint64 folderRowid, const QHash<qint64, int>& tries) {
  if (!data_) return false;
  const bool ok = data_->inTransaction(QStringLiteral("SavePassedOver"), [&](DbConnection* db, bool* rollback) {
    if (!db) return;
    if (!db->executeUpdate(QStringLiteral("delete from %1 where folder = ?").arg(StoreSchema::kPassedOver), {folderRowid})) {
      *rollback = true;
      return;
    }
    const QString insert = QStringLiteral("insert into %1 (folder, key, tries) values (?,?,?)").arg(StoreSchema::kPassedOver);
    for (auto it = tries.cbegin(); it != tries.cend(); ++it) {
      if (!db->executeUpdate(insert, {folderRowid, it.key(), it.value()})) {
        *rollback = true;
        return;
      }
    }
  });
  if (!ok) SystemLog(kLogWordError, QStringLiteral("SavePassedOver Cannot Update folder %1 %2").arg(folderRowid).arg(who()));
  return ok;
}

// Returns the same object whether or not the insert worked, so a caller that needs the row must
// look at its row id. The row is written as selectable and with empty settings whatever the folder
// holds; UpdateFolderDb stores the real ones.
FolderPtr FolderRows::AddFolder(const FolderPtr& folder) {
  if (!folder) return nullptr;
  // A missing data file gives -1 and so takes the same logged path as a failed insert.
  const qint64 rowid = data_ ? data_->GenericLastRowid(kInsert, {folder->name(), folder->standardFolderid(), folder->fetched(), true,
                                                                 emptyDictionaryArchive()})
                             : -1;
  if (rowid >= 0) {
    folder->setRowid(rowid);
  } else {
    SystemLog(kLogWordError, QStringLiteral("AddFolder Insert Error %1").arg(folder->description()));
  }
  return folder;
}

// Rewrites the row from the object, settings included, and finds it by row id, so the folder must
// have been stored before. The UID validity and the server id are not among these columns; they
// have their own methods.
bool FolderRows::UpdateFolderDb(const FolderPtr& folder) {
  if (!folder) return false;
  const bool ok = data_ && data_->Generic(QStringLiteral("update %1 set name = ?, standardFolderid = ?, fetched = ?, selectable = ?, "
                                                         "infox = ?  where idx = ?")
                                              .arg(StoreSchema::kFolder),
                                          {folder->name(), folder->standardFolderid(), folder->fetched(), folder->selectable(),
                                           folder->Info(), folder->rowid()});
  if (!ok) SystemLog(kLogWordError, QStringLiteral("UpdateStandardFolder FAIL %1").arg(folder->name()));
  return ok;
}

void FolderRows::SaveEndFetchForFolder(const FolderPtr& folder, bool end) {
  if (!folder) return;
  // The object is changed before the row and keeps the new mark even if the write fails.
  folder->setFetched(end ? 1 : 0);
  if (!data_ || !data_->Generic(QStringLiteral("update %1 set fetched = ? where idx = ?").arg(StoreSchema::kFolder),
                                {end ? 1 : 0, folder->rowid()})) {
    SystemLog(kLogWordError, QStringLiteral("SaveEndFetchForFolder Cannot Update %1").arg(folder->name()));
  }
}

// Writes the row only; the folder object is not given the new value here.
void FolderRows::SaveUidValidityForFolder(const FolderPtr& folder, qint64 uidValidity) {
  if (!folder) return;
  if (!data_ || !data_->Generic(QStringLiteral("update %1 set uidvalidity = ? where idx = ?").arg(StoreSchema::kFolder),
                                {uidValidity, folder->rowid()})) {
    SystemLog(kLogWordError, QStringLiteral("SaveUidValidityForFolder Cannot Update %1").arg(folder->name()));
  }
}

// Stores the id the object already carries, so the caller sets the new one on it first.
bool FolderRows::SaveUniqueIdxForFolder(const FolderPtr& folder) {
  if (!folder) return false;
  const bool ok = data_ && data_->Generic(QStringLiteral("update %1 set uniqueIdx = ? where idx = ?").arg(StoreSchema::kFolder),
                                          {folder->uniqueIdx(), folder->rowid()});
  if (!ok) SystemLog(kLogWordError, QStringLiteral("SaveUniqueIdxForFolder Cannot Update %1").arg(folder->name()));
  return ok;
}

// The result holds only folders that were stored, read back and built, so it can be shorter than
// the input and must not be matched to it by position.
QList<FolderPtr> FolderRows::AddFoldersDbFolderModelImap(const QList<FolderListEntry>& folders) {
  QList<FolderPtr> out;
  const auto acc = account();
  if (!data_) return out;
  QList<QVariantMap> rows;
  data_->inDatabase([&](DbConnection* db) {
    if (!db) return;
    for (const FolderListEntry& entry : folders) {
      if (entry.name.isEmpty()) continue;
      // There is no transaction here: an entry that fails is logged and skipped, and the rows
      // inserted before it stay.
      if (!db->executeUpdate(kInsert, {entry.name, 0, 0, entry.selectable, emptyDictionaryArchive()})) {
        SystemLog(kLogWordError, QStringLiteral("AddFoldersDbFolderModelImap Insert Error %1").arg(entry.name));
        continue;
      }
      // Read back so that the folder object is built from the stored row, with the row id the
      // database gave it.
      DbCursor cursor = db->executeQuery(QStringLiteral("select rowid, * from %1 where name = ?").arg(StoreSchema::kFolder), {entry.name});
      if (cursor.next()) rows.append(cursor.rowDictionary());
      cursor.close();
    }
  });
  // Folder objects are made outside the file's queue: making one may reach other queues.
  for (const QVariantMap& row : rows) {
    if (FolderPtr folder = FolderModel::initFolder(row, acc)) out.append(folder);
  }
  return out;
}

// Unlike AddFolder, this returns null when the insert fails, and the folder is then left
// unchanged.
FolderPtr FolderRows::AddFolderDbExchange(const FolderPtr& folder) {
  if (!folder || !data_) return nullptr;
  const qint64 rowid =
      data_->GenericLastRowid(kInsertExchange, {folder->name(), 0, 0, true, emptyDictionaryArchive(), folder->uniqueIdx()});
  if (rowid < 0) {
    SystemLog(kLogWordError, QStringLiteral("AddFolderDbExchange error"));
    return nullptr;
  }
  folder->setRowid(rowid);
  return folder;
}

QList<FolderPtr> FolderRows::AddFoldersDbFolderModelExchange(const QList<FolderModel::ExchangeFolder>& folders) {
  QList<FolderPtr> out;
  const auto acc = account();
  if (!data_) return out;
  // Made first: each row stores its folder object's settings.
  QList<QPair<const FolderModel::ExchangeFolder*, FolderPtr>> made;
  // Taken by reference because `made` and `rows` keep pointers to these records. With a copy per
  // turn the pointers would dangle; as it is, they stay good for the whole call, since `folders`
  // is not changed.
  for (const auto& record : folders) {
    if (record.name.isEmpty() || record.displayName.isEmpty()) continue;
    made.append({&record, FolderModel::initExFolder(&record, acc)});
  }
  QList<QPair<const FolderModel::ExchangeFolder*, QVariantMap>> rows;
  data_->inDatabase([&](DbConnection* db) {
    if (!db) return;
    for (const auto& [record, folder] : made) {
      // A record that gave no folder object still gets its row, with empty settings.
      const QByteArray info = folder ? folder->Info() : emptyDictionaryArchive();
      if (!db->executeUpdate(kInsertExchange, {record->name, 0, 0, true, info, record->idx})) {
        SystemLog(kLogWordError, QStringLiteral("AddFoldersDbFolderModelExchange Insert Error %1").arg(record->name));
        continue;
      }
      DbCursor cursor = db->executeQuery(QStringLiteral("select idx, * from %1 where name = ?").arg(StoreSchema::kFolder), {record->name});
      if (cursor.next()) rows.append({record, cursor.rowDictionary()});
      cursor.close();
    }
  });
  // New objects are built from the rows; those in `made` served only to supply the settings.
  for (const auto& [record, row] : rows) {
    FolderPtr folder = FolderModel::initFolder(row, acc);
    if (!folder) continue;
    // The insert has no column for the parent, so its id is carried over from the server's record.
    folder->setParentFolderId(record->parentFolderIdx);
    out.append(folder);
  }
  return out;
}

// Works on the Folder table alone. It has no folder object, so the parent, the passed-over rows
// and the account are not touched as they are in DeleteFolderDb.
bool FolderRows::DeleteFolderDbByName(const QString& name) {
  const bool ok = data_ && data_->Generic(QStringLiteral("delete from %1 where name = ?").arg(StoreSchema::kFolder), {name});
  if (!ok) SystemLog(kLogWordError, QStringLiteral("DeleteFolderDbByName Delete Error %1").arg(name));
  return ok;
}

// The row goes first, and if that fails nothing else is changed, so the folder stays under its
// parent in memory as well.
bool FolderRows::DeleteFolderDb(const FolderPtr& folder) {
  if (!folder) return false;
  if (!data_ || !data_->Generic(QStringLiteral("delete from %1 where idx = ?").arg(StoreSchema::kFolder), {folder->rowid()})) {
    SystemLog(kLogWordError, QStringLiteral("DeleteFolder Delete Error %1").arg(folder->description()));
    return false;
  }
  // Best effort: rows of a folder gone name no folder a check can reach.
  (void)data_->Generic(QStringLiteral("delete from %1 where folder = ?").arg(StoreSchema::kPassedOver), {folder->rowid()});
  if (const FolderPtr parent = folder->parentFolder()) {
    // The parent may have no list of subfolders. It is saved in either case, and the outcome of
    // that save does not affect the result.
    if (parent->subFoldersx()) parent->subFoldersx()->removeObject(folder);
    UpdateFolderDb(parent);
  }
  // Only an Exchange account is asked to drop the folder from its server id lookup.
  if (const auto acc = account(); acc && acc->isExchange()) acc->DeleteExIdxFolders({folder});
  return true;
}

void FolderRows::AddVirtualFolder(qint64 code) {
  const auto acc = account();
  // Makes the call repeatable: a code the account already has is left as it is.
  if (!acc || acc->GetStandardFolder(code)) return;
  FolderPtr folder = FolderModel::initVirtualFolderWithAccount(acc, code);
  if (!folder) return;
  const bool hidden = FolderToHide().contains(code);
  // Set before the insert, but AddFolder does not write it; the update below does.
  if (hidden) folder->setHided(true);
  FolderPtr added = AddFolder(folder);
  // The insert stores no settings; a folder that starts hidden must also be hidden in its row, or
  // it shows again at the next load once the one-time migration has run.
  if (hidden && added && added->rowid() > 0) UpdateFolderDb(added);
  acc->AddAccFolder(added);
}

void FolderRows::AddLocalFolder(const QString& name) {
  const auto acc = account();
  if (!acc) return;
  FolderPtr folder = FolderModel::initLocalFolderWithAccount(acc, name, kFolderMute);
  // Compares the name of the folder just made, not the argument, as that is the name that would be
  // stored.
  if (!folder || acc->isFolderPresentName(folder->name())) return;
  acc->AddAccFolder(AddFolder(folder));
}

// False means nothing was done: either the account is gone or the mark for its address is already
// set.
bool FolderRows::MigrateToHiddenVirtualFolder() {
  const auto acc = account();
  if (!acc) return false;
  UserDefaults& defaults = acc->userDefaults();
  const QString key = MigrationKey(acc->mail());
  if (defaults.boolValue(key)) return false;
  for (qint64 code : FolderToHide()) {
    // An account need not have each of these folders; missing ones are skipped and are hidden when
    // AddVirtualFolder makes them.
    if (FolderPtr folder = acc->GetStandardFolder(code)) {
      folder->setHided(true);
      UpdateFolderDb(folder);
    }
  }
  // Not recorded, the migration runs again at the next start: harmless, as it only hides folders.
  if (const Error e = defaults.setValue(key, true))
    ConsoleWrite(LogPriority::Error, QStringLiteral("[***ERROR***] the hidden-folder migration was not recorded: %1").arg(e.description));
  return true;
}

}  // namespace skylark
