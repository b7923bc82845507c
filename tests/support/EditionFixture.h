// Another edition's data folder written by the tests with the program's own writers, in either
// layout: its account database, a folder file per account and its rules. The writers can be kept
// open in WAL mode, as a running edition would hold them, so that a "-wal" file lies beside.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

#include "accounts/AccountModel.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedArchive.h"
#include "rules/model/RulesModel.h"
#include "settings/setup/EditionAccounts.h"
#include "store/DbAccount.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::testing {

class EditionFixture {
 public:
  EditionFixture(QString dataFolder, EditionLayout layout, bool keepOpen = false)
      : folder_(QDir::cleanPath(dataFolder)), layout_(layout), keepOpen_(keepOpen) {
    QDir().mkpath(folder_ + QStringLiteral("/General"));
  }
  ~EditionFixture() { close(); }

  EditionFolder edition(const QString& identifier = QStringLiteral("Skylark Beta"), const QString& name = QStringLiteral("Skylark Beta")) const {
    return EditionFolder{identifier, name, folder_, layout_};
  }
  const QString& folder() const { return folder_; }

  // The account's row, and its folders (each gets the row id its file gives); the account's
  // rowid is the row's. Answers false when a write failed.
  bool addAccount(const AccountModelPtr& account, const QStringList& folders = {}) {
    if (!accounts_) accounts_ = DbQuill::initWithName<DbAccount>(QStringLiteral("Accounts"), folder_ + QStringLiteral("/General"), keepOpen_);
    const AccountSettings s = account->settings();
    const qint64 rowid = accounts_->GenericLastRowid(
        QStringLiteral("insert into Accounts (mail, infox, typex, accountVersion, dbBunch, signatures, aliases) values (?,?,?,?,?,?,?)"),
        {account->mail(), account->Data(), s.typex, s.accountVersion, s.dbBunch, account->SignaturesData(), account->AliasesData()});
    if (rowid < 0) return false;
    account->setRowid(rowid);
    if (folders.isEmpty()) return true;
    const bool first = layout_ == EditionLayout::first;
    const QString own = folder_ + QLatin1Char('/') +
                        (first ? QString::fromLatin1(account->mail().toUtf8().toBase64()) : account->calculateAccountPathName());
    QDir().mkpath(own);
    const QString table = first ? QStringLiteral("FoldersNgx") : StoreSchema::kFolder;
    auto db = DbQuill::initWithName(first ? QStringLiteral("FoldersNgx") : QStringLiteral("Data"), own, keepOpen_);
    if (!StoreSchema::CreateTable(*db, table,
                                  QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, uniqueIdx TEXT, "
                                                 "standardFolderid INTEGER NOT NULL, orderx INTEGER DEFAULT 0, fetched INTEGER NOT NULL, "
                                                 "uidvalidity INTEGER DEFAULT 0, selectable INTEGER DEFAULT 0, infox BLOB NOT NULL"),
                                  {}, true))
      return false;
    // One transaction for the account's folders, as a store writes a listing.
    (void)db->Generic(QStringLiteral("BEGIN"));
    for (const QString& name : folders) {
      const qint64 code = name.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0 ? 1 : 0;
      const qint64 id = db->GenericLastRowid(
          QStringLiteral("insert into %1 (name, standardFolderid, fetched, selectable, infox) values (?,?,?,?,?)").arg(table),
          {name, code, 0, true, KeyedArchive::archive(ArchiveValue::dictionary(false))});
      if (id < 0) return false;
      folderIds_.insert(account->mail() + QLatin1Char('/') + name, id);
    }
    (void)db->Generic(QStringLiteral("COMMIT"));
    keep(db);
    return true;
  }
  // The row id the edition gave a folder of an account.
  qint64 folderId(const QString& mail, const QString& name) const { return folderIds_.value(mail + QLatin1Char('/') + name, -1); }

  // Many rules in one transaction.
  void beginRules() { batch_ = true; }
  bool addRule(const RulesModel& rule) {
    if (!rules_) {
      const bool first = layout_ == EditionLayout::first;
      const QString dir = first ? folder_ + QStringLiteral("/General/Rules") : folder_ + QStringLiteral("/Local");
      QDir().mkpath(dir);
      rules_ = DbQuill::initWithName(first ? QStringLiteral("Rulesx") : QStringLiteral("Local"), dir, keepOpen_);
      if (first) {
        if (!rules_->Generic(QStringLiteral("create table if not exists Rulesx (idx INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, infox BLOB)")))
          return false;
      } else {
        StoreSchema::InitLocalDb(*rules_);
      }
      if (batch_) (void)rules_->Generic(QStringLiteral("BEGIN"));
    }
    const QByteArray info = rule.Info();
    return rules_->GenericLastRowid(QStringLiteral("insert into %1 (name, infox) values (?,?)")
                                        .arg(layout_ == EditionLayout::first ? QStringLiteral("Rulesx") : StoreSchema::kRule),
                                    {rule.name().value_or(QString()), info}) >= 0;
  }

  void close() {
    if (batch_ && rules_) (void)rules_->Generic(QStringLiteral("COMMIT"));
    batch_ = false;
    for (const auto& db : open_) (void)db->CloseDb();
    open_.clear();
    if (accounts_) (void)accounts_->CloseDb();
    if (rules_) (void)rules_->CloseDb();
    accounts_.reset();
    rules_.reset();
  }

 private:
  void keep(const std::shared_ptr<DbQuill>& db) {
    if (keepOpen_) open_.push_back(db);
    else (void)db->CloseDb();
  }

  QString folder_;
  EditionLayout layout_;
  bool keepOpen_;
  bool batch_ = false;
  std::shared_ptr<DbQuill> accounts_, rules_;
  std::vector<std::shared_ptr<DbQuill>> open_;
  QMap<QString, qint64> folderIds_;
};

}  // namespace skylark::testing
