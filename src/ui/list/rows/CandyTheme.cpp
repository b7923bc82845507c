// The Candy row theme: its layout, then its painting over that layout.
#include "ui/list/rows/CandyTheme.h"

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawingSteps.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

constexpr qint64 kCandy = 2;
constexpr double kCard = 90;

struct Fonts {
  explicit Fonts(qint64 os)
      : tab(KFont::boldSystem(10)),
        word(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 15, 15, false, os)),
        sender(KFont::forSystemVersion(QStringLiteral("helvetica"), 15, 15, false, os)),
        senderBold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 15, 15, true, os)),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
        subject(KFont::forSystemVersion(QStringLiteral("helvetica"), 14.5, 14, false, os)),
        date(KFont::named(QStringLiteral("helvetica"), 13)),
        excerpt(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)) {}
  KFont tab, word, sender, senderBold, badge, subject, date, excerpt;
};

// The state word: the local words as they stand, and the draft and spam tests after the
// sending word, so the last that holds wins.
StateWord candyStateWord(const RowContent& c, const Colors& colors) {
  StateWord word{QString(), KColor::black()};
  if (c.isLocal) word = localDraftWord(c, colors, false);
  if (c.isLocalSent) word = {QStringLiteral("Local Sent"), colors.localsent()};
  if (c.isSending()) word = {StringForSending(c), ColorForSending(c, colors)};
  if (c.isFolderDraft) word = {localized("Draft"), colors.draft()};
  else if (c.isFolderSpam) word = {QStringLiteral("SPAM"), colors.spam()};
  return word;
}

QColor tabColor(const RowFolder& folder) { return folder.color.isValid() ? folder.color : KColor::lightGray(); }

}  // namespace

const QList<RowFolder>& candyTabs(const RowContent& c, qint64 code) {
  if (code == 55 || code == 56 || code == 6) return c.allFolders;
  if (code == 9) return c.foldersInOrder;
  return c.otherFolders;
}

