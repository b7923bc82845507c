/*
 * Shows a link's address along the bottom edge of the parent widget and colours it in two steps.
 * webviewurl opens or closes the strip through ShowUrlView and Hide; ShowUrlView sets a starting
 * tone and asks the checker at once, and safebrowseupdate asks again when an answer arrives later.
 * lookFor turns an answer into tone, text and icon without touching the widget, and drawRect
 * paints from tone_ and iconShown_. While showing_ is true ShowUrlView ignores further links, so
 * Hide has to run first.
 */
#include "ui/reader/HoveredLinkBar.h"

#include "platform/foundation/Notification.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"

#include <QCoreApplication>
#include <QLabel>

namespace skylark {

HoveredLinkBar::HoveredLinkBar(const QRectF& frame, Ports ports, QWidget* parent) : KView(frame, parent), ports_(std::move(ports)) {
  auto label = [this](Qt::Alignment align) {
    auto* l = new QLabel(this);
    l->setAlignment(align | Qt::AlignVCenter);
    QFont font(QStringLiteral("Helvetica Neue"), 12);
    font.setBold(true);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    l->setTextFormat(Qt::PlainText);  // mail's URLs are never markup
    return l;
  };
  urlField_ = label(Qt::AlignLeft);
  urlField_->setGeometry(QRectF(0, 2, frame.width(), 20).toRect());
  description_ = label(Qt::AlignRight);
  description_->hide();
  KNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("webviewurl"), [this](const Notification& n) {
    webviewurl(n.userInfo.value(QStringLiteral("url")).toUrl());
  });
  if (ports_.checker) connect(ports_.checker, &SafeBrowsing::fetched, this, &HoveredLinkBar::safebrowseupdate);
}

// The notification lambda holds a bare this, so it has to be removed here; Qt drops the checker
// connection by itself when the receiver is destroyed.
HoveredLinkBar::~HoveredLinkBar() { KNotificationCenter::defaultCenter().removeObserver(this); }

QColor HoveredLinkBar::baseColor() const {
  const Palette& p = ports_.palette;
  switch (tone_) {
    case Tone::Gray: return p.gray;
    case Tone::Green: return p.green;
    case Tone::Yellow: return p.yellow;
    case Tone::Red: return p.red;
    case Tone::Redirect: return p.redirect;
  }
  return p.gray;
}

void HoveredLinkBar::webviewurl(const QUrl& url) {
  if (url.isEmpty()) {
    Hide();
    return;
  }
  // Only showing depends on the key window: the empty URL above is handled first, so a bar opened
  // before the focus moved can still close.
  if (inKeyWindow()) ShowUrlView(url);
}

void HoveredLinkBar::ShowUrlView(const QUrl& url) {
  if (!parentWidget() || !prefs().useGpu || showing_) return;
  showing_ = true;
  currentUrl_ = url;
  tone_ = prefs().useWot ? Tone::Green : Tone::Gray;
  const QWidget* host = parentWidget();
  setFrame(QRectF(0, host->height() - kHeight, std::max(1, host->width()), kHeight));
  const double w = width(), h = height();
  // In a host 800 wide the address gets 0 to 680 and the description 680 to 780, leaving 20 at the
  // right; max keeps the address at least 1 wide in a narrow pane.
  urlField_->setGeometry(QRectF(0, h - kHeight, std::max(1.0, w - 120), kHeight).toRect());
  description_->setGeometry(QRectF(w - 120, h - kHeight, 100, kHeight).toRect());
  description_->hide();
  urlField_->setText(QStringLiteral("  ") + url.toString(QUrl::FullyEncoded));
  iconShown_ = false;
  // Tone, description and icon are reset before this call because it only adds to them: without an
  // answer the bar would otherwise keep the previous link's marks.
  CheckUrlReputation();
  show();
  update();
}

HoveredLinkBar::Look HoveredLinkBar::lookFor(const Reputation& answer) {
  Look look;
  if (!answer || answer->size() != 2) return look;
  const int reputation = answer->at(0), confidence = answer->at(1);
  if (confidence <= 0) return look;
  if (reputation <= 0) {
    switch (reputation) {
      case -1: look = {Tone::Redirect, QCoreApplication::translate("HoveredLinkBar", "Redirect"), false}; break;
      case -2: look = {Tone::Redirect, QCoreApplication::translate("HoveredLinkBar", "Mail"), false}; break;
      case -3: look = {Tone::Green, QCoreApplication::translate("HoveredLinkBar", "Phone Number"), false}; break;
      case -4: look = {Tone::Green, QCoreApplication::translate("HoveredLinkBar", "Local File"), false}; break;
      case -5: look = {Tone::Green, QCoreApplication::translate("HoveredLinkBar", "Calendar"), false}; break;
      default: break;  // no host, one label: nothing changes
    }
    return look;
  }
  // Positive scores get the icon: {25, 10} is red, {45, 10} yellow and {80, 10} green, while {80,
  // 0} has already returned an empty Look for lack of confidence.
  look.icon = true;
  if (reputation <= 30) look.tone = Tone::Red;
  else if (reputation <= 58) look.tone = Tone::Yellow;
  else if (reputation >= 60) look.tone = Tone::Green;
  return look;
}

void HoveredLinkBar::CheckUrlReputation() {
  if (!prefs().useGpu || !prefs().useWot || !ports_.checker) return;
  const Look look = lookFor(ports_.checker->GetReputationForUrl(currentUrl_));
  if (look.tone) tone_ = *look.tone;
  if (!look.description.isEmpty()) {
    description_->setText(look.description);
    description_->show();
  }
  if (look.icon) iconShown_ = true;
  update();
}

void HoveredLinkBar::safebrowseupdate(const QUrl& url) {
  if (!showing_ || !prefs().useWot || !inKeyWindow()) return;
  if (url == currentUrl_) CheckUrlReputation();
}

void HoveredLinkBar::Hide() {
  if (!showing_) return;
  currentUrl_ = QUrl();
  hide();
  setFrame(QRectF(10, -100, std::max(1, width()), 22));
  showing_ = false;
}

void HoveredLinkBar::drawRect(KCanvas& canvas, const QRectF& dirty) {
  canvas.setFillColor(baseColor());
  canvas.fillRect(dirty);
  if (iconShown_) {
    // The reputation mark: a small disc in the bar's tone, outlined in white.
    const QRectF disc(width() - 50, (height() - 14) / 2, 14, 14);
    // At width 800 the 14 wide disc starts at 750, within the description's area; a single Look
    // never carries both text and icon. The inset of 3 leaves a centre 8 wide in the bar's tone.
    canvas.setFillColor(KColor::deviceWhite(1, 0.9f));
    canvas.fill(KPath::oval(disc));
    canvas.setFillColor(baseColor());
    canvas.fill(KPath::oval(disc.adjusted(3, 3, -3, -3)));
  }
}

}  // namespace skylark
