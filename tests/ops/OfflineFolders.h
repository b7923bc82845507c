// A folder of an account that has no server behind it, for the operation tests and benchmarks.
#pragma once

#include "accounts/AccountModel.h"
#include "model/FolderModel.h"

namespace skylark {

inline FolderPtr addOfflineFolder(const AccountModelPtr& account, qint64 rowid, qint64 code, const char* name) {
  FolderPtr f = FolderModel::init();
  f->setAcc(account);
  f->setRowid(rowid);
  f->setName(QString::fromLatin1(name));
  f->setStandardFolderid(code);
  account->AddAccFolder(f);
  return f;
}

}  // namespace skylark
