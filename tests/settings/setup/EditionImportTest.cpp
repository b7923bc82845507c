// The other editions' accounts and rules: discovery over fixture editions of both layouts reads
// their accounts and folders and leaves every file (a write-ahead log beside included) byte for
// byte as it was; the run registers each ticked account whole, enables one at a first launch,
// refuses a damaged record with its reason, stops between accounts and always posts its end;
// the rules' folder references land on this program's folders. Against the loopback Dovecot an
// imported account syncs.
#include "settings/setup/AccountImporter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

#include "accounts/AccountConnections.h"
#include "accounts/AccountReferences.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "backends/imap/ImapAccountObject.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/mail/TlsVerifier.h"
#include "rules/engine/RuleStorage.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "settings/setup/EditionRules.h"
#include "support/EditionFixture.h"
#include "support/InstallKeyForTesting.h"
#include "support/LoopbackProvider.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using testing::EditionFixture;

// Every file under the folder, by its path inside it, with a digest of its bytes.
QStringList fingerprint(const QString& folder) {
  // Gives the state of a folder tree as a sorted list, so comparing a list taken before a step
  // with one taken after it shows a file that was added, removed, renamed or rewritten.
  QStringList out;
  // Hidden is set so that dot files are listed too, and the walk goes into every subfolder.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    // A file that cannot be opened still gets an entry, with the digest of the word "unreadable",
    // so losing read access shows as a change instead of dropping the file from the list.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    // The folder's own path is cut off and the slash after it stays: /tmp/x/beta/Accounts.db under
    // /tmp/x becomes "/beta/Accounts.db" followed by a space and 64 hex digits.
    out << path.mid(folder.size()) + QStringLiteral(" ") +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }
  // The directory walk promises no order; without the sort two lists of an unchanged folder could
  // differ.
  out.sort();
  return out;
}

// What the run posted, counted on the posting thread.
struct Notices {
  // Guards the three counters: the observers raise them on whichever thread posts, while the test
  // reads them through get.
  std::mutex m;
  int ends = 0, adding = 0, active = 0;
  std::vector<NotificationCenter::Token> tokens;
  testing::Latch ended;
  Notices() {
    auto& c = NotificationCenter::defaultCenter();
    // The observers capture this, so the object has to stay in place while notices can still
    // arrive; the tests keep it as a local for their whole length.
    tokens.push_back(c.addObserver(kImportEndImport, nullptr, [this](const Notification&) {
      {
        // The count goes up before the latch is raised, and the lock is released in between. A
        // test woken by the latch therefore already sees the end counted and does not have to wait
        // for the mutex.
        std::lock_guard l(m);
        ++ends;
      }
      ended.raise();
    }));
    tokens.push_back(c.addObserver(kImportAddingAccount, nullptr, [this](const Notification&) {
      std::lock_guard l(m);
      ++adding;
    }));
    tokens.push_back(c.addObserver(kImportProgressBar, nullptr, [this](const Notification& n) {
      std::lock_guard l(m);
      // Only notices that switch the progress bar on are counted; one without the "activate" key
      // reads as false and is passed over.
      if (n.userInfo.value(QStringLiteral("activate")).toBool()) ++active;
    }));
  }
  // Takes the counter as a pointer to member, as in get(&Notices::ends), so one locked read serves
  // all three.
  int get(int Notices::*field) {
    std::lock_guard l(m);
    return this->*field;
  }
};

// Old messages of local and POP accounts, as the back ends would bring them; may stop the run or
// throw to show that the run still ends.
class FakeOldMessages final : public OldMessageImport {
 public:
  // Runs inside the import call, after the first progress report and before the throw, which lets
  // a test request a stop while an account is under way and then have the same call break.
  std::function<void()> during;
  bool fail = false;
  // Atomic because the run may call from a thread other than the one on which the test reads the
  // count.
  std::atomic<int> calls{0};
  Error importOldMessages(const AccountModelPtr&, const ImportableAccount&, const Progress& progress) override {
    ++calls;
    progress(3, 1, 10);
    if (during) during();
    // Thrown instead of returned as an Error, so the run has to cope with an exception coming out
    // of the back end.
    if (fail) throw std::runtime_error("the old store broke");
    return {};
  }
};

