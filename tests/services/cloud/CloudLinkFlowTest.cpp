// The composer's files as links over a recording editor and a client whose reports the test
// gives: placeholders in order, progress to the hundredth, the link with its expiry, each way an
// upload ends, names that look like markup, and what the send check and the close see.
#include "services/cloud/CloudLinkFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/WaitFor.h"

namespace skylark::cloud {
namespace {

// The body's elements as the editor holds them, and every call in order.
struct RecordingEditor final : EditorLinkPort {
  QMap<QString, LinkElement> elements;
  QStringList order, calls;
  void insertElement(const LinkElement& e) override {
    calls << QStringLiteral("insert ") + e.id;
    elements.insert(e.id, e);
    order << e.id;
  }
  void changeElement(const LinkElement& e) override {
    calls << QStringLiteral("change ") + e.id;
    if (elements.contains(e.id)) elements.insert(e.id, e);  // a deleted element is not made again
  }
  void removeElement(const QString& id) override {
    calls << QStringLiteral("remove ") + id;
    elements.remove(id);
    order.removeAll(id);
  }
};

struct HeldUpload final : CloudUpload {
  bool cancelled = false;
  void cancel() override { cancelled = true; }
};

// A client whose uploads wait for the test to report.
struct HeldClient final : CloudClient {
  QStringList paths;
  QList<Report> reports;
  QList<std::shared_ptr<HeldUpload>> uploads;
  QString serviceName() const override { return QStringLiteral("WebDAV"); }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override {
    paths << path;
    reports << std::move(report);
    uploads << std::make_shared<HeldUpload>();
    return uploads.last();
  }
  void progress(int i, qint64 sent, qint64 total) { reports[i]({CloudReport::Kind::Progress, sent, total, {}, std::nullopt, {}}); }
  void finish(int i, const QString& link, std::optional<QDate> expiry = std::nullopt) {
    reports[i]({CloudReport::Kind::Finished, 0, 0, QUrl(link), expiry, {}});
  }
  void fail(int i, const QString& why) { reports[i]({CloudReport::Kind::Failed, 0, 0, {}, std::nullopt, why}); }
};

// The program's way of zipping a chosen folder, as the composer gives it: `zip -r -q` into the
// temporary folder `into`, off this thread, the answer back on the loop.
using ZipPort = decltype(CloudLinkFlow::Ports::zipFolder);
ZipPort zipInto(const QString& into, std::shared_ptr<std::atomic<int>> answered) {
  return [into, answered](const QString& folder, std::function<void(const QString&, const QString&)> done) {
    std::thread([into, folder, answered, done = std::move(done)] {
      const QFileInfo info(folder);
      const QString archive = QDir(into).filePath(CloudLinkFlow::archiveName(folder));
      QProcess zip;
      zip.setWorkingDirectory(info.absolutePath());
      zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-r"), QStringLiteral("-q"), archive, info.fileName()});
      const bool ok = zip.waitForFinished(60000) && zip.exitCode() == 0;
      const QString error = ok ? QString() : QStringLiteral("zip failed: ") + QString::fromUtf8(zip.readAllStandardError()).trimmed();
      QMetaObject::invokeMethod(QCoreApplication::instance(), [done, archive, ok, error, answered] {
            done(ok ? archive : QString(), error);
            ++*answered;
          }, Qt::QueuedConnection);
    }).detach();
  };
}

bool pumpUntil(const std::function<bool()>& c) {
  return skylark::testing::waitFor([&] { return QCoreApplication::processEvents(QEventLoop::AllEvents, 5), c(); });
}

struct Flow {
  std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
  std::shared_ptr<HeldClient> client = std::make_shared<HeldClient>();
  QStringList alerts;
  int ids = 0;
  std::shared_ptr<CloudLinkFlow> flow;
  explicit Flow(std::function<void(CloudLinkFlow::Ports&)> more = {}) {
    CloudLinkFlow::Ports p;
    p.editor = editor;
    p.alert = [this](const QString& title, const QString& why) { alerts << title + QStringLiteral(" | ") + why; };
    p.newId = [this] { return QStringLiteral("id-%1").arg(++ids); };
    p.dateText = [](const QDate& d) { return d.toString(Qt::ISODate); };
    if (more) more(p);
    flow = CloudLinkFlow::create(std::move(p));
  }
  QString text(const QString& id) const { return editor->elements.value(id).text; }
};

TEST(CloudLinkFlow, PlaceholdersInOrderThenProgressToTheHundredthThenTheLinkWithItsExpiry) {
  Flow f;
  f.flow->shareFiles(f.client, {QStringLiteral("/home/ann/a.pdf"), QStringLiteral("/home/ann/b.pdf")});
  EXPECT_EQ(f.client->paths, (QStringList{QStringLiteral("/home/ann/a.pdf"), QStringLiteral("/home/ann/b.pdf")}));
  EXPECT_EQ(f.editor->order, (QStringList{QStringLiteral("id-1"), QStringLiteral("id-2")}));
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("Uploading to WebDAV a.pdf"));
  EXPECT_EQ(f.editor->elements.value(QStringLiteral("id-1")).cssClass(), QStringLiteral("dropboxskylarkx"));
  EXPECT_EQ(f.editor->elements.value(QStringLiteral("id-1")).icon, QStringLiteral("cloud"));
  EXPECT_EQ(f.flow->pending(), 2);
  EXPECT_EQ(f.flow->pendingNames(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));

