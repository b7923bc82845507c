// Pictures from the web against the tests' loopback https stand-in of Gravatar and of senders'
// sites (tests/servers/web_pictures_server.py, reached by made-up names through the HTTP client's
// connect-to map, TLS from the test CA): one Gravatar search to the picture ready to store,
// against libcurl's easy interface fetching the same address plus a bare decode; the worst site
// search (a site that never answers) against its 5-s budget; and the requests that reached a
// recording listener on 127.0.0.2 while names and links pointed into the user's own network;
// and the list's slowest frame while a thousand strangers' rows are scrolled through with the
// switch on (their searches running as the rows ask, the pictures arriving and redrawn) against
// the same scroll with it off.
#include <curl/curl.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BenchImapServer.h"
#include "BenchStats.h"
#include "contacts/pictures/PictureDecoder.h"
#include "contacts/pictures/SenderPictureStore.h"
#include "contacts/pictures/SiteIconSearch.h"
#include "contacts/pictures/WebPictureFetch.h"
#include "contacts/pictures/WebPictureSearch.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/HttpEngine.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/view/RowTestSupport.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 7;
const int kPortBase = benchPortBase(default_ports::kWebPictures);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);

QString certs(const char* name) { return QString::fromStdString(kDir) + QStringLiteral("/certs/") + QLatin1String(name); }

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
  return size * n;
}

