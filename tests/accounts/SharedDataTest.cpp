// The extensions' files written from real accounts on real stores: the Today message files (the
// records' details read through the account's row caches), the address book, the account list
// after a removal, and names that would leave their folders.
#include "support/InstallKeyForTesting.h"
#include "accounts/SharedData.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AccountTestSupport.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/PropertyList.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionRecords.h"
#include "shared/extension_data/ExtensionUtilities.h"
#include "store/DetailLoader.h"
#include "store/MessageIntake.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// Gives a test one registered account on an open store, with helpers that fill folders and read
// back the plist files meant for companions. A test stores messages, calls saveToAppGroup on a
// folder, flushes the shared writer and then inspects the files below SharedData/Today. The flush
// belongs before any look at the disk: the writes are queued, so without it a missing file could
// just be one that has not been written yet.
struct TodayFixture : ::testing::Test {
  // Stays the first member: members are built in declaration order and destroyed in reverse, so
  // the environment exists before the registry is created and outlives it.
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountModelPtr account;

  void SetUp() override { account = registered(QStringLiteral("today@example.org")); }
  void TearDown() override {
    // Queued file writes finish before the stores close. The loop asks for disabled accounts too,
    // because one test disables the account. A model outside the registry is not reached here, so
    // the test that opens one closes it itself.
    env.sharedData->flush();
    for (const AccountModelPtr& a : registry->RealAccountsWithDisabled()) EXPECT_TRUE(a->CloseDb().ok());
  }

  // The order is create, register, open the store. Failures are recorded with EXPECT because
  // ASSERT cannot be used in a function that returns a value; the caller gets the model either
  // way.
  AccountModelPtr registered(const QString& mail) {
    auto a = newAccount(mail);
    a->CreateAccount();
    EXPECT_TRUE(registry->AddModel(a));
    EXPECT_TRUE(a->OpenStore().ok());
    return a;
  }
  static FolderPtr folder(const AccountModelPtr& a, const QString& name, qint64 code) {
    // The name and folder code are set before the folder goes into the store. The pointer is then
    // replaced by what AddFolder returns, so the account and the test hold that object, whose row
    // id later goes into the message ids.
    FolderPtr f = FolderModel::init();
    f->setAcc(a);
    f->setName(name);
    f->setStandardFolderid(code);
    f = a->store()->folders().AddFolder(f);
    a->AddAccFolder(f);
    return f;
  }
  // Stores `n` messages in the folder, one a minute, the newest last; their details stay only
  // in the store.
  static QList<LightModelPtr> store(const AccountModelPtr& a, const FolderPtr& f, int n) {
    QList<LightModelPtr> records;
    for (int i = 0; i < n; ++i) {
      // Record and detail are tied together in both directions before the intake: the detail is
      // made from the record, and the record gets it as its realExt.
      LightModelPtr r = LightModel::initWithAccount(a);
      DetailPtr d = LightModelExtension::initWithLightModel(r);
      d->fullLoaded.store(true);
      r->set_realExt(d);
      // Sender date, receive date and the record's own date get the same value, so the order is
      // the same whichever one is used. Message 2, for example, gets 1700000120.
      const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000 + 60 * i, QTimeZone::utc());
      // The folder's row is part of the id, so message 0 of one folder does not share an id with
      // message 0 of another folder in the same account.
      d->messageId.set(QStringLiteral("<m%1.%2@example.org>").arg(i).arg(f->rowid()));
      d->_subject.set(QStringLiteral("Subject %1").arg(i));
      d->senderDatey.set(when);
      d->rcvDatey.set(when);
      r->setSenderDate(when);
      d->addr.set(AddressModel::initWithMailName(QStringLiteral("ann@example.org"), QStringLiteral("Ann")));
      d->tempUid.store(i + 1);
      records << r;
    }
    // Comparing the inserted count catches a message the intake left out, which would shift the
    // rows expected later. Index i of the returned list is message i, and callers rely on that.
    EXPECT_EQ(a->messages()->intake().AddMessagesDb(records, f, true).inserted.size(), n);
    return records;
  }
  QVariantMap readToday(const QString& mail, const QString& file) {
    // The flush comes first, so earlier saves are on disk. A QVariant that holds no map converts
    // to an empty one, which is why callers test isEmpty before they look at keys.
    env.sharedData->flush();
    return PropertyList::readFile(env.dir.filePath(QStringLiteral("SharedData/Today/%1/%2.plist").arg(mail, file))).toMap();
  }
};

