// The Starry Night row theme: its layout, then its painting over that layout.
#include "ui/list/rows/StarryNightTheme.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowDrawingSteps.h"

namespace skylark::rows {

namespace {

constexpr qint64 kStarryNight = 5;

struct Fonts {
  explicit Fonts(qint64 os)
      : badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
        word(KFont::forSystemVersion(QStringLiteral("helvetica Neue bold"), 13, 13, false, os)),
        line(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
        lineBold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 13, 13, true, os)),
        sendWord(KFont::forSystemVersion(QStringLiteral("helvetica Neue Bold"), 12, 13, true, os)) {}
  KFont badge, word, line, lineBold, sendWord;
};

// The state word: no local-sent test, an empty word for a message going out, and the draft and
// spam tests after it.
StateWord starryStateWord(const RowContent& c, const Colors& colors) {
  StateWord word{QString(), KColor::black()};
  if (c.isLocal) word = localDraftWord(c, colors, true);
  if (c.isSending()) word = {QString(), KColor::hsbDegrees(210, 0.8f, 0.8f, 1)};
  if (c.isFolderDraft) word = {localized("Draft"), colors.draft()};
  else if (c.isFolderSpam) word = {QStringLiteral("SPAM"), colors.spam()};
  return word;
}

}  // namespace

StateWord queuedSendWord(const RowContent& c, const Colors& colors, const QColor& queuedColor) {
  StateWord word{QStringLiteral("Queued"), queuedColor};
  if (c.sendingStatus == 17) word = {localized("Success"), colors.sending()};
  if (c.isActivelySending()) word = {localized("Sending"), colors.sending()};
  else if (c.waitingForSending()) word = {localized("Waiting"), colors.error()};
  else if (c.canceledForSending()) word = {localized("Canceled"), colors.error()};
  else if (c.isFailed()) word = {localized("Failed"), colors.error()};
  else if (c.queuedForSending()) word = {localized("Pending"), colors.pending()};
  return word;
}

bool paintStarryPart(KCanvas& canvas, const RowItem& item, const RowContent& c, const Colors& colors,
                     const KFont& sendFont) {
  const QRectF& f = item.frame;
  switch (item.part) {
    case RowPart::replyMark:
      drawMark(canvas, f, QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, {0.7});
      break;
    case RowPart::forwardMark:
      drawMark(canvas, f, QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12}, {0.7});
      break;
    case RowPart::providerPicture:
      // Its place stays in the layout, but no provider artwork ships: the stand-in square drew
      // as a dark blob beside (Starry Night) or behind (XL) the sender's picture.
      break;
    case RowPart::sendTrack:
      flatFill(canvas, KPath::roundedRect(f, 3, 3), KColor::hsbDegrees(41, 0, 0.7f, 0.8f), {0, 0.5});
      break;
    case RowPart::sendBar:
      flatFill(canvas, KPath::roundedRect(f, 3, 3), colors.sending(), {0, 1});
      break;
    case RowPart::sendWord:
      drawTextCell(canvas, item.text, sendFont, item.color, f, std::nullopt, {KTextCell::Alignment::right});
      break;
    case RowPart::memo:
      flatRect(canvas, f, *c.memocolor);
      break;
    case RowPart::accountBar:
      paintAccountBar(canvas, f, *c.accountColor);
      break;
    default:
      return false;
  }
  return true;
}

