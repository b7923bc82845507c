// The spam filter over the real bogofilter and a word list trained on a made-up corpus: scoring
// 1,000 new messages (their files read, then the filter's batches) against bogofilter run
// directly on the same files in one child plus the bare reads, both in the same run; the children
// the 1,000 take; and the longest the main thread goes without running its queue while 500
// messages are trained.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "scripting/BogofilterSpam.h"
#include "support/SpamCorpus.h"

using namespace skylark;
using Steady = std::chrono::steady_clock;

namespace {

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

QList<QByteArray> readAll(const QStringList& paths) {
  QList<QByteArray> out;
  out.reserve(paths.size());
  for (const QString& p : paths) {
    QFile f(p);
    if (f.open(QIODevice::ReadOnly)) out << f.readAll();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!BogofilterSpam::installed()) {
    std::fprintf(stderr, "bogofilter is not installed (scripts/setup-deps)\n");
    return 1;
  }
  QTemporaryDir dir;
  QRandomGenerator random(1000);
  BogofilterSpam::Options options;
  options.wordListFolder = dir.filePath(QStringLiteral("bogofilter"));
  const auto filter = BogofilterSpam::create(options);
  filter->setEnabled(true);
  QList<QByteArray> spam, good;
  for (int i = 1; i <= 100; ++i) spam << testing::corpusMessage(i, true, random), good << testing::corpusMessage(i, false, random);
  if (filter->train(spam, BogofilterSpam::Kind::Spam) || filter->train(good, BogofilterSpam::Kind::Good)) {
    std::fprintf(stderr, "the word list was not trained\n");
    return 1;
  }
  // 1,000 new messages as files, spam and good in turn.
  QStringList paths;
  QDir().mkpath(dir.filePath(QStringLiteral("new")));
  for (int i = 0; i < 1000; ++i) {
    const QString path = dir.filePath(QStringLiteral("new/%1").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(testing::corpusMessage(10'000 + i, i % 2 == 0, random, {}, QStringLiteral("bench.test")));
    paths << path;
  }
  (void)readAll(paths);  // the files in the page cache for every reading below

  double bestAnchor = 1e9, bestReads = 1e9, bestScore = 1e9;
  qint64 children = 0;
  int spamFound = 0;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Steady::now();
    const QList<QByteArray> read = readAll(paths);
    bestReads = std::min(bestReads, ms(Steady::now() - t0));
    t0 = Steady::now();
    QProcess bogofilter;
    QStringList args{QStringLiteral("-d"), options.wordListFolder, QStringLiteral("-T"), QStringLiteral("-B")};
    args << paths;
    bogofilter.start(QStringLiteral("bogofilter"), args);
    bogofilter.waitForFinished(120'000);
    (void)bogofilter.readAllStandardOutput();
    bestAnchor = std::min(bestAnchor, ms(Steady::now() - t0));

    t0 = Steady::now();
    const qint64 before = filter->childrenStarted();
    const QList<qint64> scores = filter->getScoresForMessages(readAll(paths));
    bestScore = std::min(bestScore, ms(Steady::now() - t0));
    children = filter->childrenStarted() - before;
    spamFound = int(std::count(scores.cbegin(), scores.cend(), 100));
    Q_UNUSED(read);
  }
  std::printf("anchor_read_1000_ms: %.1f\n", bestReads);
  std::printf("anchor_bogofilter_batch_ms: %.1f\n", bestAnchor);
  std::printf("score_1000_ms: %.1f\n", bestScore);
  std::printf("score_ratio: %.2f (limit 1.3)\n", bestScore / (bestAnchor + bestReads));
  std::printf("children_1000: %lld (limit 5)\n", static_cast<long long>(children));
  std::printf("spam_found_1000: %d of 500\n", spamFound);

  // 500 messages trained the menu's way (queued on the filter's own queue) while the main thread
  // runs its queue: the longest gap between two of its turns.
  QList<QByteArray> training;
  for (int i = 0; i < 500; ++i) training << testing::corpusMessage(20'000 + i, true, random, {}, QStringLiteral("train.test"));
  std::atomic<bool> trained{false};
  double longest = 0;
  auto last = Steady::now();
  filter->addToSpamMessages(training);
  std::thread waiter([&] {
    filter->drain();
    trained = true;
  });
  while (!trained.load()) {
    MainQueue::shared()->pumpUntil([] { return true; }, std::chrono::milliseconds(1));
    const auto now = Steady::now();
    longest = std::max(longest, ms(now - last));
    last = now;
  }
  waiter.join();
  std::printf("train_500_main_stall_ms: %.2f (limit 16)\n", longest);
  return 0;
}
