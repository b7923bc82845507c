// The IMAP back-end tests' fixture: a real account store in a temporary folder, an account whose
// sync settings a test sets, neighbours that record what the sync asked of them, and a test
// user's mailbox on the loopback Dovecot emptied before use.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "backends/imap/ImapSyncAccount.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/mail/ImapTestSupport.h"
#include "store/AccountStore.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"

namespace skylark::testing {

class TestSyncAccount : public ImapSyncAccount {
 public:
  std::shared_ptr<StandaloneStoreAccount> account;
  MessageStorePtr store;
  bool goOn = true, first = false;
  qint64 choose = 100;
  double limit = 0;
  QSet<qint64> userUnreading, userStarring;
  int errors = 0, resets = 0;
  QList<QPair<qint64, int>> carried;  // MarkMessagesSpecific: mark code, number of messages

  AccountPtr modelAccount() override { return account; }
  MessageStore& messages() override { return *store; }
  QList<FolderPtr> Folders() override {
    QList<FolderPtr> out;
    for (const FolderPtr& f : account->folders()) {
      if (f->isImap() && !f->isLocalTag() && !f->hided()) out << f;
    }
    return out;
  }
  bool downloadParts = false;
  bool downloadAttachments() const override { return downloadParts; }
  bool GoOn() const override { return goOn; }
  bool firstRound() const override { return first; }
  qint64 fetchChoose() const override { return choose; }
  double fetchTime() const override { return limit; }
  bool isUnreadingByUser(qint64 rowid) const override { return userUnreading.contains(rowid); }
  bool isStarringByUser(qint64 rowid) const override { return userStarring.contains(rowid); }
  void addInError(const Error&) override { ++errors; }
  void resetInError() override { ++resets; }
  void MarkMessagesSpecific(const QList<LightModelPtr>& r, qint64 code, MCOIMAPSession&) override {
    carried.append({code, int(r.size())});
  }
};

class RecordingNeighbours : public ImapSyncNeighbours {
 public:
  mutable std::mutex mutex;
  QList<LightModelPtr> removed, added, reloaded, notified, prefetched;
  QList<QPair<qint64, int>> marks;  // mark code, number of messages
  QList<FolderPtr> validityChanged;

  void RemoveLayoutMessages(const FolderPtr&, const QList<LightModelPtr>& r) override { lock(), removed += r; }
  // Runs after each batch of new records is stored: a test's way to act in the middle of a check.
  std::function<void()> afterAdded;
  void AddLayoutMessages(const FolderPtr&, const QList<LightModelPtr>& r) override {
    lock(), added += r;
    if (afterAdded) afterAdded();
  }
  void ReloadMessages(const QList<LightModelPtr>& r) override { lock(), reloaded += r; }
  void MarkMessages(const QList<LightModelPtr>& r, qint64 code, const FolderPtr&) override {
    lock(), marks.append({code, int(r.size())});
  }
  void Notify(const LightModelPtr& r) override { lock(), notified << r; }
  void PrefetchBodies(const FolderPtr&, const QList<LightModelPtr>& r) override { lock(), prefetched += r; }
  void UidValidityChanged(const FolderPtr& f) override { lock(), validityChanged << f; }

 private:
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }
};

class ImapBackendTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  TestSyncAccount sync;
  RecordingNeighbours neighbours;
  AccountStorePtr store;

  void SetUp() override { open(); }
  void TearDown() override {
    if (store) {
      EXPECT_TRUE(store->CloseDb().ok());
    }
    sync.account->setMessages(nullptr);
  }

  void open() {
    StandaloneStoreAccount::Settings s;
    s.mail = QStringLiteral("me@example.com");
    s.keyProvider = 10;
    sync.account = StandaloneStoreAccount::create(s);
    store = sync.account->renewStore();
    ASSERT_TRUE(store->InitDb(dir.path()).ok());
    MessageStoreSetup setup;
    setup.attachDir = dir.path() + QStringLiteral("/AttachmentsNg");
    setup.downloadBody = [] { return false; };
    sync.store = MessageStore::create(store, std::move(setup));
    sync.account->setMessages(sync.store);
  }

  // A stored server folder of the account.
  FolderPtr folder(const QString& name, qint64 code = 0) {
    if (FolderPtr known = sync.account->isFolderPresentName(name)) return known;
    FolderPtr f = FolderModel::init();
    f->setAcc(sync.account);
    f->setName(name);
    f->setStandardFolderid(code);
    f->setSelectable(true);
    f = store->folders().AddFolder(f);
    sync.account->AddAccFolder(f);
    return f;
  }

  // The folder's uids as the store's records hold them, ascending.
  static QList<qint64> uidsOf(const FolderPtr& f) {
    QList<qint64> out = f->Uids();
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A test user's mailbox, emptied: every folder but INBOX deleted, INBOX expunged.
// The file whose lock is the claim of the user's mailbox, its folder made; empty when it cannot be.
inline QString mailboxClaimFile(int userIndex) {
  QString dir = qEnvironmentVariable("SKYLARK_TEST_SERVERS_DIR");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/skylark-test-servers-%1").arg(TestServers::get().imap);
  dir += QStringLiteral("/mailbox-claims");
  if (!QDir().mkpath(dir)) return {};
  return dir + QLatin1Char('/') + TestServers::userAt(userIndex);
}

// Tests run side by side, each in a process of its own, and a test user's mailbox is one test's
// alone: a second test emptying it would take the first one's mail away in the middle of its
// checks. The mailbox is claimed with a lock on a file of its own beside the servers, held until
// the process ends. A claim another running test holds is waited for (never its mail touched
// meanwhile), and the wait fails this test, naming the holder, so the two get mailboxes of their
// own. True when the mailbox is this process's.
inline bool claimMailbox(int userIndex, int waitMs = 120000) {
  static std::mutex mutex;
  static QSet<int> claimed;  // by this process: its tests may use their mailboxes again
  std::lock_guard lock(mutex);
  if (claimed.contains(userIndex)) return true;
  const QString file = mailboxClaimFile(userIndex);
  if (file.isEmpty()) {
    ADD_FAILURE() << "cannot make the folder of the mailbox claims";
    return false;
  }
  const std::string user = TestServers::userAt(userIndex).toStdString();
  const QByteArray path = QFile::encodeName(file);
  // Never inherited: a child process the test starts must not keep the claim past the test.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open the mailbox claim " << path.constData();
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char holder[512] = {};
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    holder[n > 0 ? n : 0] = 0;
    QElapsedTimer waited;
    waited.start();
    bool mine = false;
    while (!mine && waited.elapsed() < waitMs) {
      mine = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (!mine) QThread::msleep(20);  // the holder's process ending is the state waited for
    }
    if (!mine) {
      ::close(fd);
      ADD_FAILURE() << user << " is in use by another test running beside this one (" << holder
                    << "), still after " << waitMs << " ms; its mail is left as it is";
      return false;
    }
    ADD_FAILURE() << user << " was in use by another test running beside this one (" << holder << "); waited "
                  << waited.elapsed() << " ms for it: give one of them a mailbox no other test uses";
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QByteArray who = QByteArray("pid ") + QByteArray::number(qint64(::getpid())) + ", " +
                         (test ? QByteArray(test->test_suite_name()) + '.' + test->name() : QByteArray("no test"));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, who.constData(), size_t(who.size()), 0) != ssize_t(who.size()))
    ADD_FAILURE() << "cannot write the mailbox claim " << path.constData();
  claimed.insert(userIndex);  // the descriptor stays open, and the lock held, until the process ends
  return true;
}

inline std::unique_ptr<MCOIMAPSession> freshMailbox(int userIndex) {
  auto s = imapSession(userIndex);
  if (!claimMailbox(userIndex)) return s;  // the other test's mail is left as it is
  std::vector<MCOIMAPFolder> folders;
  if (s->fetchAllFolders(QString(), &folders).ok()) {
    // Deepest first, so parents are empty when their turn comes.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    for (const auto& f : folders) {
      if (f.path.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) != 0) {
        EXPECT_TRUE(s->deleteFolder(f.path).ok());
      }
    }
  }
  uint32_t count = 0;
  if (s->messageCount(QStringLiteral("INBOX"), &count).ok() && count > 0) {
    EXPECT_TRUE(s->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                              MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    EXPECT_TRUE(s->expunge(QStringLiteral("INBOX")).ok());
  }
  return s;
}

