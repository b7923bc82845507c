// A real IMAP account object with its store and connection pool against the loopback Dovecot
// (through the fault proxy when a test gives one), neighbours that record what the operations
// asked of them, and the pool's pauses on a fake clock the waits move on.
#pragma once

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <functional>

#include "ImapBackendFixture.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/ConnectionTestSupport.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/imap/ImapOperationNeighbours.h"
#include "platform/foundation/FakeClock.h"
#include "platform/mail/MCOIMAPSession.h"

namespace skylark::testing {

class RecordingOperations : public ImapOperationNeighbours {
 public:
  // What the operations asked for so far. The pool's threads record while a test reads, so a
  // test reads a copy taken under the lock (seen()), never the record itself.
  struct Record {
    QList<qint64> statuses;
    QStringList logs;
    QList<QByteArray> handedOver;
    QList<LightModelPtr> reloaded, added, removed;
    int reverts = 0, specialMarks = 0;
  };
  std::atomic<bool> online{true};
  std::atomic<bool> transferStores{true};
  std::function<void(const OpModelPtr&)> onProgress;  // after each recorded chunk; set before the operations run

  Record seen() const { return lock(), record_; }
  void setShown(FolderPtr folder) { lock(), shown_ = std::move(folder); }
  void clearHandedOver() { lock(), record_.handedOver.clear(); }

  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override {
    lock(), record_.statuses << status;
    op->setStatus(status);
  }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override {
    op->setPartialCount(count);
    if (onProgress) onProgress(op);
  }
  void Revert(const OpModelPtr&) override { lock(), ++record_.reverts; }
  FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr&) override { return lock(), shown_; }
  void AddLayoutMessages(const FolderPtr&, const QList<LightModelPtr>& r) override { lock(), record_.added += r; }
  void RemoveLayoutMessages(const FolderPtr&, const QList<LightModelPtr>& r) override { lock(), record_.removed += r; }
  void ReloadMessages(const QList<LightModelPtr>& r) override { lock(), record_.reloaded += r; }
  void LogError(const QString& text, const Error&, qint64 code) override {
    lock(), record_.logs << QStringLiteral("%1 (%2)").arg(text).arg(code);
  }
  void SpecialMarkMessages(const QList<LightModelPtr>&, qint64, bool) override { lock(), ++record_.specialMarks; }
  bool TransfersRuleToOther(const QByteArray& data, const OpModelPtr& op, const ActionPrepareModel&,
                            const std::function<void()>& meanwhile) override {
    if (meanwhile) meanwhile();
    lock(), record_.handedOver << data;
    const bool stores = transferStores.load();
    op->setStatus(stores ? kOpStatusCompleted : kOpStatusFailed);
    return stores;
  }
  bool Internet() const override { return online.load(); }

 private:
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }
  mutable std::mutex mutex_;
  Record record_;
  FolderPtr shown_;
};

// Waits, moving the fake clock so the pool's pauses pass, until `done` holds; false after
// `seconds`.
inline bool waitMovingClock(FakeClock& clock, const std::function<bool()>& done, int seconds = 90) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    clock.advance(std::chrono::milliseconds(500));
    QThread::msleep(20);
  }
  return true;
}

// One test's account. Its update cycle is quiet (no IDLE, no polls) unless a test turns it on.
class LiveAccount {
 public:
  accountstest::AccountEnv env;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingNeighbours> sync = std::make_shared<RecordingNeighbours>();
  std::shared_ptr<RecordingOperations> ops = std::make_shared<RecordingOperations>();
  std::shared_ptr<ImapAccountObject> account;

  // `port` 0: the main Dovecot directly. `trim`: the trimmed Dovecot. `firstPoll`, when given,
  // receives the first poll's error, which then may fail (a hostile server's first answers).
  bool start(int userIndex, int port = 0, bool trim = false, Error* firstPoll = nullptr) {
    env.install([this](AccountServices& s) { s.clock = clock; });
    account = open(userIndex, ImapAccountObject::Neighbours{sync, ops}, port, trim, 0, firstPoll);
    return account != nullptr;
  }
  // An account of the user with a quiet update cycle, its store open and every folder's first
  // rows read (older mail follows in the background); none when that failed.
  // `rowid`, when given, names it as the registry would.
  static std::shared_ptr<ImapAccountObject> open(int userIndex, ImapAccountObject::Neighbours neighbours, int port = 0,
                                                 bool trim = false, qint64 rowid = 0, Error* firstPoll = nullptr) {
    const AccountModelPtr model =
        accountstest::serverAccount(userIndex, false, trim ? accountstest::Instance::Trim : accountstest::Instance::Main);
    auto account = std::make_shared<ImapAccountObject>(std::move(neighbours));
    ProviderPtr p = model->provider();
    if (port) p->setRPort(port);
    account->setProvider(p);
    if (rowid) account->setRowid(rowid);
    account->updateSettings([](AccountSettings& s) {
      s.inboxRefreshTimex = 0;
      s.foldersRefreshTimex = 0;
      s.preferenceIdle = false;
    });
    if (!account->CreateAccount() || !account->OpenStore().ok()) return nullptr;
    account->LoadConnectionInternal();
    if (!account->backend()) return nullptr;
    const Error polled = account->backend()->FoldersPoll();
    if (firstPoll) {
      *firstPoll = polled;
    } else if (!polled.ok()) {
      return nullptr;
    }
    return account;
  }
  ~LiveAccount() {
    if (!account) return;
    account->StopUpdate();
    account->StopConnections();
    EXPECT_TRUE(account->CloseDb().ok());
  }

  FolderPtr folder(const QString& name) const { return account->isFolderPresentName(name); }
  // Waits (moving the fake clock, so the pool's pauses pass) until `done` holds; false after
  // a generous limit.
  bool waitFor(const std::function<bool()>& done, int seconds = 90) const { return waitMovingClock(*clock, done, seconds); }
  // The first round and the older-mail passes that follow it are done.
  bool synced() const {
    return waitFor([&] { return account->backend() && account->backend()->sync().AllFetched(); });
  }
  // Every message of the folder on the account's side, once older mail reached the count.
  bool waitForCount(const FolderPtr& f, quint64 count) const {
    return f && waitFor([&] { return f->Countx() == count; });
  }
  static bool settled(const OpModelPtr& op) {
    const qint64 s = op->status();
    return s == kOpStatusCompleted || s == kOpStatusFailed || s == kOpStatusScheduled || s == kOpStatusReverted;
  }
};

// An operation over the records of `folder` with the given UIDs, in one per-folder set.
inline OpModelPtr operationFor(qint64 type, const FolderPtr& folder, const QList<qint64>& uids,
                               const FolderPtr& target = {}, qint64 mark = 0) {
  auto op = std::make_shared<OpModel>(type, folder, target, mark);
  QList<LightModelPtr> records;
  for (qint64 uid : uids) records << folder->MessageForUid(uid);
  op->addFolderMessages(std::make_shared<OpFoldersMessages>(folder, records, uids));
  return op;
}

// The message's flags on the server (MCOMessageFlag bits).
inline uint32_t flagsOnServer(MCOIMAPSession& s, const QString& folder, uint32_t uid) {
  MCOIMAPMessageList list;
  EXPECT_TRUE(s.fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindFlags, MCOIndexSet::indexSetWithIndex(uid), &list).ok());
  return list.empty() || !list.front() ? 0 : list.front()->flags();
}

inline QList<qint64> sortedUids(const FolderPtr& f) {
  QList<qint64> out = f->Uids();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace skylark::testing
