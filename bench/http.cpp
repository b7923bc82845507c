// The HTTP client against loopback peers, each figure beside its anchor from the same run:
// - a 2,000-byte POST on a kept connection to tests/servers/http_test_server.py, against a
//   libcurl easy loop posting the same bytes to the same server; how soon a cancel ends a request
//   the server holds, against one such POST;
// - throttling: 1 MB at 256 KiB/s, against the ideal 4.0 s;
// - Debian's Apache: a 100 MB upload from a file (PUT to mod_dav) and a 100 MB download to a
//   file, each against libcurl's easy interface doing the same, with the growth of resident
//   memory; a 1 MB GET answered from the cache against the same GET over loopback; 100 GETs
//   of a small file through the request queue against the same 100 through the engine directly.
#include "platform/net/HttpCache.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpQueue.h"
#include "platform/net/HttpThrottle.h"

#include "platform/foundation/SerialQueue.h"
#include "BenchStats.h"
#include "support/ApacheDav.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include <pwd.h>
#include <unistd.h>

using namespace skylark;
using namespace skylark::http;
using Wall = std::chrono::steady_clock;

namespace {

// Both the size of big.bin and the length libcurl's upload declares for it, so the two stay equal.
constexpr qint64 kLarge = 100ll * 1024 * 1024;

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Has to return the full byte count: libcurl takes a smaller number as a failed write and ends the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Owns the server process and the folder its log goes to. A caller must see start() succeed before
// using url(), as the port is 0 until then.
struct PythonPeer {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  bool start() {
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/http_test_server.py"),
                                                       QStringLiteral("--log"), dir.filePath(QStringLiteral("log"))});
    // The first line the server prints carries its port from the sixth character on: with 8080
    // there, the port is 8080. Text that is no number turns into 0, which the check below reports
    // as a failed start.
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  // Reads the whole log again at each call and counts line ends, so a line still being written is
  // not counted yet. A log that cannot be opened, as before it exists, counts as 0.
  int logLines() const {
    QFile f(dir.filePath(QStringLiteral("log")));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }
  QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
  // Runs before the members are destroyed, so the process is killed and waited for before its log
  // folder is removed.
  ~PythonPeer() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// Measures whole POSTs first, then cancels. The median of the POSTs is printed again beside the
// cancel figure as its yardstick. The first failed request ends the function with false; the
// limits are only printed, and a figure beyond one does not change the result.
bool postFigures(PythonPeer& peer) {
  auto engine = HttpEngine::create();
  const QByteArray body(2000, 'p');
  const QByteArray url = peer.url(QStringLiteral("/echo")).toEncoded();
  // One handle serves all 300 rounds, which lets libcurl keep its connection open between them, as
  // the single engine may.
  CURL* e = curl_easy_init();
  // A header name with nothing after the colon takes that header out of the request. Without
  // Expect, libcurl never pauses for the server's interim answer before sending the body.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only the pointer to these bytes, so body has to outlive every perform on the
  // handle. The header list is likewise borrowed and is freed only after the loop.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
  std::vector<double> ours, bare;
  for (int round = 0; round < 300; ++round) {
    HttpRequestSpec s;
    s.url = peer.url(QStringLiteral("/echo"));
    s.method = "POST";
    s.body = body;
    auto t0 = Wall::now();
    const HttpResult r = engine->start(s)->wait(std::chrono::seconds(10));
    ours.push_back(ms(Wall::now() - t0));
    t0 = Wall::now();
    const CURLcode rc = curl_easy_perform(e);
    bare.push_back(ms(Wall::now() - t0));
    // Checked after both clocks have stopped. Our answer must equal the bytes sent; libcurl's body
    // was discarded, so only its return code is looked at.
    if (r.error || r.body != body || rc != CURLE_OK) {
      std::printf("http: a POST failed: %s\n", qPrintable(r.error.description));
      return false;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(e);
  std::printf("http_post_ms: %.3f\n", bench::median(ours));
  std::printf("http_post_curl_ms: %.3f (anchor: libcurl easy loop, same server)\n", bench::median(bare));
  std::printf("http_post_overhead_ratio: %.3f (limit 1.5)\n", bench::median(ours) / bench::median(bare));

  std::vector<double> cancels;
  for (int round = 0; round < 20; ++round) {
    // Counted before the request starts. The loop below waits for the log to grow, so the cancel
    // meets a request the server has already taken up, not one still connecting.
    const int before = peer.logLines();
    HttpRequestSpec s;
    s.url = peer.url(QStringLiteral("/hold"));
    auto call = engine->start(s);
    while (peer.logLines() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = Wall::now();
    call->cancel();
    const HttpResult r = call->wait(std::chrono::seconds(10));
    cancels.push_back(ms(Wall::now() - t0));
    // Only error code 4 is accepted as the outcome of a cancel; an ordinary answer (no error) or
    // any other error ends the benchmark.
    if (r.error.code != 4) {
      std::printf("http: the cancel ended otherwise: %s\n", qPrintable(r.error.description));
      return false;
    }
  }
  std::printf("cancel_to_result_ms: %.3f (limit 100; worst %.3f; anchor one 2,000-byte POST %.3f)\n", bench::median(cancels),
              *std::max_element(cancels.begin(), cancels.end()), bench::median(ours));
  return true;
}

// 1,048,576 bytes at 262,144 a second take 4 seconds, which is the ideal printed below. The rate
// is set before the engine gets the throttle, so it holds from the first byte.
bool throttleFigure(PythonPeer& peer) {
  auto throttle = std::make_shared<HttpThrottle>(Clock::system());
  throttle->setMaxBandwidthPerSecond(256 * 1024);
  HttpEngine::Options options;
  options.throttle = throttle;
  auto engine = HttpEngine::create(options);
  HttpRequestSpec spec;
  spec.url = peer.url(QStringLiteral("/file?n=%1").arg(1024 * 1024));
  const auto start = Wall::now();
  const HttpResult r = engine->start(spec)->wait(std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Wall::now() - start).count();
  if (r.error || r.body.size() != 1024 * 1024) {
    std::printf("http: the download failed: %s\n", qPrintable(r.error.description));
    return false;
  }
  std::printf("throttle_seconds: %.3f (ideal 4.000)\n", seconds);
  // The sign is kept: 4.4 seconds prints 10.0 (too slow), 3.6 prints -10.0 (too fast).
  std::printf("throttle_error_pct: %.1f (limit +-12)\n", (seconds - 4.0) / 4.0 * 100);
  return true;
}

// Hashes straight from the device, so a 100 MB file is never held whole in this process, whose
// resident memory is being measured. A file that cannot be opened or read gives an empty array
// instead of the 64 hex digits.
QByteArray digestOf(const QString& path) {
  QFile f(path);
  QCryptographicHash h(QCryptographicHash::Sha256);
  return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result().toHex() : QByteArray();
}

// Apache serving www/ (a 100 MB and a 1 MB file, the latter cacheable for ten minutes) and taking
// PUT uploads into www/up/ without a sign-in.
bool startApache(skylark::testing::ApacheDav& apache) {
  // The Header directive in the added configuration needs this module. Both settings have to be in
  // place before start().
  apache.moreModules = {QStringLiteral("headers")};
  apache.moreConf = QStringLiteral("<Directory @DIR@/www/up>\n  Dav On\n</Directory>\n"
                                   "<Files one.bin>\n  Header set Cache-Control \"max-age=600\"\n</Files>\n");
  if (!apache.start(QStringLiteral("bench"), QStringLiteral("bench-secret"))) return false;
  const QString up = apache.dir.filePath(QStringLiteral("www/up"));
  QDir().mkpath(up);
  // Under root the new folder belongs to root, and a server worker running as www-data could not
  // store uploads in it. Where there is no such user, the folder stays as it is.
  if (::geteuid() == 0)
    if (const passwd* www = ::getpwnam("www-data"))
      if (::chown(QFile::encodeName(up).constData(), www->pw_uid, www->pw_gid) != 0) return false;
  // The sizes all have to be of type long long, or the braced list would mix pair types and not
  // compile.
  for (const auto& [name, size] : {std::pair{"big.bin", kLarge}, std::pair{"one.bin", 1024ll * 1024}, std::pair{"small.txt", 1024ll}}) {
    QFile f(apache.dir.filePath(QStringLiteral("www/") + QLatin1String(name)));
    if (!f.open(QIODevice::WriteOnly)) return false;
    // A block is at most 1 MiB, and each write is a whole block, so a size must be below 1 MiB or
    // a multiple of it: big.bin takes 100 writes, small.txt one of 1,024 bytes, but 1.5 MiB would
    // come out as 2 MiB.
    QByteArray block(int(std::min<qint64>(size, 1 << 20)), '\0');
    for (qint64 at = 0; at < size; at += block.size()) {
      // Sets every 997th byte to the low eight bits of its offset, as 229 at offset 997; the bytes
      // between stay zero.
      for (int i = 0; i < block.size(); i += 997) block[i] = char(at + i);
      if (f.write(block) != block.size()) return false;
    }
  }
  return true;
}

// Runs `a` and `b` in turn, the first of the two changing each round, so that neither always
// meets the warmer caches; false when one failed.
bool alternating(int rounds, const std::function<bool(int)>& a, const std::function<bool(int)>& b) {
  // Round 0 runs a then b, round 1 b then a, so an even number of rounds gives each the lead
  // equally often. The && stops at the first failure: the other one is then not run.
  for (int round = 0; round < rounds; ++round)
    if (round % 2 ? !(b(round) && a(round)) : !(a(round) && b(round))) return false;
  return true;
}

// Uploads first, then downloads, each six rounds against libcurl. The source's digest is taken
// once and our copies are compared with it, always after the clock has stopped. The uploads need
// the www/up folder that startApache made.
bool largeBodyFigures(skylark::testing::ApacheDav& apache, const QString& work) {
  auto engine = HttpEngine::create();
  const QString source = apache.dir.filePath(QStringLiteral("www/big.bin"));
  const QByteArray want = digestOf(source);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(apache.port);
  std::vector<double> ours, bare;
  double oursGrowth = 0, bareGrowth = 0;
  // Times `work` and the growth of resident memory while it runs.
  auto measure = [](std::vector<double>& times, double& growth, const std::function<void()>& work) {
    (void)skylark::testing::resetPeak();
    // Read after the peak is reset, so the difference is what this one run added: 40 MB before and
    // a peak of 52 give 12. Growth keeps the worst round, while the times are later reduced to
    // their median.
    const qint64 before = skylark::testing::residentBytes();
    const auto t0 = Wall::now();
    work();
    times.push_back(ms(Wall::now() - t0));
    growth = std::max(growth, double(skylark::testing::peakResidentBytes() - before) / (1024.0 * 1024.0));
  };

  // Uploads: ours from the body file, libcurl's easy reading the same file.
  const bool uploaded = alternating(
      6,
      [&](int round) {
        HttpRequestSpec s;
        s.url = QUrl(base + QStringLiteral("/up/ours-%1.bin").arg(round));
        s.method = "PUT";
        s.bodyFile = source;
        HttpResult r;
        measure(ours, oursGrowth, [&] { r = engine->start(s)->wait(std::chrono::seconds(120)); });
        // HTTP answers a PUT with 201 when it made the file and 204 when it replaced one; either
        // counts as stored.
        if (r.error || (r.status != 201 && r.status != 204)) {
          std::printf("http: the upload failed: %d %s\n", r.status, qPrintable(r.error.description));
          return false;
        }
        // A good status does not prove the contents, so the file the server stored is read back
        // and hashed, outside the measured part.
        if (digestOf(apache.dir.filePath(QStringLiteral("www/up/ours-%1.bin").arg(round))) != want) {
          std::printf("http: the stored upload differs\n");
          return false;
        }
        return true;
      },
      [&](int round) {
        // Opened anew each round, so that reading starts at the first byte again.
        std::FILE* in = std::fopen(QFile::encodeName(source).constData(), "rb");
        CURL* e = curl_easy_init();
        const QByteArray url = (base + QStringLiteral("/up/curl-%1.bin").arg(round)).toUtf8();
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        // With no read function set, libcurl reads from this FILE itself. It therefore has to stay
        // open until the transfer is over, and is closed last.
        curl_easy_setopt(e, CURLOPT_READDATA, in);
        // Gives libcurl the length to announce; without it an HTTP/1.1 upload would go out in
        // chunks.
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(kLarge));
        // Otherwise libcurl would write the server's answer to standard output, among the printed
        // figures.
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
        CURLcode rc = CURLE_OK;
        measure(bare, bareGrowth, [&] { rc = curl_easy_perform(e); });
        curl_slist_free_all(headers);
        curl_easy_cleanup(e);
        std::fclose(in);
        return rc == CURLE_OK;
      });
  if (!uploaded) return false;
  std::printf("upload_100mb_ms: %.1f\n", bench::median(ours));
  std::printf("upload_100mb_curl_ms: %.1f (anchor: libcurl easy reading the same file)\n", bench::median(bare));
  std::printf("upload_100mb_ratio: %.3f (limit 1.1)\n", bench::median(ours) / bench::median(bare));
  std::printf("upload_100mb_rss_mb: %.1f (growth over the RSS before; limit 16; libcurl's %.1f)\n", oursGrowth, bareGrowth);

  // Downloads: ours to a destination through its ".part", libcurl's easy writing to a file. Each
  // starts from no file: removing the last round's 100 MB is no part of either's time.
  ours.clear();
  bare.clear();
  // The growth figures are running maxima, so a peak left over from the uploads would pass for the
  // downloads' own.
  oursGrowth = bareGrowth = 0;
  const QString mine = work + QStringLiteral("/ours.bin"), theirs = work + QStringLiteral("/curl.bin");
  const bool downloaded = alternating(
      6,
      [&](int) {
        QFile::remove(mine);
        HttpRequestSpec s;
        s.url = QUrl(base + QStringLiteral("/big.bin"));
        s.downloadDestination = mine;
        HttpResult r;
        measure(ours, oursGrowth, [&] { r = engine->start(s)->wait(std::chrono::seconds(120)); });
        // The digest stands last because the checks stop at the first that fails: the file is
        // hashed only after a 200 without error.
        if (r.error || r.status != 200 || digestOf(mine) != want) {
          std::printf("http: the download failed: %d %s\n", r.status, qPrintable(r.error.description));
          return false;
        }
        return true;
      },
      [&](int) {
        QFile::remove(theirs);
        std::FILE* out = std::fopen(QFile::encodeName(theirs).constData(), "wb");
        CURL* e = curl_easy_init();
        const QByteArray url = (base + QStringLiteral("/big.bin")).toUtf8();
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        // With no write function set, libcurl writes the body to this FILE with fwrite.
        curl_easy_setopt(e, CURLOPT_WRITEDATA, out);
        CURLcode rc = CURLE_OK;
        // Closing the file belongs to the measured work, since the last buffered bytes reach it
        // only then.
        measure(bare, bareGrowth, [&] {
          rc = curl_easy_perform(e);
          std::fclose(out);
        });
        curl_easy_cleanup(e);
        return rc == CURLE_OK;
      });
  if (!downloaded) return false;
  std::printf("download_100mb_ms: %.1f\n", bench::median(ours));
  std::printf("download_100mb_curl_ms: %.1f (anchor: libcurl easy writing to a file)\n", bench::median(bare));
  std::printf("download_100mb_ratio: %.3f (limit 1.1)\n", bench::median(ours) / bench::median(bare));
  std::printf("download_100mb_rss_mb: %.1f (growth over the RSS before; limit 16; libcurl's %.1f)\n", oursGrowth, bareGrowth);
  return true;
}

// Two separate comparisons on one engine: a cached answer against the network, then the queue
// against bare calls. Both use files that startApache wrote.
bool cacheAndQueueFigures(skylark::testing::ApacheDav& apache, const QString& work) {
  auto engine = HttpEngine::create();
  const QUrl one(QStringLiteral("http://127.0.0.1:%1/one.bin").arg(apache.port));
  HttpCache cache;
  if (Error bad = cache.setStoragePath(work + QStringLiteral("/cache"))) {
    std::printf("http: no cache folder: %s\n", qPrintable(bad.description));
    return false;
  }
  HttpRequestSpec get;
  get.url = one;
  // This first GET goes to the server and fills the cache. The server marks one.bin as fresh for
  // ten minutes, so the 50 rounds below have to end within that time to be answered from the
  // cache.
  if (cachedGet(*engine, cache, get).body.size() != 1024 * 1024) {
    std::printf("http: the first GET failed\n");
    return false;
  }
  std::vector<double> hits, loopback;
  for (int round = 0; round < 50; ++round) {
    auto t0 = Wall::now();
    const HttpResult hit = cachedGet(*engine, cache, get);
    hits.push_back(ms(Wall::now() - t0));
    t0 = Wall::now();
    // Going to the engine directly passes the cache by, so the same request is answered over
    // loopback each round.
    const HttpResult fresh = engine->start(get)->wait(std::chrono::seconds(10));
    loopback.push_back(ms(Wall::now() - t0));
    if (hit.body.size() != 1024 * 1024 || fresh.body != hit.body) {
      std::printf("http: the cached answer differs\n");
      return false;
    }
  }
  std::printf("cache_hit_ms: %.3f\n", bench::median(hits));
  std::printf("cache_hit_loopback_ms: %.3f (anchor: the same GET over loopback)\n", bench::median(loopback));
  std::printf("cache_hit_ratio: %.3f (limit 0.3)\n", bench::median(hits) / bench::median(loopback));

  std::vector<double> queued, direct;
  auto owner = SerialQueue::create(QStringLiteral("bench.queue"));
  // The number in the query makes the 100 URLs of a batch all different, though they name the same
  // file.
  auto smallGet = [&](int i) {
    HttpRequestSpec s;
    s.url = QUrl(QStringLiteral("http://127.0.0.1:%1/small.txt?q=%2").arg(apache.port).arg(i));
    return s;
  };
  const bool ran = alternating(
      30,
      [&](int) {
        // A promise can be fulfilled only once, so every round needs a new one. It is declared
        // before the queue, whose callback refers to it, and so is destroyed after this function's
        // hold on the queue is gone.
        std::promise<void> done;
        HttpQueue::Delegate d;
        d.queueFinished = [&] { done.set_value(); };
        auto queue = HttpQueue::create(engine, owner, d);
        // Filling the queue is timed as well, just as the direct run below times the starting of
        // its calls.
        const auto t0 = Wall::now();
        for (int i = 0; i < 100; ++i) queue->add(smallGet(i));
        queue->go();
        if (done.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
          std::printf("http: the queue did not finish\n");
          return false;
        }
        queued.push_back(ms(Wall::now() - t0));
        return true;
      },
      [&](int) {
        const auto t0 = Wall::now();
        std::vector<std::shared_ptr<HttpCall>> calls;
        // All the calls are started before the first wait, so they can overlap; waiting on each in
        // turn then ends when the slowest is done. Started and waited for one by one, they would
        // be no fair anchor for the queue.
        for (int i = 0; i < 100; ++i) calls.push_back(engine->start(smallGet(i)));
        for (auto& c : calls)
          if (c->wait(std::chrono::seconds(60)).error) return false;
        direct.push_back(ms(Wall::now() - t0));
        return true;
      });
  if (!ran) return false;
  std::printf("queue_100_ms: %.3f\n", bench::median(queued));
  std::printf("queue_100_direct_ms: %.3f (anchor: 100 requests through the engine directly)\n", bench::median(direct));
  std::printf("queue_100_ratio: %.3f (limit 1.1)\n", bench::median(queued) / bench::median(direct));
  return true;
}

}  // namespace

// Returns 1 as soon as a server fails to start or a group of figures fails, and the later groups
// are then not run. Every return after the peer's declaration stops it through its destructor.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PythonPeer peer;
  if (!peer.start()) {
    std::printf("http: the peer did not start\n");
    return 1;
  }
  if (!postFigures(peer) || !throttleFigure(peer)) return 1;
  skylark::testing::ApacheDav apache;
  if (!startApache(apache)) {
    std::printf("http: Apache did not start: %s\n", qPrintable(apache.why));
    return 1;
  }
  // Holds the downloaded files and the cache's folder, and is removed with them when main returns.
  QTemporaryDir work;
  if (!largeBodyFigures(apache, work.path()) || !cacheAndQueueFigures(apache, work.path())) return 1;
  return 0;
}
