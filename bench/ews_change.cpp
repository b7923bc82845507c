// The Exchange changes over the loopback EWS stand-in (tests/servers/ews_server.py): a 50 MB
// message sent by CreateItem from its file (the envelope written with the Base64 encoded on the
// way, then uploaded), against libcurl's easy interface posting a prepared envelope file of the
// same bytes on a signed-in connection; the peak memory the send adds; and a move of 100 items
// against libcurl posting the same envelope plus a bare libxml2 SAX pass over the answer.
#include "backends/exchange/ews/EwsConnection.h"

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchSax.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A line of /proc/self/status in megabytes ("VmHWM" the peak, "VmRSS" the present).
double statusMb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

// The peak resident set starts again from the present one.
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::EwsServer server;
  QTemporaryDir tmp;
  if (!server.start() || !tmp.isValid()) {
    std::printf("ews_change: the stand-in did not start\n");
    return 1;
  }
  auto engine = http::HttpEngine::create();
  const EwsEndpoint endpoint = bench::aliceEndpoint(server.url());
  EwsConnection connection(std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), endpoint));
  bench::EwsCurl curl(server.url());
  Error error;
  // Both sign in once before the rounds.
  if (!connection.getFolder(QStringLiteral("inbox"), true, &error) || !curl.post(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) {
    std::printf("ews_change: sign-in failed: %s\n", qPrintable(error.description));
    return 1;
  }

  // The 50 MB message, in memory and in its file (as the outbox keeps it).
  QByteArray message = "Message-ID: <big@corp.example>\r\nSubject: big\r\n\r\n";
  message += QByteArray(50 * 1024 * 1024, 'x');
  const QString messagePath = tmp.filePath(QStringLiteral("big.eml"));
  {
    QFile f(messagePath);
    if (!f.open(QIODevice::WriteOnly) || f.write(message) != message.size()) return 1;
  }
  QFile raw(messagePath);
  if (!raw.open(QIODevice::ReadOnly)) return 1;
  const auto prepared = writeCreateItemMime(tmp.path(), raw, QStringLiteral("AAMkSent"), sendAndSaveCopy());
  raw.close();
  if (prepared.error) return 1;
  std::vector<double> ours, bare, growth;
  for (int round = 0; round < 5; ++round) {
    EwsConnection::MimeItem item;
    item.folderId = QStringLiteral("AAMkSent");
    item.disposition = sendAndSaveCopy();
    item.messageFile = messagePath;
    item.tmpFolder = tmp.path();
    resetPeak();
    const double before = statusMb("VmRSS:");
    auto start = Wall::now();
    if (!connection.createItemMime(item, &error)) {
      std::printf("ews_change: the send failed: %s\n", qPrintable(error.description));
      return 1;
    }
    ours.push_back(ms(Wall::now() - start));
    growth.push_back(statusMb("VmHWM:") - before);
    std::FILE* file = std::fopen(QFile::encodeName(prepared.path).constData(), "rb");
    start = Wall::now();
    const bool ok = curl.postFile(file, prepared.length);
    bare.push_back(ms(Wall::now() - start));
    std::fclose(file);
    if (!ok) {
      std::printf("ews_change: libcurl's post failed\n");
      return 1;
    }
  }
  std::printf("create_item_mime_50mb_ms: %.1f\n", bench::median(ours));
  std::printf("create_item_mime_50mb_curl_ms: %.1f\n", bench::median(bare));
  std::printf("create_item_mime_50mb_ratio: %.3f (limit 1.2)\n", bench::median(ours) / bench::median(bare));
  std::printf("create_item_mime_50mb_rss_mb: %.1f (growth over the RSS before, message in memory: %.0f MB; limit 24)\n",
              *std::max_element(growth.begin(), growth.end()), double(message.size()) / (1024 * 1024));

  // A move of 100 items.
  QStringList ids;
  for (int i = 0; i < 100; ++i) ids << QStringLiteral("bulk-%1").arg(i);
  std::vector<double> moves, anchors;
  for (int round = 0; round < 15; ++round) {
    auto start = Wall::now();
    const auto moved = connection.moveItems(QStringLiteral("AAMkProjects"), ids, &error);
    moves.push_back(ms(Wall::now() - start));
    if (!moved || moved->size() != 100) {
      std::printf("ews_change: the move failed: %s\n", qPrintable(error.description));
      return 1;
    }
    for (qsizetype i = 0; i < ids.size(); ++i) ids[i] = moved->at(i).item->idx;  // moved back and forth by their new ids
    const QByteArray envelope = moveItemsEnvelope(QStringLiteral("AAMkInbox"), ids).xmlData();
    start = Wall::now();
    const bool ok = curl.post(envelope);
    bench::barePass(curl.answer);
    anchors.push_back(ms(Wall::now() - start));
    if (!ok) return 1;
    QStringList next;
    for (const QByteArray& id : curl.answer.split('"'))
      if (id.startsWith("bulk-") && !next.contains(QString::fromLatin1(id))) next << QString::fromLatin1(id);
    if (next.size() == 100) ids = next;
  }
  std::printf("move_100_ms: %.2f\n", bench::median(moves));
  std::printf("move_100_curl_sax_ms: %.2f\n", bench::median(anchors));
  std::printf("move_100_ratio: %.3f (limit 1.3)\n", bench::median(moves) / bench::median(anchors));
  return 0;
}