// An importer over a registry and a temporary home of the test's own, with the services that would
// start, load or connect an account replaced. The importer is the last member and so is released
// first, before the list, mutex and addresses that its callbacks reach through this.
struct Importing {
  AccountEnv env;
  QTemporaryDir home;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  // Empty until a test fills it; the importer sees whatever it holds at the moment of a discovery.
  QList<EditionFolder> editions;
  std::shared_ptr<FakeOldMessages> old = std::make_shared<FakeOldMessages>();
  std::mutex m;
  QStringList connected;
  std::shared_ptr<AccountImporter> importer;

  Importing() {
    // The same registry is made the shared one and handed to the importer below, so code that
    // takes either way meets the same accounts.
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    AccountImporter::Services s;
    // The pointer is copied into the callback, which keeps the registry alive for as long as the
    // importer holds its services.
    s.registry = [r = registry] { return r; };
    // Starting and loading do nothing, so the registered accounts need no server and get no
    // folders from one.
    s.start = [](const AccountModelPtr&) {};
    s.load = [](const AccountModelPtr&) {};
    // Connecting only notes the address. The lock is there because the call may come from another
    // thread than the one polling connectedNow.
    s.connect = [this](const AccountModelPtr& a) {
      std::lock_guard l(m);
      connected << a->mail();
    };
    // The list is read at each call and the path is ignored, so a test can swap the editions
    // between two discoveries without building a new importer.
    s.editions = [this](const QString&) { return editions; };
    s.oldMessages = old;
    // Without the pauses between accounts and before connecting, a run takes no longer than its
    // work.
    s.accountPause = std::chrono::milliseconds(0);
    s.connectPause = std::chrono::milliseconds(0);
    importer = std::make_shared<AccountImporter>(std::move(s));
  }
  QString at(const QString& name) const { return home.filePath(name); }
  QStringList connectedNow() {
    std::lock_guard l(m);
    return connected;
  }
};

