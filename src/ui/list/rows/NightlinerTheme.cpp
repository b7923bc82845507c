// The Nightliner row theme: its layout, then its painting over that layout.
#include "ui/list/rows/NightlinerTheme.h"

#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawingSteps.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

// The sender's picture is asked for under the Pro theme's value, and shared with it.
constexpr qint64 kPictureTheme = 3;

struct Fonts {
  explicit Fonts(qint64)
      : word(KFont::named(QStringLiteral("helvetica bold"), 14)),
        sender(KFont::named(QStringLiteral("helvetica bold"), 14).screenFont()),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
        date(KFont::named(QStringLiteral("helvetica"), 12)),
        subject(KFont::named(QStringLiteral("helvetica"), 13.5)),
        excerpt(KFont::named(QStringLiteral("helvetica"), 12).screenFont()),
        sendWord(KFont::named(QStringLiteral("helvetica Neue Bold"), 12)) {}
  KFont word, sender, badge, date, subject, excerpt, sendWord;
};

// The state word: the local words as they stand, an empty word for a message going out, and
// the draft and spam tests after it.
StateWord nightStateWord(const RowContent& c, const Colors& colors) {
  StateWord word{QString(), KColor::black()};
  if (c.isLocal) word = localDraftWord(c, colors, false);
  if (c.isLocalSent) word = {QStringLiteral("Local Sent"), colors.localsent()};
  if (c.isSending()) word = {QString(), KColor::hsbDegrees(210, 0.8f, 0.8f, 1)};
  if (c.isFolderDraft) word = {localized("Draft"), colors.draft()};
  else if (c.isFolderSpam) word = {QStringLiteral("SPAM"), colors.spam()};
  return word;
}

// The theme's send words: "Queued" until a state names another.
StateWord nightSendWord(const RowContent& c, const Colors& colors) {
  if (c.isActivelySending()) return {localized("Sending"), KColor::hsbDegrees(210, 1, 1, 1)};
  if (c.waitingForSending()) return {localized("Waiting"), colors.pending()};
  if (c.canceledForSending()) return {localized("Canceled"), colors.error()};
  if (c.isFailed()) return {localized("Failed Send"), colors.error()};
  if (c.queuedForSending()) return {localized("Delayed"), colors.done()};
  if (c.outcomeUnknown()) return {localized("Unconfirmed"), colors.error()};
  return {QStringLiteral("Queued"), KColor::hsbDegrees(41, 1, 1, 1)};
}

// The sender line without the local test: a local message that is not going out shows its sender.
QString nightSenderLine(const RowContent& c) {
  if (c.isSending() || c.isFolderSent) return localized("To: %1").arg(c.getReceiverX);
  return c.sender;
}

QColor lineColor(const RowContent& c) {
  return c.isUnreadX ? KColor::hsbDegrees(210, 1, 1, 0.5f) : KColor::deviceHSB(0, 0.03f, 1, 0.5f);
}

}  // namespace

