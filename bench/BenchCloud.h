// What the benchmarks of files shared as links share: random files, bare curl runs and one
// upload waited for, each timed in ms, and the best of rounds of a figure and its anchor.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "services/cloud/CloudReport.h"

namespace skylark::bench::cloud_runs {

inline double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

inline bool writeRandom(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1 << 16, Qt::Uninitialized);
  for (qint64 left = size; left > 0; left -= block.size()) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0) return false;
  }
  return true;
}

// A bare curl run, its wall time in ms; negative when it failed.
inline double curlMs(const QStringList& args) {
  QProcess curl;
  QElapsedTimer t;
  t.start();
  curl.start(QStringLiteral("curl"), args);
  if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
    std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return -1;
  }
  return msSince(t);
}

// One WebDavShare job waited for on this thread: its time in ms, negative when it failed.
inline double jobMs(const std::function<std::shared_ptr<cloud::CloudUpload>(cloud::CloudClient::Report)>& start) {
  std::atomic<int> ended{0};
  QElapsedTimer t;
  t.start();
  const auto job = start([&](const cloud::CloudReport& r) {
    if (r.kind == cloud::CloudReport::Kind::Finished) ended = 1;
    if (r.kind == cloud::CloudReport::Kind::Failed) {
      std::fprintf(stderr, "failed: %s\n", qPrintable(r.error));
      ended = 2;
    }
  });
  while (!ended.load() && t.elapsed() < 120000) QThread::usleep(200);
  return ended.load() == 1 ? msSince(t) : -1;
}

// The best of `rounds` of a figure and of its anchor, taken in turn (each given the round, its
// time in ms, negative when it failed), printed with their ratio; false when a round failed.
inline bool bestOf(int rounds, const char* figure, const char* anchorName, const char* ratio, double limit,
            const std::function<double(int)>& ours, const std::function<double(int)>& bare) {
  double best = 1e18, anchor = 1e18;
  for (int round = 0; round < rounds; ++round) {
    const double ms = ours(round), a = bare(round);
    if (ms < 0 || a < 0) return false;
    best = std::min(best, ms);
    anchor = std::min(anchor, a);
  }
  std::printf("%s: %.2f\n%s: %.2f\n%s: %.3f (limit %.2f)\n", figure, best, anchorName, anchor, ratio, best / anchor, limit);
  return true;
}

// A certificate of its own for 127.0.0.1 and its key: the clients send passwords over TLS only.
inline bool madeCertificate(const QString& cert, const QString& key) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-subj"),
                                            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                            QStringLiteral("-days"), QStringLiteral("2")});
  return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

}  // namespace skylark::bench::cloud_runs