// Appends `count` numbered messages (subjects "<prefix> 1" ... ) to the folder; their uids.
inline QList<uint32_t> appendNumbered(MCOIMAPSession& s, const QString& folder, int count, const QString& prefix,
                                      uint32_t flags = 0) {
  QList<uint32_t> uids;
  for (int i = 1; i <= count; ++i) {
    uint32_t uid = 0;
    const QByteArray msg = imapTestMessage(QStringLiteral("%1 %2").arg(prefix).arg(i));
    EXPECT_TRUE(s.appendMessage(folder, msg, flags, &uid).ok());
    uids << uid;
  }
  return uids;
}

// Runs doveadm on the main instance for the user ("mailbox update ..." and the like).
inline bool doveadm(const QStringList& args) {
  const QString conf = qEnvironmentVariable("SKYLARK_TEST_SERVERS_DIR") + QStringLiteral("/dovecot/main/dovecot.conf");
  QProcess p;
  p.start(QStringLiteral("/usr/bin/doveadm"), QStringList{QStringLiteral("-c"), conf} + args);
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace skylark::testing

namespace skylark::testing {

// The commands a session sent (credentials never recorded), for counting round trips.
class SentCommands {
 public:
  ConnectionLogger logger() {
    return [this](void*, int type, const QByteArray& data) {
      if (type != ConnectionLogTypeSent) return;
      std::lock_guard lock(mutex_);
      sent_ << data;
    };
  }
  // Commands whose text (after the tag) starts with `verb`, e.g. "UID FETCH".
  int count(const QByteArray& verb) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const QByteArray& line : sent_) {
      const qsizetype space = line.indexOf(' ');
      if (space > 0 && line.mid(space + 1).startsWith(verb)) ++n;
    }
    return n;
  }
  // Commands whose text holds `part` anywhere.
  int countContaining(const QByteArray& part) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(sent_.cbegin(), sent_.cend(), [&](const QByteArray& line) { return line.contains(part); }));
  }
  // The position of the first (or last) command holding `part`, -1 when none does.
  int firstContaining(const QByteArray& part) const { return positionOf(part, false); }
  int lastContaining(const QByteArray& part) const { return positionOf(part, true); }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  int positionOf(const QByteArray& part, bool last) const {
    std::lock_guard lock(mutex_);
    int found = -1;
    for (int i = 0; i < int(sent_.size()); ++i) {
      if (!sent_[i].contains(part)) continue;
      found = i;
      if (!last) break;
    }
    return found;
  }
  mutable std::mutex mutex_;
  QList<QByteArray> sent_;
};

}  // namespace skylark::testing

namespace skylark::testing {

// The fault proxy of tests/servers in front of the main Dovecot, for one test.
class FaultProxy {
 public:
  // Rules as "VERB:NTH:ACTION"; false when the proxy did not come up.
  bool start(const QStringList& rules, const QStringList& extra = {}) {
    const TestServers& s = TestServers::get();
    logPath = logDir.filePath(QStringLiteral("commands.log"));
    QStringList args{QStringLiteral(SKYLARK_TESTS_DIR "/servers/imap_fault_proxy.py"), QStringLiteral("--upstream"),
                     QStringLiteral("%1:%2").arg(s.host).arg(s.imap), QStringLiteral("--log"), logPath};
    for (const QString& r : rules) args << QStringLiteral("--rule") << r;
    args += extra;
    process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().toInt();
    return port > 0;
  }
  ~FaultProxy() {
    process.kill();
    process.waitForFinished(5000);
  }
  // The logged commands (tag and text) that start with the verb after their tag.
  QList<QByteArray> commands(const QByteArray& verb) const {
    QFile f(logPath);
    QList<QByteArray> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> parts = line.trimmed().split(' ');  // connection, tag, command...
      if (parts.size() >= 3 && line.trimmed().split(' ').mid(2).join(' ').toUpper().startsWith(verb)) out << line.trimmed();
    }
    return out;
  }
  QTemporaryDir logDir;
  QString logPath;
  QProcess process;
  int port = 0;
};

}  // namespace skylark::testing