RowLayout layoutNightliner(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes&) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  RowBuilder l(size);
  const double W = l.width, H = l.height;

  const int E = c.isSending() ? 50 : 0;
  const int L = ctx.showImages ? 64 : 20;
  const int M = ctx.profileImages && ctx.allInbox ? 80 : 50;
  const int U = c.isUnreadX ? 20 : 0;
  int B = 0;

  // 1. The dark row; 2. its separator.
  l.add(RowPart::background, QRectF(0, 0, W, H));
  l.add(RowPart::bottomLine, QRectF(0, H - 1, W, 1));
  // 3. The state word.
  const StateWord word = nightStateWord(c, colors);
  const double S = measuredWidth(word.text, fonts.word, 20);
  l.add(RowPart::stateWord, QRectF(L, 12, 400, 25), word.text, -1, word.color);
  // 4. The sender.
  const QString sender = nightSenderLine(c);
  const double A = W - (L + S + E) - 110;
  l.add(RowPart::sender, QRectF(L + S, 12, A, 25), sender);
  const double N = std::min(measuredWidth(sender, fonts.sender, 20), A);
  // 5. The conversation badge.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    const double w = measuredWidth(count, fonts.badge, 14);
    B = int(w + 2);
    const QRectF badge(W - (w + 4) - 20, 32, w + 4, 14);
    l.add(RowPart::badge, badge);
    l.add(RowPart::badgeText, badge, count);
  }
  // 6, 7. The reply mark, and the forward mark over it.
  if (c.isReplied) l.add(RowPart::replyMark, QRectF(5, 33, 12, 12));
  if (c.isForwarded) l.add(RowPart::forwardMark, QRectF(5, 33, 12, 12));
  // 8. The attachment mark after the sender, and the important mark on every row that asks.
  if (c.attachmentCount > 0) {
    l.add(RowPart::attachment, flooredRectRule(L + N + S, 14, 17, 16));
    if (ctx.useImportant) l.add(RowPart::importantMark, flooredRectRule(L + N + 1 + 17 + S + 5, 16, 12, 12), {}, 1);
  } else if (ctx.useImportant) {
    l.add(RowPart::importantMark, flooredRectRule(L + N + S, 16, 12, 12), {}, 0);
  }
  // 9. The date, unless the hover buttons cover it.
  if (!ctx.menuVisible || c.isLocal) l.add(RowPart::date, QRectF(W - 155, 14, 140, 20), c.getDataStringX);
  // 10. The subject.
  l.add(RowPart::subject, QRectF(L, 32, W - B - U - L - 15, 20), c.subject);
  // 11. The excerpt below the picture, unless the send area takes its place.
  if (!c.isSending()) l.add(RowPart::excerpt, QRectF(21, 51, W - M, 40), c.excerpt);
  // 12. The star in the top-left corner.
  l.buttons.star = flooredRectRule(4, 13, 18, 18);
  // 13, 14. The sender's picture and its frame.
  if (ctx.showImages) {
    l.add(RowPart::avatar, QRectF(25, 14, 34, 34), c.avatarAddress);
    l.add(RowPart::avatarFrame, QRectF(25, 14, 33, 33));
  }
  // 15. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) l.add(RowPart::accountPicture, QRectF(W - 45, 54, 28, 28));
  // 16. The faint account tint at the left edge, in every scope.
  if (ctx.useProfileColor && c.accountColor) l.add(RowPart::accountBar, QRectF(0, 0, 12, H - 1));
  // 17. A corner for each folder but the one shown; the last lies on top.
  for (int i = 0; i < c.otherFolders.size(); ++i)
    if (c.otherFolders[i].color.isValid())
      l.add(RowPart::triangle, QRectF(W - 16, 0, 16, 16), {}, i, c.otherFolders[i].color);
  // 18. The send area: the track, the bar and the send word.
  if (c.isSending()) {
    const qint64 P = qint64(W - (L + 100));
    l.add(RowPart::sendTrack, rectRule(25, 63, double(P), 10));
    const qint64 Q = P > 0 ? P * qint64(c.sendingProgress) / 100 : 0;
    if (Q > 2 && c.isActivelySending()) l.add(RowPart::sendBar, QRectF(26, 64, double(Q - 2), 9));
    const StateWord send = nightSendWord(c, colors);
    // As drawn of old the word's frame runs 73 points past the row's edge, where its end is cut off.
    const QRectF frame = ctx.literalQuirks ? QRectF((W - 187) + 60, 10, 200, 30) : QRectF(W - 210, 10, 200, 30);
    l.add(RowPart::sendWord, frame, send.text, -1, send.color);
  }
  // 19. The memo tint over the whole row.
  if (c.memocolor) l.add(RowPart::memo, rectRule(0, 0, W, H));

  l.stateWidth = S;
  l.senderWidth = N;
  l.badgeAllowance = B;
  return l;
}

