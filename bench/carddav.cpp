// The CardDAV sync against the test servers' Radicale (over TLS, on a port base of the bench's own):
// a first sync of a 1,000-card book into an empty folder and the folder read as people, against
// libcurl's easy interface asking the same cards by addressbook-multiget in the same batches plus
// the parse of the answers and the cards; and a sync when nothing changed, against one bare
// sync-collection REPORT with the same token; and a card changed on the server (its owner's PUT,
// not timed) until the program's sync has it and the folder read shows the person's new name,
// against a bare sync-collection REPORT from the token before the change plus the multiget of what
// it named and the card's parse. Each round starts on a new connection, both sides.
#include <curl/curl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchImapServer.h"
#include "contacts/sources/CardDavBook.h"
#include "contacts/sources/DavMultistatus.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardParser.h"
#include "model/AddressModel.h"
#include "platform/net/HttpEngine.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kCards = 1000;
constexpr int kRounds = 5;
const int kPortBase = benchPortBase(default_ports::kCardDav);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const QString kUser = QStringLiteral("user190");
const QString kPassword = QStringLiteral("secret-user190");

QString ca() { return QString::fromStdString(kDir) + QStringLiteral("/certs/ca.crt"); }
QUrl url(const QString& path) { return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(kPortBase + 47).arg(path)); }
const QString kBook = QStringLiteral("/user190/bench/");

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
  return size * n;
}

// libcurl alone: one handle (one connection) for a round's requests, Basic credentials sent at once.
struct Curl {
  CURL* e = curl_easy_init();
  ~Curl() { curl_easy_cleanup(e); }
  QByteArray ask(const char* method, const QString& path, const QByteArray& body, int depth, long* status = nullptr) {
    QByteArray out;
    const QByteArray u = url(path).toString().toUtf8(), c = ca().toUtf8(), depthHeader = "Depth: " + QByteArray::number(depth);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=utf-8");
    headers = curl_slist_append(headers, depthHeader.constData());
    curl_easy_setopt(e, CURLOPT_URL, u.constData());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(e, CURLOPT_CAINFO, c.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERPWD, "user190:secret-user190");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
    const CURLcode rc = curl_easy_perform(e);
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (status) *status = rc == CURLE_OK ? code : -1;
    curl_slist_free_all(headers);
    return out;
  }
};

QByteArray syncBody(const QString& token) {
  return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><d:sync-collection xmlns:d="DAV:">)") +
         (token.isEmpty() ? QByteArray("<d:sync-token/>") : "<d:sync-token>" + token.toHtmlEscaped().toUtf8() + "</d:sync-token>") +
         "<d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
}

QByteArray multigetBody(const QStringList& hrefs) {
  QByteArray body(R"(<?xml version="1.0" encoding="utf-8"?><c:addressbook-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)"
                  "<d:prop><d:getetag/><c:address-data/></d:prop>");
  for (const QString& h : hrefs) body += "<d:href>" + QUrl::toPercentEncoding(h, "/") + "</d:href>";
  return body + "</c:addressbook-multiget>";
}

// One PUT as the book's owner makes it (not timed); false, and why, when the server did not take it.
bool put(const QString& path, const QByteArray& body, const char* failure) {
  http::HttpRequestSpec spec;
  spec.url = url(path);
  spec.method = "PUT";
  spec.body = body;
  spec.headers.append({QByteArray("Content-Type"), QByteArray("text/vcard; charset=utf-8")});
  spec.user = kUser;
  spec.password = kPassword;
  spec.authMethods = http::kAuthBasic;
  spec.caFile = ca();
  spec.deadline = std::chrono::seconds(120);
  const http::HttpResult r = http::HttpEngine::create()->start(std::move(spec))->wait(std::chrono::seconds(130));
  if (!r.error.ok() || (r.status != 201 && r.status != 204)) {
    std::fprintf(stderr, "carddav: %s (%d %s)\n", failure, r.status, qPrintable(r.error.description));
    return false;
  }
  return true;
}

