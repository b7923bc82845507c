// The account's folder registry as the listing merge sees it, over a test's store account: the
// folders in memory, the account's own map beside them, and the messages of folders gone from
// the server removed from the store.
#pragma once

#include <gtest/gtest.h>

#include "backends/imap/ImapFolderList.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"

namespace skylark::testing {

// One entry of a listing as the server would send it.
inline MCOIMAPFolder listed(const QString& path, uint32_t flags = 0, bool decoded = true) {
  MCOIMAPFolder f;
  f.path = path;
  f.delimiter = QLatin1Char('/');
  f.flags = flags;
  f.pathDecoded = decoded;
  return f;
}

class TestFolderRegistry : public ImapFolderRegistry {
 public:
  std::shared_ptr<StandaloneStoreAccount> account;
  MessageStore* messages = nullptr;
  QList<FolderPtr> folders;
  // Over the account and message store of a back-end test.
  template <class Sync>
  void attach(Sync& sync) {
    account = sync.account;
    messages = sync.store.get();
  }
  QList<FolderPtr> serverFolders() override { return folders; }
  void addFolder(const FolderPtr& f) override {
    folders << f;
    account->AddAccFolder(f);
  }
  void removeFolder(const FolderPtr& f) override { folders.removeAll(f); }
  void foldersGone(const QList<FolderPtr>& gone) override {
    QHash<qint64, FolderPtr> byId;
    for (const FolderPtr& f : gone) byId.insert(f->rowid(), f);
    if (messages) {
      EXPECT_TRUE(messages->rows().RemoveFolderMessages([&](qint64 id) { return byId.contains(id); }, byId).ok);
    }
  }
  QStringList names() const {
    QStringList out;
    for (const FolderPtr& f : folders) out << f->name();
    out.sort();
    return out;
  }
  FolderPtr named(const QString& name) const {
    for (const FolderPtr& f : folders)
      if (f->name() == name) return f;
    return nullptr;
  }
  // "name=code" for every folder with a role, sorted.
  QStringList roles() const {
    QStringList out;
    for (const FolderPtr& f : folders)
      if (f->standardFolderid() > 0) out << QStringLiteral("%1=%2").arg(f->name()).arg(f->standardFolderid());
    out.sort();
    return out;
  }
};

}  // namespace skylark::testing
