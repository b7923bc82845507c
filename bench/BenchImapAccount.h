// The account the IMAP benchmarks sync into: a real store in a folder of their choice, default
// settings, no neighbours; and the session a pooled connection would make to the benchmark's
// Dovecot.
#pragma once

#include "store/MessageRows.h"

#include "platform/foundation/ErrorReport.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapFolderList.h"
#include "backends/imap/ImapSyncAccount.h"
#include "model/FolderModel.h"
#include "platform/mail/MCOIMAPSession.h"
#include "store/AccountStore.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchImapServer.h"

namespace skylark::bench {

// The account both IMAP sync benchmarks sync: an INBOX of 50,000 and 10 folders of 1,000.
constexpr int kBenchInbox = 50000;
constexpr int kBenchFolders = 10;
constexpr int kBenchPerFolder = 1000;

inline std::unique_ptr<MCOIMAPSession> benchSession(int port, const char* user, const char* password) {
  auto s = std::make_unique<MCOIMAPSession>();
  s->setHostname(QStringLiteral("127.0.0.1"));
  s->setPort(unsigned(port));
  s->setUsername(QString::fromLatin1(user));
  s->setPassword(QString::fromLatin1(password));
  s->setTimeout(120);
  return s;
}

// Logs in once on the main instance at `port` (which makes the user's Maildir), then writes an
// INBOX of `inbox` generated messages and `folders` folders "Folder<n>" of `perFolder` under the
// servers' folder `dir`; the caller hands the files to Dovecot.
inline bool fillMainMailbox(const std::string& dir, int port, const char* user, const char* password, int inbox,
                            int folders, int perFolder) {
  if (Error e = benchSession(port, user, password)->loginIfNeeded()) {
    std::fprintf(stderr, "login: %s\n", qPrintable(e.description));
    return false;
  }
  const std::filesystem::path main = std::filesystem::path(dir) / "mail/main" / user;
  if (!writeMaildir(main / "Maildir/INBOX", inbox, "inbox")) return false;
  for (int f = 0; f < folders; ++f) {
    const std::string name = "Folder" + std::to_string(f);
    if (!writeMaildir(main / "Maildir" / name, perFolder, name)) return false;
  }
  return true;
}

// A mail server that has been running keeps its folders' indexes and the header fields its
// clients fetch; a folder written as files just before a figure has neither. This has the server
// build both for `folder`, outside the figures.
inline bool warmServerFolder(int port, const char* user, const char* password, const QString& folder) {
  const auto s = benchSession(port, user, password);
  uint32_t n = 0;
  MCOIMAPMessageList warm;
  return !s->messageCount(folder, &n) &&
         (n == 0 || !s->fetchMessagesByNumber(folder, ImapFolderCheck::baseRequest(),
                                              MCOIndexSet::indexSetWithRange(RangeMake(1, n - 1)), &warm));
}

class BenchAccount : public ImapSyncAccount, public ImapFolderRegistry {
 public:
  std::shared_ptr<StandaloneStoreAccount> model;
  MessageStorePtr store;
  QList<FolderPtr> folders;

  // Opens (or makes) the store at `path`; with `load`, its folders and records come back into memory.
  // `asShipped` takes a new account's defaults: every batch brings its bodies, and their
  // attachments are written to files as they come.
  bool open(const QString& path, bool load = false, bool asShipped = false) {
    const bool downloadBody = asShipped;
    shipped_ = asShipped;
    model = StandaloneStoreAccount::create({});
    if (!model->renewStore()->InitDb(path).ok()) return false;
    MessageStoreSetup setup;
    setup.attachDir = path + QStringLiteral("/AttachmentsNg");
    setup.downloadBody = [downloadBody] { return downloadBody; };
    store = MessageStore::create(model->store(), std::move(setup));
    model->setMessages(store);
    if (load) {
      model->store()->PostLoad(true);
      for (const FolderPtr& f : model->folders())
        if (f->isImap() && f->selectable()) folders << f;
    }
    return true;
  }
  void close() {
    if (model) reportError(model->store()->CloseDb(), QStringLiteral("closing the bench account's store"));
  }
  // The account's INBOX, made and stored when the store has none yet.
  FolderPtr inbox() {
    if (FolderPtr known = model->GetStandardFolder(kFolderInbox)) return known;
    FolderPtr box = FolderModel::init();
    box->setName(QStringLiteral("INBOX"));
    box->setSelectable(true);
    box->setStandardFolderid(kFolderInbox);
    box->setAcc(model);
    box = folderRows().AddFolder(box);
    addFolder(box);
    return box;
  }

  AccountPtr modelAccount() override { return model; }
  bool downloadAttachments() const override { return shipped_; }
  MessageStore& messages() override { return *store; }
  QList<FolderPtr> Folders() override { return folders; }
  QList<FolderPtr> serverFolders() override { return folders; }
  void addFolder(const FolderPtr& f) override {
    f->setAcc(model);
    folders << f;
    model->AddAccFolder(f);
  }
  void removeFolder(const FolderPtr& f) override { folders.removeAll(f); }
  void foldersGone(const QList<FolderPtr>& gone) override {
    QHash<qint64, FolderPtr> byId;
    for (const FolderPtr& f : gone) byId.insert(f->rowid(), f);
    if (!store->rows().RemoveFolderMessages([&](qint64 id) { return byId.contains(id); }, byId).ok)
      std::fprintf(stderr, "the messages of gone folders were not all removed\n");
  }

 private:
  bool shipped_ = false;
};

}  // namespace skylark::bench
