// A file shared as a link against its anchor in the same run: webdav_upload_10mb_ms, a 10 MB file
// put through WebDavShare (its folder made, then the PUT) into Debian's Apache with mod_dav on
// loopback over TLS, against anchor_curl_put_10mb_ms, a bare `curl -T` of the same file to the same server;
// webdav_upload_10mb_ratio is their quotient. Wall clock, best of 9; each round a new name.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "services/cloud/WebDavShare.h"
#include "support/ApacheDav.h"

using namespace skylark;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  // A certificate of its own: the client sends a password over TLS only.
  const QString cert = temp.filePath(QStringLiteral("cert.pem")), key = temp.filePath(QStringLiteral("key.pem"));
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-subj"),
                                            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                            QStringLiteral("-days"), QStringLiteral("2")});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return 1;
  testing::ApacheDav dav;
  if (!dav.start(QStringLiteral("bench"), QStringLiteral("bench-secret"), cert, key)) {
    std::fprintf(stderr, "no WebDAV server: %s\n", qPrintable(dav.why));
    return 1;
  }
  const QString file = temp.filePath(QStringLiteral("ten.bin"));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 10; ++i) {
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
      f.write(block);
    }
  }
  auto secrets = std::make_shared<SecretStoreFile>(temp.filePath(QStringLiteral("secrets")));
  auto engine = http::HttpEngine::create();
  auto reports = SerialQueue::create(QStringLiteral("bench reports"));
  const QString base = QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.port);

  double best = 1e18, anchor = 1e18;
  for (int round = 0; round < 9; ++round) {
    cloud::WebDavSettings s;
    s.server = QUrl(base);
    s.user = QStringLiteral("bench");
    s.folder = QStringLiteral("round-%1").arg(round);
    s.caFile = cert;
    if (!secrets->set(QLatin1String(cloud::WebDavSettings::kSecretService), s.secretAccount(), QStringLiteral("bench-secret")).ok()) return 1;
    const auto share = cloud::WebDavShare::create(s, secrets, engine, reports);
    std::atomic<int> ended{0};
    QElapsedTimer t;
    t.start();
    const auto upload = share->upload(file, [&](const cloud::CloudReport& r) {
      if (r.kind == cloud::CloudReport::Kind::Finished) ended = 1;
      if (r.kind == cloud::CloudReport::Kind::Failed) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(r.error));
        ended = 2;
      }
    });
    while (!ended.load() && t.elapsed() < 120000) QThread::msleep(1);
    if (ended.load() != 1) return 1;
    best = std::min(best, msSince(t));

    QProcess curl;
    QElapsedTimer c;
    c.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--cacert"), cert, QStringLiteral("-u"), QStringLiteral("bench:bench-secret"),
                                        QStringLiteral("-T"), file, base + QStringLiteral("anchor-%1.bin").arg(round)});
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
      std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
      return 1;
    }
    anchor = std::min(anchor, msSince(c));
  }
  std::printf("webdav_upload_10mb_ms: %.2f\n", best);
  std::printf("anchor_curl_put_10mb_ms: %.2f\n", anchor);
  std::printf("webdav_upload_10mb_ratio: %.3f\n", best / anchor);
  return 0;
}
