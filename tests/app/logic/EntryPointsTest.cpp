// A launch's links and files and the companions' commands on the controller's own wiring: what
// comes before start-up waits and then runs in order, public links only open things, opened
// message files are read by the MIME layer into readers that follow the reading pane's rules,
// and what could not be done is said.
#include "support/InstallKeyForTesting.h"
#include "app/logic/AccountDetailSettings.h"
#include "model/DetailPorts.h"
#include "model/MessageDetails.h"
#include "app/logic/EntryPoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

#include "LogicTestPorts.h"
#include "LogicTestSupport.h"
#include "accounts/AccountsController.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/ExtensionChannel.h"
#include "app/logic/ReaderWindows.h"
#include "shared/extension_data/ShareRequest.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelServices.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

const QByteArray kMinutes =
    "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: Minutes\r\nMessage-ID: <m1@example.org>\r\n"
    "Date: Mon, 1 Jun 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>See <img src=\"https://tracker.example/x.png\"> the notes</p>\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
    "the notes\r\n--b1--\r\n";

struct Fixture {
  ModelServices saved = ModelServices::get();  // the program's detail builder is installed below
  logictest::Bench bench;
  std::shared_ptr<logictest::Windows> windows = std::make_shared<logictest::Windows>();
  AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  std::shared_ptr<EntryPoints> entry;

  Fixture() {
    bench.windows = windows;
    bench.logic = bench.make();
    bench.start();
    EXPECT_TRUE(bench.parts->registry->AddModel(account));
    bench.parts->toLoad = {account};
    // The details and their settings as the composition root publishes them.
    MessageDetails::installIfMissing(skylark::testing::installKeyForTesting());
    DetailSettings::install(skylark::testing::installKeyForTesting(), std::make_shared<AccountDetailSettings>(bench.logic));
    entry = EntryPoints::forLogic(bench.logic);
  }
  ~Fixture() {
    // Blocks still on their way to the main queue run before the ports go.
    MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    DetailSettings::install(skylark::testing::installKeyForTesting(), nullptr);
    ModelServices now = ModelServices::get();
    now.details = saved.details;
    ModelServices::install(skylark::testing::installKeyForTesting(), now);
  }
  void startUp() {
    bench.logic->PostInitialize();
    bench.parts->load(account);
  }
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = bench.env.dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  bool waitFor(const std::function<bool()>& condition) {
    return MainQueue::shared()->pumpUntil(condition, std::chrono::seconds(10));
  }
  qint64 typeOf(int i) const { return windows->payloads.at(i).fields.value(kComposerTypeField).toLongLong(); }
  QStringList attachedNames(int i) const {
    QStringList names;
    const LightModelPtr m = windows->payloads.at(i).message;
    for (const AttachmentPtr& a : m->extReal()->attachments.get().value_or(QList<AttachmentPtr>())) names << a->fileName();
    return names;
  }
  QStringList alertTexts() const {
    QStringList out;
    for (const AlertSpec& a : bench.dialogs->alerts) out << a.informativeText;
    return out;
  }
};

