// Shared pieces of the rules tests: a Local.db of the test's own, accounts with folders, and a
// sound player that records what it was asked to play.
#pragma once

#include <QTemporaryDir>

#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "accounts/NotificationSounds.h"
#include "accounts/ProviderModel.h"
#include "model/FolderModel.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::rulestest {

struct LocalDb {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  LocalDb() { open(); }
  void open() {
    if (db) (void)db->CloseDb();  // reopened as a restart does
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
  }
  qint64 rows() const {
    const DbRows r = db->Select(QStringLiteral("select count(*) as n from Rule"));
    return r.isEmpty() ? -1 : r.first().value(QStringLiteral("n")).toLongLong();
  }
};

inline AccountModelPtr account(const QString& mail, qint64 rowid) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  auto a = AccountModel::create();
  a->setProvider(p);
  a->setRowid(rowid);
  return a;
}

inline FolderPtr folder(const AccountModelPtr& a, qint64 rowid, const QString& name, qint64 code = 0, qint64 indent = 0) {
  auto f = FolderModel::init();
  f->setRowid(rowid);
  f->setName(name);
  f->setStandardFolderid(code);
  f->setIndent(indent);
  f->setAcc(std::static_pointer_cast<FolderAccount>(a));
  a->AddAccFolder(f);
  return f;
}

class RecordingPlayer : public NotificationSoundPlayer {
 public:
  bool play(const QString& path, double) override {
    std::lock_guard lock(mutex);
    played << path;
    return true;
  }
  QStringList plays() {
    std::lock_guard lock(mutex);
    return played;
  }
  std::mutex mutex;
  QStringList played;
};

}  // namespace skylark::rulestest
