// A real IMAP account on the loopback Dovecot (through the fault proxy) whose moves, copies and
// marks go through an operation history on a temporary Local.db, for the tests that drive the
// history against the server.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mutex>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "accounts/AccountModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/InstallKeyForTesting.h"

namespace skylark::testing {

inline const QString kInbox = QStringLiteral("INBOX");
inline const QString kArchive = QStringLiteral("Archive");

// What the list was told.
class RecordingList : public OpsListPort {
 public:
  std::mutex mutex;
  FolderPtr shown;
  QList<LightModelPtr> removed;
  int countsChanged = 0;
  FolderPtr GetRealSelectedFolderForAccount(const std::shared_ptr<AccountModel>&) override { return shown; }
  FolderPtr selectedFolderx() override { return shown; }
  void RemoveLayoutMessagesFuzzy(const QList<LightModelPtr>& r) override {
    std::lock_guard l(mutex);
    removed += r;
  }
  void RemoveLayoutMessages(const QList<LightModelPtr>& r) override {
    std::lock_guard l(mutex);
    removed += r;
  }
  void FolderCountChanged() override {
    std::lock_guard l(mutex);
    ++countsChanged;
  }
};

inline uint32_t serverCount(MCOIMAPSession& s, const QString& folder) {
  uint32_t count = 0;
  EXPECT_TRUE(s.messageCount(folder, &count).ok());
  return count;
}

// A fresh mailbox with `count` messages in the inbox and an Archive folder, an account on it
// (through the fault proxy with `rules`) whose operations go through a history on a temporary
// Local.db.
struct HistoryAccount {
  std::unique_ptr<MCOIMAPSession> admin;
  FaultProxy proxy;
  LiveAccount live;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<UndoStack> undo;
  std::shared_ptr<Operations> history;
  std::shared_ptr<RecordingList> list = std::make_shared<RecordingList>();
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  FolderPtr inbox, archive;
  QStringList notices;
  QStringList moreFolders;  // made on the server beside Archive, before the account starts
  QStringList proxyOptions; // more of the fault proxy's options (a rules file)

  // Which step of start() failed, for the failure's message.
  std::string why;

  bool start(int user, int count, const QString& prefix, const QStringList& rules = {}) {
    const auto failed = [this](const char* step) {
      why = step;
      return false;
    };
    admin = freshMailbox(user);
    if (!admin->createFolder(kArchive).ok()) return failed("the Archive folder was not made");
    for (const QString& f : moreFolders)
      if (!admin->createFolder(f).ok()) return failed("a folder was not made");
    appendNumbered(*admin, kInbox, count, prefix);
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    undo = UndoStack::create(live.clock);
    undo->setNotice([this](const QString& t) { notices << t; });
    history = Operations::create(local, undo, list, live.clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    neighbours->history = history;
    live.ops = neighbours;
    if (!proxy.start(rules, proxyOptions)) return failed("the fault proxy did not start");
    if (!live.start(user, proxy.port)) return failed("the account did not open");
    if (!live.synced()) return failed("the account's first sync did not end");
    OpModel::setAccountResolver([this](qint64) { return AccountModelPtr(live.account); });
    inbox = live.folder(kInbox);
    archive = live.folder(kArchive);
    list->shown = inbox;
    if (!inbox || !archive) return failed("the Inbox or Archive is not listed");
    if (inbox->Countx() != quint64(count)) {
      why = "the Inbox holds " + std::to_string(inbox->Countx()) + " of " + std::to_string(count);
      return false;
    }
    return true;
  }
  ~HistoryAccount() {
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
  }
  AccountOperations& ops() { return *history->accountOperations(live.account); }
  QList<LightModelPtr> messagesOf(const FolderPtr& f) const {
    QList<LightModelPtr> out;
    for (qint64 uid : sortedUids(f)) out << f->MessageForUid(uid);
    return out;
  }
  // The newest record of the history.
  OpModelPtr newest() const { return history->recordAtRow(0); }
  bool settles(const OpModelPtr& op) const { return op && live.waitFor([&] { return LiveAccount::settled(op); }); }
  // Runs the undo stack on the main thread after the held-key window.
  bool undoNow() {
    live.clock->advance(std::chrono::milliseconds(300));
    return undo->undo();
  }
  bool redoNow() {
    live.clock->advance(std::chrono::milliseconds(300));
    return undo->redo();
  }
};


}  // namespace skylark::testing
