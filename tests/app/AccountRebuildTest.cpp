// A rebuild on a temporary data folder: what moves aside, what stays, and when nothing may move.
#include "app/life/AccountRebuild.h"

#include "app/life/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

// Fills a scratch folder with files and a real SQLite account table, lets AccountRebuild plan and
// run on it, and compares the disk with kTree. That one table creates the files, yields the
// expected list and drives the checks after the run, so a new kind of entry is covered by adding a
// row. The first test goes from plan to run and then runs again; the second puts the folder into
// states where run must report an error. Every run is handed a SingleInstance, and the fixture
// starts its own on first use and keeps it until the test ends.
QT_BEGIN_NAMESPACE
// Readable failure messages for lists of paths.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }
QT_END_NAMESPACE

namespace {

using skylark::AccountRebuild;
using skylark::SingleInstance;

// Takes away this thread's power to read past file modes (a test run as root has it), so a folder
// without permissions really cannot be listed; gives it back when it goes.
class WithoutReadOverride {
 public:
  // Only the effective bits are cleared. The permitted set stays as it was, which is what lets the
  // destructor raise them again. If reading the capabilities fails, active_ stays false and
  // nothing is changed or restored.
  WithoutReadOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    // Capabilities are spread over 32-bit words: the index picks the word, the remainder the bit.
    // CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is 2, so both fall in reduced[0], as masks 0x2
    // and 0x4.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) reduced[cap / 32].effective &= ~(1u << (cap % 32));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  // Capabilities belong to a thread, so the object must be destroyed on the thread that made it.
  ~WithoutReadOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface reads and writes two of these structs; a single one would be
  // overrun.
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// A file path relative to the data folder, and whether a rebuild is expected to take it away.
struct Entry {
  const char* path;
  bool moves;
};

// Every kind of entry a data folder holds. Account folders: IMAP (type 0), Exchange (2), POP (1),
// local (3); one folder no account claims.
const Entry kTree[] = {
    {"General/prefs.plist", false},
    {"General/Aliases.db", false},
    {"General/Signatures/1.html", false},
    {"General/CleanExit", false},
    {"Local/Local.db", false},
    {"Plugins/p.so", false},
    {"PluginsData/p/state", false},
    {"AppleScripts/s.scpt", false},
    {"Sounds/ding.aiff", false},
    {"SignatureAttachment/logo.png", false},
    {"Addresses/Addresses.db", false},
    {"Internal/i", false},
    {"ExchangeLogs/l.log", false},
    {"Tmp/part.tmp", true},
    {"Icons/favicon.png", true},
    {"imap@example.org_1/Message_0_1_50000.db", true},
    {"imap@example.org_1/Attachments/a.bin", true},
    {"imap@example.org_1/Aliases.db", false},
    {"imap@example.org_1/Signaturesx.db", false},
    {"imap@example.org_1/.marker", false},
    {"exchange@example.org_2/Message_0_1_50000.db", true},
    {"pop@example.org_1/Message_0_1_50000.db", false},
    {"local@example.org_1/Message_0_1_50000.db", false},
    {"stray@example.org_1/Message_0_1_50000.db", false},
    {"notes.txt", false},
};

class AccountRebuildTest : public ::testing::Test {
 protected:
  // The files come first because writing them creates General, and sqlite3_open does not create
  // folders.
  void SetUp() override {
    for (const Entry& e : kTree) write(QString::fromLatin1(e.path));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(root() + "/General/Accounts.db").constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "create table Accounts (idx integer primary key, mail text, typex integer, accountVersion integer);"
                           "insert into Accounts (mail, typex, accountVersion) values ('imap@example.org', 0, 1),"
                           " ('exchange@example.org', 2, 2), ('pop@example.org', 1, 1), ('local@example.org', 3, 1),"
                           " ('../escape', 0, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  QString root() const { return dir.path(); }
  void write(const QString& relative) {
    const QString path = root() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(relative.toUtf8());
  }
  static QStringList expectedMoves() {
    QStringList out;
    for (const Entry& e : kTree)
      if (e.moves) {
        // An account folder's entries move as whole entries of that folder.
        const QStringList parts = QString::fromLatin1(e.path).split(QLatin1Char('/'));
        const QString entry = parts[0] + QLatin1Char('/') + parts[1];
        if (!out.contains(entry)) out.append(entry);
      }
    out.sort();
    return out;
  }
  // Every file under the root, except the rebuild folders.
  QStringList filesInPlace() const {
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& rel) {
      const QDir d(rel.isEmpty() ? root() : root() + QLatin1Char('/') + rel);
      // Hidden is needed to see .marker, and sorting by name lets two listings be compared
      // directly.
      for (const QFileInfo& i : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString r = rel.isEmpty() ? i.fileName() : rel + QLatin1Char('/') + i.fileName();
        // The lock file is skipped because it may appear between two listings, when an instance
        // starts.
        if (r.startsWith(QStringLiteral("Rebuild-")) || r == QStringLiteral(".instance.lock")) continue;
        if (i.isDir()) walk(r);
        else out.append(r);
      }
    };
    walk({});
    return out;
  }
  // filesInPlace leaves these folders out, so a test that expects no rebuild must check here as
  // well.
  QStringList rebuildFolders() const {
    return QDir(root()).entryList({QStringLiteral("Rebuild-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // Started once and then reused, so later calls in a test get the instance that already holds the
  // lock.
  SingleInstance& primary() {
    if (!instance) {
      instance = std::make_unique<SingleInstance>(root() + "/.instance.lock", serverName);
      EXPECT_EQ(instance->start({}), SingleInstance::Outcome::Primary);
    }
    return *instance;
  }

  // Declared before instance, so it is destroyed after it: the instance ends while its lock file's
  // folder still exists.
  QTemporaryDir dir;
  // A fresh name for each test keeps parallel runs off each other's socket.
  const QString serverName = QStringLiteral("skylark-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
  std::unique_ptr<SingleInstance> instance;
};

TEST_F(AccountRebuildTest, MovesOnlyServerAccountCachesTmpAndIconsAndListsThem) {
  const AccountRebuild rebuild(root());
  const AccountRebuild::Plan plan = rebuild.plan();
  ASSERT_TRUE(plan.error.ok()) << plan.error.description.toStdString();
  QStringList planned = plan.entries;
  planned.sort();
  EXPECT_EQ(planned, expectedMoves());
  for (const QString& e : plan.entries) EXPECT_TRUE(AccountRebuild::confirmationText(plan).contains(e));

  const QStringList before = filesInPlace();
  // A fixed time makes the destination's name predictable.
  const AccountRebuild::Report report = rebuild.run(primary(), QDateTime(QDate(2026, 12, 17), QTime(3, 4, 5)));
  ASSERT_TRUE(report.error.ok()) << report.error.description.toStdString();
  EXPECT_TRUE(report.failed.isEmpty()) << report.failed.join(", ").toStdString();
  EXPECT_EQ(QFileInfo(report.destination).fileName(), QStringLiteral("Rebuild-2026-12-17_03-04-05"));
  QStringList moved = report.moved;
  moved.sort();
  EXPECT_EQ(moved, expectedMoves());

  for (const Entry& e : kTree) {
    const QString path = QString::fromLatin1(e.path);
    SCOPED_TRACE(e.path);
    EXPECT_EQ(QFileInfo::exists(root() + QLatin1Char('/') + path), !e.moves);
    EXPECT_EQ(QFileInfo::exists(report.destination + QLatin1Char('/') + path), e.moves);
  }
  EXPECT_TRUE(QFileInfo::exists(root() + "/General/Accounts.db"));
  // The folders themselves stay, so the accounts start again in place.
  EXPECT_TRUE(QFileInfo(root() + "/imap@example.org_1").isDir());
  EXPECT_TRUE(QFileInfo(root() + "/Tmp").isDir());
  // Each moved entry holds one file of the tree: nothing else went anywhere.
  EXPECT_EQ(filesInPlace().size() + report.moved.size(), before.size());

  // A second rebuild in the same second gets its own folder.
  write(QStringLiteral("Tmp/again.tmp"));
  const auto second = rebuild.run(primary(), QDateTime(QDate(2026, 12, 17), QTime(3, 4, 5)));
  EXPECT_EQ(QFileInfo(second.destination).fileName(), QStringLiteral("Rebuild-2026-12-17_03-04-05-2"));
  EXPECT_EQ(second.moved, QStringList{QStringLiteral("Tmp/again.tmp")});
}

// Each case leaves the data folder exactly as it was: no file moves, no rebuild folder appears.
TEST_F(AccountRebuildTest, NothingMovesWhenAFolderCannotBeReadOrAnotherInstanceRuns) {
  const QStringList before = filesInPlace();
  const AccountRebuild rebuild(root());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    bool otherInstance;
  };
  const QString account = root() + "/exchange@example.org_2";
  const QString accounts = root() + "/General/Accounts.db";
  // Optional so that arrange can drop the capabilities and undo can give them back within one
  // case.
  std::optional<WithoutReadOverride> noOverride;
  const Case cases[] = {
      {"another instance holds the lock", [] {}, [] {}, true},
      {"an account folder cannot be listed",
       [&] {
         QFile::setPermissions(account, QFileDevice::Permissions());
         noOverride.emplace();
       },
       [&] {
         noOverride.reset();
         // Without these permissions back, filesInPlace could not list the folder and its file
         // would seem lost.
         QFile::setPermissions(account, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
       },
       false},
      {"the account database is damaged",
       [&] {
         QFile::rename(accounts, accounts + ".good");
         QFile f(accounts);
         f.open(QIODevice::WriteOnly);
         // A block of 'x' lacks the header SQLite expects, so the file is not accepted as a
         // database.
         f.write(QByteArray(4096, 'x'));
       },
       [&] {
         QFile::remove(accounts);
         QFile::rename(accounts + ".good", accounts);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    AccountRebuild::Report report;
    if (c.otherInstance) {
      // The lock must be taken before the second instance starts, or that one would become
      // primary.
      primary();
      // This one finds the lock held; nobody listens on its socket name, so it stays second.
      SingleInstance second(root() + "/.instance.lock", serverName + "-second");
      EXPECT_EQ(second.start({}, 50), SingleInstance::Outcome::ForwardFailed);
      report = rebuild.run(second);
    } else {
      EXPECT_TRUE(rebuild.plan().error) << "the plan must fail too";
      EXPECT_TRUE(rebuild.plan().entries.isEmpty());
      report = rebuild.run(primary());
    }
    EXPECT_TRUE(report.error);
    EXPECT_FALSE(report.error.description.isEmpty());
    EXPECT_TRUE(report.moved.isEmpty());
    // Must come before the comparison: the cases share one folder, and a leftover ".good" file or
    // closed folder would change the listing.
    c.undo();
    EXPECT_EQ(filesInPlace(), before);
    EXPECT_TRUE(rebuildFolders().isEmpty());
  }
}

}  // namespace
