// Settings files: every account exported under the first free name with no password or token,
// read back with the same settings, registered in the safe order with the first-launch enabling
// rule, and the summary texts as they stand. Against the loopback servers: a file exported here
// and imported into an empty data folder gives the same account, syncing.
#include "support/InstallKeyForTesting.h"
#include "settings/setup/AccountImporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include "accounts/AccountConnections.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "app/logic/OpenedFiles.h"
#include "backends/imap/ImapAccountObject.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/mail/TlsVerifier.h"
#include "support/FakeControllerPorts.h"
#include "support/LoopbackProvider.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// These two marker strings are distinctive enough that finding either one in an exported file's
// bytes can only mean the password or the token was written out.
const QString kSecret = QStringLiteral("pw-MARKER-1f3a");
const QString kToken = QStringLiteral("tok-MARKER-9c2e");

// Fixture for the importer tests: a data folder of its own, a registry, fake dialogs and desktop,
// and an importer wired to them. Members are built in order and destroyed in reverse, so env must
// stay first: the registry is created inside that environment and released before it ends. The
// importer's callbacks hold a bare pointer to the fixture, so it must not be copied or moved and
// must outlive any import it begins.
struct Importing {
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>();
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  QStringList started, loaded;
  std::shared_ptr<AccountImporter> importer;

  Importing() {
    // The same registry becomes the shared one and is handed to the importer below, so code
    // reaching it by either way sees one set of accounts.
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    AccountImporter::Services s;
    s.registry = [r = registry] { return r; };
    // Starting and loading only note the address. No connection is made, and a test can tell which
    // of the two the importer chose, for whom and in what order.
    s.start = [this](const AccountModelPtr& a) { started << a->mail(); };
    s.load = [this](const AccountModelPtr& a) { loaded << a->mail(); };
    s.dialogs = dialogs;
    s.desktop = desktop;
    s.exportPause = std::chrono::milliseconds(0);
    importer = std::make_shared<AccountImporter>(std::move(s));
  }
  // Registers an account that carries everything an export must leave behind: both passwords and a
  // token. A failed registration is reported with the address, but the account is still returned.
  // The key picks the kind of provider; the tests pass 300 for an account that the export treats
  // as local.
  AccountModelPtr add(const QString& mail, qint64 key = kProviderGenericImap) {
    auto p = accountstest::imapProvider(mail);
    p->setKeyProvider(key);
    p->setRPswd(kSecret);
    p->setSPswd(kSecret);
    p->setOAuthAccessToken(kToken);
    // Checking is switched off here so that a later read can show it comes back on. Left at true,
    // the round trip test could not tell a forced value from a copied one.
    p->setCertificate(false);
    auto a = AccountModel::AccountWithCreateUserWithProvider(p);
    EXPECT_TRUE(AccountRegistration::registerAccount(*registry, a, {})) << mail.toStdString();
    return a;
  }
  // The folder lies inside the environment's temporary directory and goes away with it. Calling
  // this again with the same name returns the same path and keeps what is already there.
  QString folder(const QString& name) {
    const QString path = env.dir.filePath(name);
    QDir().mkpath(path);
    return path;
  }
};

// Reduces an account to the settings two copies of it should share. Whatever is removed here is
// not compared by the round trip tests, so removing one more key also hides its regressions.
QVariantMap comparable(const AccountModel& a) {
  QVariantMap d = a.exportAccountDictionary(false);
  d.remove(QStringLiteral("idx"));
  d.remove(QStringLiteral("profileIcon"));
  // With colour choice 1 the colour is the picture's average, worked out again when read.
  if (d.value(QStringLiteral("colorAccountChoose")).toLongLong() == 1) d.remove(QStringLiteral("colorAccount"));
  QVariantList aliases;
  // toMap() gives a copy, so taking accId out of it leaves the dictionary untouched; the list has
  // to be rebuilt and stored again. An account without an aliases key ends up with an empty list,
  // and so equals one whose list is empty.
  for (QVariant v : d.value(QStringLiteral("aliases")).toList()) {
    QVariantMap m = v.toMap();
    m.remove(QStringLiteral("accId"));
    aliases << m;
  }
  d[QStringLiteral("aliases")] = aliases;
  return d;
}

