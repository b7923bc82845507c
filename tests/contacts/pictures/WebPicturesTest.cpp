// Pictures from the web: only over https, never into this machine or its network, bounded, and
// Gravatar's answers kept as final or tried again a day later; senders' site icons looked for in
// their order, a small or huge icon refused and a slow site held to its budget. Against a loopback https stand-in
// reached by made-up names (the HTTP client's connect-to map), and a recording listener on
// 127.0.0.2 that must never be reached.
#include "contacts/pictures/WebPictureFetch.h"
#include "contacts/pictures/WebPictureSearch.h"
#include "contacts/pictures/SiteIconSearch.h"
#include "contacts/pictures/BrandDomains.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTimeZone>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "platform/foundation/SerialQueue.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/PublicAddress.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using testing::TestServers;

// The stand-in of Gravatar and of senders' sites (tests/servers/web_pictures_server.py).
struct WebStandIn {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;

  bool start(const QJsonObject& pictures) {
    QFile list(dir.filePath(QStringLiteral("pictures.json")));
    if (!list.open(QIODevice::WriteOnly)) return false;
    list.write(QJsonDocument(pictures).toJson());
    list.close();
    const QDir certs = QFileInfo(TestServers::get().caFile).dir();
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_TESTS_DIR "/servers/web_pictures_server.py"), QStringLiteral("--cert"),
                   certs.filePath(QStringLiteral("exchange.crt")), QStringLiteral("--key"), certs.filePath(QStringLiteral("exchange.key")),
                   QStringLiteral("--log"), dir.filePath(QStringLiteral("log")), QStringLiteral("--pictures"), list.fileName()});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QStringList log() const {
    QFile f(dir.filePath(QStringLiteral("log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  ~WebStandIn() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// Takes connections on 127.0.0.2 and counts them: what a fetch into the user's network would reach.
struct RecordingListener {
  std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>();
  std::atomic<int> connections{0};
  bool listen() { return server->listen(QHostAddress(QStringLiteral("127.0.0.2")), 0); }
  // Takes what the kernel accepted for it so far (a connection made is waiting there by now).
  int taken() {
    server->waitForNewConnection(0);
    while (QTcpSocket* s = server->nextPendingConnection()) {
      ++connections;
      s->deleteLater();
    }
    return connections;
  }
  int port() const { return server->serverPort(); }
};

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

class WebPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(listener.listen());
    QJsonObject pictures;
    pictures.insert(md5(QStringLiteral("known@example.org")), QStringLiteral("png"));
    pictures.insert(md5(QStringLiteral("flaky@example.org")), QStringLiteral("500"));
    ASSERT_TRUE(web.start(pictures));
    // The made-up names lead to the stand-in, and "inside.corp.test" to the listener on 127.0.0.2
    // (a name the user's resolver would answer with an address of their own network).
    const QString p = QString::number(web.port);
    qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("avatars.corp.test:%1:127.0.0.1:%1,site.corp.test:%1:127.0.0.1:%1,inside.corp.test:%2:127.0.0.2:%2")
                                           .arg(p, QString::number(listener.port()))
                                           .toUtf8());
    WebPictureFetch::Options options;
    options.caFile = TestServers::get().caFile;
    options.deadline = std::chrono::seconds(10);
    options.loopbackNames = {QStringLiteral("avatars.corp.test"), QStringLiteral("site.corp.test")};
    fetch = std::make_shared<WebPictureFetch>(engine, options);
  }
  void TearDown() override { qunsetenv("SKYLARK_TEST_CONNECT_TO"); }

  static QString md5(const QString& mail) {
    return QString::fromLatin1(QCryptographicHash::hash(mail.toUtf8(), QCryptographicHash::Md5).toHex());
  }
  QString site(const QString& path) const { return QStringLiteral("https://site.corp.test:%1%2").arg(web.port).arg(path); }
  WebPictureFetch::Answer get(const QUrl& url) {
    std::optional<WebPictureFetch::Answer> answer;
    std::mutex m;
    fetch->get(url, queue, [&](const WebPictureFetch::Answer& a) {
      std::lock_guard l(m);
      answer = a;
    });
    EXPECT_TRUE(testing::waitFor([&] {
      std::lock_guard l(m);
      return answer.has_value();
    }));
    std::lock_guard l(m);
    return answer.value_or(WebPictureFetch::Answer{});
  }

  RecordingListener listener;
  WebStandIn web;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  std::shared_ptr<SerialQueue> queue = SerialQueue::create(QStringLiteral("web pictures test"));
  std::shared_ptr<WebPictureFetch> fetch;
};

TEST(PublicAddress, OnlyAddressesOfThePublicInternetPass) {
  const struct {
    const char* address;
    bool isPublic;
  } cases[] = {
      {"8.8.8.8", true},         {"1.1.1.1", true},        {"172.32.0.1", true},      {"100.128.0.1", true},
      {"2606:4700::1111", true}, {"::ffff:8.8.8.8", true}, {"127.0.0.1", false},      {"127.0.0.2", false},
      {"10.0.0.1", false},       {"172.16.5.4", false},    {"172.31.255.255", false}, {"192.168.1.1", false},
      {"169.254.169.254", false}, {"100.64.0.1", false},   {"0.0.0.0", false},        {"224.0.0.1", false},
      {"255.255.255.255", false}, {"::1", false},          {"::", false},             {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"::127.0.0.1", false},  {"64:ff9b::a00:1", false}, {"fe80::1", false},
      {"fc00::1", false},        {"fd12:3456::1", false},  {"ff02::1", false},        {"localhost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::isPublicAddress(QString::fromLatin1(c.address)), c.isPublic) << c.address;
}

// Every way into the user's own network ends without a connection there and with a sentence:
// address literals (IPv4, IPv4 in IPv6, the metadata address, a private one), names that lead
// there, and redirects from a public page to it, over http or https.
TEST_F(WebPictures, NothingReachesTheUsersOwnNetworkWhicheverWayItIsNamed) {
  const QString p = QString::number(listener.port());
  const QStringList urls{
      QStringLiteral("https://127.0.0.2:%1/avatar.png").arg(p),
      QStringLiteral("https://localhost:%1/avatar.png").arg(p),
      QStringLiteral("https://[::ffff:127.0.0.2]:%1/avatar.png").arg(p),
      QStringLiteral("https://inside.corp.test:%1/avatar.png").arg(p),
      QStringLiteral("https://10.0.0.1:%1/avatar.png").arg(p),
      QStringLiteral("https://169.254.169.254:%1/latest/meta-data").arg(p),
      QStringLiteral("http://127.0.0.2:%1/avatar.png").arg(p),
      site(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.2:%1/").arg(p)))),
      site(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://127.0.0.2:%1/").arg(p)))),
      site(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://inside.corp.test:%1/").arg(p)))),
  };
  for (const QString& url : urls) {
    const WebPictureFetch::Answer answer = get(QUrl(url));
    EXPECT_FALSE(answer.error.ok()) << url.toStdString();
    EXPECT_FALSE(answer.error.description.isEmpty()) << url.toStdString();
    EXPECT_TRUE(answer.body.isEmpty()) << url.toStdString();
  }
  EXPECT_EQ(listener.taken(), 0) << "a fetch reached the listener inside the network";
  // The stand-in saw the three redirecting pages and nothing else.
  EXPECT_EQ(web.log().size(), 3) << web.log().join(u'|').toStdString();
}

// A public page that redirects more than three times is given up; a relative redirect is followed
// against the page it came from; an answer over the cap is refused and nothing of it kept.
TEST_F(WebPictures, RedirectsAreBoundedAndResolvedAndAnAnswerOverTheCapIsRefused) {
  QString url = site(QStringLiteral("/avatar/") + md5(QStringLiteral("known@example.org")));
  const WebPictureFetch::Answer relative = get(QUrl(site(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/avatar/") + md5(QStringLiteral("known@example.org")))))));
  EXPECT_TRUE(relative.error.ok()) << relative.error.description.toStdString();
  EXPECT_EQ(relative.status, 200);
  EXPECT_TRUE(relative.body.startsWith("\x89PNG"));
  EXPECT_EQ(relative.legs, 2);
  for (int i = 0; i < 4; ++i) url = site(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(url)));
  const WebPictureFetch::Answer tooMany = get(QUrl(url));
  EXPECT_EQ(tooMany.error.code, int(WebPictureFetch::TooManyRedirects)) << tooMany.error.description.toStdString();
  EXPECT_EQ(tooMany.legs, WebPictureFetch::kMaxRedirects + 1);
  const WebPictureFetch::Answer huge = get(QUrl(site(QStringLiteral("/huge"))));
  EXPECT_FALSE(huge.error.ok());
  EXPECT_TRUE(huge.body.isEmpty());
}

// Gravatar: a picture is found once; a 404 is final; a failure is asked again only a day later,
// on the search's own clock. Every request is https to the Gravatar host, one per address.
TEST_F(WebPictures, GravatarsNotFoundIsFinalAndAFailureIsTriedAgainADayLater) {
  QDateTime clock = QDateTime::fromSecsSinceEpoch(1772355600, Qt::UTC);
  QHash<QString, QByteArray> found;
  WebPictureSearch::Options options;
  options.gravatarHost = QStringLiteral("avatars.corp.test:%1").arg(web.port);
  options.now = [&] { return clock; };
  const auto search = WebPictureSearch::create(fetch, options, [&](const QString& mail, const QByteArray& bytes) { found.insert(mail, bytes); });
  const auto settled = [&] {
    return testing::waitFor([&] {
      pump();
      return search->running() == 0;
    });
  };
  EXPECT_TRUE(search->search(QStringLiteral(" Known@Example.org ")));
  EXPECT_TRUE(search->search(QStringLiteral("stranger@example.org")));
  EXPECT_TRUE(search->search(QStringLiteral("flaky@example.org")));
  EXPECT_FALSE(search->search(QStringLiteral("known@example.org"))) << "asked twice at once";
  ASSERT_TRUE(settled());
  EXPECT_EQ(search->stateOf(QStringLiteral("known@example.org")), WebPictureSearch::State::Found);
  ASSERT_TRUE(found.contains(QStringLiteral("known@example.org")));
  EXPECT_TRUE(found.value(QStringLiteral("known@example.org")).startsWith("\x89PNG"));
  EXPECT_EQ(search->stateOf(QStringLiteral("stranger@example.org")), WebPictureSearch::State::None);
  EXPECT_EQ(search->stateOf(QStringLiteral("flaky@example.org")), WebPictureSearch::State::Failed);

  // Nothing is asked again the same day; the failure is, a day later; the 404 never.
  EXPECT_FALSE(search->search(QStringLiteral("stranger@example.org")));
  EXPECT_FALSE(search->search(QStringLiteral("flaky@example.org")));
  EXPECT_FALSE(search->search(QStringLiteral("known@example.org")));
  clock = clock.addSecs(WebPictureSearch::kRetrySeconds - 60);
  EXPECT_FALSE(search->search(QStringLiteral("flaky@example.org")));
  clock = clock.addSecs(120);
  EXPECT_FALSE(search->search(QStringLiteral("stranger@example.org")));
  EXPECT_TRUE(search->search(QStringLiteral("flaky@example.org")));
  ASSERT_TRUE(settled());
  EXPECT_EQ(search->requests(), 4);
  const QStringList log = web.log();
  ASSERT_EQ(log.size(), 4) << log.join(u'|').toStdString();
  for (const QString& line : log) {
    EXPECT_TRUE(line.startsWith(QStringLiteral("avatars.corp.test"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("/avatar/")) && line.endsWith(QStringLiteral("?s=256&d=404"))) << line.toStdString();
  }
  EXPECT_EQ(log.filter(md5(QStringLiteral("known@example.org"))).size(), 1);
}

// Cancelled, a running look-up's answer is dropped and the address may be asked again.
TEST_F(WebPictures, CancellingDropsTheAnswersOfRunningLookUps) {
  WebPictureSearch::Options options;
  options.gravatarHost = QStringLiteral("avatars.corp.test:%1").arg(web.port);
  int found = 0;
  const auto search = WebPictureSearch::create(fetch, options, [&](const QString&, const QByteArray&) { ++found; });
  ASSERT_TRUE(search->search(QStringLiteral("known@example.org")));
  search->cancelAll();
  EXPECT_EQ(search->running(), 0);
  EXPECT_EQ(search->stateOf(QStringLiteral("known@example.org")), WebPictureSearch::State::Unknown);
  EXPECT_TRUE(search->search(QStringLiteral("known@example.org")));
  // Both requests ended and every answer came back to this thread: the cancelled one was dropped.
  EXPECT_TRUE(testing::waitFor([&] {
    pump();
    return found >= 1 && engine->running() == 0 && search->running() == 0;
  }));
  pump();
  EXPECT_EQ(found, 1);
}


TEST(SiteIcons, ThePagesIconLinksAreFoundInOrderAndResolvedAsABrowserWould) {
  const QByteArray page = R"(<html><head>
    <link rel="stylesheet" href="/s.css">
    <LINK REL="Shortcut Icon" HREF="/favicon-64.png">
    <link href='img/touch.png' rel='apple-touch-icon'>
    <link rel=icon href=//cdn.example.net/i.png>
  </head></html>)";
  EXPECT_EQ(SiteIconSearch::iconLinks(page), (QStringList{QStringLiteral("img/touch.png"), QStringLiteral("/favicon-64.png"), QStringLiteral("//cdn.example.net/i.png")}));
  const QUrl base(QStringLiteral("https://www.example.org/news/"));
  const struct {
    const char* link;
    const char* url;  // "" refused
  } cases[] = {
      {"img/touch.png", "https://www.example.org/news/img/touch.png"},
      {"/favicon-64.png", "https://www.example.org/favicon-64.png"},
      {"//cdn.example.net/i.png", "https://cdn.example.net/i.png"},
      {"https://other.example/i.png", "https://other.example/i.png"},
      {"http://other.example/i.png", ""},
      {"data:image/png;base64,AAAA", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SiteIconSearch::resolved(base, QString::fromLatin1(c.link)).toString(), QString::fromLatin1(c.url)) << c.link;
  EXPECT_EQ(SiteIconSearch::domainOf(QStringLiteral("Ann@Mail.Example.co.uk")), QStringLiteral("example.co.uk"));
}

TEST_F(WebPictures, SiteIconsAreTakenInTheirOrderSmallAndHugeOnesRefusedAndASlowSiteEndsAtItsBudget) {
  SiteIconSearch::Options options;
  options.siteOf = [this](const QString& domain) { return QUrl(site(QStringLiteral("/site/%1/").arg(domain))); };
  QHash<QString, QByteArray> found;
  const auto search = SiteIconSearch::create(fetch, options, [&](const QString& domain, const QByteArray& bytes) { found.insert(domain, bytes); });
  const auto settle = [&](const QStringList& domains, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return testing::waitFor([&] {
      pump();
      for (const QString& d : domains)
        if (search->stateOf(d) == SiteIconSearch::State::Running) return false;
      return true;
    }, bound);
  };
  const auto asked = [&](const QString& domain) { return web.log().filter(QStringLiteral("/site/%1/").arg(domain)).size(); };

  // The slow site first: it takes its budget while the others' searches run and end.
  QElapsedTimer slow;
  slow.start();
  ASSERT_TRUE(search->search(QStringLiteral("someone@slow.example")));
  const QStringList domains{QStringLiteral("page.example"), QStringLiteral("touch.example"), QStringLiteral("relative.example")};
  for (const QString& d : domains) ASSERT_TRUE(search->search(QStringLiteral("a@") + d)) << d.toStdString();
  EXPECT_FALSE(search->search(QStringLiteral("b@protorel.example"))) << "more searches than kMaxRunning at once";
  ASSERT_TRUE(settle(domains));
  EXPECT_EQ(search->stateOf(QStringLiteral("slow.example")), SiteIconSearch::State::Running) << "the slow site ended before the others";
  for (const QString& d : domains) EXPECT_EQ(search->stateOf(d), SiteIconSearch::State::Found) << d.toStdString();
  EXPECT_EQ(asked(QStringLiteral("page.example")), 1) << "the home page, itself a picture, is the icon";
  EXPECT_EQ(asked(QStringLiteral("touch.example")), 2) << "page, then the touch icon";
  EXPECT_EQ(web.log().filter(QStringLiteral("/site/relative.example/img/icon.png")).size(), 1) << "the relative link was not resolved";
  ASSERT_TRUE(settle({QStringLiteral("slow.example")}, std::chrono::seconds(20)));
  EXPECT_EQ(search->stateOf(QStringLiteral("slow.example")), SiteIconSearch::State::Failed);
  EXPECT_GE(slow.elapsed(), SiteIconSearch::kBudget.count() - 50);
  EXPECT_LE(slow.elapsed(), SiteIconSearch::kBudget.count() + 1500) << "the slow site outlived its budget";

  // A protocol-relative link; a 16-px favicon and a 20-MB touch icon refused, each search within
  // its four requests. Every request went over https to the stand-in, none elsewhere.
  for (const QString& d : {QStringLiteral("protorel.example"), QStringLiteral("small.example"), QStringLiteral("huge.example")})
    ASSERT_TRUE(search->search(QStringLiteral("c@") + d));
  ASSERT_TRUE(settle({QStringLiteral("protorel.example"), QStringLiteral("small.example"), QStringLiteral("huge.example")}));
  EXPECT_EQ(search->stateOf(QStringLiteral("protorel.example")), SiteIconSearch::State::Found);
  EXPECT_EQ(web.log().filter(QStringLiteral("/site/protorel.example/icons/i.png")).size(), 1);
  EXPECT_EQ(search->stateOf(QStringLiteral("small.example")), SiteIconSearch::State::None);
  EXPECT_NE(search->stateOf(QStringLiteral("huge.example")), SiteIconSearch::State::Found);
  EXPECT_FALSE(found.contains(QStringLiteral("small.example")) || found.contains(QStringLiteral("huge.example")));
  for (const QString& d : {QStringLiteral("protorel.example"), QStringLiteral("small.example"), QStringLiteral("huge.example")})
    EXPECT_LE(asked(d), SiteIconSearch::kMaxRequests) << d.toStdString();
  EXPECT_EQ(found.size(), 4);
  EXPECT_TRUE(SiteIconSearch::acceptable(found.value(QStringLiteral("touch.example"))));
  EXPECT_EQ(listener.taken(), 0);
  // Searched once: the found domain is not asked again.
  EXPECT_FALSE(search->search(QStringLiteral("other@touch.example")));
}


// Gravatar's "no picture" hands the address on to its site's search: its icon is found, and a
// second sender of the same domain is not searched again but given the icon found.
TEST_F(WebPictures, AnAddressGravatarHasNoPictureOfGetsItsSitesIcon) {
  SiteIconSearch::Options siteOptions;
  siteOptions.siteOf = [this](const QString& domain) { return QUrl(site(QStringLiteral("/site/%1/").arg(domain))); };
  QStringList icons;
  const auto sites = SiteIconSearch::create(fetch, siteOptions, [&](const QString& domain, const QByteArray&) { icons << domain; });
  WebPictureSearch::Options options;
  options.gravatarHost = QStringLiteral("avatars.corp.test:%1").arg(web.port);
  QStringList handedOn;
  options.notFound = [&](const QString& mail) {
    handedOn << mail;
    sites->search(mail);
  };
  bool cancelled = false;
  options.cancelled = [&] { cancelled = true; };
  int gravatars = 0;
  const auto search = WebPictureSearch::create(fetch, options, [&](const QString&, const QByteArray&) { ++gravatars; });
  ASSERT_TRUE(search->search(QStringLiteral("nobody@touch.example")));
  ASSERT_TRUE(testing::waitFor([&] {
    pump();
    return sites->stateOf(QStringLiteral("touch.example")) == SiteIconSearch::State::Found;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(gravatars, 0);
  EXPECT_EQ(handedOn, QStringList{QStringLiteral("nobody@touch.example")});
  EXPECT_EQ(icons, QStringList{QStringLiteral("touch.example")});
  EXPECT_FALSE(sites->iconOf(QStringLiteral("second@www.touch.example")).isEmpty()) << "the domain's icon is not the other sender's";
  const qint64 asked = sites->requests();
  EXPECT_FALSE(sites->search(QStringLiteral("second@touch.example")));
  EXPECT_EQ(sites->requests(), asked);
  search->cancelAll();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace skylark