void paintNightliner(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx,
                     const Colors& colors) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const double W = l.width;
  for (const RowItem& item : l.items) {
    if (drawBadge(canvas, item, fonts.badge, colors, double(c.roundCornerIconx)) || drawPlainMark(canvas, item, colors))
      continue;
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::background:
        if (ctx.selected) {
          flatFill(canvas, KPath::roundedRect(f, 0, 0), KColor::calibratedHSB(0.57f, 0.18f, 0.26f, 1), {0, 0.01});
        } else {
          gradientFill(canvas, KPath::roundedRect(f, 0, 0),
                       {{KColor::calibratedHSB(0.57f, 0.18f, 0.25f, 1), 0},
                        {KColor::calibratedHSB(0.57f, 0.18f, 0.19f, 1), 0.01},
                        {colors.baseColor(), 1}});
        }
        break;
      case RowPart::bottomLine:
        flatRect(canvas, f, KColor::hsbDegrees(210, 0, 0.16f, 1));
        break;
      case RowPart::stateWord:
        drawTextCell(canvas, item.text, fonts.word, item.color, f, std::nullopt);
        break;
      case RowPart::sender:
        drawTextCell(canvas, item.text, fonts.sender, lineColor(c), f, std::nullopt);
        break;
      case RowPart::replyMark:
        // Marked flipped and drawn without respecting the flipped row: upright all the same.
        drawMark(canvas, f, QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, {1, false, true});
        break;
      case RowPart::date:
        drawTextCell(canvas, item.text, fonts.date, c.isSending() || c.isLocal ? KColor::clear() : colors.dateColor(),
                     f, std::nullopt, {KTextCell::Alignment::right});
        break;
      case RowPart::subject:
        drawTextCell(canvas, item.text, fonts.subject, lineColor(c), f, std::nullopt);
        break;
      case RowPart::excerpt:
        drawTextCell(canvas, item.text, fonts.excerpt, KColor::deviceHSB(0, 0.03f, 0.8f, 0.4f), f, KColor::clear(),
                     {KTextCell::Alignment::left, true, true});
        break;
      case RowPart::avatar:
        drawSenderPicture(canvas, item, ctx.pictures, kPictureTheme, {34, 34}, true, 2);
        break;
      case RowPart::avatarFrame:
        drawPlusDarker(canvas, [&](KCanvas& k) {
          strokeOutline(k, f, 2, KColor::deviceHSB(0, 0, 0.5f, ctx.selected ? 0.2f : 0.3f));
        });
        break;
      case RowPart::accountPicture:
        drawPicture(canvas, c.accountPicture, f, {32, 32}, std::nullopt, QRectF(0, 0, 32, 32), false);
        break;
      case RowPart::accountBar: {
        QColor tint = *c.accountColor;
        tint.setAlphaF(0.1f);
        flatFill(canvas, KPath::roundedRect(f, 0, 0), tint, {0, 1});
        break;
      }
      case RowPart::triangle:
        paintCorner(canvas, QPointF(W, 16), QPointF(W, 0), QPointF(W - 16, 0), item.color, false);
        break;
      case RowPart::sendTrack:
        gradientFill(canvas, KPath::roundedRect(f, 3, 3),
                     {{KColor::hsbDegrees(41, 0, 0.8f, 0.8f), 0}, {KColor::hsbDegrees(41, 0, 0.85f, 0.8f), 0.5}});
        strokeOutline(canvas, f, 3, KColor::hsbDegrees(41, 0, 0.7f, 1));
        break;
      case RowPart::sendBar:
        gradientFill(canvas, KPath::roundedRect(f, 3, 3),
                     {{KColor::hsbDegrees(206, 0.7f, 1, 1), 0},
                      {KColor::hsbDegrees(210, 1, 1, 1), 0.95},
                      {KColor::hsbDegrees(210, 1, 0.9f, 1), 1}});
        break;
      case RowPart::sendWord:
        drawTextCell(canvas, item.text, fonts.sendWord, item.color, f, std::nullopt, {KTextCell::Alignment::right});
        break;
      case RowPart::memo:
        flatFill(canvas, KPath::roundedRect(f, 0, 0), *c.memocolor, {0, 1});
        break;
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
