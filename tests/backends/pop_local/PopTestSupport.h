// Helpers of the POP account tests: an account object of a test user on the loopback Dovecot
// (or on the scriptable POP server of tests/servers), neighbours that record what the downloads
// reached, maildrops filled and read, and the ledger as the store holds it.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <future>
#include <mutex>

#include "accounts/AccountTestSupport.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/CTCoreAccountPop.h"
#include "accounts/ConnectionTestSupport.h"
#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopLedger.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "support/InstallKeyForTesting.h"
#include "platform/foundation/PropertyList.h"
#include "platform/mail/POPSession.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "support/TestServers.h"

namespace skylark::poptest {

using skylark::testing::TestServers;

class RecordingPop : public PopNeighbours {
 public:
  void AddLayoutMessages(const FolderPtr&, const QList<LightModelPtr>& r) override { lock(), added += r; }
  void Notify(const LightModelPtr&) override { lock(), ++notified; }
  int addedCount() { return lock(), int(added.size()); }

 private:
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  std::mutex mutex_;
  QList<LightModelPtr> added;
  int notified = 0;
};

// A message of its own date: message n is n minutes after the first, so a higher n is newer.
inline QByteArray datedMessage(int n, const QByteArray& tag = "pop") {
  const QDateTime when = QDateTime(QDate(2024, 6, 3), QTime(8, 0), Qt::UTC).addSecs(60 * n);
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\nDate: " +
         when.toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " + tag + " " + QByteArray::number(n) +
         "\r\nMessage-ID: <" + tag + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello " + QByteArray::number(n) + ".\r\n";
}

// The user's maildrop emptied (through POP, which Dovecot shares with IMAP's INBOX).
inline bool emptyMaildrop(int user) {
  const AccountModelPtr a = accountstest::serverAccount(user, true);
  auto pop = std::dynamic_pointer_cast<CTCoreAccountPop>(CTCoreAccountBase::AccountWithAccount(a, 0, 20, {}));
  Error e;
  const auto list = pop->fetchMessages(&e);
  if (!list) return false;
  MCOIndexSet all;
  for (const POPMessageInfo& m : *list) all.addIndex(m.index);
  return pop->deleteMessagesWithIndexes(all).ok();
}

// `count` dated messages appended over IMAP, oldest first.
inline bool fillMaildrop(int user, int count, const QByteArray& tag = "pop") {
  if (!emptyMaildrop(user)) return false;
  auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(
      CTCoreAccountBase::AccountWithAccount(accountstest::serverAccount(user), 0, 20, {}));
  for (int n = 1; n <= count; ++n) {
    quint64 uid = 0;
    Error e;
    if (!imap->AppendMessage(QStringLiteral("INBOX"), datedMessage(n, tag), &uid, &e)) return false;
  }
  return true;
}

inline int maildropCount(const ProviderPtr& provider) {
  POPSession pop;
  pop.setHostname(provider->rServer());
  pop.setPort(unsigned(provider->rPort()));
  pop.setUsername(provider->rUser());
  pop.setPassword(provider->rPswd().value_or(QString()));
  QList<POPMessageInfo> list;
  if (pop.fetchMessages(&list)) return -1;
  pop.disconnect();
  return int(list.size());
}

// The record builder the program installs at start, for the test's length.
struct ScopedRecordBuilder {
  ModelServices saved = ModelServices::get();
  ScopedRecordBuilder() {
    ModelServices s = saved;
    s.details = std::make_shared<MessageDetails>();
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
  }
  ~ScopedRecordBuilder() { ModelServices::install(skylark::testing::installKeyForTesting(), saved); }
};

// One pair of the store: the source, and its property list unless `folders` is null.
inline void writePair(const QString& root, int bucket, qint64 name, const QByteArray& source,
               const std::optional<QStringList>& folders, qint64 flags = 2, const QString& uid = {}) {
  const QString dir = root + QStringLiteral("/%1").arg(bucket);
  ASSERT_TRUE(QDir().mkpath(dir));
  QFile eml(dir + QStringLiteral("/%1.eml").arg(name));
  ASSERT_TRUE(eml.open(QIODevice::WriteOnly));
  eml.write(source);
  eml.close();
  if (!folders) return;
  QVariantMap meta;
  meta.insert(QStringLiteral("Folders"), *folders);
  meta.insert(QStringLiteral("Flags"), flags);
  if (!uid.isEmpty()) meta.insert(QStringLiteral("Uid"), uid);
  Error e;
  const QByteArray bytes = PropertyList::toData(meta, PropertyList::Format::Xml, &e);
  ASSERT_TRUE(e.ok());
  QFile plist(dir + QStringLiteral("/%1.plist").arg(name));
  ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
  plist.write(bytes);
}

// One test's POP account over its own data folder, its update cycle quiet.
struct PopFixture {
  ScopedRecordBuilder builder;
  accountstest::AccountEnv env;
  std::shared_ptr<RecordingPop> seen = std::make_shared<RecordingPop>();
  std::shared_ptr<PopAccount> account;