// Takes the IMAP test provider and changes only its key to POP, which is enough for the run to ask
// for the account's old messages; accounts left as IMAP do not reach that step.
AccountModelPtr popAccount(const QString& mail) {
  auto p = accountstest::imapProvider(mail);
  p->setKeyProvider(kProviderPop);
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

TEST(EditionImport, DiscoveryReadsBothLayoutsAndLeavesEveryFileAsItWas) {
  Importing t;
  // The first edition runs: its writers stay open, a write-ahead log beside its files.
  EditionFixture first(t.at(QStringLiteral("first")), EditionLayout::first, true);
  ASSERT_TRUE(first.addAccount(accountstest::newAccount(QStringLiteral("a@example.org")), {"INBOX", "Projects"}));
  // Its Base64 name holds a slash: the file below that nested path must never be read.
  ASSERT_TRUE(first.addAccount(accountstest::newAccount(QStringLiteral("ab?@example.org")), {"INBOX", "Elsewhere"}));
  EditionFixture second(t.at(QStringLiteral("second")), EditionLayout::second);
  ASSERT_TRUE(second.addAccount(accountstest::newAccount(QStringLiteral("a@example.org")), {"INBOX"}));
  ASSERT_TRUE(second.addAccount(accountstest::newAccount(QStringLiteral("b@example.org")), {"INBOX", "Work"}));
  // Closed before the first fingerprint, so that no writer of this edition can alter its files
  // between the two lists.
  second.close();
  t.editions = {first.edition(QStringLiteral("first"), QStringLiteral("First")), second.edition(QStringLiteral("second"), QStringLiteral("Second"))};
  ASSERT_TRUE(AccountRegistration::registerAccount(*t.registry, accountstest::newAccount(QStringLiteral("B@Example.ORG")), {}));

  const QStringList before = fingerprint(t.home.path());
  // A check on the setup: without a log file beside the database, the unchanged fingerprint would
  // say nothing about reading an edition that is still running.
  ASSERT_TRUE(before.join(u'\n').contains(QStringLiteral("Accounts.db-wal"))) << before.join(u'\n').toStdString();
  const QList<ImportableAccountPtr> found = t.importer->getOlderAccounts(t.importer->getSandBoxAccess());
  EXPECT_EQ(fingerprint(t.home.path()), before) << "nothing made, nothing changed in the other editions' folders";

  QStringList seen;
  for (const ImportableAccountPtr& r : found) seen << r->acc->mail() + QStringLiteral(" ") + r->skylarkversion() + (r->justPresent() ? " present" : "");
  // Records follow the order of the editions and, inside each, the order in which the accounts
  // were added; the address found in both is not merged. The extra parentheses keep the macro from
  // splitting its arguments at the commas in the braces.
  EXPECT_EQ(seen, (QStringList{"a@example.org First", "ab?@example.org First", "a@example.org Second", "b@example.org Second present"}));
  ASSERT_EQ(found.size(), 4);
  QStringList names;
  for (const FolderPtr& f : found[0]->acc->AllRealFolders()) names << f->name();
  names.sort();
  EXPECT_EQ(names, (QStringList{"INBOX", "Projects"}));
  // The account itself is still listed, only its folders are missing. In Base64 the first three
  // characters "ab?" become "YWI/", so the folder name would split into two levels at that slash.
  EXPECT_TRUE(found[1]->acc->AllRealFolders().isEmpty()) << "a name leading outside the account's own folder reads nothing";
  EXPECT_EQ(found[3]->acc->AllRealFolders().size(), 2);
  // Identity: the address (any case) and the edition.
  EXPECT_FALSE(found[0]->isEqualToAccountImporter(*found[2]));
  // Same edition, address in capitals: equal. The pair compared just above has the same address
  // but different editions: not equal.
  const ImportableAccount upper(accountstest::newAccount(QStringLiteral("A@EXAMPLE.org")), found[0]->edition());
  EXPECT_TRUE(found[0]->isEqualToAccountImporter(upper));
  // A second discovery makes objects of its own; nothing of the first is kept.
  const QList<ImportableAccountPtr> again = t.importer->getOlderAccounts(t.home.path());
  ASSERT_EQ(again.size(), 4);
  EXPECT_NE(again[0]->acc, found[0]->acc);
  // The list: everything ticked, the registered one last and never taken.
  t.importer->ReloadTable(found);
  EXPECT_TRUE(t.importer->records().last()->justPresent());
  // Four records less the one already registered leaves three; ticking that one by hand below does
  // not raise the number.
  EXPECT_EQ(t.importer->accountsToImporter().size(), 3);
  t.importer->records().last()->setToImport(true);
  EXPECT_EQ(t.importer->accountsToImporter().size(), 3);
  // No edition: nothing.
  t.editions.clear();
  EXPECT_TRUE(t.importer->getOlderAccounts(t.home.path()).isEmpty());
  // Kept open until the last discovery is done, since the open writers are what keep the
  // write-ahead log in place.
  first.close();
}

// A run over five records of which three can be registered, followed by a second run in the same
// registry, which by then is no longer at its first launch.
TEST(EditionImport, AFirstLaunchEnablesOneAccountRefusesADamagedRecordAndPostsTheEnd) {
  Importing t;
  Notices notices;
  EditionFixture edition(t.at(QStringLiteral("beta")), EditionLayout::second);
  for (const char* mail : {"x@example.org", "y@example.org", "z@example.org"})
    ASSERT_TRUE(edition.addAccount(accountstest::newAccount(QString::fromLatin1(mail)), {"INBOX"}));
  edition.close();
  t.editions = {edition.edition()};
  // Not const, as two records that the edition does not hold are added to the list by hand.
  QList<ImportableAccountPtr> records = t.importer->getOlderAccounts(t.home.path());
  ASSERT_EQ(records.size(), 3);
  // A record whose account cannot be registered, and a second of an address already taken.
  records.insert(1, std::make_shared<ImportableAccount>(accountstest::newAccount(QStringLiteral("no address")), edition.edition()));
  // The run order is now x, "no address", y, z, X: one refusal comes in the middle, to show that
  // the run goes on after it, and the last record clashes with an account registered earlier in
  // the same run, in another case.
  records.append(std::make_shared<ImportableAccount>(accountstest::newAccount(QStringLiteral("X@example.org")), edition.edition()));
  t.importer->ReloadTable(records);
  // Has to hold before the run, because it decides whether an imported account is enabled.
  ASSERT_TRUE(t.registry->isFirstLaunchOfTheApp());

  const AccountImporter::RunResult run = t.importer->runImport();
  QStringList registered;
  for (const AccountModelPtr& a : run.registered) registered << a->mail() + (a->enabled() ? " on" : " off");
  // Only the first account registered is on, and the refused record between x and y leaves no gap.
  EXPECT_EQ(registered, (QStringList{"x@example.org on", "y@example.org off", "z@example.org off"}));
  ASSERT_EQ(run.refused.size(), 2);
  EXPECT_EQ(run.refused[0], QStringLiteral("no address: Not a usable address"));
  EXPECT_TRUE(run.refused[1].startsWith(QStringLiteral("X@example.org: An account with this address exists")));
  // Refused records count as handled too: three registered and two refused make five of five.
  EXPECT_EQ(t.importer->progressImportAccountCounter(), 5u);
  EXPECT_EQ(t.importer->totalAccountImporter(), 5u);
  for (const AccountModelPtr& a : run.registered) {
    // Compares pointers: the registry holds the very object that the run returned, not a second
    // one for the same address.
    EXPECT_EQ(t.registry->GetModelForMail(a->mail()), a);
    EXPECT_TRUE(a->AllRealFolders().isEmpty()) << "the edition's folders are not this account's";
  }
  // The counts are read only after the end has arrived; earlier they could still be rising.
  ASSERT_TRUE(notices.ended.wait());
  EXPECT_EQ(notices.get(&Notices::ends), 1);
  EXPECT_EQ(notices.get(&Notices::active), 0) << "IMAP accounts bring no old messages";
  EXPECT_EQ(t.old->calls.load(), 0);
  // Polled because connecting may come after the run has returned. The list has to be exactly x,
  // since y and z were registered off.
  EXPECT_TRUE(testing::waitFor([&] { return t.connectedNow() == QStringList{"x@example.org"}; }));
  // A later launch: every imported account starts off.
  EditionFixture later(t.at(QStringLiteral("later")), EditionLayout::second);
  ASSERT_TRUE(later.addAccount(accountstest::newAccount(QStringLiteral("w@example.org"))));
  later.close();
  t.editions = {later.edition()};
  t.importer->ReloadTable(t.importer->getOlderAccounts(t.home.path()));
  const AccountImporter::RunResult next = t.importer->runImport();
  ASSERT_EQ(next.registered.size(), 1);
  // Three accounts are registered by now, so even the only account of this run starts off.
  EXPECT_FALSE(next.registered[0]->enabled());
}

TEST(EditionImport, AStopBetweenAccountsLeavesEachWholeOrAbsentAndAFailingMessageImportStillEnds) {
  Importing t;
  Notices notices;
  EditionFixture edition(t.at(QStringLiteral("beta")), EditionLayout::second);
  // The POP account goes in first, so the stop falls on it while both IMAP accounts are still
  // waiting.
  ASSERT_TRUE(edition.addAccount(popAccount(QStringLiteral("pop@example.org"))));
  ASSERT_TRUE(edition.addAccount(accountstest::newAccount(QStringLiteral("imap1@example.org"))));
  ASSERT_TRUE(edition.addAccount(accountstest::newAccount(QStringLiteral("imap2@example.org"))));
  edition.close();
  t.editions = {edition.edition()};
  t.importer->ReloadTable(t.importer->getOlderAccounts(t.importer->getSandBoxAccess()));
  // The user stops while the POP account's old messages come, and that import then breaks.
  t.old->during = [&] { t.importer->stopImport(); };
  t.old->fail = true;
  // Unlike runImport, this gives no result to wait on, so the test follows the run through the end
  // notice and importing().
  ASSERT_TRUE(t.importer->startImport());
  ASSERT_TRUE(notices.ended.wait());
  // The end may be posted a moment before the run clears its flag, hence the wait instead of a
  // direct check.
  EXPECT_TRUE(testing::waitFor([&] { return !t.importer->importing(); }));
  // The run was both stopped and broken by an exception, yet the end is posted once and not once
  // for each.
  EXPECT_EQ(notices.get(&Notices::ends), 1);
  EXPECT_GE(notices.get(&Notices::active), 1) << "the old messages' progress reached the window";
  const AccountModelPtr pop = t.registry->GetModelForMail(QStringLiteral("pop@example.org"));
  ASSERT_TRUE(pop) << "the account under way finishes";
  EXPECT_GT(pop->rowid(), 0);
  EXPECT_FALSE(t.registry->GetModelForMail(QStringLiteral("imap1@example.org")));
  EXPECT_FALSE(t.registry->GetModelForMail(QStringLiteral("imap2@example.org")));
  EXPECT_EQ(t.registry->RealAccountsWithDisabled().size(), 1);
  // Counts only the account that was under way; the two behind the stop were not handled.
  EXPECT_EQ(t.importer->progressImportAccountCounter(), 1u);
  // A new access clears the stop: the rest come over.
  t.importer->ReloadTable(t.importer->getOlderAccounts(t.importer->getSandBoxAccess()));
  t.old->during = {};
  t.old->fail = false;
  // The POP account is marked as present in the new discovery, so of the three records two are
  // left to register.
  const AccountImporter::RunResult rest = t.importer->runImport();
  EXPECT_EQ(rest.registered.size(), 2);
  EXPECT_FALSE(rest.stopped);
}

// A folder of an account in memory, as a store would give it.
FolderPtr folderOf(const AccountModelPtr& account, qint64 rowid, const QString& name, qint64 code = 0) {
  // The idx value becomes the folder's rowid, which the references are matched against. Callers
  // pass kFolderInbox for an Inbox and leave the code at 0 for other folders.
  const FolderPtr f = FolderModel::initFolder(
      {{QStringLiteral("idx"), rowid}, {QStringLiteral("name"), name}, {QStringLiteral("standardFolderid"), code}},
      std::static_pointer_cast<FolderAccount>(account));
  account->AddAccFolder(f);
  return f;
}

TEST(EditionImport, FolderReferencesTranslateToANamesakeElseTheInboxAndUnknownAddressesToTheAggregate) {
  AccountEnv env;
  // The edition's accounts with their old folder ids.
  const AccountModelPtr oldA = accountstest::newAccount(QStringLiteral("a@example.org"));
  // The old row ids tie a reference to its account: FolderMiniModel(71, 7) means folder 71 of
  // account 7, which is Projects.
  oldA->setRowid(7);
  folderOf(oldA, 70, QStringLiteral("INBOX"), kFolderInbox);
  folderOf(oldA, 71, QStringLiteral("Projects"));
  folderOf(oldA, 72, QStringLiteral("Old"));
  const AccountModelPtr oldC = accountstest::newAccount(QStringLiteral("c@example.org"));
  oldC->setRowid(8);
  folderOf(oldC, 80, QStringLiteral("Projects"));
  const AccountModelPtr oldD = accountstest::newAccount(QStringLiteral("d@example.org"));  // its folder data is missing
  oldD->setRowid(9);
  const EditionFolder e{"beta", "Beta", "/nowhere", EditionLayout::second};
  const EditionRules::Edition edition({std::make_shared<ImportableAccount>(oldA, e), std::make_shared<ImportableAccount>(oldC, e),
                                       std::make_shared<ImportableAccount>(oldD, e)});
  // This program: a and d registered, and the aggregate.
  const AccountModelPtr a = accountstest::newAccount(QStringLiteral("a@example.org"));
  // The ids here, 5 and 6, differ from the old 70 and 71, so a right answer can only come from
  // translating and not from a number that happens to match.
  const FolderPtr aInbox = folderOf(a, 5, QStringLiteral("INBOX"), kFolderInbox);
  const FolderPtr aProjects = folderOf(a, 6, QStringLiteral("Projects"));
  const AccountModelPtr d = accountstest::newAccount(QStringLiteral("d@example.org"));
  const FolderPtr dInbox = folderOf(d, 15, QStringLiteral("INBOX"), kFolderInbox);
  const AccountModelPtr all = accountstest::newAccount(QStringLiteral("all@example.org"));
  const FolderPtr allInbox = folderOf(all, 25, QStringLiteral("INBOX"), kFolderInbox);
  const FolderPtr allProjects = folderOf(all, 26, QStringLiteral("Projects"));
  EditionRules::Targets targets;
  targets.registered = [&](const QString& mail) -> AccountModelPtr {
    if (mail.compare(a->mail(), Qt::CaseInsensitive) == 0) return a;
    if (mail.compare(d->mail(), Qt::CaseInsensitive) == 0) return d;
    return nullptr;
  };
  targets.aggregate = [&] { return all; };
  struct Case {
    const char* mail;
    qint64 accId, rowid;
    FolderPtr expected;
    const char* why;
  };
  // Traced for the first two: account 7, row 71 is "Projects", and a has a folder of that name, id
  // 6. Row 72 is "Old", which a does not have, so the answer is its Inbox, id 5.
  const std::vector<Case> cases = {
      {"A@example.org", 7, 71, aProjects, "a namesake folder"},
      {"a@example.org", 7, 72, aInbox, "no namesake: the Inbox"},
      {"a@example.org", 7, 99, aInbox, "an old folder that is gone: the Inbox"},
      {"c@example.org", 8, 80, allProjects, "an address not registered: the aggregate's namesake"},
      {"c@example.org", 8, 81, allInbox, "an address not registered: the aggregate's Inbox"},
      {"d@example.org", 9, 90, dInbox, "missing old folder data: the Inbox"},
  };
  for (const Case& c : cases) {
    // The row id comes first here and the account id second, the other way round from the fields
    // of Case; swapped, both would still compile.
    const FolderPtr got = EditionRules::translate(AccountMiniModel(QString::fromLatin1(c.mail)), FolderMiniModel(c.rowid, c.accId), edition, targets);
    EXPECT_EQ(got, c.expected) << c.why;
  }
  // Empty targets hold neither callback, so translate has to do without both and gives null.
  EXPECT_FALSE(EditionRules::translate(AccountMiniModel(QStringLiteral("c@example.org")), FolderMiniModel(80, 8), edition, {}))
      << "no target at all gives nothing";

  // A whole rule: the move's folder is translated, its account reference and a From test stay.
  RulePtr rule = RulesModel::initRule(false);
  rule->setName(QStringLiteral("Projects"));
  ConditionPtr from = ConditionModel::initWithRule(rule, false);
  from->setClause(1);
  from->setOption(1);
  from->setOptionText(QStringLiteral("boss@example.org"));
  rule->conditionControllerx()->AddCondition(from);
  ActionPtr move = ActionModel::initWithRule(rule);
  move->setActionType(1);
  move->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("a@example.org")));
  move->setOptionSecondValue(FolderMiniModel::initWithRowid(71, 7));
  rule->actionControllerx()->AddAction(move);
  // The result is the number of references translated: one, as the move is the only part of the
  // rule that names a folder.
  EXPECT_EQ(EditionRules::translateRule(*rule, edition, targets), 1);
  // Fetched again from the action after the translation, since the rule is changed in place; null
  // if the option held another type.
  const auto ref = move->optionSecondValue().objectAs<FolderMiniModel>();
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->rowid(), aProjects->rowid());
  EXPECT_EQ(move->optionFirstValue().objectAs<AccountMiniModel>()->mail(), QStringLiteral("a@example.org"));
  EXPECT_EQ(from->optionText(), QStringLiteral("boss@example.org"));
}

