// The account-row benchmarks' account (one, in a registry over a temporary folder) and their
// anchor: the median of 15 raw SQLite updates of one blob column of one row in a DELETE-journal
// database, statement prepared each time as the registry does.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <sqlite3.h>

#include <vector>

#include "BenchStats.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "support/InstallKeyForTesting.h"

namespace skylark::bench {

inline double rawRowUpdateMs(const QString& path, const QByteArray& data) {
  sqlite3* db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_exec(db, "pragma journal_mode=DELETE; create table t(idx integer primary key, r blob); insert into t values(1, x'00');",
               nullptr, nullptr, nullptr);
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "update t set r = ? where idx = 1", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    times.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  sqlite3_close(db);
  return median(times);
}

struct RowAccount {
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountModelPtr account;
  RowAccount() {
    const auto p = accountstest::imapProvider(QStringLiteral("bench@example.org"));
    registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(p));
    account = registry->GetModelForMail(p->mail());
  }
};

}  // namespace skylark::bench