RowLayout layoutCandy(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  RowBuilder l(size);
  const double W = l.width, H = l.height;

  const int L = ctx.showImages ? 73 : 28;
  const int E = c.isSending() ? 50 : 0;
  const QList<RowFolder>& tabs = candyTabs(c, ctx.folderCode);
  const int n = int(tabs.size());
  int B = 0;

  // 1. The white row; 2. the dark backing under card and tabs.
  l.add(RowPart::background, QRectF(0, 0, W, H));
  l.add(RowPart::backing, QRectF(8.5, 4.5, W - 17, 90 + 15 * n));
  // 3. The frame around a selected card.
  if (ctx.selected) l.add(RowPart::selectionFrame, QRectF(5, 1, std::max(W - 10, 1.0), std::max(H - 2, 1.0) - 1));
  // 4. The folder tabs, the first lowest, each later one covering the upper part of the one before.
  double t = 15 * (n - 1) + 95;
  for (int i = 0; i < n; ++i, t -= 15) {
    l.add(RowPart::tab, rectRule(8, t - 10, W - 17, 24), {}, i, tabColor(tabs[i]));
    l.add(RowPart::tabLabel, QRectF(L + 0.5, t + 1, W - 20, 17), tabs[i].cleanedName, i, tabColor(tabs[i]));
  }
  // 5. The card.
  l.add(RowPart::card, rectRule(8, 4, W - 17, kCard));
  // 6. The unread dot and the flag.
  l.buttons.unread = flooredRectRule(13, 73, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(W - 32, 56, sizes.flag.width(), sizes.flag.height());
  // 7. The reply mark, and the forward mark below it (or in its place).
  double m = 56;
  if (c.isReplied) {
    l.add(RowPart::replyMark, QRectF(13, m, 12, 12));
    m = 73;
  }
  if (c.forwarded > 0) l.add(RowPart::forwardMark, QRectF(13, m, 12, 12));
  // 8. The state word.
  const StateWord word = candyStateWord(c, colors);
  const double S = measuredWidth(word.text, fonts.word, 20);
  l.add(RowPart::stateWord, QRectF(L, 13, 400, 25), word.text, -1, word.color);
  // 9. The sender line, which carries the unread look.
  const QString sender = senderLine(c);
  const double A = W - (L + S + E) - 135;
  l.add(RowPart::sender, QRectF(L + S, 12, A, 30), sender);
  const double N = std::min(A, measuredWidth(sender, c.isUnreadX ? fonts.senderBold : fonts.sender, 20));
  // 10. The conversation badge with its count.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    const double w = measuredWidth(count, fonts.badge, 14);
    B = int(w + 2);
    const QRectF badge(std::ceil(W - w - 18.5), 34, w, 14);
    l.add(RowPart::badge, badge);
    l.add(RowPart::badgeText, badge, count);
  }
  // 11. The attachment mark and the important button after the sender.
  if (c.attachmentCount > 0) {
    l.add(RowPart::attachment, flooredRectRule(std::ceil(L + N + S), 14, 17, 16));
    if (ctx.useImportant) l.buttons.important = flooredRectRule(std::ceil(L + N + 1 + 17 + S + 3), 16, 12, 12);
  } else if (ctx.useImportant) {
    l.buttons.important = flooredRectRule(std::ceil(L + N + S), 16, 12, 12);
  }
  // 12. The subject.
  l.add(RowPart::subject, QRectF(L, 32, W - B - L - 45, 20), c.subject);
  // 13. The date, unless the hover buttons cover it.
  if (!ctx.menuVisible || c.isLocal) l.add(RowPart::date, QRectF(W - 155, 13, 140, 20), c.getDataStringX);
  // 14. The excerpt with a light copy a point below it.
  if (!c.isActivelySending()) {
    l.add(RowPart::excerptLight, QRectF(28, 54, W - 80, 40), c.excerpt);
    l.add(RowPart::excerpt, QRectF(28, 53, W - 80, 40), c.excerpt);
  }
  // 15. The star beside the date.
  if (!ctx.menuVisible) {
    const double d = measuredWidth(c.getDataStringX, fonts.date, 20);
    l.buttons.star = flooredRectRule(W - d - 25, 14, 18, 18);
  }
  // 16. The sender's picture; 17. the account's picture in the All Accounts scope.
  if (ctx.showImages) l.add(RowPart::avatar, QRectF(28, 14, 38, 38), c.avatarAddress);
  if (ctx.profileImages && ctx.allInbox) l.add(RowPart::accountPicture, QRectF(W - 34, 72, 16, 16));
  // 18. The send progress: its width follows the text column, the bar starts at the card's edge.
  if (c.isSending() && c.isActivelySending()) {
    const qint64 P = qint64(W - (L + 100));
    l.add(RowPart::sendTrack, rectRule(28, 69, double(P), 7));
    const qint64 f = P > 0 ? P * qint64(c.sendingProgress) / 100 : 0;
    if (f > 2) l.add(RowPart::sendBar, QRectF(29, 70, double(f - 2), 6));
  }
  // 19. The priority strip along the card's top edge.
  if (ctx.usePriority && c.xPriority > 0) {
    if (c.xPriority == 1 || c.xPriority == 2)
      l.add(RowPart::priorityStrip, QRectF(10, 5, W - 21, 5), QStringLiteral("tintred"));
    if (c.xPriority == 4 || c.xPriority == 5)
      l.add(RowPart::priorityStrip, QRectF(10, 5, W - 21, 4), QStringLiteral("tintyellow"));
  }
  // 20. The memo colour; 21. the account tint, both over the whole card.
  if (c.memocolor) l.add(RowPart::memo, rectRule(9, 5, W - 18, kCard - 1));
  if (ctx.useProfileColor && c.accountColor) l.add(RowPart::accountBar, rectRule(9, 5, W - 18, kCard - 1));

  l.stateWidth = S;
  l.senderWidth = N;
  l.badgeAllowance = B;
  return l;
}