// Where the rules go, as the rules' storage takes them.
class CollectedRules final : public RuleImport {
 public:
  // Gathers the rules of every call, so the test can look at what would have been stored.
  QList<RulePtr> rules;
  qsizetype ImportRules(const QList<RulePtr>& given) override {
    rules += given;
    // Reports all of them as taken, which is the number the importer gives back as stored.
    return given.size();
  }
};

// Runs once for each layout, with a new home, registry and importer each time, so nothing carries
// over from the first pass to the second.
TEST(EditionImport, AnEditionsRulesComeOverFromItsRuleFileWithTheirFoldersTranslated) {
  for (const EditionLayout layout : {EditionLayout::first, EditionLayout::second}) {
    AccountEnv env;
    QTemporaryDir home;
    const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    const AccountModelPtr here = accountstest::newAccount(QStringLiteral("a@example.org"));
    ASSERT_TRUE(AccountRegistration::registerAccount(*registry, here, {}));
    folderOf(here, 5, QStringLiteral("INBOX"), kFolderInbox);
    const FolderPtr projects = folderOf(here, 6, QStringLiteral("Projects"));
    EditionFixture fixture(home.filePath(QStringLiteral("edition")), layout);
    const AccountModelPtr old = accountstest::newAccount(QStringLiteral("a@example.org"));
    ASSERT_TRUE(fixture.addAccount(old, {"INBOX", "Projects"}));
    // Each rule is named after the folder it moves to. The edition gets no folder called "Old", so
    // the second rule points at something that cannot be found.
    for (const char* name : {"Projects", "Old"}) {
      RulePtr rule = RulesModel::initRule(false);
      rule->setName(QString::fromLatin1(name));
      ActionPtr move = ActionModel::initWithRule(rule);
      move->setActionType(1);
      move->setOptionFirstValue(std::make_shared<AccountMiniModel>(old->mail()));
      // Built after addAccount, because the ids come from the folders which that call put into the
      // edition.
      move->setOptionSecondValue(FolderMiniModel::initWithRowid(fixture.folderId(old->mail(), QString::fromLatin1(name)), old->rowid()));
      rule->actionControllerx()->AddAction(move);
      ASSERT_TRUE(fixture.addRule(*rule));
    }
    // Closed before the fingerprint, so that the fixture's own writers cannot account for a
    // difference.
    fixture.close();
    const QStringList before = fingerprint(home.path());
    auto rules = std::make_shared<CollectedRules>();
    AccountImporter::Services s;
    s.registry = [registry] { return registry; };
    s.rules = rules;
    // Captures the fixture by reference; it is declared before the importer in the same loop pass
    // and so outlives it.
    s.editions = [&](const QString&) { return QList<EditionFolder>{fixture.edition()}; };
    const auto importer = std::make_shared<AccountImporter>(std::move(s));
    // Needs no ReloadTable first: the rules path reads the edition's accounts for itself, to learn
    // which folder an old id meant.
    const AccountImporter::RulesRun run = importer->importFromOlderSkylarkRulesInternal(home.path());
    EXPECT_EQ(run.stored, 2);
    EXPECT_EQ(run.summary, QStringLiteral("Imported 2 rules"));
    ASSERT_EQ(rules->rules.size(), 2);
    // Each rule was built with a single action, so the first one holds the translated folder.
    const auto target = [](const RulePtr& r) { return r->actionControllerx()->GetData().first()->optionSecondValue().objectAs<FolderMiniModel>(); };
    EXPECT_EQ(target(rules->rules[0])->rowid(), projects->rowid()) << "the namesake folder";
    EXPECT_EQ(target(rules->rules[1])->rowid(), here->GetStandardFolder(kFolderInbox)->rowid()) << "no namesake: the Inbox";
    EXPECT_EQ(fingerprint(home.path()), before);
    // Both objects have the same address, so the pointers are compared: the registry must still
    // give the account registered here.
    EXPECT_TRUE(registry->GetModelForMail(old->mail()) == here) << "the edition's account objects are not registered";
  }
}