  f.client->progress(0, 37, 100);
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("Uploading to WebDAV 37.00% - a.pdf"));
  f.client->progress(1, 3791, 10000);
  EXPECT_EQ(f.text(QStringLiteral("id-2")), QStringLiteral("Uploading to WebDAV 37.91% - b.pdf"));
  // The same line again, and a report without a total, write nothing.
  const qsizetype calls = f.editor->calls.size();
  f.client->progress(1, 3791, 10000);
  f.client->progress(0, 50, 0);
  EXPECT_EQ(f.editor->calls.size(), calls);
  EXPECT_EQ(CloudLinkFlow::percentOf(999'999'999'999, 1'000'000'000'000), 99.99);
  EXPECT_EQ(CloudLinkFlow::percentOf(5, 5), 100.0);

  f.client->finish(1, QStringLiteral("https://cloud.example.org/s/Xy7"), QDate(2027, 1, 5));
  const LinkElement link = f.editor->elements.value(QStringLiteral("id-2"));
  EXPECT_EQ(link.kind, LinkElement::Kind::Link);
  EXPECT_EQ(link.cssClass(), QStringLiteral("dropboxskylarkxlink"));
  EXPECT_EQ(link.href, QUrl(QStringLiteral("https://cloud.example.org/s/Xy7")));
  EXPECT_EQ(link.text, QStringLiteral("b.pdf https://cloud.example.org/s/Xy7 expiration date 2027-01-05"));
  EXPECT_TRUE(link.icon.isEmpty());
  EXPECT_EQ(f.flow->pendingNames(), QStringList{QStringLiteral("a.pdf")});
  // A link that does not expire.
  f.client->finish(0, QStringLiteral("https://dav.example.org/Mail%20Attachments/a.pdf"));
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("a.pdf - https://dav.example.org/Mail%20Attachments/a.pdf"));
  EXPECT_EQ(f.flow->pending(), 0);
  EXPECT_TRUE(f.alerts.isEmpty());
  // A late report of an ended upload changes nothing.
  f.client->progress(0, 1, 2);
  EXPECT_EQ(f.editor->elements.value(QStringLiteral("id-1")).kind, LinkElement::Kind::Link);
}

// Each way an upload ends other than with a good link: the placeholder goes, the pending entry
// goes, and only a failure or a link that is not https tells the user.
TEST(CloudLinkFlow, EachOtherEndRemovesThePlaceholderAndOnlyAFailureOrABadLinkAlerts) {
  struct Case {
    const char* name;
    std::function<void(HeldClient&)> end;
    const char* alert;  // empty: none
  };
  const Case cases[] = {
      {"failure", [](HeldClient& c) { c.fail(0, QStringLiteral("cloud.example.org has no room for a.pdf.")); },
       "Cannot share a.pdf | cloud.example.org has no room for a.pdf."},
      {"success without link", [](HeldClient& c) { c.finish(0, {}); }, ""},
      {"javascript link", [](HeldClient& c) { c.finish(0, QStringLiteral("javascript:alert(1)")); },
       "Cannot share a.pdf | WebDAV gave a link that is not a secure web address."},
      {"plain http link", [](HeldClient& c) { c.finish(0, QStringLiteral("http://cloud.example.org/s/1")); },
       "Cannot share a.pdf | WebDAV gave a link that is not a secure web address."},
      {"relative link", [](HeldClient& c) { c.finish(0, QStringLiteral("/s/1")); },
       "Cannot share a.pdf | WebDAV gave a link that is not a secure web address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    f.flow->shareFiles(f.client, {QStringLiteral("/tmp/a.pdf")});
    f.client->progress(0, 1, 4);
    c.end(*f.client);
    EXPECT_TRUE(f.editor->elements.isEmpty());
    EXPECT_EQ(f.flow->pending(), 0);
    EXPECT_EQ(f.alerts, *c.alert ? QStringList{QString::fromUtf8(c.alert)} : QStringList{});
  }
}

// The user deleted the progress line: later changes find nothing and make nothing, and the
// pending entry still goes when the upload ends.
TEST(CloudLinkFlow, ADeletedPlaceholderIsNotMadeAgainAndTheUploadStillEnds) {
  Flow f;
  f.flow->shareFiles(f.client, {QStringLiteral("/tmp/a.pdf")});
  f.editor->elements.clear();
  f.client->progress(0, 10, 20);
  f.client->finish(0, QStringLiteral("https://cloud.example.org/s/1"));
  EXPECT_TRUE(f.editor->elements.isEmpty());
  EXPECT_EQ(f.flow->pending(), 0);
}

// Names that look like markup go to the editor as text parts, whole, and nowhere as HTML.
TEST(CloudLinkFlow, NamesThatLookLikeMarkupStayText) {
  Flow f;
  const QString evil = QStringLiteral("\"><img src=x onerror=alert(1)>.pdf");
  const QString amp = QStringLiteral("a&b<c>.txt");
  f.flow->shareFiles(f.client, {QStringLiteral("/tmp/") + evil, QStringLiteral("/tmp/") + amp});
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("Uploading to WebDAV ") + evil);
  EXPECT_EQ(f.text(QStringLiteral("id-2")), QStringLiteral("Uploading to WebDAV ") + amp);
  f.client->finish(1, QStringLiteral("https://cloud.example.org/s/2"), QDate(2027, 2, 1));
  EXPECT_EQ(f.text(QStringLiteral("id-2")), amp + QStringLiteral(" https://cloud.example.org/s/2 expiration date 2027-02-01"));
}

// Closing the composer ends every upload still running; nothing reported after it changes the body.
TEST(CloudLinkFlow, CancelAllEndsEveryUploadAndLaterReportsChangeNothing) {
  Flow f;
  f.flow->shareFiles(f.client, {QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.pdf"), QStringLiteral("/tmp/c.pdf")});
  f.client->finish(2, QStringLiteral("https://cloud.example.org/s/3"));
  EXPECT_EQ(f.flow->pending(), 2);
  f.flow->cancelAll();
  EXPECT_EQ(f.flow->pending(), 0);
  EXPECT_TRUE(f.client->uploads[0]->cancelled);
  EXPECT_TRUE(f.client->uploads[1]->cancelled);
  EXPECT_FALSE(f.client->uploads[2]->cancelled) << "an ended upload is not cancelled";
  const QStringList before = f.editor->calls;
  f.client->progress(0, 5, 10);
  f.client->fail(1, QStringLiteral("gone"));
  EXPECT_EQ(f.editor->calls, before);
  EXPECT_TRUE(f.alerts.isEmpty());
}

// The user stops one upload by its file's name: the first of that name ends, its line goes, and
// what it reports later changes nothing; the others go on.
TEST(CloudLinkFlow, OneUploadStoppedByItsNameEndsAloneAndLaterReportsChangeNothing) {
  Flow f;
  f.flow->shareFiles(f.client, {QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.pdf"), QStringLiteral("/other/a.pdf")});
  EXPECT_FALSE(f.flow->cancel(QStringLiteral("c.pdf")));
  ASSERT_TRUE(f.flow->cancel(QStringLiteral("a.pdf")));
  EXPECT_TRUE(f.client->uploads[0]->cancelled);
  EXPECT_FALSE(f.client->uploads[1]->cancelled);
  EXPECT_FALSE(f.client->uploads[2]->cancelled) << "the second file of that name was stopped first";
  EXPECT_EQ(f.flow->pendingNames(), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("a.pdf")}));
  EXPECT_TRUE(f.text(QStringLiteral("id-1")).isEmpty()) << "the stopped upload's line stays";
  const QStringList before = f.editor->calls;
  f.client->finish(0, QStringLiteral("https://cloud.example.org/s/late"));
  EXPECT_EQ(f.editor->calls, before);
  f.client->finish(1, QStringLiteral("https://cloud.example.org/s/b"));
  EXPECT_EQ(f.text(QStringLiteral("id-2")), QStringLiteral("b.pdf - https://cloud.example.org/s/b"));
  EXPECT_TRUE(f.alerts.isEmpty());
}

// A chosen folder goes as its zip, made in Tmp (nothing beside the user's folder); the archive is
// removed once its upload has ended, and one made for an upload cancelled while zipping goes too.
TEST(CloudLinkFlow, AFolderGoesAsItsZipMadeInTmpAndTheArchiveGoesWhenItsUploadEnds) {
  QTemporaryDir home, tmp;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Photos.album/day one")));
  for (const char* name : {"Photos.album/a.jpg", "Photos.album/day one/b.jpg"}) {
    QFile f(home.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'p'));
  }
  const QString folder = home.filePath(QStringLiteral("Photos.album"));
  const auto answered = std::make_shared<std::atomic<int>>(0);
  Flow f([&](CloudLinkFlow::Ports& p) { p.zipFolder = zipInto(tmp.path(), answered); });
  f.flow->shareFiles(f.client, {folder});
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("Uploading to WebDAV Photos.zip"));
  ASSERT_TRUE(pumpUntil([&] { return f.client->paths.size() == 1; }));
  const QString archive = f.client->paths.first();
  EXPECT_EQ(archive, QDir(tmp.path()).filePath(QStringLiteral("Photos.zip")));
  EXPECT_TRUE(QFileInfo(archive).size() > 0);
  EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Photos.album")});
  f.client->finish(0, QStringLiteral("https://cloud.example.org/s/p"), QDate(2027, 1, 5));
  EXPECT_EQ(f.text(QStringLiteral("id-1")), QStringLiteral("Photos.zip https://cloud.example.org/s/p expiration date 2027-01-05"));
  EXPECT_TRUE(pumpUntil([&] { return !QFile::exists(archive); })) << "the archive stayed in Tmp";

  // Cancelled (the composer closed) while the folder was being zipped: no upload, no archive left.
  f.flow->shareFiles(f.client, {folder});
  f.flow->cancelAll();
  EXPECT_EQ(f.flow->pending(), 0);
  ASSERT_TRUE(pumpUntil([&] { return answered->load() == 2; })) << "the zip never answered";
  EXPECT_TRUE(pumpUntil([&] { return QDir(tmp.path()).entryList(QDir::Files).isEmpty(); })) << "the cancelled archive stayed";
  EXPECT_EQ(f.client->paths.size(), 1) << "a cancelled folder's upload started";
}

TEST(CloudLinkFlow, AFolderThatCannotBeZippedOrHasNoZipperIsNotSharedAndSaysWhy) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Plans")));
  const QString folder = home.filePath(QStringLiteral("Plans"));
  Flow refusing([](CloudLinkFlow::Ports& p) {
    p.zipFolder = [](const QString&, std::function<void(const QString&, const QString&)> done) { done({}, QStringLiteral("No room in Tmp.")); };
  });
  refusing.flow->shareFiles(refusing.client, {folder});
  EXPECT_TRUE(refusing.editor->elements.isEmpty());
  EXPECT_EQ(refusing.flow->pending(), 0);
  EXPECT_EQ(refusing.alerts, QStringList{QStringLiteral("Cannot share Plans.zip | No room in Tmp.")});
  EXPECT_TRUE(refusing.client->paths.isEmpty());
  Flow without;
  without.flow->shareFiles(without.client, {folder, home.filePath(QStringLiteral("gone.txt"))});
  EXPECT_EQ(without.alerts.value(0), QStringLiteral("Cannot share Plans | Folders cannot be shared as links here."));
  EXPECT_EQ(without.client->paths, QStringList{home.filePath(QStringLiteral("gone.txt"))}) << "the folder held back only itself";
  EXPECT_EQ(CloudLinkFlow::archiveName(QStringLiteral("/a/Photos.album")), QStringLiteral("Photos.zip"));
  EXPECT_EQ(CloudLinkFlow::archiveName(QStringLiteral("/a/Plans/")), QStringLiteral("Plans.zip"));
}

}  // namespace
}  // namespace skylark::cloud
