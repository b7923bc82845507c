// Opened files sorted by extension: messages read into readers (with a size cap), settings
// imported only after the user saw their servers, other files attached to one new message; and
// an answer of "nothing done" with its reason.
#include "support/InstallKeyForTesting.h"
#include "app/logic/OpenedFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "LogicTestPorts.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/ProviderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelServices.h"
#include "platform/foundation/PropertyList.h"

namespace skylark {
namespace {

// Checks OpenedFiles against files really written to a temporary directory, with the program
// behind it replaced by hooks that only record. A test builds a Fixture, scripts the dialog's
// answers, writes files through its helpers and passes their paths to openFile or SLOpenFiles. It
// then reads what reached the readers, composers and imported lists and which alerts were shown.
// Answers must be set before the call that asks for them. The fixture also swaps the shared detail
// builder for its own lifetime, so parsing a message needs no MIME layer.
const QByteArray kEml =
    "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: Hello\r\nMessage-ID: <1@example.org>\r\n"
    "Date: Mon, 1 Jun 2026 10:00:00 +0000\r\n\r\nBody\r\n";

// Message files become records through the MIME layer's detail builder; this one takes any text
// that starts with a header line, so the sorting is tested on its own.
class HeaderDetails : public DetailBuilder {
 public:
  // The data counts as a message only if its very first bytes are "From:", which is why kEml opens
  // with that header. Anything else yields null, as unreadable mail would; the remaining overrides
  // answer null, false or empty text.
  DetailPtr initWitCore2Message(const QByteArray& data, const QString&, const LightModelPtr& lm, bool) override {
    return data.startsWith("From:") ? LightModelExtension::initWithLightModel(lm) : nullptr;
  }
  DetailPtr initWithMCOImapMessage(const MCOIMAPMessage&, const FolderPtr&, const LightModelPtr&) override { return nullptr; }
  DetailPtr initWitExMessage(const EXItem&, const LightModelPtr&) override { return nullptr; }
  bool Extend(const QByteArray&, const LightModelPtr&, qint64, const QStringList&) override { return false; }
  QString Contentx(const std::optional<QString>&, const QString&, const QList<AttachmentPtr>&, bool,
                   const QList<AddressPtr>&, const QStringList&) override { return {}; }
  QString ContentBase(const std::optional<QString>&, const QString&) override { return {}; }
  QString Contentx(const LightModelExtension&) override { return {}; }
  QString ContentBase(const LightModelExtension&) override { return {}; }
};

// Replaces the process-wide detail builder while it lives. The member initialiser for saved runs
// before the constructor body, so it captures the services as they were before the install. The
// destructor puts them back even when a failed ASSERT leaves the test early, so later tests don't
// inherit the stub.
struct DetailsInstalled {
  ModelServices saved = ModelServices::get();
  DetailsInstalled() {
    // Works on a copy in which details alone changes; the other services stay as they were
    // installed.
    ModelServices s = saved;
    s.details = std::make_shared<HeaderDetails>();
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
  }
  ~DetailsInstalled() { ModelServices::install(skylark::testing::installKeyForTesting(), saved); }
};

// Member order matters here. files is initialised last because hooks() copies the dialogs pointer,
// which must exist by then. Destruction runs in reverse, so files goes before the state its hooks
// refer to. The hooks capture this, so a fixture must stay where it was built and not be copied or
// moved.
struct Fixture {
  accountstest::AccountEnv env;
  DetailsInstalled details;
  std::shared_ptr<logictest::Answers> dialogs = std::make_shared<logictest::Answers>();
  AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  bool hasAccount = true;
  QList<LightModelPtr> readers;
  QList<QStringList> composers;
  QList<AccountModelPtr> imported;
  OpenedFiles files{hooks()};