bool upload() {
  QByteArray all;
  for (int n = 1; n <= kCards; ++n)
    all += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nFN:Given%1 Family\r\nN:Family;Given%1;;;\r\nORG:Bench Works\r\n"
                          "TEL;TYPE=CELL:+49 30 %1\r\nEMAIL:person%1@book.example\r\nEMAIL;TYPE=HOME:home%1@book.example\r\nEND:VCARD\r\n")
               .arg(n)
               .toUtf8();
  return put(kBook, all, "the book was not made");
}

// The owner changes one card on the server (not timed).
bool putCard(int n, const QString& given) {
  return put(kBook + QStringLiteral("bench-%1.vcf").arg(n),
             QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%1\r\nFN:%2 Family\r\nN:Family;%2;;;\r\nEMAIL:person%1@book.example\r\nEND:VCARD\r\n")
                 .arg(n)
                 .arg(given)
                 .toUtf8(),
             "the card was not changed");
}

CardDavAccount account() { return {url(QStringLiteral("/")), kUser, kPassword, ca()}; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "carddav: the test servers did not start\n");
    return 1;
  }
  int status = 1;
  do {
    if (!upload()) break;
    // The cards' hrefs and the book's token, as a first listing gives them (not timed).
    QStringList hrefs;
    QString token;
    {
      Curl c;
      const DavMultistatus m = DavMultistatus::read(c.ask("REPORT", kBook, syncBody({}), 0));
      for (const DavResponse& r : m.responses)
        if (r.href != kBook) hrefs << r.href;
      token = m.syncToken;
    }
    if (hrefs.size() != kCards || token.isEmpty()) {
      std::fprintf(stderr, "carddav: the book lists %lld cards\n", qlonglong(hrefs.size()));
      break;
    }

    std::vector<double> program, anchor;
    QTemporaryDir root;
    QString lastFolder;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
      // The program: the sync into an empty folder, then the folder read as the store reads it.
      const QString contacts = QDir(root.path()).filePath(QStringLiteral("round%1").arg(round));
      const QString folder = QDir(contacts).filePath(QStringLiteral("carddav-bench"));
      auto t = bench::Clock::now();
      {
        const CardDavClient client(http::HttpEngine::create(), account());
        CardDavBook book(client, url(kBook), folder);
        CardDavBook::Counts counts;
        const Error e = book.sync(&counts);
        VCardFolder read([contacts] { return contacts; });
        const auto batch = read.read();
        if (!e.ok() || counts.written != kCards || !batch || batch->addresses.size() != 2 * kCards) {
          std::fprintf(stderr, "carddav: the sync failed: %s (%d cards)\n", qPrintable(e.description), counts.written);
          ok = false;
        }
      }
      program.push_back(since(t));
      lastFolder = folder;
      // The anchor: the same cards by multiget in the same batches, the answers and cards parsed.
      t = bench::Clock::now();
      {
        Curl c;
        int people = 0;
        for (qsizetype i = 0; i < hrefs.size(); i += CardDavBook::kBatch) {
          const DavMultistatus m = DavMultistatus::read(c.ask("REPORT", kBook, multigetBody(hrefs.mid(i, CardDavBook::kBatch)), 1));
          for (const DavResponse& r : m.responses)
            for (const VCard& card : VCardParser::parse(r.addressData).cards) people += int(card.mails.size());
        }
        if (people != 2 * kCards) {
          std::fprintf(stderr, "carddav: the bare multiget read %d addresses\n", people);
          ok = false;
        }
      }
      anchor.push_back(since(t));
    }
    if (!ok) break;
    std::printf("carddav_first_sync_1000_ms: %.1f\n", best(program) * 1000);
    std::printf("carddav_first_sync_1000_anchor_ms: %.1f\n", best(anchor) * 1000);
    std::printf("carddav_first_sync_1000_ratio: %.2f (limit 1.5)\n", best(program) / best(anchor));

    program.clear();
    anchor.clear();
    for (int round = 0; round < kRounds && ok; ++round) {
      auto t = bench::Clock::now();
      {
        const CardDavClient client(http::HttpEngine::create(), account());
        CardDavBook book(client, url(kBook), lastFolder);
        CardDavBook::Counts counts;
        const Error e = book.sync(&counts);
        if (!e.ok() || counts.written + counts.removed != 0 || counts.listed) {
          std::fprintf(stderr, "carddav: the second sync was not empty: %s\n", qPrintable(e.description));
          ok = false;
        }
      }
      program.push_back(since(t));
      t = bench::Clock::now();
      {
        Curl c;
        long code = 0;
        const QByteArray answer = c.ask("REPORT", kBook, syncBody(token), 0, &code);
        if (code != 207 || answer.isEmpty()) ok = false;
      }
      anchor.push_back(since(t));
    }
    if (!ok) break;
    std::printf("carddav_nochange_ms: %.2f\n", best(program) * 1000);
    std::printf("carddav_nochange_anchor_ms: %.2f\n", best(anchor) * 1000);
    std::printf("carddav_nochange_ratio: %.2f (limit 1.3)\n", best(program) / best(anchor));

    program.clear();
    anchor.clear();
    std::vector<double> syncOnly;
    for (int round = 0; round < kRounds && ok; ++round) {
      // The anchor's token from before the change, as the program's is.
      QString before;
      {
        Curl c;
        before = DavMultistatus::read(c.ask("REPORT", kBook, syncBody(token), 0)).syncToken;
      }
      const int n = 7 + round;
      const QString given = QStringLiteral("Changed%1").arg(round);
      if (before.isEmpty() || !putCard(n, given)) {
        ok = false;
        break;
      }
      const QString changedMail = QStringLiteral("person%1@book.example").arg(n);
      auto t = bench::Clock::now();
      {
        const CardDavClient client(http::HttpEngine::create(), account());
        CardDavBook book(client, url(kBook), lastFolder);
        CardDavBook::Counts counts;
        const Error e = book.sync(&counts);
        syncOnly.push_back(since(t));
        const QString contacts = QFileInfo(lastFolder).path();
        VCardFolder read([contacts] { return contacts; });
        const auto batch = read.read();
        bool seen = false;
        if (batch)
          for (const AddressPtr& a : batch->addresses) seen = seen || (a->mail().value_or(QString()) == changedMail && a->firstName().value_or(QString()) == given);
        if (!e.ok() || counts.written != 1 || !seen) {
          std::fprintf(stderr, "carddav: the change did not arrive: %s (%d written)\n", qPrintable(e.description), counts.written);
          ok = false;
        }
      }
      program.push_back(since(t));
      t = bench::Clock::now();
      {
        Curl c;
        QStringList changed;
        for (const DavResponse& r : DavMultistatus::read(c.ask("REPORT", kBook, syncBody(before), 0)).responses)
          if (r.href != kBook) changed << r.href;
        bool seen = false;
        for (const DavResponse& r : DavMultistatus::read(c.ask("REPORT", kBook, multigetBody(changed), 1)).responses)
          for (const VCard& card : VCardParser::parse(r.addressData).cards) seen = seen || card.first == given;
        if (!seen) {
          std::fprintf(stderr, "carddav: the bare sync did not find the change (%lld named)\n", qlonglong(changed.size()));
          ok = false;
        }
      }
      anchor.push_back(since(t));
    }
    if (!ok) break;
    std::printf("carddav_server_change_ms: %.2f (the sync %.2f, then the folder of 1,000 cards read)\n", best(program) * 1000, best(syncOnly) * 1000);
    std::printf("carddav_server_change_anchor_ms: %.2f\n", best(anchor) * 1000);
    std::printf("carddav_server_change_ratio: %.2f\n", best(program) / best(anchor));
    status = 0;
  } while (false);
  runScript("stop", kDir, kPortBase);
  curl_global_cleanup();
  return status;
}