// Ten rows of distinct conversations, each shown by its newest message, however many of the newest
// messages share a conversation, as long as the folder holds them within the messages looked at.
TEST_F(TodayFixture, InboxFileHoldsTheTenNewestConversations) {
  struct Case {
    const char* what;
    int messages;
    std::function<qint64(int)> thread;  // of message i (0 is the oldest); 0 is none
    QList<int> rows;                     // the messages written, newest first
  };
  // In the first case messages 9 to 11 share conversation 500 and appear as 11, while 0 and 1 have
  // no conversation and each keep a row: one row plus nine makes ten. In pairs, 29 and 28 both
  // give 1014 and appear as 29, so the tenth row is 11. In the last case messages 20 to 319 are
  // one conversation and yield a single row; 0 to 19 are not reached.
  const Case cases[] = {
      {"twelve, the three newest one conversation, the two oldest without one", 12,
       [](int i) -> qint64 { return i >= 9 ? 500 : (i < 2 ? 0 : 100 + i); }, {11, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"thirty in pairs", 30, [](int i) -> qint64 { return 1000 + i / 2; }, {29, 27, 25, 23, 21, 19, 17, 15, 13, 11}},
      {"five, three of them one conversation: the folder ends first", 5,
       [](int i) -> qint64 { return i >= 2 ? 7 : 100 + i; }, {4, 1, 0}},
      {"the newest 300 one conversation: older ones are not looked at", 320,
       [](int i) -> qint64 { return i >= 20 ? 9 : 100 + i; }, {319}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an account of its own, so its store and its Today folder hold nothing from
    // the case before.
    const AccountModelPtr a = registered(QStringLiteral("case%1@example.org").arg(++n));
    const FolderPtr inbox = folder(a, QStringLiteral("INBOX"), kFolderInbox);
    const QList<LightModelPtr> records = store(a, inbox, c.messages);
    ASSERT_EQ(records.size(), c.messages);
    // The conversation ids are set after the intake, so the table decides the grouping.
    for (int i = 0; i < c.messages; ++i) records[i]->setThreadid(c.thread(i));

    a->saveToAppGroup(inbox);
    const QVariantMap file = readToday(a->mail(), inbox->cleanedName());
    ASSERT_FALSE(file.isEmpty());
    // The file carries the display name Inbox, while each row keeps the server's path INBOX,
    // checked below. The two must not be mixed up.
    EXPECT_EQ(file.value(ExtensionTodayFile::kFolder).toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(file.value(ExtensionTodayFile::kAccount).toString(), a->mail());
    const QVariantList data = file.value(ExtensionTodayFile::kData).toList();
    QStringList subjects, expected;
    for (const QVariant& entry : data) {
      const ExtensionMessage m = ExtensionMessage::initWithDictonary(entry.toMap());
      subjects << m.subject;
      EXPECT_EQ(m.account, a->mail());
      EXPECT_EQ(m.folderPath, QStringLiteral("INBOX"));
      EXPECT_EQ(m.folderStandardId, kFolderInbox);
      EXPECT_EQ(m.from, QStringLiteral("Ann"));
    }
    for (const int i : c.rows) expected << QStringLiteral("Subject %1").arg(i);
    // Read back from the store (the records hold no details), newest first.
    EXPECT_EQ(subjects, expected);
    ASSERT_FALSE(data.isEmpty());
    // Read from the raw map rather than through the record, to pin the stored form: seconds as a
    // number. For the first case that is 1700000000 + 60 * 11 = 1700000660.
    EXPECT_DOUBLE_EQ(data.first().toMap().value(ExtensionMessage::kDate).toDouble(), 1700000000.0 + 60 * c.rows.first());
  }
  const QFileInfo info(env.dir.filePath(QStringLiteral("SharedData/Today/case1@example.org/Inbox.plist")));
  // The mask keeps just the two read bits for group and others, and the result must be the empty
  // set: the file holds subjects and senders, so other users of the machine may not read it.
  EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// The loader's statement counter is the evidence here: an unchanged count means the cache
// answered, a higher one means the store was asked again.
TEST_F(TodayFixture, DetailsComeThroughTheRowCachesUntilTheyAreEmptied) {
  const FolderPtr inbox = folder(account, QStringLiteral("INBOX"), kFolderInbox);
  const QList<LightModelPtr> records = store(account, inbox, 3);
  DetailLoader& details = account->messages()->details();
  const LightModel& first = *records.first();
  ASSERT_TRUE(account->ExtendPartialMessageForRowid(first));
  EXPECT_EQ(account->ExtendPartialMessageForRowid(first)->subject, QStringLiteral("Subject 0"));
  // Taken once the row has been read, so the cache is already warm and the next read should leave
  // the number as it is.
  const quint64 afterFirst = details.statementsRun();
  account->ExtendPartialMessageForRowid(first);
  EXPECT_EQ(details.statementsRun(), afterFirst);  // answered by the cache
  account->CleanCaches();
  account->ExtendPartialMessageForRowid(first);
  EXPECT_GT(details.statementsRun(), afterFirst);
  // Disabling empties them too.
  const quint64 beforeDisable = details.statementsRun();
  // Shows that the cache is warm again just before the account is disabled. Without this step the
  // rise checked afterwards could come from a cache that was already cold.
  account->ExtendPartialMessageForRowid(first);
  EXPECT_EQ(details.statementsRun(), beforeDisable);
  account->DisableAcc();
  account->ExtendPartialMessageForRowid(first);
  EXPECT_GT(details.statementsRun(), beforeDisable);
  // Without a store there is nothing to answer.
  auto bare = AccountModel::create(AccountKind::Imap);
  // This model has not opened a store, so it has no message controller. Both read calls must
  // answer with nothing instead of reaching through the null pointer.
  EXPECT_FALSE(bare->messages());
  EXPECT_FALSE(bare->ExtendPartialMessageForRowid(first));
  EXPECT_FALSE(bare->ExtendRfcForRowid(first.rowid()));
}

TEST_F(TodayFixture, OnlyInboxToDoAndMemoOfRegisteredAccountsAreWritten) {
  const FolderPtr sent = folder(account, QStringLiteral("Sent"), kFolderSentMail);
  const FolderPtr plain = folder(account, QStringLiteral("Projects"), 0);
  const FolderPtr memo = folder(account, QStringLiteral("../../x"), kFolderMemo);
  store(account, sent, 2);
  store(account, memo, 2);
  account->saveToAppGroup(sent);
  account->saveToAppGroup(plain);
  // A null folder is accepted and ignored, like the two folders that do not qualify.
  account->saveToAppGroup(nullptr);
  env.sharedData->flush();
  const QString accountFolder = env.dir.filePath(QStringLiteral("SharedData/Today/today@example.org"));
  // Not even an empty account folder may appear. The flush before it matters, since otherwise the
  // absence might only mean that the write was still waiting.
  EXPECT_FALSE(QFileInfo::exists(accountFolder));

  // A server name that climbs out is still written inside the account's folder.
  account->saveToAppGroup(memo);
  env.sharedData->flush();
  const QStringList written = QDir(accountFolder).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  EXPECT_FALSE(written.first().contains(QLatin1Char('/')));
  // The full listing would reveal a file that climbed out of the account's folder. The Hidden
  // filter is needed for the lock file to show up at all.
  EXPECT_EQ(QDir(env.dir.filePath(QStringLiteral("SharedData"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{".lock", "Accounts.plist", "Today"}));
  EXPECT_EQ(PropertyList::readFile(accountFolder + QLatin1Char('/') + written.first()).toMap().value(ExtensionTodayFile::kData).toList().size(), 2);

  // An account the registry does not hold writes nothing.
  auto stranger = newAccount(QStringLiteral("stranger@example.org"));
  // These are the steps of registered() without AddModel, so being absent from the registry is
  // what sets this account apart.
  stranger->CreateAccount();
  ASSERT_TRUE(stranger->OpenStore().ok());
  const FolderPtr strangerInbox = folder(stranger, QStringLiteral("INBOX"), kFolderInbox);
  stranger->saveToAppGroup(strangerInbox);
  env.sharedData->flush();
  EXPECT_FALSE(QFileInfo::exists(env.dir.filePath(QStringLiteral("SharedData/Today/stranger@example.org"))));
  EXPECT_TRUE(stranger->CloseDb().ok());
}

// A renamed Inbox is written under its new name; the file of its old name goes, so a companion
// never shows the old file's messages beside the new ones. Another standard folder's file stays.
TEST_F(TodayFixture, RenamingTheInboxLeavesOneFileForIt) {
  const FolderPtr inbox = folder(account, QStringLiteral("INBOX"), kFolderInbox);
  const FolderPtr todo = folder(account, QStringLiteral("To Do"), kFolderTodo);
  store(account, inbox, 2);
  store(account, todo, 1);
  account->saveToAppGroup(inbox);
  account->saveToAppGroup(todo);
  env.sharedData->flush();
  const QString accountFolder = env.dir.filePath(QStringLiteral("SharedData/Today/today@example.org"));
  // Both files must exist before the rename, or finding one Inbox file afterwards would prove
  // nothing about the old one.
  ASSERT_EQ(QDir(accountFolder).entryList(QDir::Files).size(), 2);

  // Only the name changes; the folder code stays kFolderInbox.
  inbox->setName(QStringLiteral("Incoming"));
  account->saveToAppGroup(inbox);
  env.sharedData->flush();
  // Sorted by name, so the Inbox file is expected ahead of the To Do file. The expected names come
  // from cleanedName, because that and not the raw folder name forms the file name.
  const QStringList files = QDir(accountFolder).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files, (QStringList{inbox->cleanedName() + QStringLiteral(".plist"), todo->cleanedName() + QStringLiteral(".plist")}));

  // What a companion reads: the two folders, the Inbox's messages newest first.
  const QList<TodayFolder> read = ExtensionReaders::Today(env.dir.filePath(QStringLiteral("SharedData")));
  ASSERT_EQ(read.size(), 2);
  const QList<ExtensionMessage> inboxRows = ExtensionReaders::TodayMessages(read, 0, 10);
  ASSERT_EQ(inboxRows.size(), 2) << "a choice never made reads as the Inbox";
  EXPECT_EQ(inboxRows[0].subject, QStringLiteral("Subject 1"));
  EXPECT_EQ(inboxRows[0].account, account->mail());
  EXPECT_EQ(ExtensionReaders::TodayMessages(read, kFolderTodo, 10).size(), 1);
  // A chosen folder that has no file gives an empty list and does not fall back to the Inbox's
  // messages.
  EXPECT_TRUE(ExtensionReaders::TodayMessages(read, kFolderMemo, 10).isEmpty());
}

// A second account stays registered, so the list has an entry left after the removal. That
// separates taking out one entry from emptying the whole list.
TEST_F(TodayFixture, RemovingTheAccountTakesItsFilesAndItsListEntry) {
  auto other = registered(QStringLiteral("other@example.org"));
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("alias@example.org");
  alias->name = QStringLiteral("Alias Name");
  // The alias goes into the account's own controller first; the controller's data is then handed
  // to the registry. The account list read at the end must carry the alias.
  ASSERT_TRUE(other->aliascontrollerx().AddModel(alias, other->mail()));
  ASSERT_TRUE(registry->UpdateAccountModelAliases(other, other->AliasesData()));
  const FolderPtr inbox = folder(account, QStringLiteral("INBOX"), kFolderInbox);
  store(account, inbox, 1);
  account->saveToAppGroup(inbox);
  // Makes sure there is a file to remove. Without it, the check after the removal would also pass
  // if nothing had been written.
  ASSERT_FALSE(readToday(account->mail(), QStringLiteral("Inbox")).isEmpty());

  ASSERT_TRUE(registry->RemoveModel(account));
  env.sharedData->flush();
  EXPECT_FALSE(QFileInfo::exists(env.dir.filePath(QStringLiteral("SharedData/Today/today@example.org"))));
  const QVariantList list = PropertyList::readFile(env.dir.filePath(QStringLiteral("SharedData/Accounts.plist"))).toList();
  ASSERT_EQ(list.size(), 1);
  const ExtensionAccount read = ExtensionAccount::initWithDictonary(list.first().toMap());
  EXPECT_EQ(read.mail, other->mail());
  EXPECT_TRUE(read.enabled);
  ASSERT_EQ(read.aliases.size(), 1);
  EXPECT_EQ(read.aliases.first().mail, QStringLiteral("alias@example.org"));
  // An alias names the account it belongs to by that account's main address, not by its own.
  EXPECT_EQ(read.aliases.first().account, other->mail());
  EXPECT_EQ(list.first().toMap().value(ExtensionAccount::kBunch).toLongLong(), 50000);
}

// An address source whose two lists the test fills directly. It is installed as the services'
// address sink, and the writer's input comes from addresses() and groups().
class TestAddressStore : public AddressSink {
 public:
  QList<std::shared_ptr<AddressModel>> addresses() const override { return entries; }
  QList<std::shared_ptr<GroupModel>> groups() const override { return groupList; }
  QList<std::shared_ptr<AddressModel>> entries;
  QList<std::shared_ptr<GroupModel>> groupList;
};

// The writer belongs to the services that hand it out: a write queued before they let it go is
// still made, and services without one write nothing.
TEST(ExtensionAccountList, QueuedWritesOutliveTheirWriterAndNoWriterWritesNothing) {
  AccountEnv env;
  // A weak pointer watches the writer without keeping it alive, so its expiry shows that the last
  // owner has let go.
  const std::weak_ptr<SharedData> writer = env.sharedData;
  env.sharedData->SaveAccountsToAppGroup({});
  // The services and then the environment give up their pointers. The writer need not vanish at
  // that instant, so the test waits for its expiry; no flush is possible any more, and the file is
  // looked for only afterwards.
  env.install([](AccountServices& s) { s.sharedData = nullptr; });
  env.sharedData.reset();
  ASSERT_TRUE(testing::waitFor([&] { return writer.expired(); }));
  EXPECT_TRUE(QFileInfo::exists(env.dir.filePath(QStringLiteral("SharedData/Accounts.plist"))));

  // With no writer installed the accessor gives null. The save call that follows must cope with
  // that and leave no Contacts folder behind.
  EXPECT_EQ(AccountServices::extensionFiles(), nullptr);
  AccountModel::SaveAddressesToAppGroup();
  EXPECT_FALSE(QFileInfo::exists(env.dir.filePath(QStringLiteral("SharedData/Contacts"))));
}

TEST(ExtensionAddressBook, AddressesAndGroupsWithOnlyTheKeysThatHaveValues) {
  auto book = std::make_shared<TestAddressStore>();
  AccountEnv env;
  // The test's book replaces the address source for this environment, so the entries filled in
  // below are what SaveAddressesToAppGroup writes.
  env.install([&](AccountServices& s) { s.addresses = book; });
  auto full = AddressModel::initWithMail(QStringLiteral("full@example.org"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                         QStringLiteral("Acme"), QStringLiteral("annie"), std::nullopt);
  full->setRank(4);
  auto bare = AddressModel::initWithMail(QStringLiteral("bare@example.org"), QString(), QString(), QString(), QString(), std::nullopt);
  auto ranked = AddressModel::initWithMail(QStringLiteral("ranked@example.org"), QString(), QString(), QString(), QString(), std::nullopt);
  ranked->setRank(2);
  book->entries = {full, bare, ranked};
  for (const QString& name : {QStringLiteral("Team"), QStringLiteral("Family")}) {
    auto g = std::make_shared<GroupModel>();
    // The index is the lower-cased name, so Family gets "family", which the last check expects for
    // the second group.
    g->setIdx(name.toLower());
    g->setName(name);
    g->setAddresses(std::make_shared<QList<AddressPtr>>(QList<AddressPtr>{full, bare, ranked}));
    book->groupList << g;
  }

  // Comparing whole maps is stricter than looking up keys: an extra key with an empty value would
  // fail. A rank that was not set is left out, not written as 0.
  EXPECT_EQ(AccountModel::dictForAddress(*bare), (QVariantMap{{"mail", "bare@example.org"}}));
  EXPECT_EQ(AccountModel::dictForAddress(*ranked), (QVariantMap{{"mail", "ranked@example.org"}, {"rank", 2}}));
  AccountModel::SaveAddressesToAppGroup();
  env.sharedData->flush();
  const QString contacts = env.dir.filePath(QStringLiteral("SharedData/Contacts"));
  const QVariantList addresses = PropertyList::readFile(contacts + QStringLiteral("/Addresses.plist")).toList();
  ASSERT_EQ(addresses.size(), 3);
  EXPECT_EQ(addresses[0].toMap(), (QVariantMap{{"mail", "full@example.org"}, {"firstName", "Ann"}, {"lastName", "Lee"},
                                               {"company", "Acme"}, {"nickname", "annie"}, {"rank", 4}}));
  EXPECT_FALSE(addresses[1].toMap().contains(QStringLiteral("rank")));
  // The reader fills the gaps the writer leaves: a missing rank comes back as 0 and a missing
  // first name as an empty text.
  const ExtensionAddress readBack = ExtensionAddress::initWithDictonary(addresses[1].toMap());
  EXPECT_EQ(readBack.rank, 0);
  EXPECT_EQ(readBack.firstName, QString(""));

  const QVariantList groups = PropertyList::readFile(contacts + QStringLiteral("/Groups.plist")).toList();
  ASSERT_EQ(groups.size(), 2);
  for (const QVariant& entry : groups) {
    const ExtensionGroup g = ExtensionGroup::initWithDictonary(entry.toMap());
    EXPECT_EQ(g.addresses.size(), 3);
    EXPECT_EQ(g.addresses.first().mail, QStringLiteral("full@example.org"));
  }
  EXPECT_EQ(ExtensionGroup::initWithDictonary(groups[1].toMap()).idx, QStringLiteral("family"));
}

// A writer in another process rewrites a file thousands of times, each time in two halves under
// the exclusive lock; a reader under the shared lock never sees a half.
TEST(ExchangeLock, ReadersNeverSeeTheWritersWorkHalfDone) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Accounts.plist"));
  const QByteArray half(2048, 'a'), other(2048, 'b');
  // Both sides must lock this very file. flock is advisory, so a lock taken on another path would
  // hold nobody back. The encoded paths are built before the fork, so the child only has to pass
  // them to system calls.
  const QByteArray lockPath = QFile::encodeName(folder + QLatin1Char('/') + ExtensionUtilities::kLockFile);
  {
    // The file is whole before the fork: reads made before the child's first round find 4096 equal
    // bytes, and the child can open it without O_CREAT.
    QFile f(QString::fromUtf8(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(half + half);
  }
  constexpr int kWrites = 5000;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer as the program's is, in plain system calls: a forked child of a threaded test
    // keeps to those. The exclusive lock on the same lock file, the file rewritten in two halves.
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The child leaves through _exit, which skips destructors and exit handlers; a normal return
    // would run its copy of the QTemporaryDir destructor and delete the folder under the parent.
    // The different codes tell which step failed.
    if (lock < 0) ::_exit(3);
    for (int i = 0; i < kWrites; ++i) {
      // Blocks until the readers have released their shared locks.
      if (::flock(lock, LOCK_EX) != 0) ::_exit(4);
      // Truncating opens the gap the lock has to cover: until the second write ends, the file is 0
      // or 2048 bytes long.
      const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
      // Round 0 writes the letter b, round 1 the letter a, and so on, so a mix of two rounds can
      // be told from a whole file.
      const QByteArray& fill = i % 2 ? half : other;
      if (fd < 0 || ::write(fd, fill.constData(), fill.size()) != fill.size()) ::_exit(2);
      if (::write(fd, fill.constData(), fill.size()) != fill.size()) ::_exit(2);
      ::close(fd);
      ::flock(lock, LOCK_UN);
    }
    ::_exit(0);
  }
  int reads = 0, torn = 0, status = 0;
  // With WNOHANG the call returns 0 while the child is running. Once the child has ended it
  // returns the child's id and fills in the status, which ends the loop.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // The lock lives for one turn of the loop, so the writer gets a chance between reads.
    ExchangeLock lock(folder, ExchangeLock::Kind::Shared);
    ASSERT_TRUE(lock.held());
    QFile f(QString::fromUtf8(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ++reads;
    // A read is whole when it has 4096 bytes that all equal the first one. The length is tested
    // first, so at(0) is not reached for an empty file.
    if (bytes.size() != 4096 || bytes.count(bytes.at(0)) != 4096) ++torn;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Guards against passing without evidence: if the child had ended before the first turn, no torn
  // read could have been counted.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST(ExtensionRecords, MissingKeysAndWrongKinds) {
  // An empty map still gives a usable record: texts get a placeholder such as "No Mail", lists are
  // empty, and an account without the key counts as disabled.
  const ExtensionAccount empty = ExtensionAccount::initWithDictonary({});
  EXPECT_FALSE(empty.enabled);
  EXPECT_TRUE(empty.aliases.isEmpty());
  EXPECT_EQ(empty.mail, QStringLiteral("No Mail"));
  // Aliases of the wrong kind end the reading there; what came before stays.
  const ExtensionAccount wrong = ExtensionAccount::initWithDictonary(
      {{"mail", "a@example.org"}, {"enabled", true}, {"aliases", "not a list"}});
  EXPECT_EQ(wrong.mail, QStringLiteral("a@example.org"));
  EXPECT_TRUE(wrong.enabled);
  EXPECT_TRUE(wrong.aliases.isEmpty());
  const ExtensionMessage m = ExtensionMessage::initWithDictonary({{"date", 12.25}});
  EXPECT_EQ(m.subject, QStringLiteral("No subject"));
  // The fraction of a second must survive. 12.25 has an exact binary form, so rounding plays no
  // part in the comparison.
  EXPECT_DOUBLE_EQ(m.date, 12.25);
  EXPECT_DOUBLE_EQ(ExtensionMessage::initWithDictonary({}).date, 0.0);
  EXPECT_EQ(ExtensionGroup::initWithDictonary({}).name, QStringLiteral("No Name"));
}

}  // namespace
}  // namespace skylark
