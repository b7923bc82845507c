// Pieces shared by the scroll view tests: a document of fixed-height rows that keeps a view only
// for the rows in view, a scroll view that records what reached its scrollWheel, and Qt events.
#pragma once

#include "platform/ui/KCanvas.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTrackingArea.h"

#include <QApplication>
#include <QWheelEvent>

#include <map>
#include <vector>

namespace skylark::testing {

// The pointer far from every view for the length of a test (the overlay scroller holds its knob
// shown while the pointer is over it).
struct PointerAway {
  PointerAway() { KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); }); }
  ~PointerAway() { KTrackingArea::setPointerLocator({}); }
};

class RowsDocument : public KDocumentView {
 public:
  RowsDocument(double width, long long rows, double rowHeight)
      : KDocumentView(QSizeF(width, rows * rowHeight)), rowHeight_(rowHeight), rows_(rows) {}

  void tileVisibleRect(const QRectF& visible) override {
    ++tiles;
    const long long first = std::max(0LL, (long long)(visible.top() / rowHeight_));
    const long long last = std::min(rows_ - 1, (long long)((visible.bottom() - 1e-9) / rowHeight_));
    for (auto it = views.begin(); it != views.end();) {
      if (it->first < first || it->first > last) {
        delete it->second;
        it = views.erase(it);
      } else {
        ++it;
      }
    }
    for (long long r = first; r <= last && !visible.isEmpty(); ++r) {
      if (views.count(r)) continue;
      auto* row = new KView;
      row->setDrawingBlock([r](KView& v, KCanvas& c, const QRectF&) {
        c.setFillColor(QColor::fromHsv(int(r * 37 % 360), 120, 230));
        c.fillRect(v.bounds().adjusted(0, 1, 0, -1));
      });
      placeSubview(row, rowRect(r));
      views[r] = row;
    }
  }
  QRectF rowRect(long long r) const { return QRectF(0, r * rowHeight_, documentSize().width(), rowHeight_); }

  std::map<long long, KView*> views;
  int tiles = 0;

 private:
  double rowHeight_;
  long long rows_;
};

class RecordingScrollView : public KScrollView {
 public:
  using KScrollView::KScrollView;
  struct Seen {
    KWheelEvent::Phase phase;
    bool synthetic;
    bool inverted;
    QPointF delta;
    QPointF originBefore;
  };
  void scrollWheel(KWheelEvent& e) override {
    seen.push_back({e.phase, e.synthetic, e.invertedFromDevice, e.delta, contentView()->boundsOrigin()});
    if (doubleLines && e.isLineBased()) e.delta.ry() *= 2;  // the message list's wheel
    if (swipeWhenHorizontal && e.phase == KWheelEvent::Phase::Began)
      swiping = std::abs(e.delta.x()) > std::abs(e.delta.y());
    if (swiping) {
      suppressVerticalScrollForGesture();
      return;
    }
    KScrollView::scrollWheel(e);
  }
  void magnifyWithEvent(const KMagnifyEvent& e) override { magnifications.push_back(e.magnification); }

  std::vector<Seen> seen;
  std::vector<double> magnifications;
  bool doubleLines = false;
  bool swipeWhenHorizontal = false;
  bool swiping = false;
};

inline void sendWheel(QWidget* to, QPoint pixels, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase,
                      bool inverted = false) {
  QWheelEvent e(QPointF(20, 20), to->mapToGlobal(QPointF(20, 20)), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                inverted);
  QApplication::sendEvent(to, &e);
}
inline void notch(QWidget* to, int notches) { sendWheel(to, {}, QPoint(0, 120 * notches)); }
// A trackpad event with its phase: pixels towards the top of the document are positive.
inline void pad(QWidget* to, Qt::ScrollPhase phase, int dy, int dx = 0) {
  sendWheel(to, QPoint(dx, dy), QPoint(dx * 8, dy * 8), phase);
}

}  // namespace skylark::testing
