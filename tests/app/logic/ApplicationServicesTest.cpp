/*
 * Checks the static helpers of ApplicationServices: fetching an address, deciding how an address
 * may be opened, zipping, and the small tables for menus, paths and data folders. Fetching runs
 * against a real HTTP server on a loopback port, and zipping against real files in temporary
 * folders whose archives are read back with libzip. Opening an address goes through a fake desktop
 * and fake dialogs that write to one shared log, so questions and openings can be compared as a
 * single ordered list. The feedback switch lives in the shared Const object, so the test that
 * changes it puts the old value back.
 */
#include "app/logic/ApplicationServices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include "support/FakeControllerPorts.h"
#include "core/Const.h"

namespace skylark {
namespace {

// A loopback HTTP server on its own thread that answers each path from a table.
class LoopbackHttp {
 public:
  // The server is created inside the started thread because a socket's signals are delivered by
  // the event loop of the thread it belongs to; that loop answers while the test's thread waits in
  // GetUrl. The blocking call returns only after port_ is set, so url() can be used as soon as the
  // constructor is done.
  LoopbackHttp() {
    thread_.start();
    context_->moveToThread(&thread_);
    QMetaObject::invokeMethod(context_, [this] {
      server_ = new QTcpServer;
      server_->listen(QHostAddress::LocalHost);
      port_ = server_->serverPort();
      QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
          QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->readAll();
            // The second word of the request line is the path: "GET /ok HTTP/1.1" gives "/ok".
            const QByteArray path = request.split(' ').value(1);
            socket->write(answer(path));
            socket->flush();
            // A slow answer keeps its connection open, so the client goes on waiting for the rest
            // of the body.
            if (!path.startsWith("/slow")) socket->disconnectFromHost();
          });
        }
      });
    }, Qt::BlockingQueuedConnection);
  }
  ~LoopbackHttp() {
    // The server and its sockets belong to the server thread and end there.
    QMetaObject::invokeMethod(context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    // context_ belongs to the server thread, so its deletion is posted there, before quit() ends
    // the event loop. wait() then holds the destructor until the thread has finished, because a
    // running QThread must not be destroyed.
    context_->deleteLater();
    thread_.quit();
    thread_.wait();
  }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

 private:
  // Runs on the server thread. Content-Length is counted from the body, 10 for "hello body", and a
  // path that is not in the table, such as "/broken", gets a 500.
  QByteArray answer(const QByteArray& path) const {
    auto reply = [](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
      return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    };
    if (path == "/ok") return reply("200 OK", {}, "hello body");
    if (path == "/created") return reply("201 Created", {}, "made");
    if (path == "/missing") return reply("404 Not Found", {}, "none");
    if (path == "/to-ok") return reply("302 Found", "Location: /ok\r\n", {});
    if (path == "/to-file") return reply("302 Found", "Location: file:///etc/passwd\r\n", {});
    // Announces 100 bytes and sends 7, so the reply never becomes complete.
    if (path.startsWith("/slow")) return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    return reply("500 Internal Server Error", {}, {});
  }

  QThread thread_;
  QObject* context_ = new QObject;
  QTcpServer* server_ = nullptr;
  quint16 port_ = 0;
};

TEST(ApplicationServices, GetUrlGivesTheBodyOnlyFor200) {
  LoopbackHttp http;
  // A redirect to another http path is followed, and the status at its end is the one that counts.
  // "/created" below has a body too, but a 201 gives no result.
  EXPECT_EQ(ApplicationServices::GetUrl(http.url("/ok")), QByteArray("hello body"));
  EXPECT_EQ(ApplicationServices::GetUrl(http.url("/to-ok")), QByteArray("hello body"));
  for (const char* path : {"/created", "/missing", "/to-file", "/broken"})
    EXPECT_FALSE(ApplicationServices::GetUrl(http.url(QString::fromLatin1(path)))) << path;
  // Only the 300 ms limit can end this request; the 7 bytes that did arrive are not handed out.
  EXPECT_FALSE(ApplicationServices::GetUrl(http.url("/slow"), std::chrono::milliseconds(300)));
}

