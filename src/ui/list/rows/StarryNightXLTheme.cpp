// The Starry Night XL row theme: its layout, then its painting over that layout.
#include "ui/list/rows/StarryNightXLTheme.h"

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCellMetrics.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawingSteps.h"
#include "ui/list/rows/StarryNightTheme.h"

namespace skylark::rows {

namespace {

constexpr qint64 kStarryNightXL = 8;
constexpr int kMostChips = 11;

struct Fonts {
  explicit Fonts(qint64 os)
      : badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
        word(KFont::forSystemVersion(QStringLiteral("helvetica Neue"), 14, 13, false, os)),
        line(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
        lineBold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 13, 13, true, os)),
        subjectBold(KFont::forSystemVersion(QStringLiteral("helvetica Bold"), 13, 13, true, os)),
        small(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 13, false, os)),
        chip(KFont::forSystemVersion(QStringLiteral("lucida grande bold"), 9, 10, true, os)),
        sendWord(KFont::system(12)) {}
  KFont badge, word, line, lineBold, subjectBold, small, chip, sendWord;
};

// The local folders show no account picture: their messages belong to no account's scope.
bool localFolder(qint64 code) { return code == 51 || code == 52 || code == 57; }

}  // namespace

RowLayout layoutStarryNightXL(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  RowBuilder l(size);
  const double W = l.width, H = l.height;

  const int L = ctx.profileImages && ctx.allInbox ? 30 : 0;
  const int D = ctx.showImages ? 50 : 0;
  const int R = ctx.showImages ? 20 : 0;
  const int X0 = ctx.showImages ? L + 80 : L + 33;
  const int S = 170 + D;
  const int E = c.isSending() ? 140 : 0;
  const int M = ctx.menuVisible && !c.isLocal ? 70 : 0;
  double T = 0;
  int B = 0, K = 0;

  // 1, 2. The white ground, then the card with its hairlines or the selection.
  l.add(RowPart::ground, QRectF(0, 0, W, H));
  addWhiteCard(l.items, W, H, ctx.selected);
  // 3. The conversation badge at the start of the second line.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    T = measuredWidth(count, fonts.badge, 14);
    const QRectF badge(X0 + 3, 27, T + 2, 16);
    l.add(RowPart::badge, badge);
    l.add(RowPart::badgeText, badge, count);
    B = int(T + 10);
  }
  // 4. The unread dot and the flag.
  l.buttons.unread = flooredRectRule(L + 14, 32, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(W - 16, 33, sizes.flag.width(), sizes.flag.height());
  // 5. The reply and forward marks.
  if (c.isReplied) l.add(RowPart::replyMark, QRectF(14, 32, 12, 12));
  if (c.isForwarded) l.add(RowPart::forwardMark, QRectF(14, 32, 12, 12));
  // 6. The state word: always empty here, its background still painted.
  const double SW = 0;
  l.add(RowPart::stateWord, QRectF(X0 + B, 6, 400, 20));
  // 7. The sender, capped so the right column stays free.
  const double V = std::min(W - (X0 + SW) + D, double(110 - L - R + D - B));
  l.add(RowPart::sender, QRectF(X0 + SW, 8, V, 20), senderLine(c));
  // 8. The date under the sender.
  l.add(RowPart::date, QRectF(X0 + B, 26, 140, 20), c.getDataStringX);
  // 9. The subject on the first line of the right column.
  l.add(RowPart::subject, QRectF(S, 8, W - S - T - E - M - 15, 20), c.subject);
  // 10. The important button, on every draw.
  l.buttons.important = flooredRectRule(S - 14, 28, 12, 12);
  // 11. The folder chips on the second line, at most eleven.
  const QList<RowFolder>& chips = ctx.extendedLayout ? c.foldersInOrder : c.otherFolders;
  double x = 170;
  for (int i = 0; i < chips.size(); ++i) {
    const QString& name = chips[i].cleanedName;
    const double N = measuredWidth(name, fonts.chip, 18);
    l.add(RowPart::chip, QRectF(x + D + 1, 27, std::ceil(N) + 2, 17), {}, i, chips[i].color);
    // The name's glyphs start where the chip's text begins: its frame makes room for the text
    // cell's insets, which would otherwise cut the name's end off.
    l.add(RowPart::chipText, QRectF(x + D + 4 - textcell::kInsetX, 30, N + 2 * textcell::kInsetX, 15), name, i,
        chips[i].color);
    K = int(K + N + 10);
    if (i + 1 == kMostChips) break;
    x = std::trunc(x + N + 10);
  }
  // 12. The excerpt after the chips.
  if (!c.isSending()) l.add(RowPart::excerpt, QRectF(S + K, 25, W - S - K - 13, 20), c.excerpt);
  // 13. The attachment mark at the right end of the second line.
  if (c.attachmentCount > 0) l.add(RowPart::attachment, flooredRectRule(W - 20, 28, 14, 14));
  // 14. The account's picture, in the All Accounts scope outside the local folders.
  if (ctx.profileImages && !localFolder(ctx.folderCode) && ctx.allInbox)
    l.add(RowPart::accountPicture, QRectF(15, 11, 18, 18));
  // 15. The star.
  l.buttons.star = flooredRectRule(L + 11, 10, 18, 18);
  // 16. The provider picture, and the sender's picture over its lower right part.
  if (ctx.showImages) {
    l.add(RowPart::providerPicture, QRectF(L + 36, 5, 20, 20));
    l.add(RowPart::avatar, QRectF(L + 39, 11, 30, 30), c.avatarAddress);
  }
  // 17. The send progress after the chips, and the send word at the right.
  if (c.isSending()) {
    const qint64 G = qint64(W - (S + K + 78));
    l.add(RowPart::sendTrack, rectRule(S + K, 34, double(G), 5));
    const qint64 F = G * qint64(c.sendingProgress) / 100;
    if (F > 2 && c.isActivelySending()) l.add(RowPart::sendBar, QRectF(S + K, 34, double(F), 5));
    const StateWord send = queuedSendWord(c, colors, colors.excerptColor());
    l.add(RowPart::sendWord, QRectF(W - 120, 6, 100, 30), send.text, -1, send.color);
  }
  // 18. The memo tint; 19. the account bar over it.
  if (c.memocolor) l.add(RowPart::memo, rectRule(0, 0, W, H));
  if (ctx.useProfileColor && c.accountColor) l.add(RowPart::accountBar, QRectF(0, 0, 6, H));

  l.stateWidth = SW;
  l.senderWidth = V;
  l.badgeAllowance = B;
  return l;
}

