// The Echo row theme: its layout, then its painting over that layout.
#include "ui/list/rows/EchoTheme.h"

#include <QHash>

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowDrawingSteps.h"
#include "ui/list/rows/RowElements.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

// Builds a mail row in two passes: the first turns content and context into a list of framed
// parts, the second walks that list and draws each part. The list's order is the paint order, so
// later parts lie over earlier ones. Painting goes back to the content for colours, pictures and
// folders, so both passes must be given the same content and context. Button frames are recorded
// beside the list and are not painted here.
constexpr qint64 kEcho = 6;

void text(KCanvas& canvas, const QString& string, const KFont& font, const QColor& color, const QRectF& frame,
          std::optional<QColor> background, KTextCell::Alignment alignment = KTextCell::Alignment::left,
          bool truncates = true, bool wraps = false) {
  drawTextCell(canvas, string, font, color, frame, background, {alignment, truncates, wraps});
}

}  // namespace

// Widths stretch with the row while most vertical positions are fixed. The steps depend on each
// other beyond paint order: n, the sender's width, places the marks after it, p from the account
// picture shifts the badge, and k from the badge narrows the subject.
RowLayout layoutEcho(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const RowFonts& fonts = RowFonts::shared(ctx.osVersion);
  RowLayout l;
  l.width = size.width();
  l.height = size.height();
  const double W = l.width, H = l.height;
  auto add = [&l](RowPart part, QRectF frame, QString text = {}, int index = -1) {
    l.items.push_back({part, frame, std::move(text), index});
  };

  // Room given up on the right: 50 points by the sender while sending, 150 by the excerpt while
  // queued.
  const int s = c.isSending() ? 50 : 0;
  const int q = c.queuedForSending() ? 150 : 0;
  // The indent follows the setting alone, so a row without an account colour is indented too. L is
  // 67 with the indent and pictures, and 25 with neither.
  const int a = ctx.useProfileColor ? 10 : 0;
  const int L = ctx.showImages ? a + 57 : a + 25;
  int k = 0;
  int p = 0;

  // 1. Background: the flat selection, or the white card with its two hairlines.
  add(RowPart::background, QRectF(0, 0, W, H));
  if (!ctx.selected) {
    add(RowPart::bottomLine, QRectF(0, H - 1, W, 1));
    add(RowPart::topLine, QRectF(0, 0, W, 1));
  }
  // 2. Folder chips, at most six, in the extended layout.
  if (ctx.extendedLayout) {
    // With L 57 and a name 30.6 wide, the chip covers 58 to 92, its text starts at 62, and x
    // becomes 97, so the next chip starts at 98.
    double x = L;
    for (int i = 0; i < c.folders.size(); ++i) {
      const QString& name = c.folders[i].cleanedName;
      const double tw = measuredWidth(name, fonts.chip, 18);
      add(RowPart::chip, QRectF(x + 1, 80, std::floor(tw) + 4, 18), {}, i);
      add(RowPart::chipText, QRectF(x + 5, 83, tw, 18), name, i);
      if (i == 5) break;
      x = std::trunc(x + tw + 10);
    }
  }
  // 3. The state word.
  const StateWord word = stateWordFull(c, Colors::sharedColors());
  const double sw = measuredWidth(word.text, fonts.line, 20);
  add(RowPart::stateWord, QRectF(L, 5.5, 400, 20), word.text);
  // 4. The sender's light copy, one point lower.
  const QString sender = senderLine(c);
  // The sender's frame ends 135 points before the right edge, or 185 while sending. With W 400, L
  // 57, sw 30 and nothing being sent, n is 178.
  double n = W - (L + sw + s) - 135;
  add(RowPart::senderLight, QRectF(L + sw, 7, n, 20), sender);
  // 5. The folder triangle, outside the extended layout.
  if (!ctx.extendedLayout && c.triangle && c.triangle->color.isValid())
    add(RowPart::triangle, QRectF(W - 14.5, 3, 11.5, 11.5));
  // 6. The sender.
  add(RowPart::sender, QRectF(L + sw, 6, n, 20), sender);
  // Both sender frames keep the full width. From here n is at most the text's own width, so the
  // marks follow a short name closely and a long one at its frame's end.
  n = std::min(n, measuredWidth(sender, fonts.line, 20));
  // 7. The account picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) {
    add(RowPart::accountPicture, QRectF(W - 36, 26, 16, 16));
    p = -21;
  }
  // 8. The conversation badge.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    const double w = measuredWidth(count, fonts.badge, 14);
    // The width is taken off the subject as well. With W 400, w 10 and the account picture shown,
    // bx is 352 and the badge ends at 362, just before the picture at 364; without the picture bx
    // is 373.
    k = int(w + 2);
    const double bx = std::ceil(W - w - 18 + p + 0.5);
    add(RowPart::badge, rectRule(bx, 27, w, 14));
    add(RowPart::badgeText, rectRule(bx, 27, w, 14), count);
  }
  // 9. The attachment mark and the important indicator after the sender.
  if (c.attachmentCount > 0) {
    // The mark is 17 points wide and starts one point before the name's end, so the important
    // indicator moves from 1 to 23 points past the name.
    add(RowPart::attachment, flooredRectRule(L + sw + n - 1, 8, 17, 16));
    if (ctx.useImportant) l.buttons.important = flooredRectRule(std::ceil(L + sw + n + 23), 10, 12, 12);
  } else if (ctx.useImportant) {
    l.buttons.important = flooredRectRule(std::ceil(L + sw + n + 1), 10, 12, 12);
  }
  // 10. The subject.
  add(RowPart::subject, QRectF(L, 23, W - k - 20 - L - 35, 20), c.subject);
  // 11. The date, unless the hover buttons cover it.
  if (!(ctx.menuVisible && !c.isLocal)) add(RowPart::date, QRectF(W - 157, 6, 140, 20), c.getDataStringX);
  // 12. The star.
  l.buttons.star = flooredRectRule(a + 1, 6, 18, 18);
  // 13. The excerpt, two lines.
  if (!c.isActivelySending()) add(RowPart::excerpt, rectRule(std::ceil(double(L)), 41, W - 50 - L - q, 38), c.excerpt);
  // 14. The icon column.
  const double markX = ctx.showImages ? a + 41 : a + 5;
  const double markY = ctx.showImages ? 10 : 46;
  if (ctx.showImages) {
    l.buttons.unread = flooredRectRule(a + 23, 64, sizes.unread.width(), sizes.unread.height());
    l.buttons.flag = flooredRectRule(std::floor(W - 32), 61, sizes.flag.width(), sizes.flag.height());
  } else {
    l.buttons.unread = flooredRectRule(a + 6, 29, sizes.unread.width(), sizes.unread.height());
    // Replaces the star frame from step 12, two points further right.
    l.buttons.star = flooredRectRule(a + 3, 6, 18, 18);
  }
  // Both marks share one frame, so on a message that was answered and forwarded the forward mark
  // is painted last.
  if (c.isReplied) add(RowPart::replyMark, QRectF(markX, markY, 12, 12));
  if (c.isForwarded) add(RowPart::forwardMark, QRectF(markX, markY, 12, 12));
  // 15. The sender's picture.
  if (ctx.showImages) add(RowPart::avatar, QRectF(a + 13, 26, 33, 33), c.avatarAddress);
  // 16. The send progress.
  if (c.isSending() && c.isActivelySending()) {
    // Whole points throughout: with W 400 and L 57 the track is 243 long, and a progress of 40
    // gives a bar of 97. A bar of 2 points or less is left out.
    const qint64 b = qint64(W - (L + 100));
    add(RowPart::sendTrack, rectRule(L, 68, double(b), 5));
    const qint64 g = b > 0 ? b * qint64(c.sendingProgress) / 100 : 0;
    if (g > 2) add(RowPart::sendBar, QRectF(L, 68, double(g), 5));
  }
  // 17. The memo tint.
  if (c.memocolor) add(RowPart::memo, rectRule(0, 0, W, H));
  // 18. The account bar.
  if (ctx.useProfileColor && c.accountColor) add(RowPart::accountBar, QRectF(0, 0, 6, H));

  // The sender width handed back is the one limited by the text, not the frame's.
  l.stateWidth = sw;
  l.senderWidth = n;
  l.badgeAllowance = k;
  return l;
}

