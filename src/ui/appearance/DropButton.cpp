// The badge button: badge and cross drawing, the delayed tooltip, the menu under the button.
#include "ui/appearance/DropButton.h"

#include <QPointer>

#include <chrono>

#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTrackingArea.h"

namespace skylark {

// Paints a count badge and an error cross over the normal button and runs a delayed tooltip. The
// badge state sits behind mutex_: setters store under the lock and post a redraw to the main
// thread, and drawDecorations copies the state before painting. The tooltip fields have no lock,
// so they belong to the main thread. didEnter starts a timer that ends in showTooltipNow; didExit
// only detaches the window, which is kept for the next showing until the tooltip is disabled.
DropButton::DropButton(const QRectF& frame, QWidget* parent) : FadeButton(frame, 0.5, parent) { setUp(); }

DropButton::DropButton(const QRectF& frame, const KImage& image, QWidget* parent) : FadeButton(frame, 0.5, parent) {
  setUp();
  setBordered(false);
  setImage(image);
  setImageScaling(KImageScaling::proportionallyUpOrDown);
}

DropButton::~DropButton() = default;

void DropButton::setUp() {
  setButtonType(KButtonType::momentaryChange);
  setTarget(this);
  baloonColor_ = KColor::deviceRGB(1, 0, 0, 1);
  setAcceptsFirstResponder(false);
  KNotificationCenter::defaultCenter().addObserver(this, kBaloonsVisibilityNotification, [this](const Notification&) {
    if (!indicator().isEmpty()) update();
  });
}

void DropButton::redrawOnMain() {
  // The button may be destroyed before the main queue reaches this task; the QPointer is null by
  // then and the redraw is dropped.
  KScheduler::shared().dispatchMain([self = QPointer<DropButton>(this)] {
    if (self) self->update();
  });
}

void DropButton::AssignIndicator(const QString& text) {
  {
    std::lock_guard lock(mutex_);
    // A null string is ignored, unlike the empty one, which clears the badge. Returning here also
    // skips the redraw.
    if (text.isNull() || indicator_.toLower() == text.toLower()) return;
    indicator_ = text;
  }
  redrawOnMain();
}

void DropButton::AssignError(bool inError) {
  {
    std::lock_guard lock(mutex_);
    if (inError_ == inError) return;
    inError_ = inError;
  }
  redrawOnMain();
}

void DropButton::AssignBaloonColor(const QColor& color) {
  {
    std::lock_guard lock(mutex_);
    baloonColor_ = color;
  }
  redrawOnMain();
}

void DropButton::AssignIsGrosso(bool grosso) {
  {
    std::lock_guard lock(mutex_);
    grosso_ = grosso;
  }
  redrawOnMain();
}

QString DropButton::indicator() const {
  std::lock_guard lock(mutex_);
  return indicator_;
}

bool DropButton::inError() const {
  std::lock_guard lock(mutex_);
  return inError_;
}

bool DropButton::grosso() const {
  std::lock_guard lock(mutex_);
  return grosso_;
}

QColor DropButton::baloonColor() const {
  std::lock_guard lock(mutex_);
  return baloonColor_;
}

// ---- the tooltip

void DropButton::AssignSuperToolTip(const QString& text) {
  tooltipEnabled_ = true;
  tooltipString_ = text;
}

void DropButton::EnableSuperToolTip(bool enabled) {
  tooltipEnabled_ = enabled;
  if (enabled) return;
  showTooltip_ = false;
  // The label goes away with its window, so its pointer must be cleared in the same step or
  // showTooltipNow would write through a dangling one.
  if (tooltipWindow_) tooltipWindow_->detach();
  tooltipWindow_.reset();
  tooltipLabel_ = nullptr;
}

std::shared_ptr<TooltipAccount> DropButton::account() const {
  const std::any& o = cell().representedObject();
  // The pointer form of any_cast gives null on a type mismatch instead of throwing. The match is
  // exact: a shared_ptr to a derived class stored as such is not found.
  if (auto* a = std::any_cast<std::shared_ptr<TooltipAccount>>(&o)) return *a;
  return nullptr;
}

QString DropButton::tooltipText() const {
  if (auto a = account()) return a->accountUserNamePlusCounts();
  return tooltipString_;
}

std::unique_ptr<KAttachedWindow> DropButton::attachedTooltip() {
  auto* label = new KLabel(QRectF(30, 0, 180, 20));
  label->setFont(KFont::named(QStringLiteral("helvetica"), 13));
  label->setTextColor(KColor::hsbDegrees(210, 0.12f, 0.35f, 1));
  label->setStringValue(tooltipText());
  label->sizeToFit();
  const QPointF anchor = mapTo(window(), bounds().center());
  auto w = std::make_unique<KAttachedWindow>(label, window(), anchor, KAttachedWindow::Side::right, kTooltipDistance);
  w->setHasArrow(true);
  w->setArrowBaseWidth(0);
  w->setArrowHeight(6);
  w->setDrawsRoundCornerBesideArrow(true);
  // With saturation 0 and brightness 1 this is white at 90 percent opacity, whatever the hue.
  w->setBackgroundColor(KColor::deviceHSB(211.f / 360.f, 0, 1, 0.9f));
  w->setViewMargin(9);
  w->setBorderWidth(0);
  w->setCornerRadius(30);
  tooltipLabel_ = label;
  return w;
}

bool DropButton::isInAnimationZone() const {
  return QRectF(0, 0, frame().width(), frame().height()).contains(KTrackingArea::pointerLocation(this));
}

void DropButton::showTooltipNow() {
  // Leaving does not cancel the timer, so the pointer is checked again here. Enter at 0 ms, leave
  // at 100 and enter again at 300: the first timer shows the tooltip at 400, and the second, at
  // 700, finds showTooltip_ set and stops.
  if (!isInAnimationZone() || showTooltip_) return;
  showTooltip_ = true;
  if (!tooltipWindow_) tooltipWindow_ = attachedTooltip();
  // The window is reused, so text and size are renewed at each showing; an account's counts may
  // have changed since the last one.
  tooltipLabel_->setStringValue(tooltipText());
  tooltipLabel_->sizeToFit();
  tooltipWindow_->refit();
  tooltipWindow_->attach();
}

void DropButton::didEnter() {
  // This tests the assigned string, not tooltipText(), so a button with an account also needs a
  // non-empty assigned text before its tooltip appears.
  if (!tooltipEnabled_ || tooltipString_.isEmpty()) return;
  KScheduler::shared().after(std::chrono::milliseconds(400), KScheduler::mainQueue(),
                             [self = QPointer<DropButton>(this)] {
                               if (self && self->tooltipEnabled_) self->showTooltipNow();
                             });
}

void DropButton::didExit() {
  if (!tooltipEnabled_) return;
  showTooltip_ = false;
  if (tooltipWindow_) tooltipWindow_->detach();
}

void DropButton::Show(KMenu* menu) {
  if (menu) menu->popUpBelow(this);
}

// ---- drawing

bool DropButton::badgePreference(bool inboxCount) const {
  // Answers two questions: false asks whether badges are drawn at all, true whether they count the
  // inbox. A store given through setPrefs wins over the application's.
  std::shared_ptr<const PreferenceModel> prefs = prefs_;
  if (!prefs) {
    auto logic = Logic::sharedLogic();
    prefs = logic ? logic->prefs() : nullptr;
  }
  if (!prefs) return !inboxCount;  // the defaults: badges on, unread counts
  return inboxCount ? prefs->PrefUseInboxCount() : prefs->PrefUseBaloons();
}

void DropButton::drawRect(KCanvas& canvas, const QRectF& dirty) {
  KButton::drawRect(canvas, dirty);
  drawDecorations(canvas);
}

void DropButton::drawDecorations(KCanvas& canvas) const {
  QString text;
  bool large = false, error = false;
  {
    // Copy first, then draw unlocked: the mutex is not recursive, so calling indicator() or
    // another locking getter inside this block would deadlock.
    std::lock_guard lock(mutex_);
    text = indicator_;
    large = grosso_;
    error = inError_;
  }
  if (!large && !text.isEmpty() && badgePreference(false))
    drawBadge(canvas, frame().width(), text, badgePreference(true));
  if (error) drawErrorCross(canvas, large);
}

void DropButton::drawBadge(KCanvas& canvas, double width, const QString& text, bool inboxCount) {
  static const KFont font = KFont::named(QStringLiteral("helvetica"), 10);
  const QSizeF measured = KCanvas::measure(text, font, 20);
  // In a button 40 wide, text measuring 10 is raised to 16, so the pill runs from x 25 to 39; text
  // measuring 24 gives 17 to 39. The right edge thus stays put and the badge grows leftwards.
  const double bw = std::max(kMinimumBadgeWidth, measured.width());
  const QColor fill = inboxCount ? KColor::deviceHSB(211.f / 360.f, 0.7f, 1, 0.8f)
                                 : KColor::calibratedHSB(0.02f, 0.9f, 1, 0.8f);
  canvas.drawGradient(KPath::roundedRect(QRectF(width - bw + 1, 0, bw - 2, 14), 7, 7), {{fill, 0.3}, {fill, 1.0}},
                      90);
  KTextCell cell(text, font, KColor::hsbDegrees(210, 0, 1, 1));
  cell.setAlignment(KTextCell::Alignment::centre);
  canvas.drawText(cell, QRectF(width - bw, 1, bw, 16));
}

void DropButton::drawErrorCross(KCanvas& canvas, bool grosso) {
  const QColor red = KColor::calibratedRGB(1.0f, 0.114f, 0.114f, 1.0f);
  // Fixed coordinates, independent of the frame: the cross spans 24 points normally and 39 in the
  // large mode.
  const double lo = grosso ? 3 : 8, hi = grosso ? 42 : 32;
  const QPointF strokes[2][2] = {{{lo, hi}, {hi, lo}}, {{hi, hi}, {lo, lo}}};
  for (const auto& s : strokes) {
    canvas.save();
    KPath p;
    p.moveTo(s[0]);
    p.lineTo(s[1]);
    p.setLineWidth(grosso ? 4 : 2);
    canvas.setStrokeColor(red);
    canvas.stroke(p);
    canvas.restore();
  }
}

}  // namespace skylark