// The keys whose values differ, with both values, so a failure says what changed.
QStringList differences(const QVariantMap& a, const QVariantMap& b) {
  // Walks the keys of both maps, so a key present on one side only is found too: {a: 1, b: 2}
  // against {a: 1, b: 3, c: 4} gives "b: 2 / 3" and "c:  / 4". A nested map or list has no text
  // form, so a difference inside one names the key but prints blank values.
  QStringList out;
  QStringList keys = a.keys() + b.keys();
  keys.removeDuplicates();
  for (const QString& k : keys)
    if (a.value(k) != b.value(k))
      out << QStringLiteral("%1: %2 / %3").arg(k, a.value(k).toString(), b.value(k).toString());
  return out;
}

TEST(AccountImporter, ExportWritesEveryAccountButLocalOnesWithoutSecretsAndNeverOverwrites) {
  Importing f;
  f.add(QStringLiteral("ann@example.org"));
  f.add(QStringLiteral("bob@example.org"));
  // The third account is registered like the others, yet the export passes over it, so two files
  // are expected from three accounts.
  f.add(QStringLiteral("notes@local.invalid"), 300);
  const QString out = f.folder(QStringLiteral("out"));

  const AccountImporter::Exported first = f.importer->exportAccountsToPath(out);
  EXPECT_EQ(first.written, (QStringList{out + QStringLiteral("/ann@example.org.sls"), out + QStringLiteral("/bob@example.org.sls")}));
  EXPECT_TRUE(first.failed.isEmpty());
  const AccountImporter::Exported second = f.importer->exportAccountsToPath(out);
  const AccountImporter::Exported third = f.importer->exportAccountsToPath(out);
  EXPECT_EQ(second.written.value(0), out + QStringLiteral("/ann@example.org_1.sls"));
  EXPECT_EQ(third.written.value(0), out + QStringLiteral("/ann@example.org_2.sls"));
  QDirIterator files(out, QDir::Files);
  int count = 0;
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The XML opening matters for the two searches below: the file is plain text, so a password or
    // token written as a value would show up in its bytes.
    EXPECT_TRUE(bytes.startsWith("<?xml")) << file.fileName().toStdString();
    EXPECT_FALSE(bytes.contains(kSecret.toUtf8())) << file.fileName().toStdString();
    EXPECT_FALSE(bytes.contains(kToken.toUtf8())) << file.fileName().toStdString();
    ++count;
  }
  // Two accounts exported three times make six files. A smaller count would mean that one was
  // overwritten, or that the loop checked too little.
  EXPECT_EQ(count, 6);
  // The folder is revealed by way of the main queue, so the log fills only while the queue is
  // pumped. Three lines are awaited, one for each export.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return f.desktop->log->lines().size() >= 3; }, std::chrono::seconds(5)));
  EXPECT_TRUE(f.desktop->log->lines().contains(QStringLiteral("reveal ") + out));
}

TEST(AccountImporter, OnlyLocalAccountsWriteNothingAndStillRevealTheFolder) {
  Importing f;
  f.add(QStringLiteral("notes@local.invalid"), 300);
  const QString out = f.folder(QStringLiteral("out"));
  // Having nothing to write is not treated as an error: the list of written files is empty, the
  // folder stays empty and it is revealed all the same.
  EXPECT_TRUE(f.importer->exportAccountsToPath(out).written.isEmpty());
  EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !f.desktop->log->lines().isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(f.desktop->log->lines().value(0), QStringLiteral("reveal ") + out);
}

