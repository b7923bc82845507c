// The filter and error banners.
#include "ui/list/view/MessageBanners.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/QuillImage.h"

namespace skylark {

namespace {

// Three views each paint a stored string, and their other methods mostly change that string and
// ask for a redraw. The filter and error banners listen for notifications delivered on the main
// queue, while the fetch notice is called directly. What the filter banner and the notice need
// from the list comes through hooks, each tested before its call because it may be unset. Only the
// error banner moves itself, by animating between two frames worked out from its superview.
constexpr double kStatusRight = 10 + 60;

// Both stops have the same colour, so the gradient comes out as a flat line, one unit high along
// the top edge.
void drawTopLine(KCanvas& canvas, const QRectF& bounds, double width) {
  const QColor line = KColor::deviceHSB(210.0f / 360.0f, 0.03f, 0.2f, 0.1f);
  canvas.drawGradient(KPath::rect(QRectF(0, bounds.y(), width, 1)), {{line, 0}, {line, 1}}, 90);
}

template <class View>
NotificationCenter::Token onMain(const QString& name, View* view, std::function<void(View&, const Notification&)> fn) {
  // A notification may be delivered after the view is destroyed. The guarded pointer is null by
  // then and the handler does nothing.
  QPointer<View> self(view);
  return NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(), [self, fn](const Notification& n) {
    if (self) fn(*self, n);
  });
}

}  // namespace

// ---- the filter banner

MessageFilterLogView::MessageFilterLogView(const QRectF& frame) : FlippedView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  const double w = frame.width();
  clear_ = new BlockBtn(QRectF(w - 30, 10, 12, 12));
  clear_->setAutoresizingMask(kViewMinXMargin);
  const KImage cross = KImageRegistry::shared().imageNamed(QStringLiteral("x_pressed"));
  clear_->setImage(KImage(quill::imageTintedWithColor(cross.pixels(), Colors::sharedColors().whiteColor())));
  clear_->setActionBlock([this](KButton*) { clearFilter(); });
  addSubview(clear_);
  filterAnimation_ = onMain<MessageFilterLogView>(QStringLiteral("filterAnimation"), this,
                                                  [](MessageFilterLogView& v, const Notification&) { v.renameFilter(); });
  // The note's own contents are ignored: the address is read from the hook at that moment. With no
  // hook the handler passes nullopt, and the label stays as it was.
  scopeNote_ = onMain<MessageFilterLogView>(QStringLiteral("scopetext"), this, [](MessageFilterLogView& v, const Notification&) {
    v.scopeText(v.hooks_.filters ? v.hooks_.filters().scopeMail : std::nullopt);
  });
}

// Starts at 70 - 2 = 68, just left of where the fixed label's box (10 to 70) ends. The width is
// taken from the current frame, so the label follows a resize without being stored.
QRectF MessageFilterLogView::scopeLabelFrame() const {
  return QRectF(kStatusRight - 2, 7, frame().width() - kStatusRight - 10, 24);
}

void MessageFilterLogView::renameFilter() {
  if (!hooks_.filters) return;
  // When the switches give no text the last name stays on the banner.
  if (const std::optional<QString> text = FilterBannerText(hooks_.filters())) {
    scope_ = *text;
    setNeedsDisplay();
  }
}

void MessageFilterLogView::scopeText(const std::optional<QString>& senderMail) {
  if (!senderMail) return;
  scope_ = *senderMail;
  setNeedsDisplay();
}

void MessageFilterLogView::clearFilter() {
  // Only passes the request on. The label keeps its text until a later notification changes it.
  if (hooks_.clearFilters) hooks_.clearFilters();
}

void MessageFilterLogView::drawRect(KCanvas& canvas, const QRectF&) {
  const Colors& colors = Colors::sharedColors();
  const QRectF b = bounds();
  // The last stretch is a thin edge: in a banner 30 high the second colour is reached at 28.5 and
  // the third fills in over the remaining 1.5.
  canvas.drawGradient(KPath::rect(b), {{colors.selection2(), 0.0}, {colors.selection3(), 0.95}, {colors.selection1(), 1.0}}, 90);
  drawTopLine(canvas, b, frame().width());
  const QColor text = KColor::deviceHSB(200.0f / 360.0f, 0.01f, 1.0f, 1);
  auto label = [&](const QString& s, const QRectF& r) {
    KTextCell cell(s, KFont::system(13), text);
    cell.setTruncatesLastVisibleLine(true);
    canvas.drawText(cell, r);
  };
  label(QStringLiteral("Filtering:"), QRectF(10, 7, 60, 24));
  label(scope_, scopeLabelFrame());
}

