// Data detectors: 1 MB of mixed text through the detectors on a worker thread; 1,000 matches
// rewritten in the page, in all and per slice; and the time to a message's first frame with the
// detectors running after its load against without them, in the same run.
#include "BenchStats.h"
#include "BenchWeb.h"

#include "platform/web/HtmlPrepass.h"
#include "platform/web/PageDetectors.h"

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

namespace {

// Texts pair sentence i with i + 2, modulo 5, so the plain one at index 3 turns up in two of every
// five texts: at i = 3, and at i = 1, where it comes second.
const QString kSentences[] = {
    QStringLiteral("Dear team, the meeting moved to March 15, 2024 at 10:30 am in the big room."),
    QStringLiteral("Please call the front desk on (650) 253-0000 if the door is locked again."),
    QStringLiteral("The slides are at https://intranet.example.com/slides/q3?id=42 for everyone."),
    QStringLiteral("Nothing to detect in this sentence at all, it is just plain words and numbers 12 and 7."),
    QStringLiteral("Write to ann.lee@example.org or visit www.example.org before 2024-04-01."),
};

struct Rewrite {
  // The -1 stays only when no finished signal came; a status without these keys would read as 0
  // instead.
  double totalMs = -1;
  double maxSliceMs = -1;
  int anchors = 0;
};

Rewrite rewrite(Page& p, int setting, const std::shared_ptr<QThreadPool>& detectorPool) {
  Rewrite r;
  PageDetectors detectors(p.page, TextDetector(TextDetector::kindsForSetting(setting), QLocale(QLocale::English, QLocale::UnitedStates), {}, detectorPool),
                          QStringLiteral("calendar.skylark.invalid"));
  bool over = false;
  // Connected before run(), so an early finish is not missed. The lambda writes to this function's
  // locals, which is sound because the detectors object is itself a local and ends with the call.
  QObject::connect(&detectors, &PageDetectors::finished, [&](int anchors, bool, const QVariantMap& status) {
    r.anchors = anchors;
    r.totalMs = status.value(QStringLiteral("totalMs")).toDouble();
    r.maxSliceMs = status.value(QStringLiteral("maxSliceMs")).toDouble();
    over = true;
  });
  detectors.run();
  // After 60 s without a finish the result goes back unfilled, with anchors at 0, which the
  // caller's check for 1,000 turns into a failed run.
  waitFor([&] { return over; }, 60000);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  prepareWebEnvironment();
  MailWebProfile::prepareProcess();
  QApplication app(argc, argv);
  // The detectors' own pool, one for the run as the program's root makes it.
  const std::shared_ptr<QThreadPool> detectorPool = TextDetector::makePool();

  // 1 MB of paragraphs, as the page script hands them over.
  QStringList texts;
  qsizetype size = 0;
  // The size counts UTF-16 units, not bytes, and the loop stops with the first text that reaches
  // 1,048,576, so the total runs over by less than one text.
  for (int i = 0; size < 1024 * 1024; ++i) {
    const QString t = kSentences[i % 5] + u' ' + kSentences[(i + 2) % 5];
    size += t.size();
    texts << t;
  }
  const TextDetector detector(TextDetector::kindsForSetting(0), QLocale(QLocale::English, QLocale::UnitedStates), {}, detectorPool);
  std::vector<double> detect;
  int found = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    // The lambda works on this thread's variables by reference; wait() must come before found is
    // read or the worker deleted. The time includes creating and starting the thread.
    QThread* worker = QThread::create([&] {
      const auto batch = detector.detect(texts, 0);
      // Reset each round, so the printed count is that of one pass and not the sum of five.
      found = 0;
      for (const auto& list : batch.matches) found += int(list.size());
    });
    worker->start();
    worker->wait();
    detect.push_back(t.nsecsElapsed() / 1e6);
    delete worker;
  }

  // Loads that are not recorded, so that first-use costs stay out of the figures below.
  for (int i = 0; i < 3; ++i) {
    Page warm = makePage("<p>warm</p>", 10 + i, 600);
    loadMs(warm);
  }
  // 1,000 matches in 1,000 paragraphs.
  QString page;
  for (int i = 0; i < 1000; ++i) page += QStringLiteral("<p>Item %1: the details are at www.site%1.example for now.</p>").arg(i);
  std::vector<double> total, slices;
  for (int round = 0; round < 5; ++round) {
    // A fresh page each round, since the rewrite changes the document it runs on.
    Page p = makePage(prepareMessageHtml(page, {}).toUtf8(), 200 + round, 600);
    loadMs(p);
    const Rewrite r = rewrite(p, 2, detectorPool);
    if (r.anchors != 1000) {
      fprintf(stderr, "expected 1000 anchors, got %d\n", r.anchors);
      return 1;
    }
    total.push_back(r.totalMs);
    slices.push_back(r.maxSliceMs);
    benchWebProfile()->schemeHandler()->unregisterPage(p.token);
  }

  // The first frame of a message with and without the detectors set off at its load's end.
  QString message;
  for (int i = 0; i < 40; ++i) message += QStringLiteral("<p>") + kSentences[i % 5] + QStringLiteral("</p>");
  std::vector<double> off, on;
  for (int round = 0; round < 20; ++round) {
    for (const bool detectors : {false, true}) {
      // The bool adds 0 or 1, so each load has its own number: round 0 takes 300 and 301, round 19
      // takes 338 and 339.
      Page p = makePage(prepareMessageHtml(message, {}).toUtf8(), 300 + 2 * round + detectors, 600);
      std::unique_ptr<PageDetectors> run;
      if (detectors) {
        run = std::make_unique<PageDetectors>(p.page, TextDetector(TextDetector::kindsForSetting(0), QLocale(), {}, detectorPool),
                                               QStringLiteral("calendar.skylark.invalid"));
        // With the detectors as context object, the connection goes when they do, and the captured
        // pointer is not used after its end.
        QObject::connect(p.page, &QWebEnginePage::loadFinished, run.get(), [&run] { run->run(); });
      }
      (detectors ? on : off).push_back(loadMs(p));
      settle(30);
      benchWebProfile()->schemeHandler()->unregisterPage(p.token);
    }
  }
  printf("detect_1mb_ms: %.2f (limit 150; %d matches)\n", median(detect), found);
  printf("rewrite_1000_ms: %.2f (limit 50)\n", median(total));
  // The worst slice of all rounds, not a median, as one long slice is enough to stall the page.
  // The limits are only printed; exceeding one does not change the exit code.
  printf("rewrite_max_slice_ms: %.2f (limit 8)\n", *std::max_element(slices.begin(), slices.end()));
  printf("select_to_first_frame_ms_off: %.2f\n", median(off));
  printf("select_to_first_frame_ms_on: %.2f\n", median(on));
  printf("first_frame_ratio: %.2f (limit 1.1)\n", median(on) / median(off));
  return 0;
}