TEST(AccountImporter, TheChosenFolderIsWrittenOffTheMainThreadAndCancelWritesNothing) {
  Importing f;
  f.add(QStringLiteral("ann@example.org"));
  // No folder answer is set yet, which the fake dialog treats as cancelling, so this completion
  // must not run. Were it merely delayed, the pumping done for the second export would still give
  // it a chance to fire and fail the test.
  f.importer->exportAccounts([](const AccountImporter::Exported&) { ADD_FAILURE() << "cancelled"; });
  f.dialogs->folderAnswer = f.folder(QStringLiteral("picked"));
  std::optional<AccountImporter::Exported> done;
  f.importer->exportAccounts([&](const AccountImporter::Exported& e) { done = e; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(done->written.size(), 1);
  // The dialog was asked twice, so the first export did reach it and ended there, rather than
  // stopping earlier for another reason.
  EXPECT_EQ(f.dialogs->log->lines().count(QStringLiteral("chooseFolder Export Account Settings")), 2);
}

TEST(AccountImporter, AnExportReadBackGivesTheSameSettingsWithoutPasswordsTokensOrTheCertificateExemption) {
  // The path and the settings outlive the block below; its fixture, with registry and data folder,
  // does not. That is what makes the second half start from nothing but the file.
  QString out;
  QVariantMap before;
  QList<AccountModelPtr> read;
  {
    Importing f;
    const AccountModelPtr a = f.add(QStringLiteral("ann@example.org"));
    a->updateSettings([](AccountSettings& s) {
      s.order = 4;
      s.inboxRefreshTimex = 300;
      s.notifySound = QStringLiteral("Glass");
    });
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("sales@example.org");
    alias->name = QStringLiteral("Sales");
    a->aliascontrollerx().AddModel(alias, a->mail());
    // The export goes outside the fixture's folder, which is deleted at the end of the block. The
    // process id keeps parallel runs apart, and clearing leftovers first ensures the file gets its
    // plain name and not one ending in _1.
    out = QDir::tempPath() + QStringLiteral("/skylark-export-") + QString::number(QCoreApplication::applicationPid());
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ASSERT_EQ(f.importer->exportAccountsToPath(out).written.size(), 1);
    // Taken while the account is still alive, as plain values that remain valid after the fixture
    // is gone.
    before = comparable(*a);
  }
  // An empty data folder: the same settings come back, enabled and started, with checking on.
  Importing g;
  const AccountModelPtr back = AccountModel::AccountWithUrl(out + QStringLiteral("/ann@example.org.sls"));
  ASSERT_TRUE(back);
  const AccountImporter::FileImport result = g.importer->importAccounts({back}, false);
  ASSERT_EQ(result.registered.size(), 1);
  // The lookup ignores case, and it returns the very object that was passed in: the importer
  // registers the given account rather than a copy.
  EXPECT_EQ(g.registry->GetModelForMail(QStringLiteral("ANN@example.org")), back);
  EXPECT_EQ(g.started, QStringList{QStringLiteral("ann@example.org")});
  QVariantMap after = comparable(*back);
  // The provider is taken out and compared on its own, because one of its values is meant to
  // differ and because a mismatch inside a nested map would print no values.
  QVariantMap beforeProvider = before.take(QStringLiteral("provider")).toMap();
  QVariantMap afterProvider = after.take(QStringLiteral("provider")).toMap();
  // take() reads the value and removes it in one step. The exemption was false before the export
  // and is true after the import; with it gone from both maps, everything else must match.
  EXPECT_EQ(beforeProvider.take(QStringLiteral("certificate")).toBool(), false);
  EXPECT_EQ(afterProvider.take(QStringLiteral("certificate")).toBool(), true);
  EXPECT_EQ(differences(afterProvider, beforeProvider), QStringList());
  EXPECT_EQ(differences(after, before), QStringList());
  // The token is asked of the account itself: it was set before the export and the maps still
  // matched, so comparing them does not reveal whether it came back.
  EXPECT_TRUE(back->provider()->oAuthAccessToken().isEmpty());
  EXPECT_TRUE(back->enabled());
  EXPECT_EQ(back->settings().sharingMode, 5u);
  QDir(out).removeRecursively();
}

TEST(AccountImporter, ACraftedFileKeepsCheckingOnTakesNoTokenAndCopiesNoSignatureFile) {
  Importing f;
  // This file sits in the environment's directory, beside the signature folder passed later and
  // not in it. It stands for a private file that an import must not carry into the account's data.
  QFile key(f.env.dir.filePath(QStringLiteral("id_rsa")));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write("PRIVATE KEY");
  key.close();
  // Starts from a valid provider dictionary and then puts in the two values an import must not
  // accept: checking switched off, and a token.
  QVariantMap provider = accountstest::imapProvider(QStringLiteral("eve@example.org"))->exportDictionary();
  provider[QStringLiteral("certificate")] = false;
  provider[QStringLiteral("oAuthAccessToken")] = kToken;
  // The same outside file is named twice, once by bare name and once by full path, and the html
  // refers to it as well, so both ways of reaching it are tried.
  const QVariantMap signature{{QStringLiteral("guid"), QStringLiteral("g1")},
                              {QStringLiteral("name"), QStringLiteral("Sig")},
                              {QStringLiteral("html"), QStringLiteral("<img src=\"id_rsa\">")},
                              {QStringLiteral("attachments"), QVariantList{QStringLiteral("id_rsa"), key.fileName()}}};
  const QVariantMap file{{QStringLiteral("mail"), QStringLiteral("eve@example.org")},
                         {QStringLiteral("provider"), provider},
                         {QStringLiteral("signatures"), QVariantList{signature}}};
  const QString path = f.env.dir.filePath(QStringLiteral("eve@example.org.sls"));
  ASSERT_TRUE(PropertyList::writeFile(path, file).ok());
  const AccountModelPtr read = AccountModel::AccountWithUrl(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->provider()->certificate());
  EXPECT_TRUE(read->provider()->oAuthAccessToken().isEmpty());
  // Even with a source folder, a name whose file lies outside it copies nothing.
  const AccountImporter::Added added = f.importer->addAndStartAccount(read, false, true, f.folder(QStringLiteral("sigs")));
  ASSERT_TRUE(added);
  // Although the signature listed two entries, the caller is told of the bare name once and no
  // full path appears. The signature itself ends up with no attachments.
  EXPECT_EQ(added.droppedAttachments, QStringList{QStringLiteral("id_rsa")});
  EXPECT_TRUE(read->signatureControllerx().signatures().value(0)->attachments.isEmpty());
  // Subfolders are searched too, so a copy placed deeper in the signature storage would also be
  // noticed.
  QDirIterator copies(read->signatureControllerx().signaturesAttachmentPath(), QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(copies.hasNext());
  // Called with these flags the importer uses the load service, whereas the tests that go through
  // importAccounts see start being used.
  EXPECT_EQ(f.loaded, QStringList{QStringLiteral("eve@example.org")});

  // A file inside the source's folder is copied.
  const QString sigs = f.folder(QStringLiteral("sigs2"));
  QFile logo(sigs + QStringLiteral("/logo.png"));
  ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
  logo.write("PNG");
  logo.close();
  auto other = accountstest::newAccount(QStringLiteral("kim@example.org"));
  auto sig = std::make_shared<SignatureModel>();
  sig->attachments = {QStringLiteral("logo.png")};
  other->signatureControllerx().AddSignatureRam(sig);
  ASSERT_TRUE(f.importer->addAndStartAccount(other, false, true, sigs));
  EXPECT_EQ(sig->attachments, QStringList{QStringLiteral("logo.png")});
  EXPECT_TRUE(QFile::exists(other->signatureControllerx().signaturesAttachmentPath() + QStringLiteral("/logo.png")));
}

TEST(AccountImporter, AtAFirstLaunchOnlyTheFirstRegisteredAccountIsEnabledLaterNone) {
  Importing f;
  const AccountModelPtr taken = accountstest::newAccount(QStringLiteral("dup@example.org"));
  QList<AccountModelPtr> first{accountstest::newAccount(QStringLiteral("a@example.org")),
                               accountstest::newAccount(QStringLiteral("b@example.org")),
                               accountstest::newAccount(QStringLiteral("c@example.org"))};
  // A refused record does not use up the one enabled account.
  first.prepend(accountstest::newAccount(QStringLiteral("bad/name@example.org")));
  const AccountImporter::FileImport a = f.importer->importAccounts(first, false);
  ASSERT_EQ(a.registered.size(), 3);
  EXPECT_TRUE(a.registered[0]->enabled());
  EXPECT_FALSE(a.registered[1]->enabled());
  EXPECT_FALSE(a.registered[2]->enabled());
  // The disabled accounts are registered but not started.
  EXPECT_EQ(f.started, QStringList{QStringLiteral("a@example.org")});

  // This account is the first of its own list, but the registry is no longer empty, so it is
  // registered disabled.
  const AccountImporter::FileImport b = f.importer->importAccounts({accountstest::newAccount(QStringLiteral("d@example.org"))}, false);
  ASSERT_EQ(b.registered.size(), 1);
  EXPECT_FALSE(b.registered[0]->enabled());
  // Stored disabled, so a restart keeps it so.
  const auto reread = AccountsController::create(skylark::testing::installKeyForTesting(), true);
  ASSERT_TRUE(reread->GetModelForMail(QStringLiteral("d@example.org")));
  EXPECT_FALSE(reread->GetModelForMail(QStringLiteral("d@example.org"))->enabled());
  EXPECT_TRUE(reread->GetModelForMail(QStringLiteral("a@example.org"))->enabled());
  (void)taken;
}

// The summary is worked out from two lists: accounts in the second but not in the first are the
// ones that could not be imported. In the last row three were read and one registered, so two are
// reported, in reading order. The count decides between "Account" and "Accounts", and when both
// lists are empty there is no text. The failure part has an extra blank line only when it stands
// alone.
TEST(AccountImporter, SummaryTexts) {
  const auto a = accountstest::newAccount(QStringLiteral("a@example.org"));
  const auto b = accountstest::newAccount(QStringLiteral("b@example.org"));
  const auto c = accountstest::newAccount(QStringLiteral("c@example.org"));
  struct Case {
    QList<AccountModelPtr> registered, read;
    QString text;
  };
  const Case cases[] = {
      {{a}, {a}, QStringLiteral("Imported 1 Account:\na@example.org")},
      {{a, b, c}, {a, b, c}, QStringLiteral("Imported 3 Accounts:\na@example.org, \nb@example.org, \nc@example.org")},
      {{}, {a}, QStringLiteral("Cannot Import 1 Account:\n \na@example.org")},
      {{}, {}, QString()},
      {{a}, {a, b, c}, QStringLiteral("Imported 1 Account:\na@example.org\nCannot Import 2 Accounts:\nb@example.org, \nc@example.org")},
  };
  for (const Case& k : cases) EXPECT_EQ(AccountImporter::summaryText(k.registered, k.read), k.text) << k.text.toStdString();
}

TEST(AccountImporter, AnAddressAlreadyRegisteredIsToldInTheSummaryAlert) {
  Importing f;
  f.add(QStringLiteral("ann@example.org"));
  // The address differs from the registered one only in case, which is enough to refuse it. The
  // alert then shows it as the new record spells it, not as the registry does.
  const AccountImporter::FileImport r = f.importer->importAccounts({accountstest::newAccount(QStringLiteral("Ann@Example.org"))});
  EXPECT_TRUE(r.registered.isEmpty());
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !f.dialogs->alerts.isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(f.dialogs->alerts[0].messageText, QStringLiteral("Skylark"));
  EXPECT_EQ(f.dialogs->alerts[0].informativeText, QStringLiteral("Cannot Import 1 Account:\n \nAnn@Example.org"));
}

// The whole round: an account syncing on the loopback Dovecot is exported; the file, opened in a
// program with an empty data folder (the same keyring), is confirmed, registered and syncs.
TEST(AccountImporterLoopback, AnExportedFileOpenedOnAnEmptyDataFolderGivesTheSameAccountSyncing) {
  SKYLARK_REQUIRE_SERVERS();
  const testing::TestServers& servers = testing::TestServers::get();
  const QString user = testing::TestServers::userAt(8);
  const QString mail = user + QStringLiteral("@example.org");
  // The test servers' own authority is added to the accepted ones, so that connections succeed
  // with certificate checking left on, as it is after an import.
  TlsVerifier::setAdditionalCaFile(servers.caFile);
  ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {std::make_shared<ImapSyncNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
  // Undoes the installation however the test ends, including an early return from a failed ASSERT.
  // Being declared before the environments and registries, it runs after they are destroyed.
  struct Uninstall {
    ~Uninstall() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }
  } uninstall;
  // Brings an account to rest in a fixed order: updates, then connections, then any load in
  // progress, and only then the store. Closing the store earlier would take it away from work
  // still running.
  const auto stop = [](const AccountModelPtr& a) {
    if (const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(a)) imap->StopUpdate();
    a->StopConnections();
    // A load still running in the background (the importer's start) ends before the account's
    // store closes and the test's statics go.
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return !a->loadingConnections(); }, std::chrono::seconds(60)));
    EXPECT_TRUE((a->CloseDb()).ok());
  };
  const auto pump = [](const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(60)); };
  const auto loopback = [&] { return testing::loopbackProvider(servers, user, mail); };
  // Outlives both environments and serves them both. The exported file holds no password, so the
  // second half can only log in because its secret store opens the same file as the first. The
  // exported settings are kept here too, since the first environment's folder does not survive.
  auto keyring = std::make_shared<QTemporaryDir>();
  const auto sameKeyring = [&](AccountServices& s) {
    s.connections = std::make_shared<AccountConnections>(nullptr, std::chrono::milliseconds(0));
    s.secrets = std::make_shared<SecretStoreFile>(keyring->filePath(QStringLiteral("General")));
  };
  QString file;
  QVariantMap before;
  {
    AccountEnv env;
    env.install(sameKeyring);
    const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
    const AccountModelPtr a = AccountModel::AccountWithCreateUserWithProvider(loopback());
    ASSERT_TRUE(AccountRegistration::registerAccount(*registry, a));
    // The export waits until the account is really running and its inbox is known, so the settings
    // compared later are those of a syncing account.
    ASSERT_TRUE(pump([&] { return a->started() && a->GetStandardFolder(kFolderInbox); }));
    AccountImporter::Services s;
    s.registry = [registry] { return registry; };
    AccountImporter exporter(std::move(s));
    const AccountImporter::Exported out = exporter.exportAccountsToPath(keyring->path());
    ASSERT_EQ(out.written.size(), 1);
    file = out.written[0];
    before = comparable(*a);
    stop(a);
  }
  AccountEnv env;
  env.install(sameKeyring);
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), true);
  // Created to read what is stored, this registry must still come up empty; otherwise the account
  // found later might not have come from the file.
  ASSERT_TRUE(registry->RealAccountsWithDisabled().isEmpty());
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  // No start service is given, unlike in the fixture, so the importer's own way of starting is
  // used and the account really connects.
  AccountImporter::Services s;
  s.registry = [registry] { return registry; };
  s.dialogs = dialogs;
  auto importer = std::make_shared<AccountImporter>(std::move(s));
  OpenedFiles::Hooks h;
  h.dialogs = dialogs;
  // Reports success at once and leaves the import for later, which is why the registry has to be
  // awaited after openFile returns. The hook shares ownership of the importer and so keeps it
  // alive until then.
  h.importAccount = [importer](const AccountModelPtr& account) {
    importer->importAccountsLater({account});
    return Error();
  };
  OpenedFiles files(h);
  ASSERT_TRUE(files.openFile(file));
  // The first alert is the confirmation shown before anything is registered. It must tell the user
  // the address, the server with its port, and that certificates are checked.
  ASSERT_GE(dialogs->alerts.size(), 1);
  EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral("Address: ") + mail));
  EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral("localhost:%1 (SSL/TLS)").arg(servers.imaps)));
  EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral("certificates are checked")));
  ASSERT_TRUE(pump([&] { return registry->GetModelForMail(mail) != nullptr; }));
  const AccountModelPtr back = registry->GetModelForMail(mail);
  // An EXPECT, so that a timeout here still lets the comparisons below run and show what came
  // back.
  EXPECT_TRUE(pump([&] { return back->started() && back->GetStandardFolder(kFolderInbox); }));
  EXPECT_TRUE(back->enabled());
  // The provider is compared as a whole this time, certificate flag included, so the account must
  // have had checking on before it was exported.
  EXPECT_EQ(differences(comparable(*back), before), QStringList());
  // The summary is the second alert, after the confirmation, and comes through the main queue, so
  // it is awaited as well.
  ASSERT_TRUE(pump([&] { return dialogs->alerts.size() >= 2; }));
  EXPECT_EQ(dialogs->alerts[1].informativeText, QStringLiteral("Imported 1 Account:\n") + mail);
  stop(back);
}

}  // namespace
}  // namespace skylark
