// Two real IMAP accounts of one program on the benchmark's own Dovecot, for the transfer
// benchmarks: the history on a Local.db under a folder of the caller's, each account's store and
// pool as the program makes them, and generated messages of a given size put on the server by a
// plain socket client.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <string>

#include "platform/foundation/ErrorReport.h"
#include "../tests/accounts/AccountTestSupport.h"
#include "BenchImapServer.h"
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapAccountObject.h"
#include "backends/imap/ImapAccountSync.h"
#include "ops/Operations.h"
#include "ops/RuleTransfer.h"
#include "ops/Transfers.h"
#include "platform/mail/TlsVerifier.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::bench {

inline std::string benchPassword(const std::string& user) { return "secret-" + user; }

// A message of about `bytes` bytes whose Message-ID is "<tag-i@example.org>".
inline std::string sizedMessage(int i, const std::string& tag, int bytes) {
  std::string m = "From: Sender <sender@example.org>\r\nTo: Reader <reader@example.org>\r\nSubject: " + tag + " " +
                  std::to_string(i) + "\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nMessage-ID: <" + tag + "-" +
                  std::to_string(i) + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  const std::string line = "Lorem ipsum dolor sit amet, " + std::to_string(i) + " consectetur adipiscing elit sed do.\r\n";
  while (int(m.size() + line.size()) < bytes) m += line;
  return m;
}

// A plain socket client logged in as `user`.
inline bool rawLogin(RawImap& raw, int port, const std::string& user) {
  return raw.connect(port) && raw.command("LOGIN " + user + " " + benchPassword(user));
}

// APPEND with a non-synchronising literal: one round trip.
inline bool rawAppend(RawImap& raw, const std::string& folder, const std::string& message, const std::string& flags = {}) {
  const std::string t = "R" + std::to_string(++raw.tag);
  const std::string head = t + " APPEND " + folder + (flags.empty() ? "" : " (" + flags + ")") + " {" +
                           std::to_string(message.size()) + "+}\r\n";
  const std::string all = head + message + "\r\n";
  size_t sent = 0;
  while (sent < all.size()) {
    const ssize_t n = ::send(raw.fd, all.data() + sent, all.size() - sent, 0);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return raw.readTagged(t);
}

// A user's mailbox emptied: every folder but INBOX deleted, INBOX expunged; then `folders` made.
inline bool resetMailbox(int port, const std::string& user, const std::vector<std::string>& folders) {
  RawImap raw;
  if (!rawLogin(raw, port, user)) return false;
  raw.command("SELECT INBOX");
  raw.command("STORE 1:* +FLAGS.SILENT (\\Deleted)");
  raw.command("CLOSE");
  for (const char* f : {"Trash", "Kept", "Anchor"}) raw.command(std::string("DELETE ") + f);
  for (const std::string& f : folders)
    if (!raw.command("CREATE " + f)) return false;
  return true;
}

struct TransferProgram {
  accountstest::AccountEnv env;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<Operations> history;
  std::shared_ptr<ImapAccountObject> source, target;
  // What the accounts' syncs reach (the list, the rules); none given: nothing.
  std::shared_ptr<ImapSyncNeighbours> syncNeighbours;
  class HistoryOps;
  std::shared_ptr<HistoryOps> sourceOps;

  // The history on `root`'s Local.db, then the two accounts, synced to the end.
  // `needsSync`, asked once the history is loaded: whether to wait for every folder's mail (a
  // redo of recorded work needs only the store's records).
  bool start(const QString& root, int port, const std::string& sourceUser, const std::string& targetUser,
             const std::string& certs, const std::function<bool(Operations&)>& needsSync = {}) {
    TlsVerifier::setAdditionalCaFile(QString::fromStdString(certs + "/ca.crt"));
    if (!QDir().mkpath(root)) return false;
    env.install([&](AccountServices& s) { s.dataRoot = root + QStringLiteral("/data"); });
    local = DbQuill::initWithName(QStringLiteral("Local"), root, false);
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, UndoStack::create());
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    OpModel::setAccountResolver([this](qint64 id) {
      return target && id == target->rowid() ? AccountModelPtr(target) : AccountModelPtr(source);
    });
    source = open(port, sourceUser);
    target = open(port, targetUser);
    if (!source || !target) return false;
    if (needsSync && !needsSync(*history)) return true;
    for (int i = 0; i < 6000; ++i) {
      if (source->backend()->sync().AllFetched() && target->backend()->sync().AllFetched()) return true;
      QThread::msleep(50);
    }
    return false;
  }
  std::shared_ptr<ImapAccountObject> open(int port, const std::string& user) {
    auto p = ProviderModel::init();
    const QString name = QString::fromStdString(user);
    p->setKeyProvider(kProviderGenericImap);
    p->setMail(name + QStringLiteral("@example.org"));
    p->setRUser(name);
    p->setSUser(name);
    p->setRServer(QStringLiteral("127.0.0.1"));
    p->setSServer(QStringLiteral("127.0.0.1"));
    p->setRPort(port);
    p->setRTls(0);
    p->setCertificate(true);
    p->setRPswd(QString::fromStdString(benchPassword(user)));
    const AccountModelPtr model = AccountModel::AccountWithCreateUserWithProvider(p);
    auto ops = std::make_shared<HistoryOps>(history);
    if (!source) sourceOps = ops;
    auto account = std::make_shared<ImapAccountObject>(
        ImapAccountObject::Neighbours{syncNeighbours ? syncNeighbours : std::make_shared<ImapSyncNeighbours>(), ops});
    account->setProvider(model->provider());
    account->setRowid(source ? 2 : 1);  // as the registry would: the history's records name them so
    account->updateSettings([](AccountSettings& s) {
      s.inboxRefreshTimex = 0;
      s.foldersRefreshTimex = 0;
      s.preferenceIdle = false;
    });
    if (!account->CreateAccount() || !account->OpenStore().ok()) return nullptr;
    std::atomic<bool> loaded{false};
    account->LoadAccount(true, [&] { loaded = true; });
    for (int i = 0; i < 600 && !loaded; ++i) QThread::msleep(50);
    account->LoadConnectionInternal();
    if (!account->backend() || !account->backend()->FoldersPoll().ok()) return nullptr;
    return account;
  }
  ~TransferProgram() {
    if (history) history->transfers()->waitIdle();
    OpModel::setAccountResolver({});
    if (history) history->store().flush();
    for (const auto& a : {source, target}) {
      if (!a) continue;
      a->StopUpdate();
      a->StopConnections();
      reportError(a->CloseDb(), QStringLiteral("closing a bench account's store"));
    }
  }

  // The back ends report to the history.
  class HistoryOps : public ImapOperationNeighbours {
   public:
    explicit HistoryOps(std::shared_ptr<Operations> history) : history_(std::move(history)) {}
    void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { history_->UpdateOpStatus(op, status); }
    void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { history_->UpdatePartiaCount(op, count); }
    void Revert(const OpModelPtr& op) override { op->Revert(); }
    // A rule's hand-over to another account, once set.
    std::shared_ptr<RuleTransfer> rules;
    bool TransfersRuleToOther(const QByteArray& d, const OpModelPtr& op, const ActionPrepareModel& a,
                              const std::function<void()>& meanwhile) override {
      if (!rules && meanwhile) meanwhile();
      return rules && rules->TransfersRuleToOther(d, op, a, meanwhile);
    }

   private:
    std::shared_ptr<Operations> history_;
  };
};

}  // namespace skylark::bench
