// An Exchange message's content over the loopback EWS stand-in (tests/servers/ews_server.py), on
// the roads the account's on-demand work takes: the raw source of a 1 MB message (GetItem of its
// MIME content, read as the answer arrives, the bytes read back whole), and a 1 MB message file
// stored in a folder (CreateItem SaveOnly with the file's Base64 and its message flags), each
// against libcurl's easy interface posting the same request on a signed-in connection.
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsSend.h"

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A Latin-1 message with an 8-bit body: bytes that no text decoding may touch.
QByteArray messageOf(const QString& id, qsizetype size) {
  QByteArray m = "From: Alice Corp <alice@corp.test>\r\nTo: user07@corp.example\r\nSubject: A megabyte\r\nMessage-ID: <" + id.toLatin1() +
                 ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  const QByteArray line = "Gr\xfc\xdf" "e aus K\xf6ln, und keine Pause f\xfcr lange Nachrichten.\r\n";
  while (m.size() < size) m += line;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::EwsServer server;
  QTemporaryDir tmp;
  if (!server.start() || !tmp.isValid()) {
    std::printf("exchange_content: the stand-in did not start\n");
    return 1;
  }
  auto engine = http::HttpEngine::create();
  auto transport = std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), bench::aliceEndpoint(server.url()));
  EwsConnection connection(transport);
  connection.setContentDirectory(tmp.path());
  bench::EwsCurl curl(server.url(), true);
  Error error;
  if (!connection.getFolder(QStringLiteral("inbox"), true, &error) || !curl.post(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) {
    std::printf("exchange_content: sign-in failed: %s\n", qPrintable(error.description));
    return 1;
  }

  std::vector<double> imported, importedBare, fetched, fetchedBare;
  for (int round = 0; round < 15; ++round) {
    // import_1mb_ms: the file's bytes as Base64, read flag set, counted stored when the server names the item.
    const QByteArray message = messageOf(QStringLiteral("content-%1@corp.test").arg(round), 1024 * 1024);
    auto start = Wall::now();
    EwsConnection::MimeItem item;
    item.folderId = QStringLiteral("AAMkInbox");
    item.disposition = saveOnly();
    item.base64 = message.toBase64();
    item.messageFlags = 1;
    const auto stored = connection.createItemMime(item, &error);
    imported.push_back(ms(Wall::now() - start));
    if (!stored || stored->size() != 1 || !stored->first().succeeded() || !stored->first().item || stored->first().item->idx.isEmpty()) {
      std::printf("exchange_content: the import failed: %s\n", qPrintable(error.description));
      return 1;
    }
    const QString id = stored->first().item->idx;
    const QByteArray other = messageOf(QStringLiteral("content-raw-%1@corp.test").arg(round), 1024 * 1024);
    const QByteArray rawImport = createItemMimeEnvelope(QString::fromLatin1(other.toBase64()), QStringLiteral("AAMkInbox"), saveOnly(), 1).xmlData();
    start = Wall::now();
    if (!curl.post(rawImport)) return 1;
    importedBare.push_back(ms(Wall::now() - start));

    // fetch_raw_1mb_ms: the stored message's source, its bytes in hand.
    start = Wall::now();
    const auto outcomes = connection.getItemsMimeStreamed({id}, &error);
    QByteArray bytes;
    if (outcomes && outcomes->size() == 1 && outcomes->first().item) {
      const EXItem& got = *outcomes->first().item;
      if (got.mimeFile) {
        QFile file(got.mimeFile->path());
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      } else {
        bytes = got.mimeContent;
      }
    }
    fetched.push_back(ms(Wall::now() - start));
    if (bytes != message) {
      std::printf("exchange_content: the source differs from the stored bytes (%s)\n", qPrintable(error.description));
      return 1;
    }
    const QByteArray rawFetch = getItemsMimeEnvelope({id}).xmlData();
    start = Wall::now();
    if (!curl.post(rawFetch) || curl.answer.size() < message.size()) return 1;
    fetchedBare.push_back(ms(Wall::now() - start));
  }
  std::printf("fetch_raw_1mb_ms: %.2f\n", bench::median(fetched));
  std::printf("fetch_raw_1mb_curl_ms: %.2f\n", bench::median(fetchedBare));
  std::printf("fetch_raw_1mb_ratio: %.3f (limit 1.2)\n", bench::median(fetched) / bench::median(fetchedBare));
  std::printf("import_1mb_ms: %.2f\n", bench::median(imported));
  std::printf("import_1mb_curl_ms: %.2f\n", bench::median(importedBare));
  std::printf("import_1mb_ratio: %.3f (limit 1.2)\n", bench::median(imported) / bench::median(importedBare));
  return 0;
}
