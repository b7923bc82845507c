// The POP rebuild sheet: its label, its bar and its panel.
#include "settings/accounts/RebuildView.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/SheetPanels.h"

namespace skylark {

Notification RebuildPop3Notice(qint64 count, qint64 total) {
  return Notification(kRebuildPop3, std::make_shared<QVariantList>(QVariantList{count, total}));
}

RebuildView::RebuildView(const QRectF& frame) : ManageView(frame) {
  setObjectName(QStringLiteral("RebuildView"));
  BasicLayout();
  // Taken on the posting thread: only numbers are kept there, the views are touched on the main thread.
  QPointer<RebuildView> self(this);
  // The observer lives as long as the token in observer_. The handler gets its own reference to
  // the shared numbers, so it can finish storing them after the view is gone.
  observer_ = NotificationCenter::defaultCenter().addObserver(kRebuildPop3, nullptr, [latest = latest_, self](const Notification& n) {
    take(latest, self, n);
  });
}

RebuildView::~RebuildView() {
  // No handler starts after this; a draw already queued finds the view gone.
  observer_.reset();
}

void RebuildView::BasicLayout() {
  linkDesk_ = new KTextField(QRectF(0, 20, bounds().width(), 53), KTextField::kLabel);
  linkDesk_->setAlignment(KTextCell::Alignment::centre);
  linkDesk_->setStringValue(QString());
  addSubview(linkDesk_);
}

qint64 RebuildView::percentFor(qint64 count, qint64 total) {
  // Keeps the division below from meeting a zero total. With 3 of 120 the result is 300 / 120 = 2,
  // the fraction dropped.
  if (total <= 0) return 0;
  return count * 100 / total;
}

QString RebuildView::textFor(qint64 count, qint64 total) {
  return L("Detecting Messages") + QStringLiteral(" %1/%2").arg(count).arg(total);
}

qint64 RebuildView::fillWidth(qint64 percent, double sheetWidth) {
  // The track leaves 20 points free on either side. A sheet 420 wide has a track of 400, so 2
  // percent fills 8 points; a sheet narrower than 40 gives 0.
  const qint64 w = std::max<qint64>(0, qint64(std::floor(sheetWidth - 40)));
  return std::clamp<qint64>(percent, 0, 100) * w / 100;
}

void RebuildView::Rebuild(const Notification& notification) { take(latest_, QPointer<RebuildView>(this), notification); }

void RebuildView::take(const std::shared_ptr<Latest>& latest, QPointer<RebuildView> self, const Notification& notification) {
  const auto list = notification.objectAs<QVariantList>();
  // The list is read by position, count first and total second, in the order RebuildPop3Notice
  // builds it.
  if (!list || list->size() != 2) return;
  bool countOk = false, totalOk = false;
  const qint64 count = list->at(0).toLongLong(&countOk), total = list->at(1).toLongLong(&totalOk);
  if (!countOk || !totalOk) return;
  {
    // Both numbers change under one lock, so a draw cannot pair the count of one notice with the
    // total of another.
    std::lock_guard lock(latest->lock);
    latest->count = count;
    latest->total = total;
  }
  // One draw waits at a time; it takes the newest numbers when it runs.
  if (latest->pending.exchange(true)) return;
  MainQueue::shared()->async([self] {
    if (!self) return;
    // Before the first draw the clock is not running; a full interval is assumed then, so the
    // first notice shows without delay.
    const qint64 since = self->sinceDraw_.isValid() ? self->sinceDraw_.elapsed() : kDrawEveryMs;
    if (since >= kDrawEveryMs) {
      self->takeLatest();
      return;
    }
    // Waits out the rest of the interval: 10 ms after the last draw, that is 23 ms. The pending
    // flag stays set meanwhile, so further notices only replace the numbers.
    QTimer::singleShot(int(kDrawEveryMs - since), self, [self] {
      if (self) self->takeLatest();
    });
  });
}

void RebuildView::takeLatest() {
  // Cleared before the numbers are read. A notice arriving in between then queues another draw;
  // cleared afterwards, the last notice's numbers could stay undrawn.
  latest_->pending.store(false);
  qint64 count, total;
  {
    std::lock_guard lock(latest_->lock);
    count = latest_->count;
    total = latest_->total;
  }
  sinceDraw_.start();
  ++draws_;
  setRebuildingProgress(percentFor(count, total));
  linkDesk_->setStringValue(textFor(count, total));
}

void RebuildView::setRebuildingProgress(qint64 percent) {
  rebuildingProgress_ = percent;
  setNeedsDisplay();
}

void RebuildView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  ManageView::drawRect(canvas, dirty);
  const qint64 p = fillWidth(rebuildingProgress_, bounds().width());
  // The fill is drawn 2 points narrower than p, so a smaller p would leave it no width. The track
  // is skipped too: at 420 wide nothing shows at 0 percent, and 1 percent gives p = 4.
  if (p <= 2) return;
  const double w = std::floor(bounds().width() - 40);
  const auto grey = [](double brightness) { return QColor::fromHsvF(0, 0, brightness, 1); };
  const auto bar = [&](const QRectF& r, double first, double second) {
    canvas.drawGradient(KPath::roundedRect(r, 6, 6), {{grey(first), 0}, {grey(second), 1}}, 90);
  };
  // Three layers, back to front: the rim, the track inset by 1 point, and the fill. At 100 percent
  // p equals w, so the fill covers the track exactly.
  bar(QRectF(20, 64, w, 16), 0.6, 0.65);
  bar(QRectF(21, 65, w - 2, 14), 0.75, 0.8);
  bar(QRectF(21, 65, double(p) - 2, 14), 0.95, 0.9);
}

Panel* RebuildView::Show(QWidget* parent, const std::shared_ptr<AccountModel>& account, const RebuildStarter& start) {
  if (!start) return nullptr;
  auto* view = new RebuildView(QRectF(0, 0, kWidth, kHeight));
  Panel* panel = PutUpSheet(view, parent, L("Rebuild Pop"), QStringLiteral("RebuildPopPanel"));
  // The sheet observes from here on; the rebuild's first notice comes after this.
  QPointer<Panel> shown(panel);
  // The completion may come on any thread, so closing is passed to the main queue. The panel is
  // held weakly because it may be gone by then.
  start(account, [shown] {
    MainQueue::shared()->async([shown] {
      if (shown) skylark::HideSheetPanel(shown);
    });
  });
  return panel;
}

}  // namespace skylark
