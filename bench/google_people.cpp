// Google contacts over the tests' People API stand-in (tests/servers/people_server.py, TLS from the
// test servers' CA): a full read of 10,000 people (ten pages and the groups) to the pages the
// address store imports (each page made into the store's records and handed on, as the store takes it), against libcurl's easy interface asking the same pages on one handle plus
// a QJsonDocument parse of each; a read of ten changes by the sync token, against the same two
// requests by libcurl alone with their parse; and the memory a full read of 20,000 people adds
// (its peak against the resident size before it), against the size of one page's body.
#include <curl/curl.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchImapServer.h"
#include "BenchStats.h"
#include "support/ResidentMemory.h"
#include "contacts/sources/GooglePeople.h"
#include "platform/net/HttpEngine.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kPeople = 10000;
constexpr int kRounds = 5;
const int kPortBase = benchPortBase(default_ports::kGooglePeople);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);

QString certs(const char* name) { return QString::fromStdString(kDir) + QStringLiteral("/certs/") + QLatin1String(name); }

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
  return size * n;
}

// Where the pages go: their records counted, then dropped, as the store drops them once written.
struct CountedPages final : ContactsPageSink {
  qsizetype addresses = 0;
  void take(ContactsPage page) override { addresses += page.batch.addresses.size(); }
};

// One paged read; the records it handed, or -1 when it failed.
qsizetype readAll(GooglePeopleSource& source, PagedRead* how = nullptr) {
  CountedPages pages;
  const PagedRead read = source.readPages(pages);
  if (how) *how = read;
  return read == PagedRead::Failed ? -1 : pages.addresses;
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libcurl alone: one handle for a round's requests, the token sent as the program sends it.
struct Curl {
  CURL* e = curl_easy_init();
  curl_slist* headers = curl_slist_append(curl_slist_append(nullptr, "Authorization: Bearer good-token"), "Accept: application/json");
  ~Curl() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(e);
  }
  QJsonObject get(int port, const QString& pathAndQuery) { return QJsonDocument::fromJson(raw(port, pathAndQuery)).object(); }
  // The body as it came; `compressed`: asking for gzip as the program does, else as the server sends it plain.
  QByteArray raw(int port, const QString& pathAndQuery, bool compressed = true) {
    QByteArray out;
    const QByteArray u = QStringLiteral("https://people.corp.test:%1%2").arg(port).arg(pathAndQuery).toUtf8(), ca = certs("ca.crt").toUtf8();
    const QByteArray resolve = QStringLiteral("people.corp.test:%1:127.0.0.1").arg(port).toUtf8();
    curl_slist* hosts = curl_slist_append(nullptr, resolve.constData());
    curl_easy_setopt(e, CURLOPT_URL, u.constData());
    curl_easy_setopt(e, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(e, CURLOPT_RESOLVE, hosts);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, compressed ? "" : nullptr);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
    curl_easy_perform(e);
    curl_slist_free_all(hosts);
    return out;
  }
};

const QString kFields = QStringLiteral("personFields=names,emailAddresses,memberships,photos&pageSize=1000&requestSyncToken=true");

// Every page of the connections and the groups, as the program asks them; the people listed.
int bareFullRead(int port, QString* sync) {
  Curl curl;
  int people = 0;
  QString token;
  for (;;) {
    const QJsonObject page = curl.get(port, QStringLiteral("/v1/people/me/connections?") + kFields + (token.isEmpty() ? QString() : QStringLiteral("&pageToken=") + token));
    people += page.value(QStringLiteral("connections")).toArray().size();
    token = page.value(QStringLiteral("nextPageToken")).toString();
    if (token.isEmpty()) {
      if (sync) *sync = page.value(QStringLiteral("nextSyncToken")).toString();
      break;
    }
  }
  curl.get(port, QStringLiteral("/v1/contactGroups?pageSize=1000"));
  return people;
}

// The source over the stand-in at `port`, as the program makes it.
GooglePeopleSource::Options optionsFor(int port, std::shared_ptr<http::HttpEngine> engine) {
  GooglePeopleSource::Options o;
  o.account = QStringLiteral("owner@gmail.com");
  o.api = QUrl(QStringLiteral("https://people.corp.test:%1").arg(port));
  o.caFile = certs("ca.crt");
  o.engine = std::move(engine);
  o.token = [](bool) -> std::optional<QString> { return QStringLiteral("good-token"); };
  return o;
}

// A stand-in listing `people`; its port, 0 when it did not start.
int startStandIn(QProcess& standIn, const QTemporaryDir& dir, int people) {
  standIn.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(SKYLARK_BENCH_TESTS_DIR "/servers/people_server.py"), QStringLiteral("--cert"), certs("exchange.crt"), QStringLiteral("--key"),
                 certs("exchange.key"), QStringLiteral("--log"), dir.filePath(QStringLiteral("log-%1").arg(people)), QStringLiteral("--people"),
                 QString::number(people)});
  if (!standIn.waitForStarted(10000) || !standIn.waitForReadyRead(20000)) return 0;
  return standIn.readLine().trimmed().mid(5).toInt();
}