  bool open(const ProviderPtr& provider) {
    account = std::make_shared<PopAccount>(seen);
    account->setProvider(provider);
    account->updateSettings([](AccountSettings& s) { s.inboxRefreshTimex = 0; });
    if (!account->CreateAccount()) return false;
    // As a start loads it: the store opened, then the message index built in the background.
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready || !account->storeOpen()) return false;
    account->UpdateAccFolders();
    return account->GetStandardFolder(kFolderInbox) != nullptr;
  }
  // The same account's store closed and opened again, as a new start makes it.
  bool reopen() {
    const ProviderPtr p = account->provider();
    close();
    return open(p);
  }
  void close() {
    if (!account) return;
    account->StopUpdate();
    account->flushDeletions();
    EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
  }
  ~PopFixture() { close(); }

  FolderPtr inbox() const { return account->GetStandardFolder(kFolderInbox); }
  // As the operations do when a folder is emptied for good: the hook, then the folder's entries.
  void deleteForGood(const QList<LightModelPtr>& records) {
    QMap<qint64, LightModelPtr> map;
    for (const LightModelPtr& m : records) map.insert(m->UidForFolderId(inbox()->rowid()), m);
    account->CompletelyDeleteMessagesNewCall(map, inbox());
    account->flushDeletions();
    inbox()->RemoveMessages(records);
    for (const LightModelPtr& m : records) m->RemoveFolder(inbox());
  }
  QHash<QString, PopLedgerRow> ledger() const {
    QHash<QString, PopLedgerRow> rows;
    account->store()->dbData()->inDatabase([&](DbConnection* db) {
      if (db) rows = PopLedger::load(*db);
    });
    return rows;
  }
  bool sql(const QString& statement) const {
    bool ok = false;
    account->store()->dbData()->inDatabase([&](DbConnection* db) { ok = db && db->executeUpdate(statement); });
    return ok;
  }
};

// The scriptable POP server of tests/servers over a maildrop folder of its own.
class PopServer {
 public:
  QTemporaryDir drop;
  QTemporaryDir logDir;
  QProcess process;
  int port = 0;

  // Message files named so that the server's order is theirs.
  void fill(int count, const QByteArray& tag = "srv", int from = 1) {
    for (int n = from; n < from + count; ++n) {
      QFile f(drop.filePath(QStringLiteral("m%1.eml").arg(n, 4, 10, QLatin1Char('0'))));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(datedMessage(n, tag));
    }
  }
  int left() const { return int(QDir(drop.path()).entryList(QDir::Files).size()); }
  bool start(const QStringList& switches) {
    stop();
    QStringList args{QStringLiteral(SKYLARK_TESTS_DIR "/servers/pop_server.py"), QStringLiteral("--maildrop"), drop.path(),
                     QStringLiteral("--log"), logDir.filePath(QStringLiteral("commands.log"))};
    process.start(QStringLiteral("/usr/bin/python3"), args + switches);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().toInt();
    return port > 0;
  }
  void stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }
  ~PopServer() { stop(); }
  int commands(const QByteArray& verb) const {
    QFile f(logDir.filePath(QStringLiteral("commands.log")));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) n += line.toUpper().startsWith(verb) ? 1 : 0;
    return n;
  }
  ProviderPtr provider() const {
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderPop);
    p->setMail(QStringLiteral("user@example.org"));
    p->setRUser(QStringLiteral("user"));
    p->setSUser(QStringLiteral("user"));
    p->setRServer(QStringLiteral("127.0.0.1"));
    p->setSServer(QStringLiteral("127.0.0.1"));
    p->setRPort(port);
    p->setRTls(0);
    p->setRPswd(QStringLiteral("secret"));
    p->setSPswd(QStringLiteral("secret"));
    return p;
  }
};

}  // namespace skylark::poptest