RowLayout layoutStarryNight(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  RowBuilder l(size);
  const double W = l.width, H = l.height;

  const int P = ctx.profileImages && ctx.allInbox ? 20 : 0;
  const int Q = c.queuedForSending() ? 120 : 0;
  const int C = ctx.useProfileColor ? 8 : 0;
  const int X0 = ctx.showImages ? P + 83 + C : P + 53 + C;
  const int M = ctx.menuVisible && !c.isLocal ? 20 : 0;
  double T = 0;
  int B = 0, A = 0;

  // 1. The important button waits outside the row until step 11 brings it back.
  l.buttons.important = flooredRectRule(-500, 0, 12, 12);
  // 2. The white ground with its hairlines, or the selection.
  addWhiteCard(l.items, W, H, ctx.selected);
  // 3. The conversation badge.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    T = measuredWidth(count, fonts.badge, 14);
    const QRectF badge(X0 + 21, 5, T + 2, 18);
    l.add(RowPart::badge, badge);
    l.add(RowPart::badgeText, badge, count);
    B = int(T + 10);
  }
  // 4. The unread dot and the flag at the left edge.
  l.buttons.unread = flooredRectRule(4 + C, 9, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(X0 - 2 + C, 9, sizes.flag.width(), sizes.flag.height());
  const int X1 = X0 + 18;
  // The sender's column (171) gives way in a narrow pane, down to 90, so that the subject keeps
  // 120 points to be read in; a wide row keeps the literal columns. Rows going out show their
  // progress there instead and keep them too.
  constexpr int kSenderColumn = 171, kLeastSenderColumn = 90, kLeastSubject = 120;
  const int attachmentRoom = c.attachmentCount != 0 ? 20 : 0;
  const double literalSubject = W - (X1 + kSenderColumn) - T - 3 - M - Q - (attachmentRoom + 82);
  const int senderColumn =
      c.isSending() ? kSenderColumn
                    : std::clamp(int(kSenderColumn - std::max(0.0, std::ceil(kLeastSubject - literalSubject))), kLeastSenderColumn,
                                 kSenderColumn);
  const int S = X1 + senderColumn;
  // 5. The attachment mark. It lies inside the state word's frame, whose background has always
  // been painted after it and hides it; without the old quirks it comes after the word.
  const bool attachment = c.attachmentCount != 0;
  const QRectF attachmentFrame = flooredRectRule(X1 + senderColumn + 2 + C, 7, 17, 16);
  if (attachment) {
    if (ctx.literalQuirks) l.add(RowPart::attachment, attachmentFrame);
    A = 20;
  }
  // 6. The star.
  l.buttons.star = flooredRectRule(P + 17 + C, 6, 18, 18);
  // 7. The reply and forward marks.
  if (c.isReplied) l.add(RowPart::replyMark, QRectF(C + 5, 9, 12, 12));
  if (c.isForwarded) l.add(RowPart::forwardMark, QRectF(C + 5, 9, 12, 12));
  // 8. The state word.
  const StateWord word = starryStateWord(c, colors);
  const double SW = measuredWidth(word.text, fonts.word, 20);
  l.add(RowPart::stateWord, QRectF(X1 + B, 6, 400, 20), word.text, -1, word.color);
  if (attachment && !ctx.literalQuirks) l.add(RowPart::attachment, attachmentFrame);
  // 9. The sender.
  l.add(RowPart::sender, QRectF(X1 + B + SW, 6, senderColumn - 11 - B, 20), senderLine(c));
  // 10. The date, unless the hover buttons cover it.
  if (!ctx.menuVisible || c.isLocal) l.add(RowPart::date, QRectF(W - 150, 5, 140, 20), c.getDataStringX);
  // 11. The important mark of a message in the important folder.
  if (ctx.useImportant && c.isFolderImportant) l.buttons.important = flooredRectRule(P + 37 + C, 9, 12, 12);
  // 12. The subject, and the excerpt pushed right by the subject's whole width.
  if (!c.isSending()) {
    l.add(RowPart::subject, QRectF(S + A, 6, W - S - T - 3 - M - Q - (A + 82), 20), c.subject);
    const double U = measuredWidth(c.subject, fonts.line, 20);
    l.add(RowPart::excerpt, QRectF(S + U - 5 + A + C, 6, W - S - U - M - Q - (A + 82), 20),
        QStringLiteral("- %1").arg(c.excerpt));
  }
  // 13. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) l.add(RowPart::accountPicture, QRectF(C + 20, 7, 16, 16));
  // 14. The provider picture and the sender's picture over it.
  if (ctx.showImages) {
    l.add(RowPart::providerPicture, QRectF(P + 33, 2, 20, 20));
    l.add(RowPart::avatar, QRectF(P + 55 + C, 5, 18, 18), c.avatarAddress);
  }
  // 15. The folder corner, in every layout.
  if (c.triangle && c.triangle->color.isValid()) l.add(RowPart::triangle, QRectF(W - 12.5, 3, 9.5, 9.5));
  // 16. The send progress in place of subject and excerpt.
  if (c.isSending()) {
    const qint64 G = qint64(W - (S + 168));
    l.add(RowPart::sendTrack, rectRule(S, 11, double(G), 5));
    const qint64 F = G * qint64(c.sendingProgress) / 100;
    if (F > 2 && c.isActivelySending()) l.add(RowPart::sendBar, QRectF(S, 11, double(F), 5));
    const StateWord send = queuedSendWord(c, colors, KColor::hsbDegrees(41, 1, 1, 1));
    l.add(RowPart::sendWord, QRectF(W - 110, 3, 100, 30), send.text, -1, send.color);
  }
  // 17. The memo tint over everything so far.
  if (c.memocolor) l.add(RowPart::memo, rectRule(0, 0, W, H));
  // 18. The account bar.
  if (ctx.useProfileColor && c.accountColor) l.add(RowPart::accountBar, QRectF(0, 0, 6, H));

  l.stateWidth = SW;
  l.badgeAllowance = B;
  return l;
}