TEST(EditionImportLoopback, AnImportedAccountSyncsAgainstTheServer) {
  SKYLARK_REQUIRE_SERVERS();
  const testing::TestServers& servers = testing::TestServers::get();
  const QString user = testing::TestServers::userAt(139);
  const QString mail = user + QStringLiteral("@example.org");
  // Set before any connection is made, so that the test servers' certificate can be verified.
  TlsVerifier::setAdditionalCaFile(servers.caFile);
  // Installed before the accounts are made, so that the imported one is an IMAP account object
  // able to sync; the cast near the end relies on this.
  ImapAccountObject::Install(skylark::testing::installKeyForTesting(),
                             {std::make_shared<ImapSyncNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
  // The destructor undoes the installation on every way out, including an ASSERT that returns
  // early. It is declared before env, so env goes first.
  struct Uninstall {
    ~Uninstall() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }
  } uninstall;
  AccountEnv env;
  env.install([](AccountServices& s) { s.connections = std::make_shared<AccountConnections>(nullptr, std::chrono::milliseconds(0)); });
  QTemporaryDir home;
  // The other edition keeps the password in the desktop's keyring, which both share; its rows
  // hold none.
  const AccountModelPtr theirs = AccountModel::AccountWithCreateUserWithProvider(testing::loopbackProvider(servers, user, mail));
  theirs->CreateAccount();
  ASSERT_TRUE(theirs->provider()->SavePswd().ok());
  EditionFixture fixture(home.filePath(QStringLiteral("beta")), EditionLayout::second);
  ASSERT_TRUE(fixture.addAccount(theirs, {"INBOX", "Archive"}));
  fixture.close();
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), true);
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  AccountImporter::Services s;
  s.registry = [registry] { return registry; };
  // Start, load and connect are not replaced here as they are in Importing, so the account goes
  // through the real ones.
  s.editions = [&](const QString&) { return QList<EditionFolder>{fixture.edition()}; };
  s.accountPause = std::chrono::milliseconds(0);
  const auto importer = std::make_shared<AccountImporter>(std::move(s));
  importer->ReloadTable(importer->getOlderAccounts(home.path()));
  ASSERT_EQ(importer->accountsToImporter().size(), 1);
  const AccountImporter::RunResult run = importer->runImport();
  ASSERT_EQ(run.registered.size(), 1);
  const AccountModelPtr back = registry->GetModelForMail(mail);
  ASSERT_TRUE(back);
  // The only account of a first launch is enabled, and without that it would not sync.
  EXPECT_TRUE(back->enabled());
  // Waits by running the main queue on this thread; a plain sleep would hold up the work queued
  // there until the 60 seconds were over.
  const auto pump = [](const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60)); };
  EXPECT_TRUE(pump([&] { return back->started() && back->GetStandardFolder(kFolderInbox); })) << "the imported account did not sync";
  // The shutdown goes in order: updates stop, connections are told to stop, the queue is pumped
  // until none is loading, and only then is the database closed, so that no late answer finds it
  // gone.
  if (const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(back)) imap->StopUpdate();
  back->StopConnections();
  EXPECT_TRUE(pump([&] { return !back->loadingConnections(); }));
  EXPECT_TRUE(back->CloseDb().ok());
}

}  // namespace
}  // namespace skylark
