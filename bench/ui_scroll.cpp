// Scrolling a virtual document of 20,000,000 points (200,000 rows of 100) in an 800 x 600 view:
// the thread CPU time of handling one 40-point wheel step (alone, and with the copy on screen and
// the tiling it posts), against a QScrollArea handling the same step over a tall widget (its copy
// included), and the screen area repainted per step (the union of paint events), against the
// whole view. Medians of 400 steps, best of 5 rounds.
#include "platform/ui/KCanvas.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTrackingArea.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace skylark;

namespace {

constexpr int kWidth = 800, kHeight = 600, kStep = 40, kSteps = 400;

double threadMicros() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rows as a message list makes them: one view per row in view, the rest never made.
class Rows : public KDocumentView {
 public:
  Rows() : KDocumentView(QSizeF(kWidth, 200000.0 * 100)) {}
  void tileVisibleRect(const QRectF& visible) override {
    const long long first = (long long)(visible.top() / 100), last = (long long)((visible.bottom() - 1e-9) / 100);
    for (auto it = views_.begin(); it != views_.end();) {
      if (it->first < first || it->first > last) {
        delete it->second;
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
    for (long long r = first; r <= last; ++r) {
      if (views_.count(r)) continue;
      auto* row = new KView;
      row->setDrawingBlock([r](KView& v, KCanvas& c, const QRectF&) {
        c.setFillColor(QColor::fromHsv(int(r * 37 % 360), 90, 240));
        c.fillRect(v.bounds().adjusted(0, 1, 0, -1));
      });
      placeSubview(row, QRectF(0, r * 100.0, kWidth, 100));
      views_[r] = row;
    }
  }

 private:
  std::map<long long, KView*> views_;
};

class PaintedRegion : public QObject {
 public:
  explicit PaintedRegion(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  QRegion region;
  double area() const {
    double a = 0;
    for (const QRect& r : region) a += double(r.width()) * r.height();
    return a;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      if (auto* w = qobject_cast<QWidget*>(o); w && w->window() == window_)
        region += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window_, QPoint()));
    return false;
  }

 private:
  QWidget* window_;
};

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// One notch down, handled; answers the thread CPU time of the handling alone.
double step(QWidget* to) {
  QWheelEvent e(QPointF(100, 100), to->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  const double t0 = threadMicros();
  QApplication::sendEvent(to, &e);
  return threadMicros() - t0;
}

struct Result {
  double eventUs, areaPerStep, withCopyUs = 0;
};

Result measureKit() {
  QWidget window;
  window.resize(kWidth, kHeight);
  auto* view = new KScrollView(QRectF(0, 0, kWidth, kHeight), &window);
  view->setLineScroll(kStep);
  auto* rows = new Rows;
  view->setDocumentView(rows);
  view->contentView()->setBackgroundColor(Qt::white);
  window.show();
  settle();
  rows->scrollPoint(QPointF(0, 10000000));
  settle();
  PaintedRegion painted(&window);
  std::vector<double> times, areas, withCopy;
  for (int i = 0; i < kSteps; ++i) {
    painted.region = QRegion();
    const double handled = step(view);
    // The copy on screen and the tiling of the rows that came into view, posted by the step.
    const double t0 = threadMicros();
    QCoreApplication::sendPostedEvents(rows);
    withCopy.push_back(handled + threadMicros() - t0);
    times.push_back(handled);
    settle();
    areas.push_back(painted.area());
  }
  return {median(times), median(areas), median(withCopy)};
}

// The anchor: Qt's own scroll area over one tall opaque widget of the same rows.
class TallRows : public QWidget {
 public:
  TallRows() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kWidth, 1000000);
  }
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.fillRect(e->rect(), Qt::white);
    for (int r = e->rect().top() / 100; r <= e->rect().bottom() / 100; ++r)
      p.fillRect(QRect(0, r * 100 + 1, kWidth, 98), QColor::fromHsv(r * 37 % 360, 90, 240));
  }
};

Result measureScrollArea() {
  QScrollArea area;
  area.resize(kWidth, kHeight);
  area.setFrameShape(QFrame::NoFrame);
  area.setWidget(new TallRows);
  area.show();
  settle();
  area.verticalScrollBar()->setValue(500000);
  settle();
  PaintedRegion painted(&area);
  std::vector<double> times, areas;
  for (int i = 0; i < kSteps; ++i) {
    painted.region = QRegion();
    times.push_back(step(area.viewport()));
    settle();
    areas.push_back(painted.area());
  }
  return {median(times), median(areas)};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  measureKit();  // warm-up
  std::vector<double> kitUs, kitArea, anchorUs, anchorArea, kitCopyUs;
  for (int round = 0; round < 5; ++round) {
    const Result kit = measureKit();
    const Result anchor = measureScrollArea();
    kitUs.push_back(kit.eventUs);
    kitArea.push_back(kit.areaPerStep);
    kitCopyUs.push_back(kit.withCopyUs);
    anchorUs.push_back(anchor.eventUs);
    anchorArea.push_back(anchor.areaPerStep);
  }
  std::printf("scroll_event_us: %.2f\n", *std::min_element(kitUs.begin(), kitUs.end()));
  std::printf("scroll_event_with_copy_us: %.2f\n", *std::min_element(kitCopyUs.begin(), kitCopyUs.end()));
  std::printf("scroll_event_anchor_qscrollarea_us: %.2f\n", *std::min_element(anchorUs.begin(), anchorUs.end()));
  std::printf("scroll_repaint_area: %.0f\n", median(kitArea));
  std::printf("scroll_repaint_area_limit: %d\n", 2 * kStep * kWidth);
  std::printf("scroll_repaint_anchor_qscrollarea_area: %.0f\n", median(anchorArea));
  std::printf("scroll_full_view_area: %d\n", kWidth * kHeight);
  return 0;
}