// The resident memory a full read of 20,000 people adds at its peak, and one page's body (the
// first page, as the server sends it before any compression). First in the run, so that no
// earlier read's peak hides it where the kernel cannot start the peak again.
bool peakFigure(const QTemporaryDir& dir) {
  constexpr int kMany = 20000;
  QProcess standIn;
  const int port = startStandIn(standIn, dir, kMany);
  if (port <= 0) return false;
  qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("people.corp.test:%1:127.0.0.1:%1").arg(port).toUtf8());
  const QByteArray page = Curl().raw(port, QStringLiteral("/v1/people/me/connections?") + kFields, false);
  const GooglePeopleSource::Options o = optionsFor(port, http::HttpEngine::create());
  // A running program's HTTP engine has its thread, TLS and the CA file already: one small
  // request starts them before the baseline.
  const auto peakOfRead = [&](qsizetype* addresses) {
    const bool reset = skylark::testing::resetPeak();
    const qint64 before = skylark::testing::residentBytes();
    {
      const auto source = std::make_shared<GooglePeopleSource>(o);
      *addresses = readAll(*source);
    }
    return std::pair{double(skylark::testing::peakResidentBytes() - before) / (1024.0 * 1024.0), reset};
  };
  qsizetype addresses = 0;
  {
    http::HttpRequestSpec spec;
    spec.url = QUrl(QStringLiteral("https://people.corp.test:%1/v1/contactGroups?pageSize=1").arg(port));
    spec.caFile = certs("ca.crt");
    o.engine->start(std::move(spec))->wait(std::chrono::seconds(20));
  }
  const auto [grownMb, reset] = peakOfRead(&addresses);
  standIn.kill();
  standIn.waitForFinished(5000);
  if (addresses < kMany / 2 || page.isEmpty()) {
    std::fprintf(stderr, "google_people: the 20,000 read listed %lld, its page %lld bytes\n", qlonglong(addresses), qlonglong(page.size()));
    return false;
  }
  const double pageMb = double(page.size()) / (1024.0 * 1024.0);
  std::printf("people_peak_memory_mb: %.1f%s\n", grownMb, reset ? "" : " (the peak could not be started again: since the run began)");
  std::printf("people_page_body_mb: %.2f\n", pageMb);
  std::printf("people_peak_memory_pages: %.1f (limit 2)\n", grownMb / pageMb);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "google_people: the test servers did not start\n");
    (void)runScript("stop", kDir, kPortBase);
    return 1;
  }
  int status = 1;
  QTemporaryDir dir;
  QProcess standIn;
  do {
    if (!peakFigure(dir)) break;
    const int port = startStandIn(standIn, dir, kPeople);
    if (port <= 0) break;
    qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("people.corp.test:%1:127.0.0.1:%1").arg(port).toUtf8());
    const auto engine = http::HttpEngine::create();
    const auto make = [&] { return std::make_shared<GooglePeopleSource>(optionsFor(port, engine)); };

    std::vector<double> program, anchor;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
      qsizetype addresses = 0;
      program.push_back(seconds([&] { addresses = readAll(*make()); }));
      int people = 0;
      anchor.push_back(seconds([&] { people = bareFullRead(port, nullptr); }));
      if (addresses < kPeople / 2 || people != kPeople) {
        std::fprintf(stderr, "google_people: the reads listed %lld and %d\n", qlonglong(addresses), people);
        ok = false;
      }
    }
    if (!ok) break;
    std::printf("people_import_10k_ms: %.1f\n", best(program) * 1000);
    std::printf("people_import_10k_anchor_ms: %.1f\n", best(anchor) * 1000);
    std::printf("people_import_10k_ratio: %.2f (limit 2)\n", best(program) / best(anchor));

    // Ten changes by the sync token; each round adds ten people (the control request not timed).
    program.clear();
    anchor.clear();
    const auto source = make();
    if (readAll(*source) < 0) break;
    QString sync;
    bareFullRead(port, &sync);
    Curl control;
    for (int round = 0; round < kRounds && ok; ++round) {
      QString before = sync;
      {
        http::HttpRequestSpec spec;
        spec.url = QUrl(QStringLiteral("https://people.corp.test:%1/_control").arg(port));
        spec.method = "POST";
        spec.body = R"({"add": 10})";
        spec.caFile = certs("ca.crt");
        engine->start(std::move(spec))->wait(std::chrono::seconds(20));
      }
      program.push_back(seconds([&] {
        PagedRead how = PagedRead::Failed;
        if (readAll(*source, &how) < 0 || how != PagedRead::Changes) ok = false;
      }));
      int changed = 0;
      anchor.push_back(seconds([&] {
        Curl curl;
        const QJsonObject page = curl.get(port, QStringLiteral("/v1/people/me/connections?") + kFields + QStringLiteral("&syncToken=") + before);
        changed = page.value(QStringLiteral("connections")).toArray().size();
        sync = page.value(QStringLiteral("nextSyncToken")).toString();
        curl.get(port, QStringLiteral("/v1/contactGroups?pageSize=1000"));
      }));
      if (changed != 10) {
        std::fprintf(stderr, "google_people: the bare sync listed %d changes\n", changed);
        ok = false;
      }
    }
    if (!ok) break;
    std::printf("people_incremental_ms: %.2f\n", best(program) * 1000);
    std::printf("people_incremental_anchor_ms: %.2f\n", best(anchor) * 1000);
    std::printf("people_incremental_ratio: %.2f (limit 1.5)\n", best(program) / best(anchor));
    status = 0;
  } while (false);
  standIn.kill();
  standIn.waitForFinished(5000);
  curl_global_cleanup();
  (void)runScript("stop", kDir, kPortBase);
  return status;
}