TEST(ApplicationServices, GetUrlFollowsNoOtherScheme) {
  QTemporaryDir dir;
  QFile f(dir.filePath("secret.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The file exists and can be read, so an empty result comes from refusing the address and not
  // from a missing file.
  f.write("secret");
  f.close();
  for (const QString& address : {"file://" + dir.filePath("secret.txt"), dir.filePath("secret.txt"),
                                 QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("data:text/plain,hi"), QString()})
    EXPECT_FALSE(ApplicationServices::GetUrl(address)) << address.toStdString();
}

TEST(ApplicationServices, OnlyWebAndMailAddressesOpenWithoutAsking) {
  const struct {
    const char* url;
    UrlOpening opening;
  } cases[] = {
      {"http://example.org/", UrlOpening::Direct},  {"HTTPS://example.org/", UrlOpening::Direct},
      {"mailto:ann@example.org", UrlOpening::Direct}, {"file:///etc/passwd", UrlOpening::Ask},
      {"ftp://example.org/", UrlOpening::Ask},      {"javascript:alert(1)", UrlOpening::Ask},
      {"smb://host/share", UrlOpening::Ask},        {"", UrlOpening::Never},
      {"no-scheme", UrlOpening::Never},
  };
  // The scheme decides, whatever its case: "HTTPS" counts as https. Any other scheme leads to a
  // question, while an address without a scheme is never opened.
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationServices::openingForUrl(QUrl(QString::fromLatin1(c.url))), c.opening) << c.url;
}

TEST(ApplicationServices, OpenUrlAsksBeforeOtherSchemes) {
  auto log = std::make_shared<testing::PortLog>();
  testing::FakeDesktop desktop(log);
  testing::FakeDialogs dialogs(log);
  EXPECT_TRUE(ApplicationServices::OpenURL(QUrl("https://example.org/"), true, desktop, &dialogs));
  EXPECT_TRUE(ApplicationServices::OpenURL(QUrl("mailto:ann@example.org"), false, desktop, &dialogs));
  // The queued answer is the button the fake dialog presses next: 0 declines and 1 opens.
  dialogs.answers = {0};
  EXPECT_FALSE(ApplicationServices::OpenURL(QUrl("file:///etc/passwd"), false, desktop, &dialogs));
  dialogs.answers = {1};
  EXPECT_TRUE(ApplicationServices::OpenURL(QUrl("smb://host/share"), false, desktop, &dialogs));
  // Without dialogs there is nobody to ask, so an address that needs a question is refused.
  EXPECT_FALSE(ApplicationServices::OpenURL(QUrl("ftp://example.org/"), false, desktop, nullptr));
  EXPECT_FALSE(ApplicationServices::OpenURL(QUrl(), false, desktop, &dialogs));
  // The digit at the end is the bool passed to OpenURL. Six calls leave five lines: the declined
  // file address has only its question, smb has question and opening, and the ftp and empty
  // addresses leave nothing.
  EXPECT_EQ(log->lines(), QStringList({"openUrl https://example.org/ 1", "openUrl mailto:ann@example.org 0",
                                       "alert Open \"file:///etc/passwd\"?", "alert Open \"smb://host/share\"?",
                                       "openUrl smb://host/share 0"}));
}

// Returns the entry names sorted, so tests do not depend on the order in which entries were
// written. An archive that cannot be opened gives an empty list.
QStringList zipEntries(const QString& archivePath) {
  int code = 0;
  zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code);
  if (!archive) return {};
  QStringList names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names << QString::fromUtf8(zip_get_name(archive, i, 0));
  zip_close(archive);
  names.sort();
  return names;
}

TEST(ApplicationServices, ZipsAFolderUnderItsOwnName) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Folder/sub"));
  for (const char* name : {"Folder/a.txt", "Folder/sub/b.txt", "Folder/.hidden"}) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  // The link points to a file outside the folder; neither the link nor its target may turn up in
  // the archive.
  ASSERT_TRUE(QFile::link("/etc/passwd", dir.filePath("Folder/link")));
  const QString archive = dir.filePath("out.zip");
  EXPECT_TRUE(ApplicationServices::Zip(dir.filePath("Folder"), archive).ok());
  // Folders have entries of their own ending in a slash, and hidden files are included.
  EXPECT_EQ(zipEntries(archive), QStringList({"Folder/", "Folder/.hidden", "Folder/a.txt", "Folder/sub/", "Folder/sub/b.txt"}));
  EXPECT_TRUE(ApplicationServices::Zip(dir.filePath("Folder/a.txt"), dir.filePath("one.zip")).ok());
  // A single file is stored under its bare name, without the folder it came from.
  EXPECT_EQ(zipEntries(dir.filePath("one.zip")), QStringList({"a.txt"}));
}