TEST(EntryPoints, ALaunchBeforeStartUpWaitsAndRunsInItsOrderAfterIt) {
  Fixture f;
  const QString eml = f.file(QStringLiteral("in/minutes.EML"), kMinutes);
  const QString pdf = f.file(QStringLiteral("in/report.pdf"), "%PDF-1.4");
  f.bench.logic->PostInitialize();
  f.entry->openArguments({QStringLiteral("mailto:ann@example.org?body=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"),
                          QStringLiteral("minutes.EML"), QStringLiteral("--attach"), QStringLiteral("report.pdf")},
                         f.bench.env.dir.filePath(QStringLiteral("in")));
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(f.windows->open.isEmpty()) << "nothing runs while the accounts load";

  f.bench.parts->load(f.account);
  ASSERT_TRUE(f.waitFor([&] { return f.windows->open.size() == 3; }));
  EXPECT_TRUE(f.bench.logic->startedLogic);
  ASSERT_EQ(f.windows->open[0].typeId, kDocumentTypeComposer);
  EXPECT_EQ(f.typeOf(0), ComposerType::FromLink);
  EXPECT_EQ(f.windows->payloads[0].message->extReal()->htmlBody.get().value_or(QString()),
            QStringLiteral("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_EQ(f.windows->open[1].typeId, kDocumentTypeReader);
  EXPECT_EQ(f.windows->open[2].typeId, kDocumentTypeComposer);
  EXPECT_EQ(f.typeOf(2), ComposerType::WithFiles);
  EXPECT_EQ(f.attachedNames(2), QStringList{QStringLiteral("report.pdf")});
  EXPECT_TRUE(f.bench.dialogs->alerts.isEmpty());

  // After start-up a later launch's link runs at once.
  f.entry->openArguments({QStringLiteral("mailto:bob@example.org")}, QStringLiteral("/"));
  EXPECT_TRUE(f.waitFor([&] { return f.windows->open.size() == 4; }));
}

TEST(EntryPoints, AMessageFileIsReadByTheMimeLayerWithTheReadingPanesRules) {
  for (const bool autoLoad : {true, false}) {
    SCOPED_TRACE(autoLoad ? "remote content loads" : "remote content held back");
    Fixture f;
    f.startUp();
    f.bench.logic->prefs()->ShowAutoLoadImage(autoLoad);
    // An ".emlx" holds the message between its length line and a property list.
    const QString emlx = f.file(QStringLiteral("minutes.emlx"),
                                QByteArray::number(kMinutes.size()) + "\n" + kMinutes + "<?xml version=\"1.0\"?><plist/>");
    std::optional<OpenedFiles::Outcome> outcome;
    f.entry->openFiles({emlx}, [&](const OpenedFiles::Outcome& o) { outcome = o; });
    ASSERT_TRUE(f.waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->readers, 1);
    ASSERT_EQ(f.windows->payloads.size(), 1);
    const DocumentPayload& reader = f.windows->payloads[0];
    EXPECT_EQ(f.windows->open[0].typeId, kDocumentTypeReader);
    EXPECT_FALSE(reader.thread);
    EXPECT_EQ(reader.fields.value(kReaderRemoteContentField).toBool(), autoLoad);
    const LightModelPtr m = reader.message;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->acc(), f.account);
    EXPECT_EQ(m->excerptLoaded(), 1);
    EXPECT_EQ(m->attachmentCount(), 1);
    const DetailPtr d = m->extReal();
    EXPECT_TRUE(d->isEml);
    EXPECT_EQ(d->subjectExt(), QStringLiteral("Minutes"));
    // An opened file is filed under a new id each time, never the sender's Message-ID.
    EXPECT_NE(d->messageId.get(), QStringLiteral("m1@example.org"));
    EXPECT_FALSE(d->messageId.get().isEmpty());
    EXPECT_EQ(d->addr.get()->mail().value_or(QString()), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(d->htmlBody.get().value_or(QString()).contains(QStringLiteral("the notes")));
    const QList<AttachmentPtr> parts = d->attachments.get().value_or(QList<AttachmentPtr>());
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0]->fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(parts[0]->data().value_or(QByteArray()), QByteArray("the notes"));
    EXPECT_FALSE(parts[0]->IsInternal());
  }
}

TEST(EntryPoints, WhatCannotBeDoneAnswersNoAndSaysWhy) {
  Fixture f;
  f.startUp();
  const QString picture = f.file(QStringLiteral("photo.eml"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  std::optional<OpenedFiles::Outcome> outcome;
  f.entry->openFiles({picture}, [&](const OpenedFiles::Outcome& o) { outcome = o; });
  ASSERT_TRUE(f.waitFor([&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->didSomething());
  ASSERT_TRUE(f.waitFor([&] { return !f.bench.dialogs->alerts.isEmpty(); }));
  EXPECT_EQ(f.alertTexts(), QStringList{QStringLiteral("photo.eml: the file holds no message.")});

  // `--attach` with a file that is not there attaches what is and says what is not.
  const QString here = f.file(QStringLiteral("here.txt"), "x");
  f.entry->openArguments({QStringLiteral("--attach"), here, QStringLiteral("/nonexistent/gone.txt")}, QStringLiteral("/"));
  ASSERT_TRUE(f.waitFor([&] { return f.windows->open.size() == 1 && f.bench.dialogs->alerts.size() == 2; }));
  EXPECT_EQ(f.attachedNames(0), QStringList{QStringLiteral("here.txt")});
  EXPECT_EQ(f.alertTexts().last(), QStringLiteral("/nonexistent/gone.txt: no such file to attach."));
  EXPECT_TRUE(f.windows->open.size() == 1);
}

TEST(EntryPoints, PublicLinksOnlyOpenAndTheCompanionChannelMayAttachFromShare) {
  Fixture f;
  f.startUp();
  const QString key = f.file(QStringLiteral("home/.ssh/id_rsa"), "-----BEGIN PRIVATE KEY-----");
  const QString share = f.bench.logic->basexGroup() + QStringLiteral("/Share");
  QDir().mkpath(share);
  {
    QFile photo(share + QStringLiteral("/photo.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("jpeg");
  }
  const QString compose = QStringLiteral("skylark://compose?to=a%40example.org&subject=Hi&attachment_0=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("&attachment_1=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(share + QStringLiteral("/photo.jpg")));

  f.entry->openArguments({QStringLiteral("skylark://send?from=me%40example.org&to=x%40example.org&subject=s"),
                          QStringLiteral("skylark://delete?mail=me%40example.org&messageid=m1%40example.org"),
                          QStringLiteral("skylark://archive?mail=me%40example.org&messageid=m1%40example.org"), compose},
                         QStringLiteral("/"));
  ASSERT_TRUE(f.waitFor([&] { return f.windows->open.size() == 1 && f.bench.dialogs->alerts.size() >= 4; }));
  EXPECT_EQ(f.typeOf(0), ComposerType::FromLink);
  EXPECT_TRUE(f.attachedNames(0).isEmpty()) << "a public link attaches nothing";
  const QString said = f.alertTexts().join(u'\n');
  EXPECT_TRUE(said.contains(QStringLiteral("\"delete\""))) << qPrintable(said);
  EXPECT_TRUE(said.contains(QStringLiteral("\"archive\""))) << qPrintable(said);
  EXPECT_TRUE(said.contains(QStringLiteral("\"send\""))) << qPrintable(said);
  EXPECT_TRUE(said.contains(QStringLiteral("Files not attached:")) && said.contains(key)) << qPrintable(said);

  // The same compose from a companion, over the channel with the install's secret.
  const QString name = QStringLiteral("skylark-test-entry-%1").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(f.entry->startExtensionChannel(f.bench.logic->basexGroup(), name).ok());
  const QString secret = ExtensionChannel::loadOrCreateSecret(f.bench.logic->basexGroup());
  EXPECT_EQ(QFileInfo(f.bench.logic->basexGroup() + QStringLiteral("/secret")).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  std::atomic<bool> sent{false};
  Error answer;
  QThread* companion = QThread::create([&] {
    answer = ExtensionChannel::send(name, secret, compose);
    sent = true;
  });
  companion->start();
  ASSERT_TRUE(f.waitFor([&] { return sent.load() && f.windows->open.size() == 2; }));
  companion->wait();
  delete companion;
  EXPECT_TRUE(answer.ok()) << qPrintable(answer.description);
  EXPECT_EQ(f.attachedNames(1), QStringList{QStringLiteral("photo.jpg")}) << "only the file under Share";
}

// A share's request folder opens a composer with its files and its text; a folder that is no
// request of the share root opens nothing and is said.
TEST(EntryPoints, AShareOpensAComposerWithItsFilesAndText) {
  Fixture f;
  f.startUp();
  const QString pdf = f.file(QStringLiteral("in/report.pdf"), "%PDF-1.4");
  const QString root = f.bench.logic->basexGroup() + QStringLiteral("/Share");
  const ShareRequest request = ShareRequest::make(root, {pdf}, "Here is the report.");
  ASSERT_TRUE(request.problems.isEmpty());
  f.entry->openArguments(ShareRequest::forwarded({QStringLiteral("--share"), pdf}, request.folder), QStringLiteral("/"));
  ASSERT_TRUE(f.waitFor([&] { return f.windows->open.size() == 1; }));
  EXPECT_EQ(f.typeOf(0), ComposerType::WithFiles);
  EXPECT_EQ(f.attachedNames(0), QStringList{QStringLiteral("report.pdf")});
  EXPECT_TRUE(f.windows->payloads[0].message->extReal()->htmlBody.get().value_or(QString()).contains(QStringLiteral("Here is the report.")));

  f.entry->openArguments({QStringLiteral("--shared"), f.bench.env.dir.filePath(QStringLiteral("in"))}, QStringLiteral("/"));
  ASSERT_TRUE(f.waitFor([&] { return !f.bench.dialogs->alerts.isEmpty(); }));
  EXPECT_TRUE(f.alertTexts().first().contains(QStringLiteral("not a share request"))) << qPrintable(f.alertTexts().first());
  EXPECT_EQ(f.windows->open.size(), 1);
}

// The companions' archive of a message the program does not hold is refused with the reason, and
// a first-version companion still hears "ok" at once.
TEST(EntryPoints, TheChannelAnswersWithTheCommandsVerdict) {
  Fixture f;
  f.startUp();
  const QString name = QStringLiteral("skylark-test-verdict-%1").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(f.entry->startExtensionChannel(f.bench.logic->basexGroup(), name).ok());
  const QString secret = ExtensionChannel::loadOrCreateSecret(f.bench.logic->basexGroup());
  const QString archive = QStringLiteral("skylark://archive?mail=me%40example.org&messageid=%3Cnone%40example.org%3E&folderstandardid=1");
  const auto fromThread = [&](std::function<Error()> call) {
    std::atomic<bool> done{false};
    Error result;
    QThread* t = QThread::create([&] {
      result = call();
      done = true;
    });
    t->start();
    EXPECT_TRUE(f.waitFor([&] { return done.load(); }));
    t->wait();
    delete t;
    return result;
  };
  const Error refused = fromThread([&] { return ExtensionChannel::send(name, secret, archive); });
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.description, QStringLiteral("The message was not found in Skylark."));
  EXPECT_TRUE(fromThread([&] { return ExtensionChannel::sendVersion1(name, secret, archive); }).ok());
  const Error other = fromThread([&] { return ExtensionChannel::send(name, QString(64, u'a'), archive); });
  EXPECT_FALSE(other.ok());
  EXPECT_TRUE(other.description.contains(QStringLiteral("secret"))) << qPrintable(other.description);
}

}  // namespace
}  // namespace skylark