// Which parts exist was settled by the layout. The memo colour, account colour and triangle are
// dereferenced unchecked because their parts are added only when those values are set.
void paintEcho(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx, const Colors& colors) {
  const RowFonts& fonts = RowFonts::shared(ctx.osVersion);
  const QColor fieldBackground = colorforTextFields(ctx, colors);
  const bool unread = unreadLooking(c, ctx);
  // Only the colour is used from this call; the text comes from the layout, which measured it.
  const StateWord word = stateWordFull(c, colors);
  const double W = l.width;
  for (const RowItem& item : l.items) {
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::background:
        if (ctx.selected) {
          const QColor sel = ctx.focused ? colors.selGrad2() : colors.selGrad2x();
          flatRect(canvas, f, sel);
        } else {
          flatRect(canvas, f, KColor::calibratedHSB(0.6111111f, 0, 1, 1));
        }
        break;
      case RowPart::bottomLine:
        flatRect(canvas, f, KColor::deviceHSB(0.5833333f, 0, 0.95f, 1));
        break;
      case RowPart::topLine:
        flatRect(canvas, f, KColor::deviceHSB(0.5833333f, 0, 1, 1));
        break;
      case RowPart::chip:
        // The index points into the folder list the layout walked, so that list must not have
        // changed since.
        flatFill(canvas, KPath::roundedRect(f, 3, 3), c.folders[item.index].color, {0.3, 1});
        break;
      case RowPart::chipText:
        text(canvas, item.text, fonts.chip, KColor::white(), f, std::nullopt, KTextCell::Alignment::left, false);
        break;
      case RowPart::stateWord:
        text(canvas, item.text, fonts.line, word.color, f, fieldBackground);
        break;
      case RowPart::senderLight:
        // Painted before the sender and one point higher up in the list's order, this copy lies
        // under it and shows only at the lower edge of the letters.
        text(canvas, item.text, fonts.line, KColor::deviceHSB(0.5833333f, 0, 1, 0.8f), f, fieldBackground);
        break;
      case RowPart::triangle:
        // The right angle sits in the row's top right corner, matching the layout's frame. The
        // folder colour is made opaque whatever alpha it carries.
        drawPlusDarker(canvas, [&](KCanvas& k) {
          KPath path;
          path.moveTo(QPointF(W - 3, 14.5));
          path.lineTo(QPointF(W - 3, 3));
          path.lineTo(QPointF(W - 14.5, 3));
          path.close();
          QColor color = c.triangle->color;
          color.setAlphaF(1);
          k.setFillColor(color);
          k.fill(path);
        });
        break;
      case RowPart::sender:
        text(canvas, item.text, fonts.line, colors.excerptColorNew(), f, fieldBackground);
        break;
      case RowPart::accountPicture:
        if (!c.accountPicture.isNull()) {
          KImage picture = c.accountPicture;
          picture.setFlipped(false);
          picture.setSize(QSizeF(16, 16));
          canvas.drawImage(picture, f, QRectF(), KCompositing::sourceOver, 1, true);
        }
        break;
      case RowPart::badge:
        flatFill(canvas, KPath::roundedRect(f, 2, 2), colors.threads(), {0.3, 1});
        break;
      case RowPart::badgeText:
        // Measured to fit its frame exactly: truncating it inside the cell's insets would leave
        // an ellipsis where the count belongs.
        text(canvas, item.text, fonts.badge, KColor::deviceHSB(0, 0, 1, 1), badgeDigitsFrame(f, fonts.badge),
             std::nullopt, KTextCell::Alignment::centre, false);
        break;
      case RowPart::attachment: {
        const KImage mark = preparedMark(QStringLiteral("attach"), colors.excerptColorNew(), QSizeF(17, 16), true);
        if (!mark.isNull()) canvas.drawImage(mark, f, QRectF(), KCompositing::sourceOver, 1, true);
        break;
      }
      case RowPart::subject:
        // The unread look changes the subject's font and colour, while the sender is drawn the
        // same either way.
        text(canvas, item.text, unread ? fonts.subjectBold : fonts.subject,
             unread ? colors.subjectColor() : colors.excerptColorNew(), f, fieldBackground);
        break;
      case RowPart::date:
        text(canvas, item.text, fonts.date, colors.dateColor(), f, std::nullopt, KTextCell::Alignment::right);
        break;
      case RowPart::excerpt:
        text(canvas, item.text, fonts.line, colors.excerptColorNew(), f, fieldBackground, KTextCell::Alignment::left,
             true, true);
        break;
      case RowPart::replyMark:
      case RowPart::forwardMark: {
        const QString name = item.part == RowPart::replyMark ? QStringLiteral("b_reply") : QStringLiteral("b_forwarded");
        const KImage mark = preparedMark(name, colors.excerptColor(), QSizeF(12, 12), false);
        if (!mark.isNull()) canvas.drawImage(mark, f, QRectF(), KCompositing::sourceOver, 1, true);
        break;
      }
      case RowPart::avatar: {
        // Prepared pictures are kept per address and theme, with no size in the key, so the block
        // must prepare every Echo avatar alike. Changing its size or corners needs no other key
        // only because the cache lives in memory.
        KImage picture = IconProxy::pictureIn(
            ctx.pictures, item.text, kEcho, [](const KImage& source) {
              KImage copy = source;
              return copy.scaledCopy(QSizeF(33, 33), 1.0, true, 20.0, true);
            });
        if (!picture.isNull()) {
          picture.setSize(QSizeF(33, 33));
          canvas.drawImage(picture, f, QRectF(), KCompositing::sourceOver, 1, false);
        }
        break;
      }
      case RowPart::sendTrack:
        flatFill(canvas, KPath::roundedRect(f, 3, 3), KColor::deviceHSB(0.1138889f, 0, 0.7f, 0.8f), {0, 0.5});
        break;
      case RowPart::sendBar:
        flatFill(canvas, KPath::roundedRect(f, 3, 3), colors.sending(), {0, 1});
        break;
      case RowPart::memo:
        flatRect(canvas, f, *c.memocolor);
        break;
      case RowPart::accountBar:
        drawPlusDarker(canvas, [&](KCanvas& k) {
          // The bar's alpha is fixed at 0.9, replacing the one in the account colour.
          QColor bar = *c.accountColor;
          bar.setAlphaF(0.9);
          flatRect(k, f, bar);
        });
        break;
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