TEST(ApplicationServices, ZipErrorsAreReported) {
  QTemporaryDir dir;
  const Error missing = ApplicationServices::Zip(dir.filePath("nothing"), dir.filePath("out.zip"));
  EXPECT_EQ(missing.code, 50000);
  EXPECT_TRUE(missing.description.startsWith("Cannot Zip File " + dir.filePath("nothing") + " " + dir.filePath("out.zip")));
  // A failed call must not leave an archive behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("out.zip")));
  // An archive path in a folder that does not exist.
  QFile f(dir.filePath("a.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The source exists here, so the error can only come from the archive's path.
  EXPECT_EQ(ApplicationServices::Zip(dir.filePath("a.txt"), dir.filePath("no/such/out.zip")).code, 50000);
  // Something that is not an archive is not written over.
  QFile text(dir.filePath("text.zip"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an archive");
  text.close();
  EXPECT_EQ(ApplicationServices::Zip(dir.filePath("a.txt"), dir.filePath("text.zip")).code, 50000);
}

TEST(ApplicationServices, SmallServices) {
  EXPECT_EQ(ApplicationServices::kOSXVERSION, 3);
  // The extension is compared without regard to case, and "/a/eml" is left out because it has no
  // extension.
  EXPECT_EQ(ApplicationServices::filterEmlEmlx({"/a/x.EML", "/a/y.emlx", "/a/z.mbox", "/a/eml"}),
            QStringList({"/a/x.EML", "/a/y.emlx"}));
  const QString base = "/data/att";
  const QString longId = QString(300, QLatin1Char('m'));
  // The whole path is held to 254 characters: "/data/att" and the slash take 10, which leaves room
  // for 244.
  EXPECT_EQ(ApplicationServices::attachmentPath(base, longId).size(), 254);
  // The slash in the id becomes an underscore, so the result stays one name inside the base folder
  // instead of stepping out of it.
  EXPECT_EQ(ApplicationServices::attachmentPath(base, "../x"), base + "/.._x");
}

TEST(ApplicationServices, HelpItemsFollowTheFeedbackSwitch) {
  Const& c = Const::sharedConst();
  const bool was = c.hockeyButtons();
  c.setHockeyButtons(false);
  QList<HelpMenuItemDescriptor> items = ApplicationServices::HelpMenuItems();
  QStringList titles;
  for (const auto& item : items) titles << (item.separator ? QStringLiteral("-") : item.title);
  EXPECT_EQ(titles, QStringList({"Website", "-", "Support", "Shortcuts", "Manual"}));
  EXPECT_EQ(items[0].action, "email:");
  EXPECT_EQ(items[3].action, "Shorcuts:");
  c.setHockeyButtons(true);
  items = ApplicationServices::HelpMenuItems();
  // Switching the feedback button on adds a sixth item at the end.
  EXPECT_EQ(items.size(), 6);
  EXPECT_EQ(items[5].title, "Hide Feedback Button");
  c.setHockeyButtons(was);
}

}  // namespace
// The other editions' data folders: the table for a home, and the running folder left out also
// when it is reached through a link.
TEST(ApplicationServices, OtherEditionsAreTheTableWithoutTheRunningFolder) {
  QTemporaryDir home;
  const QString h = home.path();
  const QString flatpak = h + "/.var/app/" + QString::fromLatin1(ApplicationServices::kFlatpakAppId) + "/data/Skylark";
  const QString beta = h + "/.local/share/Skylark Beta", main = h + "/.local/share/Skylark";
  EXPECT_EQ(ApplicationServices::bundleListPaths(h), (QStringList{flatpak, beta, main}));
  // Leaving out the running folder keeps the order of the rest.
  EXPECT_EQ(ApplicationServices::otherBundleListPaths(h, main), (QStringList{flatpak, beta}));
  // The program runs on the Beta's folder through a link of another name.
  ASSERT_TRUE(QDir().mkpath(beta));
  // The link's path differs from the Beta's, so the folder can be recognised only by following the
  // link; it has to exist for that.
  ASSERT_TRUE(QFile::link(beta, h + "/running"));
  EXPECT_EQ(ApplicationServices::otherBundleListPaths(h, h + "/running"), (QStringList{flatpak, main}));
  // A data folder of its own elsewhere: every edition is a candidate.
  EXPECT_EQ(ApplicationServices::otherBundleListPaths(h, h + "/elsewhere").size(), 3);
}

}  // namespace skylark