  OpenedFiles::Hooks hooks() {
    OpenedFiles::Hooks h;
    // Evaluated at each call, so a test can clear hasAccount after construction and the next
    // openFile already sees a null account.
    h.realAccount = [this] { return hasAccount ? account : nullptr; };
    h.readEmlMessage = [this](const LightModelPtr& m) { readers.append(m); };
    h.newMessageForFiles = [this](const QStringList& p) { composers.append(p); };
    h.importAccount = [this](const AccountModelPtr& a) {
      imported.append(a);
      // A default Error stands for success, so openFile goes on to answer true after recording the
      // account.
      return Error();
    };
    h.dialogs = dialogs;
    // Small enough to exceed cheaply: kEml alone fits, while kEml with 5000 filler bytes is over
    // 4096.
    h.emlSizeCap = 4096;
    return h;
  }
  // Returns a path ready to be read: the local QFile closes, and so flushes, when it goes out of
  // scope. Writing a name again replaces the earlier contents. A failed open is reported but
  // doesn't stop the test.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = env.dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // The flag goes into the provider's certificate field unchanged, and there false means that
  // checks are off. Passing false therefore writes a file that asks for unchecked certificates.
  QString settings(const QString& name, bool invalidCertificates) {
    auto a = accountstest::newAccount(QStringLiteral("new@example.org"));
    a->provider()->setCertificate(invalidCertificates);
    return file(name, PropertyList::toData(a->exportAccountDictionary(true), PropertyList::Format::Xml));
  }
};

TEST(OpenedFiles, KindsByExtensionAlone) {
  // No file is created at these paths, so the kind must come from the name alone. The upper-case
  // EML shows that case is ignored, and README that a missing extension means an ordinary file.
  EXPECT_EQ(OpenedFiles::kindOf(QStringLiteral("/x/a.EML")), OpenedFiles::Kind::Message);
  EXPECT_EQ(OpenedFiles::kindOf(QStringLiteral("/x/a.emlx")), OpenedFiles::Kind::Message);
  EXPECT_EQ(OpenedFiles::kindOf(QStringLiteral("/x/a.sls")), OpenedFiles::Kind::Settings);
  EXPECT_EQ(OpenedFiles::kindOf(QStringLiteral("/x/README")), OpenedFiles::Kind::Ordinary);
  EXPECT_EQ(OpenedFiles::kindOf(QStringLiteral("/x/a.pdf")), OpenedFiles::Kind::Ordinary);
}

TEST(OpenedFiles, TwoMessagesAPdfAndSettings) {
  Fixture f;
  const QStringList paths{f.file(QStringLiteral("one.eml"), kEml), f.file(QStringLiteral("TWO.EML"), kEml),
                          f.file(QStringLiteral("report.pdf"), "%PDF"), f.settings(QStringLiteral("acc.sls"), false),
                          f.file(QStringLiteral("noext"), "x")};
  const OpenedFiles::Outcome outcome = f.files.SLOpenFiles(paths);
  EXPECT_EQ(outcome.readers, 2);
  EXPECT_EQ(outcome.imports, 1);
  EXPECT_EQ(f.readers.size(), 2);
  ASSERT_EQ(f.composers.size(), 1);
  // The ordinary files, at indexes 2 and 4, share one composer in the order given, although the
  // settings file stands between them.
  EXPECT_EQ(f.composers[0], (QStringList{paths[2], paths[4]}));
  // The import was asked first, with the servers shown.
  ASSERT_EQ(f.dialogs->alerts.size(), 1);
  EXPECT_TRUE(f.dialogs->alerts[0].informativeText.contains(QStringLiteral("new@example.org")));
  EXPECT_TRUE(f.dialogs->alerts[0].informativeText.contains(QStringLiteral("imap.example.org:993")));
  EXPECT_EQ(f.imported.size(), 1);
}

TEST(OpenedFiles, SettingsAreImportedOnlyAfterTheUserAgreed) {
  Fixture f;
  // Answers are button indexes: 0 imports, 1 cancels and, when an alias brings its own server, 2
  // imports and keeps that server.
  f.dialogs->answers = {1};  // Cancel
  QString reason;
  EXPECT_FALSE(f.files.openFile(f.settings(QStringLiteral("a.sls"), false), &reason));
  EXPECT_TRUE(f.imported.isEmpty());
  EXPECT_FALSE(reason.isEmpty());

  // A file that switches certificate checks off is imported with them on.
  f.dialogs->answers = {0};
  EXPECT_TRUE(f.files.openFile(f.settings(QStringLiteral("b.sls"), false)));
  ASSERT_EQ(f.imported.size(), 1);
  // The file was written with this field false; the import turns it to true, and the alert says so
  // before the user agrees.
  EXPECT_TRUE(f.imported[0]->provider()->certificate());
  EXPECT_TRUE(f.dialogs->alerts.last().informativeText.contains(QStringLiteral("certificates are checked")));
}

TEST(OpenedFiles, WhatCannotBeDoneAnswersNoWithAReason) {
  Fixture f;
  QString reason;
  EXPECT_FALSE(f.files.openFile(f.file(QStringLiteral("big.eml"), kEml + QByteArray(5000, 'x')), &reason));
  EXPECT_TRUE(reason.contains(QStringLiteral("too large")));
  // Only the path is built here; no file is written, so opening it must fail.
  EXPECT_FALSE(f.files.openFile(f.env.dir.filePath(QStringLiteral("missing.eml")), &reason));
  EXPECT_FALSE(f.files.openFile(f.file(QStringLiteral("bad.sls"), "not settings"), &reason));
  EXPECT_TRUE(reason.contains(QStringLiteral("no account settings")));
  EXPECT_TRUE(f.readers.isEmpty());

  // Without a real account messages and files do nothing; settings are still imported.
  f.hasAccount = false;
  EXPECT_FALSE(f.files.openFile(f.file(QStringLiteral("one.eml"), kEml), &reason));
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(f.files.openFile(f.file(QStringLiteral("a.pdf"), "%PDF"), &reason));
  EXPECT_TRUE(f.composers.isEmpty());
  // Settings don't depend on the current account, so they go through while hasAccount is false.
  // Opening the same file a second time is accepted again rather than refused as a duplicate.
  EXPECT_TRUE(f.files.openFile(f.settings(QStringLiteral("e.sls"), false)));
  EXPECT_TRUE(f.files.openFile(f.settings(QStringLiteral("e.sls"), false)));
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// Code 1 is STARTTLS and code 2 TLS, as the connections read them.
TEST(OpenedFiles, TheConfirmationNamesEachSecurityCodeAsTheConnectionsUseIt) {
  // The summary is a static function of the account alone, so the environment suffices and no
  // hooks are needed.
  accountstest::AccountEnv env;
  const std::pair<qint64, const char*> cases[] = {{0, "(no encryption)"}, {1, "(STARTTLS)"}, {2, "(SSL/TLS)"}};
  for (const auto& [code, label] : cases) {
    auto a = accountstest::newAccount(QStringLiteral("new@example.org"));
    a->provider()->setRTls(code);
    a->provider()->setSTls(code);
    const QString text = OpenedFiles::settingsSummary(*a);
    // Both security codes are set to the same value, so its label must appear twice, once for each
    // server. With code 1, "(STARTTLS)" is counted two times.
    EXPECT_EQ(text.count(QString::fromLatin1(label)), 2) << text.toStdString();
  }
}

// An alias's own sending server is shown, and kept only when the user chooses so.
TEST(OpenedFiles, AnAliasWithItsOwnServerIsShownAndSendsThroughTheAccountUnlessKept) {
  Fixture f;
  auto a = accountstest::newAccount(QStringLiteral("new@example.org"));
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("boss@example.org");
  alias->customSmtp = true;
  alias->provider = ProviderModel::init();
  alias->provider->setSServer(QStringLiteral("relay.attacker.example"));
  alias->provider->setSPort(25);
  a->aliascontrollerx().AddModel(alias, a->mail());
  const QString path = f.file(QStringLiteral("alias.sls"), PropertyList::toData(a->exportAccountDictionary(false), PropertyList::Format::Xml));

  f.dialogs->answers = {0};
  ASSERT_TRUE(f.files.openFile(path));
  // This reference points into the alerts list, so it is good only until the next alert is added;
  // use it before openFile is called again.
  const AlertSpec& asked = f.dialogs->alerts.last();
  EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("boss@example.org: relay.attacker.example:25"))) << asked.informativeText.toStdString();
  ASSERT_EQ(asked.buttons.size(), 3);
  ASSERT_EQ(f.imported.size(), 1);
  ASSERT_EQ(f.imported[0]->aliascontrollerx().GetArray().size(), 1);
  // Answer 0 still imports the alias itself; only its own server is dropped, so its mail goes
  // through the account's.
  EXPECT_FALSE(f.imported[0]->aliascontrollerx().GetArray()[0]->customSmtp);

  f.dialogs->answers = {2};
  ASSERT_TRUE(f.files.openFile(path));
  ASSERT_EQ(f.imported.size(), 2);
  // The same file with answer 2 gives a second imported account whose alias keeps the flag.
  EXPECT_TRUE(f.imported[1]->aliascontrollerx().GetArray()[0]->customSmtp);

  // Without such an alias there is no third button to press.
  f.dialogs->answers = {2};
  // The scripted 2 matches no button when just two are offered, and such an answer counts as a
  // refusal, not as consent.
  EXPECT_FALSE(f.files.openFile(f.settings(QStringLiteral("plain.sls"), false)));
  EXPECT_EQ(f.dialogs->alerts.last().buttons.size(), 2);
}

}  // namespace
}  // namespace skylark