void paintStarryNightXL(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx,
                        const Colors& colors) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const QColor fieldBackground = colorforTextFields(ctx, colors);
  const bool dimmed = !c.isUnreadX && ctx.unreadHighlight;  // a read row under the unread highlight
  const TextLook plain{KTextCell::Alignment::left, false};
  for (const RowItem& item : l.items) {
    if (paintWhiteCard(canvas, item, ctx, colors) || drawBadge(canvas, item, fonts.badge, colors) ||
        paintStarryPart(canvas, item, c, colors, fonts.sendWord))
      continue;
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::ground:
        flatRect(canvas, f, KColor::white());
        break;
      case RowPart::stateWord:
        drawTextCell(canvas, item.text, fonts.word, KColor::black(), f, fieldBackground);
        break;
      case RowPart::sender:
        drawTextCell(canvas, item.text, c.isUnreadX ? fonts.lineBold : fonts.line,
                     dimmed ? colors.excerptColorNew() : colors.subjectColor(), f, fieldBackground);
        break;
      case RowPart::date:
        drawTextCell(canvas, item.text, fonts.small, c.isSending() || c.isLocal ? KColor::clear() : colors.dateColor(),
                     f, fieldBackground);
        break;
      case RowPart::subject:
        drawTextCell(canvas, item.text, c.isUnreadX ? fonts.subjectBold : fonts.line,
                     dimmed ? colors.excerptColorNew() : colors.subjectColor(), f, fieldBackground);
        break;
      case RowPart::chip:
        flatFill(canvas, KPath::roundedRect(f, 3, 3), item.color, {0.3, 1});
        break;
      case RowPart::chipText: {
        QColor shade = item.color;
        shade.setAlphaF(0.5f);
        drawPlusDarker(canvas, [&](KCanvas& k) { drawTextCell(k, item.text, fonts.chip, shade, f, std::nullopt, plain); });
        drawTextCell(canvas, item.text, fonts.chip, KColor::white(), f, std::nullopt, plain);
        break;
      }
      case RowPart::excerpt:
        drawTextCell(canvas, item.text, fonts.small,
                     ctx.selected ? KColor::deviceHSB(0, 0.01f, 0.4f, 0.7f) : colors.excerptColorNew(), f,
                     fieldBackground);
        break;
      case RowPart::attachment:
        drawMark(canvas, f, QStringLiteral("attach"), colors.excerptColorNew(), {14, 14}, {0.8});
        break;
      case RowPart::accountPicture:
        drawPicture(canvas, c.accountPicture, f, {24, 24}, false, QRectF(0, 0, 24, 24), true);
        break;
      case RowPart::avatar:
        drawSenderPicture(canvas, item, ctx.pictures, kStarryNightXL, {30, 30}, false, double(c.roundCornerIconx));
        break;
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