// The main thread's events until `done`, or false after `bound` ms.
template <typename Done>
bool pumpUntil(Done done, int bound = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > bound) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "web_pictures: the test servers did not start\n");
    return 1;
  }
  int status = 1;
  QTemporaryDir dir;
  QProcess standIn;
  do {
    QFile list(dir.filePath(QStringLiteral("pictures.json")));
    if (!list.open(QIODevice::WriteOnly)) break;
    list.write("{}");
    list.close();
    standIn.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_BENCH_TESTS_DIR "/servers/web_pictures_server.py"), QStringLiteral("--cert"), certs("exchange.crt"),
                   QStringLiteral("--key"), certs("exchange.key"), QStringLiteral("--log"), dir.filePath(QStringLiteral("log")),
                   QStringLiteral("--pictures"), list.fileName(), QStringLiteral("--default"), QStringLiteral("png")});
    if (!standIn.waitForStarted(10000) || !standIn.waitForReadyRead(10000)) break;
    const int port = standIn.readLine().trimmed().mid(5).toInt();
    QTcpServer listener;
    if (port <= 0 || !listener.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0)) break;
    const QString p = QString::number(port);
    qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("avatars.corp.test:%1:127.0.0.1:%1,site.corp.test:%1:127.0.0.1:%1,inside.corp.test:%2:127.0.0.2:%2")
                                           .arg(p, QString::number(listener.serverPort()))
                                           .toUtf8());
    WebPictureFetch::Options options;
    options.caFile = certs("ca.crt");
    options.loopbackNames = {QStringLiteral("avatars.corp.test"), QStringLiteral("site.corp.test")};
    const auto engine = http::HttpEngine::create();
    const auto fetch = std::make_shared<WebPictureFetch>(engine, options);
    const auto worker = SerialQueue::create(QStringLiteral("bench pictures"));

    // Gravatar: a new address each round (each searched once), to the picture ready to store.
    std::vector<double> program, anchor;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
      const QString mail = QStringLiteral("bench%1@example.org").arg(round);
      WebPictureSearch::Options searchOptions;
      searchOptions.gravatarHost = QStringLiteral("avatars.corp.test:%1").arg(port);
      // The picture made ready to store on a worker, as the store does it.
      std::atomic<int> stored{0};  // 1 ready, -1 refused
      const auto search = WebPictureSearch::create(fetch, searchOptions, [&](const QString&, const QByteArray& bytes) {
        worker->async([&stored, bytes] {
          QByteArray png;
          const Error e = PictureDecoder::storable(bytes, &png);
          if (!e.ok()) std::fprintf(stderr, "web_pictures: not storable: %s\n", qPrintable(e.description));
          stored = e.ok() && !png.isEmpty() ? 1 : -1;
        });
      });
      auto t = bench::Clock::now();
      ok = search->search(mail) && pumpUntil([&] { return stored.load() != 0; }) && stored.load() == 1;
      if (!ok) {
        const WebPictureFetch::Answer probe = [&] {
          std::optional<WebPictureFetch::Answer> a;
          fetch->get(WebPictureSearch::gravatarUrl(searchOptions.gravatarHost, mail), MainQueue::shared(), [&](const WebPictureFetch::Answer& x) { a = x; });
          pumpUntil([&] { return a.has_value(); });
          return a.value_or(WebPictureFetch::Answer{});
        }();
        std::fprintf(stderr, "web_pictures: the search of %s found no picture (%d, %s)\n", qPrintable(mail), probe.status, qPrintable(probe.error.description));
      }
      program.push_back(since(t));
      // The anchor: the same address by libcurl alone, and the picture decoded.
      const QByteArray url = WebPictureSearch::gravatarUrl(searchOptions.gravatarHost, mail).toString().toUtf8();
      const QByteArray resolve = QStringLiteral("avatars.corp.test:%1:127.0.0.1").arg(port).toUtf8(), ca = certs("ca.crt").toUtf8();
      t = bench::Clock::now();
      {
        CURL* e = curl_easy_init();
        curl_slist* to = curl_slist_append(nullptr, resolve.constData());
        QByteArray body;
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        curl_easy_setopt(e, CURLOPT_RESOLVE, to);
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(e);
        curl_easy_cleanup(e);
        curl_slist_free_all(to);
        if (rc != CURLE_OK || QImage::fromData(body).isNull()) {
          std::fprintf(stderr, "web_pictures: libcurl's fetch failed: %s (%lld bytes)\n", curl_easy_strerror(rc), qlonglong(body.size()));
          ok = false;
        }
      }
      anchor.push_back(since(t));
    }
    if (!ok) {
      std::fprintf(stderr, "web_pictures: a Gravatar round failed\n");
      break;
    }
    std::printf("gravatar_ms: %.2f\n", best(program) * 1000);
    std::printf("gravatar_anchor_ms: %.2f\n", best(anchor) * 1000);
    std::printf("gravatar_ratio: %.2f (limit 1.3)\n", best(program) / best(anchor));

    // The worst site: its home page never answers; the search ends at its budget.
    SiteIconSearch::Options siteOptions;
    siteOptions.siteOf = [port](const QString& domain) { return QUrl(QStringLiteral("https://site.corp.test:%1/site/%2/").arg(port).arg(domain)); };
    const auto sites = SiteIconSearch::create(fetch, siteOptions, {});
    auto t = bench::Clock::now();
    if (!sites->search(QStringLiteral("someone@slow.example")) ||
        !pumpUntil([&] { return sites->stateOf(QStringLiteral("slow.example")) != SiteIconSearch::State::Running; }, 20000)) {
      std::fprintf(stderr, "web_pictures: the slow site's search never ended\n");
      break;
    }
    const double worst = since(t) * 1000;
    std::printf("site_icon_worst_ms: %.0f\n", worst);
    std::printf("site_icon_worst_ratio: %.3f (limit 1.05 of the %lld-ms budget)\n", worst / double(SiteIconSearch::kBudget.count()),
                qlonglong(SiteIconSearch::kBudget.count()));

    // Into the user's network: an address literal, a name leading there, and a redirect to it.
    int answered = 0;
    const QList<QUrl> hostile{QUrl(QStringLiteral("https://127.0.0.2:%1/").arg(listener.serverPort())),
                              QUrl(QStringLiteral("https://inside.corp.test:%1/x.png").arg(listener.serverPort())),
                              QUrl(QStringLiteral("https://avatars.corp.test:%1/redirect?to=https://inside.corp.test:%2/").arg(port).arg(listener.serverPort())),
                              QUrl(QStringLiteral("https://localhost:%1/").arg(listener.serverPort()))};
    for (const QUrl& u : hostile) fetch->get(u, MainQueue::shared(), [&](const WebPictureFetch::Answer&) { ++answered; });
    pumpUntil([&] { return answered == hostile.size() && engine->running() == 0; });
    listener.waitForNewConnection(100);
    int reached = 0;
    while (QTcpSocket* s = listener.nextPendingConnection()) {
      ++reached;
      s->deleteLater();
    }
    std::printf("ssrf_requests: %d (limit 0)\n", reached);

    // The list's frames. The rows ask their pictures as the program's rows do: the stored one,
    // and while the switch is on a search for a sender without one (kMaxRunning at once, the rest
    // asked again at a later paint).
    QTemporaryDir icons;
    const auto store = SenderPictureStore::create(icons.path());
    bool loaded = false;
    store->load([&](Error) { loaded = true; });
    if (!pumpUntil([&] { return loaded; })) break;
    // As the program does: a sender's stored picture drops only that sender's prepared ones, and
    // those of the senders whose rows asked while every search was busy (they ask again).
    const auto waiting = std::make_shared<QStringList>();
    const auto prepared = std::make_shared<IconProxy>();  // the list's prepared pictures
    store->setChanged([waiting, weak = std::weak_ptr<IconProxy>(prepared)](const QString& mail) {
      const auto list = weak.lock();
      if (!list) return;
      if (mail.isEmpty()) return list->clear();
      for (const QString& w : std::as_const(*waiting)) list->forget(w);
      waiting->clear();
      list->forget(mail);
    });
    WebPictureSearch::Options listOptions;
    listOptions.gravatarHost = QStringLiteral("avatars.corp.test:%1").arg(port);
    const auto listSearch = WebPictureSearch::create(fetch, listOptions, [store](const QString& mail, const QByteArray& bytes) { store->setPicture(mail, bytes); });
    bool allowed = false;
    prepared->setStoredPictures([&allowed, waiting, store, listSearch](const QString& address) {
      QImage picture = store->pictureFor(address);
      if (picture.isNull() && allowed && !listSearch->search(address) && listSearch->stateOf(address) != WebPictureSearch::State::Found &&
          waiting->size() < 64 && !waiting->contains(address))
        *waiting << address;
      return picture;
    });
    constexpr int kRows = 1000;
    auto rows = std::make_shared<rowtest::ContentRows>(kRows);
    rows->host.context.pictures = prepared.get();
    rowtest::ListWindow window(rows, {380, 860});
    // One scroll through the list, a row a frame, each frame drawn; new senders each pass. Between
    // frames, outside the timed part, the answers are taken until a search is free again, so
    // every row coming into view can start its own.
    int pass = 0;
    const auto slowestFrame = [&] {
      ++pass;
      for (int i = 0; i < kRows; ++i) {
        rows->rows[std::size_t(i)].avatarAddress = QStringLiteral("p%1s%2@example.org").arg(pass).arg(i);
        rows->rows[std::size_t(i)].revision = quint64(pass) * 100000 + quint64(i);
      }
      prepared->clear();
      window.table->reloadData();
      double worst = 0;
      for (double y = 0; y < kRows * 86.0; y += 86) {
        const auto t = bench::Clock::now();
        window.scroll.contentView()->scrollToPoint(QPointF(0, y));
        QCoreApplication::sendPostedEvents();
        (void)window.scroll.grab();
        worst = std::max(worst, since(t));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pumpUntil([&] { return listSearch->running() < WebPictureSearch::kMaxRunning; }, 2000);
      }
      return worst * 1000;
    };
    std::vector<double> framesOff, framesOn;
    qint64 searches = 0;
    for (int round = 0; round < 3; ++round) {
      allowed = false;
      framesOff.push_back(slowestFrame());
      allowed = true;
      const qint64 before = listSearch->requests();
      framesOn.push_back(slowestFrame());
      searches = std::max(searches, listSearch->requests() - before);
      allowed = false;
      listSearch->cancelAll();
    }
    std::printf("list_searches: %lld (the searches one scroll with the switch on made)\n", searches);
    std::printf("anchor_frame_ms: %.2f\n", best(framesOff));
    std::printf("main_frame_max_ms: %.2f\n", best(framesOn));
    std::printf("main_frame_ratio: %.2f (limit 1.2)\n", best(framesOn) / best(framesOff));
    status = 0;
  } while (false);
  standIn.kill();
  standIn.waitForFinished(5000);
  runScript("stop", kDir, kPortBase);
  curl_global_cleanup();
  return status;
}