void paintStarryNight(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx,
                      const Colors& colors) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const QColor fieldBackground = colorforTextFields(ctx, colors);
  const double W = l.width;
  for (const RowItem& item : l.items) {
    if (paintWhiteCard(canvas, item, ctx, colors) || drawBadge(canvas, item, fonts.badge, colors) ||
        paintStarryPart(canvas, item, c, colors, fonts.sendWord))
      continue;
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::attachment:
        drawMark(canvas, f, QStringLiteral("attach"), colors.excerptColorNew(), {17, 16});
        break;
      case RowPart::stateWord:
        drawTextCell(canvas, item.text, fonts.word, item.color, f, fieldBackground);
        break;
      case RowPart::sender:
        drawTextCell(canvas, item.text, c.isUnreadX ? fonts.lineBold : fonts.line,
                     c.isUnreadX ? colors.subjectColor() : colors.excerptColorNew(), f, fieldBackground);
        break;
      case RowPart::date:
        drawTextCell(canvas, item.text, fonts.line,
                     c.isSending() || c.isLocal ? KColor::clear() : colors.dateColor(), f, KColor::clear(),
                     {KTextCell::Alignment::right});
        break;
      case RowPart::subject:
        drawTextCell(canvas, item.text, fonts.line,
                     !c.isUnreadX && ctx.unreadHighlight ? colors.excerptColorNew() : colors.subjectColor(), f,
                     std::nullopt);
        break;
      case RowPart::excerpt:
        drawTextCell(canvas, item.text, fonts.line,
                     c.isUnreadX ? KColor::deviceHSB(0, 0, 0, 1) : colors.excerptColorNew(), f, fieldBackground);
        break;
      case RowPart::accountPicture:
        drawPicture(canvas, c.accountPicture, f, {16, 16}, false, QRectF(), true);
        break;
      case RowPart::avatar:
        drawSenderPicture(canvas, item, ctx.pictures, kStarryNight, {18, 18}, false, double(c.roundCornerIconx));
        break;
      case RowPart::triangle: {
        QColor color = c.triangle->color;
        color.setAlphaF(1);
        paintCorner(canvas, QPointF(W - 3, 12.5), QPointF(W - 3, 3), QPointF(W - 12.5, 3), color, true);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
