/*
 * Paints plug-in banners as a stack of rounded, tinted boxes, one per banner. setBanners stores
 * the list that drawRect and lineText read, and asks for a redraw but does not resize the bar. The
 * owner has to set the height, which heightFor works out from the same line height and gap that
 * drawRect uses, so the two must change together.
 */
#include "ui/reader/PluginBannerBar.h"

#include <QFontMetricsF>

#include <algorithm>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"

namespace skylark {

namespace {

constexpr double kLeft = 42, kRight = 20, kGap = 4;

// Note leaves the switch and shares the final return with any value that has no case of its own.
QColor fillOf(MessageBanner::Tone tone) {
  switch (tone) {
    case MessageBanner::Tone::Good: return KColor::deviceHSB(0.36f, 0.18f, 0.95f, 1);
    case MessageBanner::Tone::Warning: return KColor::deviceHSB(0.11f, 0.30f, 1.0f, 1);
    case MessageBanner::Tone::Note: break;
  }
  return KColor::deviceHSB(0.5833333f, 0.10f, 0.97f, 1);
}

}  // namespace

PluginBannerBar::PluginBannerBar(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewWidthSizable);
}

// The extra kGap matches the space above the first box. Two banners give 28 * 2 + 4 = 60: the
// boxes span 4 to 28 and 32 to 56. Six banners count as four, 116, and none gives 0.
double PluginBannerBar::heightFor(qsizetype banners) {
  return banners <= 0 ? 0 : kLineHeight * double(std::min<qsizetype>(banners, kMaxLines)) + kGap;
}

void PluginBannerBar::setBanners(QList<MessageBanner> banners) {
  banners_ = std::move(banners);
  // Banners past the fourth are dropped here, so banners() and the tooltip leave them out too. The
  // tooltip carries the kept ones unshortened.
  if (banners_.size() > kMaxLines) banners_.resize(kMaxLines);
  QStringList tips;
  for (const MessageBanner& b : banners_) tips << b.plugin + QStringLiteral(": ") + b.text;
  setToolTip(tips.join(u'\n'));
  setNeedsDisplay();
}

QString PluginBannerBar::lineText(int index) const {
  if (index < 0 || index >= banners_.size()) return {};
  const MessageBanner& b = banners_.at(index);
  const QFontMetricsF metrics = KFont::system(12).metrics();
  // The 16 is the padding of 8 on each side of the text inside the box.
  const double room = std::max(0.0, bounds().width() - kLeft - kRight - 16);
  return metrics.elidedText(b.plugin + QStringLiteral(": ") + b.text, Qt::ElideRight, room);
}

void PluginBannerBar::drawRect(KCanvas& canvas, const QRectF&) {
  const KFont bold = KFont::boldSystem(12), plain = KFont::system(12);
  const double line = plain.metrics().height();
  const double width = std::max(0.0, bounds().width() - kLeft - kRight);
  for (int i = 0; i < banners_.size(); ++i) {
    const MessageBanner& b = banners_.at(i);
    const QRectF box(kLeft, kGap + kLineHeight * i, width, kLineHeight - kGap);
    canvas.setFillColor(fillOf(b.tone));
    canvas.fill(KPath::roundedRect(box, 5, 5));
    // The name in bold, then the text in the room left; both shortened when the bar is narrow.
    const double y = box.y() + (box.height() - line) / 2;
    // The name gets at most half the box, so a long one cannot push the text out. In a bar 400
    // wide the box runs from 42 to 380 and the name may take 169. A name 60 wide puts the text at
    // 42 + 8 + 60 + 6 = 116, with 372 - 116 = 256 left for it.
    const QString name = bold.metrics().elidedText(b.plugin + QStringLiteral(":"), Qt::ElideRight, box.width() / 2);
    const double nameWidth = std::ceil(bold.metrics().horizontalAdvance(name));
    canvas.drawText(KTextCell(name, bold, KColor::deviceWhite(0.15f, 1)), QRectF(box.x() + 8, y, nameWidth + 2, line));
    const double textX = box.x() + 8 + nameWidth + 6;
    const double room = std::max(0.0, box.right() - 8 - textX);
    canvas.drawText(KTextCell(plain.metrics().elidedText(b.text, Qt::ElideRight, room), plain, KColor::deviceWhite(0.15f, 1)),
                    QRectF(textX, y, room, line));
  }
}

}  // namespace skylark
