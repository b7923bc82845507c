// Shared helpers of the store tests: a temporary store folder, a store-only account and rows
// written straight into message shards.
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "model/UidFlags.h"
#include "platform/foundation/UserDefaults.h"
#include "store/StandaloneStoreAccount.h"
#include "store/StoreSchema.h"

namespace skylark::storetest {

// Gives a test its own folder on disk, an account whose settings live in that folder, and a way to
// put Message rows into a shard with plain SQL. A test takes an account from account() and passes
// path() to the store's InitDb itself. Folder maps built by folderMap() feed insertMessageRow().
// The folder member must stay declared before the defaults, whose file path is built from it.
struct TempStore {
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
  QString path(const QString& name = QStringLiteral("acc_1")) const { return dir.filePath(name); }

  // The account gets only a raw pointer to the defaults, which this struct owns, so keep the
  // TempStore alive as long as the account.
  std::shared_ptr<StandaloneStoreAccount> account(qint64 bunch = 50000, bool subject = false, bool senderDate = false,
                                                  const QString& mail = QStringLiteral("user@example.com")) {
    StandaloneStoreAccount::Settings s;
    s.mail = mail;
    s.bunch = bunch;
    s.subjectThreading = subject;
    s.senderDate = senderDate;
    s.defaults = defaults.get();
    return StandaloneStoreAccount::create(s);
  }
};

// A Message row with only what the load reads filled in (the rest empty but valid).
inline bool insertMessageRow(DbMulti& set, qint64 rowid, const FolderUidMap& folders, const QVariant& rcvDate, qint64 threadid = 0,
                             qint64 threadidSubj = 0, const QVariant& senderDate = 0) {
  // Values bind by position, so their order must match the column list. Rowid 7 is stored as idx 7
  // with messageid "<m7@x>", which keeps ids distinct between rows.
  const QByteArray empty;
  return set.Generic(QStringLiteral("insert into Message (idx, messageid, subject, uidfolderid, senderMailInt, senderAddr, senderDate, "
                                    "rcvDate, replyTox, tox, ccx, bccx, referencex, inReplyTox, attachmentsInternal, "
                                    "attachmentsExternal, threadid, threadidSubj) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                     {rowid, QStringLiteral("<m%1@x>").arg(rowid), QStringLiteral("s"), ArchiveFolderUids(folders), 0, empty, senderDate,
                      rcvDate, empty, empty, empty, empty, empty, empty, empty, empty, threadid, threadidSubj},
                     rowid);
}

// Each pair is folder, then uid: {{1, 40}} maps folder 1 to uid 40. Every entry gets the same
// flags value, 2.
inline FolderUidMap folderMap(std::initializer_list<std::pair<qint64, qint64>> folderUid) {
  FolderUidMap m;
  for (const auto& [folder, uid] : folderUid) m.insert(folder, UidFlags::make(uid, 2));
  return m;
}

}  // namespace skylark::storetest