void paintCandy(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx, const Colors& colors) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  auto fillPath = [&canvas](const KPath& path, const QColor& color) {
    canvas.save();
    canvas.setFillColor(color);
    canvas.fill(path);
    canvas.restore();
  };
  const TextLook twoLines{KTextCell::Alignment::left, true, true};
  for (const RowItem& item : l.items) {
    if (drawBadge(canvas, item, fonts.badge, colors)) continue;
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::background:
        fillPath(KPath::roundedRect(f, 0, 0), KColor::deviceHSB(0.02777778f, 0, 1, 1));
        break;
      case RowPart::backing:
        fillPath(KPath::roundedRect(f, 6, 6), KColor::deviceHSB(0.02777778f, 0, 0.4f, 1));
        break;
      case RowPart::selectionFrame: {
        const QColor frame =
            ctx.focused ? KColor::hsbDegrees(210, 0.2f, 0.5f, 0.8f) : KColor::hsbDegrees(210, 0.05f, 0.65f, 0.8f);
        drawPlusDarker(canvas, [&](KCanvas& k) { flatFill(k, KPath::roundedRect(f, 9, 9), frame, {0, 1}); });
        break;
      }
      case RowPart::tab:
        // The tab's shade, plus-darker in a clear colour, darkens nothing: it is left out.
        flatFill(canvas, halfShifted(f, 6), item.color, {0.3, 1});
        break;
      case RowPart::tabLabel:
        drawTextCell(canvas, item.text, fonts.tab, item.color, f, std::nullopt);
        drawTextCell(canvas, item.text, fonts.tab, KColor::deviceHSB(0, 0, 1, 0.95f), f, std::nullopt);
        break;
      case RowPart::card:
        fillPath(halfShifted(f, 6), KColor::hsbDegrees(210, 0, 1, 1));
        break;
      case RowPart::replyMark:
        // The reply mark has always been drawn without respecting the flipped row: upside down.
        drawMark(canvas, f, QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, {1, !ctx.literalQuirks});
        break;
      case RowPart::forwardMark:
        drawMark(canvas, f, QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12});
        break;
      case RowPart::stateWord:
        drawTextCell(canvas, item.text, fonts.word, item.color, f, std::nullopt);
        break;
      case RowPart::sender:
        drawTextCell(canvas, item.text, c.isUnreadX ? fonts.senderBold : fonts.sender,
                     !c.isUnreadX ? colors.subjectColor()
                                  : (ctx.unreadHighlight ? colors.unreadColorHi() : colors.unreadColor()),
                     f, std::nullopt);
        break;
      case RowPart::attachment:
        // A read row under the unread highlight tints the mark again, paler.
        drawMark(canvas, f, QStringLiteral("attach"),
                 !c.isUnreadX && ctx.unreadHighlight ? colors.excerptColorNew() : colors.subjectColor(), {17, 16});
        break;
      case RowPart::subject:
        drawTextCell(canvas, item.text, fonts.subject, colors.subjectColor(), f, std::nullopt);
        break;
      case RowPart::date:
        drawTextCell(canvas, item.text, fonts.date, colors.dateColor(), f, std::nullopt, {KTextCell::Alignment::right});
        break;
      case RowPart::excerptLight:
        drawTextCell(canvas, item.text, fonts.excerpt, KColor::hsbDegrees(210, 0, 1, 0.8f), f, std::nullopt, twoLines);
        break;
      case RowPart::excerpt:
        drawTextCell(canvas, item.text, fonts.excerpt, colors.excerptColorNew(), f, std::nullopt, twoLines);
        break;
      case RowPart::avatar:
        drawSenderPicture(canvas, item, ctx.pictures, kCandy, {38, 38}, true, double(c.roundCornerIconx));
        break;
      case RowPart::accountPicture:
        drawPicture(canvas, c.accountPicture, f, {32, 32}, std::nullopt, QRectF(0, 0, 32, 32), true);
        break;
      case RowPart::sendTrack:
        gradientFill(canvas, KPath::roundedRect(f, 3, 3),
                     {{KColor::hsbDegrees(41, 0, 0.7f, 0.8f), 0}, {KColor::hsbDegrees(41, 0, 0.75f, 0.8f), 0.5}});
        strokeOutline(canvas, f, 3, KColor::hsbDegrees(41, 0, 0.7f, 1));
        break;
      case RowPart::sendBar:
        gradientFill(canvas, KPath::roundedRect(f, 3, 3),
                     {{KColor::hsbDegrees(206, 0, 1, 1), 0}, {KColor::hsbDegrees(210, 0, 1, 1), 0.95},
                      {KColor::hsbDegrees(210, 0, 0.9f, 1), 1}});
        break;
      case RowPart::priorityStrip: {
        // Our tints are flat colours, so the pattern's phase cannot show: the pattern is its colour.
        const KImage pattern = KImageRegistry::shared().imageNamed(item.text);
        if (pattern.isNull()) break;
        const QImage& pixels = pattern.pixels();
        fillPath(KPath::roundedRect(f, 5, 5), pixels.pixelColor(pixels.width() / 2, pixels.height() / 2));
        break;
      }
      case RowPart::memo:
        flatFill(canvas, KPath::roundedRect(f, 6, 6), *c.memocolor, {0, 1});
        break;
      case RowPart::accountBar: {
        auto tint = [&](float alpha) {
          QColor color = *c.accountColor;
          color.setAlphaF(alpha);
          return color;
        };
        gradientFill(canvas, KPath::roundedRect(f, 6, 6),
                     {{tint(0), 0.5}, {tint(0.05f), 0.8}, {tint(0.1f), 0.9}, {tint(0.3f), 1}});
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