// ---- the error banner

MessageErrorView::MessageErrorView(const QRectF& frame) : FlippedView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  show_ = onMain<MessageErrorView>(QStringLiteral("showErrorMessage"), this, [](MessageErrorView& v, const Notification& n) {
    // A note that carries no string becomes nullopt, which ShowErrorMessage takes as "keep the
    // present text".
    const auto text = n.objectAs<QString>();
    v.ShowErrorMessage(text ? std::optional<QString>(*text) : std::nullopt);
  });
  hide_ = onMain<MessageErrorView>(QStringLiteral("hideErrorMessage"), this,
                                   [](MessageErrorView& v, const Notification&) { v.HideErrorMessage(); });
}

QRectF MessageErrorView::shownFrame() const {
  const KView* parent = superview();
  const double h = frame().height();
  // In a parent 600 high a banner of 30 stands at y 573 and reaches 603, so its lowest 3 units lie
  // beyond the parent's edge. Without a superview the current frame is returned and the slide goes
  // nowhere.
  return parent ? QRectF(0, parent->frame().height() - h + 3, parent->frame().width(), h) : frame();
}

QRectF MessageErrorView::hiddenFrame() const {
  const KView* parent = superview();
  return parent ? QRectF(0, parent->frame().height(), parent->frame().width(), frame().height()) : frame();
}

void MessageErrorView::slideTo(const QRectF& target) {
  KAnimator::shared().runAnimationGroup([&](KAnimationContext&) { KAnimator::shared().animator(this).setFrame(target); });
}

void MessageErrorView::ShowErrorMessage(const std::optional<QString>& text) {
  if (text) text_ = *text;
  setNeedsDisplay();
  slideTo(shownFrame());
}

void MessageErrorView::HideErrorMessage() {
  // The words go before the slide starts, so the banner leaves blank. A later ShowErrorMessage
  // without a text then has nothing older to show.
  text_.clear();
  setNeedsDisplay();
  slideTo(hiddenFrame());
}

void MessageErrorView::drawRect(KCanvas& canvas, const QRectF&) {
  // At least 1 by 1, so the gradient never gets an empty rectangle.
  const double w = std::max(1.0, frame().width()), h = std::max(1.0, frame().height());
  const QColor error = Colors::sharedColors().error();
  canvas.drawGradient(KPath::rect(QRectF(0, 0, w, h)), {{error, 0}, {error, 1}}, 90);
  KTextCell cell(text_, KFont::named(QStringLiteral("helvetica neue bold"), 12), KColor::deviceHSB(34.0f / 360.0f, 0, 1.0f, 1));
  cell.setAlignment(KTextCell::Alignment::centre);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(0, 1, frame().width(), 18));
}

// ---- the fetch notice

void MessageNotyView::notyView(bool showFetchProgress) {
  if (showFetchProgress) ShowNoty();
  else HideNoty();
}

void MessageNotyView::ShowNoty() {
  // A notice already on screen only needs new numbers. Otherwise the banners' layout is asked to
  // run. The visible_ flag is not changed here but through setVisible.
  if (visible_) RefreshNoty();
  else if (hooks_.filterAnimation) hooks_.filterAnimation();
}

void MessageNotyView::HideNoty() {
  // The mirror of ShowNoty: a visible notice asks for the layout, a hidden one just brings its
  // text up to date.
  if (visible_) {
    if (hooks_.filterAnimation) hooks_.filterAnimation();
  } else {
    RefreshNoty();
  }
}

void MessageNotyView::RefreshNoty() {
  // Without the hook the counts are 0 and 0, and the text reads "Fetch 0/0".
  const auto [local, online] = hooks_.selectedAccountCounts ? hooks_.selectedAccountCounts() : std::pair<qint64, qint64>{0, 0};
  text_ = QStringLiteral("Fetch %1/%2").arg(local).arg(online);
  setNeedsDisplay();
}

void MessageNotyView::drawRect(KCanvas& canvas, const QRectF&) {
  KTextCell cell(text_, KFont::named(QStringLiteral("helvetica"), 12), KColor::deviceHSB(41.0f / 360.0f, 1.0f, 0.8f, 1));
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(34, 7, frame().width(), 18));
}

}  // namespace skylark
