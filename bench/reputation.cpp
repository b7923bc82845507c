// The link reputation check as the hovered-link bar asks it: fixed classes and cache hits, and
// the main-thread time of one hover over a link not seen before (its look-up queued, the
// service answering later).
#include "BenchStats.h"

#include "platform/web/SafeBrowsing.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace skylark;
using skylark::bench::median;

namespace {

// Answers inside get() itself, with the same 200 reply whatever the URL, so no network time enters
// the figures.
class QuietTransport : public ReputationTransport {
 public:
  int calls = 0;
  void get(const QUrl&, int, std::function<void(int, const QByteArray&)> done) override {
    ++calls;
    done(200, R"({"x.example": {"0": [90, 50]}})");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuietTransport transport;
  SafeBrowsing::Config config;
  config.serviceBase = QStringLiteral("https://rep.example.net");
  config.apiKeyWot = QStringLiteral("key");
  config.enabled = true;
  // The check holds on to a transport it does not own here. Declared after it, sb is destroyed
  // first.
  SafeBrowsing sb(config, &transport);
  const QList<QUrl> fixed = {QUrl(QStringLiteral("tel://650")), QUrl(QStringLiteral("file:///tmp/x")),
                             QUrl(QStringLiteral("mailto:nobody")), QUrl(QStringLiteral("https://bit.ly/x")),
                             QUrl(QStringLiteral("http://calendar.skylark.invalid/2024")), QUrl(QStringLiteral("http://intranet/"))};
  QList<QUrl> cached;
  for (int i = 0; i < 50; ++i) {
    cached << QUrl(QStringLiteral("https://www.site%1.example.com/path?id=%1").arg(i));
    // Each address is asked for once before any timer starts, which keeps first-request work out
    // of the classify rounds.
    sb.GetReputationForUrl(cached.last());
  }
  std::vector<double> classify;
  for (int round = 0; round < 200; ++round) {
    QElapsedTimer t;
    t.start();
    int n = 0;
    for (const QUrl& u : fixed) n += sb.GetReputationForUrl(u).has_value();
    for (const QUrl& u : cached) n += sb.GetReputationForUrl(u).has_value();
    // Nanoseconds become microseconds per URL: a round of 56,000 ns over 6 fixed and 50 other URLs
    // gives 1.00.
    classify.push_back(t.nsecsElapsed() / 1e3 / (fixed.size() + cached.size()));
    // n is a count and cannot be negative; testing it keeps the answers in use.
    if (n < 0) return 1;
  }
  std::vector<double> hover;
  for (int i = 0; i < 2000; ++i) {
    // The number in the host makes every URL new: i = 100 gives news100.shop3 with utm=100. It is
    // built before the timer starts, so parsing is not measured.
    const QUrl u(QStringLiteral("https://news%1.shop%2.example.org/a/b?utm=%1").arg(i).arg(i % 97));
    QElapsedTimer t;
    t.start();
    sb.GetReputationForUrl(u);
    hover.push_back(t.nsecsElapsed() / 1e3);
  }
  printf("classify_us: %.2f (limit 20)\n", median(classify));
  printf("hover_main_thread_us: %.2f (limit 200)\n", median(hover));
  // The percentile below needs sorted values: with 2,000 hovers it reads index 1980, which leaves
  // 19 above it.
  std::sort(hover.begin(), hover.end());
  printf("hover_main_thread_us_p99: %.2f\n", hover[hover.size() * 99 / 100]);
  return 0;
}
