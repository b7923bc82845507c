// Shared helpers of the account sheet's tab tests: an account holding fixture folders, and a
// worker whose blocks run only when the test says.
#pragma once

#include <QList>
#include <QString>

#include "AccountTestSupport.h"
#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/DispatchQueue.h"

namespace skylark::sheettest {

struct Fixture {
  const char* name;
  qint64 code;
};

// An account of the given kind holding the folders, each with its role code (0 for none).
inline AccountModelPtr accountWith(const QString& mail, qint64 key, const QList<Fixture>& folders) {
  ProviderPtr p = accountstest::imapProvider(mail);
  p->setKeyProvider(key);
  const AccountModelPtr a = AccountModel::AccountWithCreateUserWithProvider(p);
  qint64 rowid = 1;
  for (const Fixture& fx : folders) {
    auto f = FolderModel::init();
    f->setRowid(rowid++);
    f->setName(QString::fromUtf8(fx.name));
    f->setStandardFolderid(fx.code);
    f->setAcc(std::static_pointer_cast<FolderAccount>(a));
    a->AddAccFolder(f);
  }
  return a;
}

class HeldWorker final : public DispatchQueue {
 public:
  HeldWorker() : DispatchQueue(QStringLiteral("held"), QueuePriority::Background) {}
  void async(Block block) override { blocks << std::move(block); }
  void sync(const Block& block) override { block(); }
  void runAll() {
    while (!blocks.isEmpty()) blocks.takeFirst()();
  }
  QList<Block> blocks;
};

}  // namespace skylark::sheettest
