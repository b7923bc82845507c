// Sending through Exchange over the loopback EWS stand-in (tests/servers/ews_server.py), on the
// road the outbox's Exchange link takes: a 1 MB message encoded into its CreateItem
// (SendAndSaveCopy) body in memory, posted with the commit gate asked before the last byte and the
// progress reported, against libcurl's easy interface posting the same bytes on a signed-in
// connection; and a lost answer (the stand-in acts, then cuts the link) to the first search's
// result (FindItem by Message-ID in Sent Items, then in the Outbox folder when not there), against
// libcurl posting the same FindItem on a new connection, as the link that broke leaves both.
#include "backends/exchange/ews/EwsChanges.h"
#include "backends/exchange/ews/EwsConnection.h"

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


bool control(const bench::EwsServer& server, const QString& command, const QString& args) {
  QProcess client;
  client.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_mailbox.py"), QStringLiteral("control"),
                                                    QStringLiteral("http://127.0.0.1:%1").arg(server.port), command, args});
  return client.waitForFinished(30000) && client.exitCode() == 0;
}

QByteArray messageOf(const QString& id, qsizetype size) {
  QByteArray m = "From: Alice Corp <alice@corp.test>\r\nTo: user07@corp.example\r\nSubject: A megabyte\r\nMessage-ID: <" + id.toLatin1() +
                 ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  const QByteArray line = "All work and no play makes a long message.\r\n";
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
    std::printf("exchange_send: the stand-in did not start\n");
    return 1;
  }
  auto engine = http::HttpEngine::create();
  const EwsEndpoint endpoint = bench::aliceEndpoint(server.url());
  auto transport = std::make_shared<EwsTransport>(engine, std::make_shared<EwsAuthPolicy>(), endpoint);
  EwsConnection connection(transport);
  bench::EwsCurl curl(server.url(), true);
  Error error;
  if (!connection.getFolder(QStringLiteral("inbox"), true, &error) || !curl.post(getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) {
    std::printf("exchange_send: sign-in failed: %s\n", qPrintable(error.description));
    return 1;
  }

  // send_1mb_ms: a message of its own each round (the stand-in counts submissions per Message-ID).
  std::vector<double> ours, bare;
  for (int round = 0; round < 15; ++round) {
    const QByteArray message = messageOf(QStringLiteral("bench-%1@corp.test").arg(round), 1024 * 1024);
    auto start = Wall::now();
    // As the outbox's Exchange link makes it: the message encoded into the envelope in memory.
    EwsTransport::FileBody body;
    body.operation = QStringLiteral("CreateItem");
    const QByteArray data = createItemMimeBody(message, QStringLiteral("AAMkSent"), sendAndSaveCopy());
    bool asked = false;
    qint64 reported = 0;
    body.gate = [&asked] { return asked = true; };
    body.progress = [&reported](qint64 sent, qint64) { reported = sent; };
    const EwsOutcome out = transport->postData(data, body);
    ours.push_back(ms(Wall::now() - start));
    if (out.error || !asked || out.answer.messages.size() != 1 || out.answer.messages.first().responseClass != QLatin1String("Success")) {
      std::printf("exchange_send: the send failed: %s\n", qPrintable(out.error.description));
      return 1;
    }
    // The anchor: the same request's bytes, prepared, under a Message-ID of its own.
    const QByteArray other = messageOf(QStringLiteral("bench-raw-%1@corp.test").arg(round), 1024 * 1024);
    const QByteArray raw = createItemMimeEnvelope(QString::fromLatin1(other.toBase64()), QStringLiteral("AAMkSent"), sendAndSaveCopy()).xmlData();
    start = Wall::now();
    const bool ok = curl.post(raw);
    bare.push_back(ms(Wall::now() - start));
    if (!ok) return 1;
    (void)reported;
  }
  {
    std::vector<double> plain, file;
    for (int round = 0; round < 10; ++round) {
      const QByteArray message = messageOf(QStringLiteral("plain-%1@corp.test").arg(round), 1024 * 1024);
      auto start = Wall::now();
      (void)transport->post(createItemMimeEnvelope(QString::fromLatin1(message.toBase64()), QStringLiteral("AAMkSent"), sendAndSaveCopy()), true);
      plain.push_back(ms(Wall::now() - start));
      const QByteArray m2 = messageOf(QStringLiteral("file-%1@corp.test").arg(round), 1024 * 1024);
      const auto body = writeCreateItemMime(tmp.path(), m2.toBase64(), QStringLiteral("AAMkSent"), sendAndSaveCopy());
      start = Wall::now();
      (void)transport->postFile({QStringLiteral("CreateItem"), body.path, true, {}, {}});
      file.push_back(ms(Wall::now() - start));
    }
    // The transport alone (no gate, no progress): what of the time is the HTTP engine's own.
    std::printf("transport_post_1mb_ms: %.2f\n", bench::median(plain));
    std::printf("transport_post_file_1mb_ms: %.2f\n", bench::median(file));
  }
  std::printf("send_1mb_ms: %.2f\n", bench::median(ours));
  std::printf("send_1mb_curl_ms: %.2f\n", bench::median(bare));
  std::printf("send_1mb_ratio: %.3f (limit 1.2)\n", bench::median(ours) / bench::median(bare));

  // unknown_to_found_ms: from the lost answer to the first search's result.
  std::vector<double> found, anchor, kept;
  for (int round = 0; round < 10; ++round) {
    const QString id = QStringLiteral("lost-%1@corp.test").arg(round);
    if (!control(server, QStringLiteral("drop_reply"), QStringLiteral("{\"op\": \"CreateItem\"}"))) return 1;
    const QByteArray message = messageOf(id, 4096);
    const auto body = writeCreateItemMime(tmp.path(), message.toBase64(), QStringLiteral("AAMkSent"), sendAndSaveCopy());
    const EwsOutcome out = transport->postFile({QStringLiteral("CreateItem"), body.path, true, [] { return true; }, {}});
    if (!out.error.userInfo.value(QStringLiteral("OutcomeUnknown")).toBool()) {
      std::printf("exchange_send: the answer was not lost\n");
      return 1;
    }
    auto start = Wall::now();
    bool seen = false;
    for (const auto& [folder, distinguished] : {std::pair{QStringLiteral("AAMkSent"), false}, std::pair{QStringLiteral("outbox"), true}}) {
      const auto items = connection.findItemsByMessageId(folder, {id}, &error, distinguished);
      if (!items) return 1;
      if (!items->isEmpty()) {
        seen = true;
        break;
      }
    }
    found.push_back(ms(Wall::now() - start));
    // The same search again on the connection the first one made: what of the time is the new link's.
    start = Wall::now();
    if (!connection.findItemsByMessageId(QStringLiteral("AAMkSent"), {id}, &error)) return 1;
    kept.push_back(ms(Wall::now() - start));
    if (!seen) {
      std::printf("exchange_send: the lost send was not found\n");
      return 1;
    }
    const QByteArray sent = findItemsByMessageIdEnvelope(QStringLiteral("AAMkSent"), {id}).xmlData();
    start = Wall::now();
    if (!curl.post(sent, true) || !curl.answer.contains(id.toLatin1())) return 1;
    anchor.push_back(ms(Wall::now() - start));
  }
  std::printf("unknown_to_found_ms: %.2f\n", bench::median(found));
  std::printf("unknown_to_found_curl_finditem_ms: %.2f\n", bench::median(anchor));
  std::printf("unknown_to_found_ratio: %.3f (limit 3)\n", bench::median(found) / bench::median(anchor));
  std::printf("finditem_kept_connection_ms: %.2f\n", bench::median(kept));
  return 0;
}
