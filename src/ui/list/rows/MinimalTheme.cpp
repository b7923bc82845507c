// The Minimal row theme's layout, its elements styled as data.
#include "ui/list/rows/MinimalTheme.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowElements.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

// The sender pictures of Minimal and Evo rows are cached under Minimal's value.
constexpr qint64 kMinimal = 4;

struct MinimalFonts {
  explicit MinimalFonts(qint64 os)
      : bold(KFont::forSystemVersion(QStringLiteral("helvetica Neue bold"), 14, 14, true, os)),
        regular(KFont::forSystemVersion(QStringLiteral("helvetica Neue"), 14, 14, false, os)),
        small(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 12, false, os)),
        subject(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
        chip(KFont::boldSystem(10)),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)) {}
  KFont bold;     // the state word, and the sender of unread-looking rows
  KFont regular;  // the sender of other rows
  KFont small;    // the date and the excerpt
  KFont subject, chip, badge;
};

}  // namespace

RowLayout layoutMinimal(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const MinimalFonts& fonts = fontSet<MinimalFonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  LayoutStart start = startLayout(c, ctx, colors, size);
  RowLayout& l = start.layout;
  const double W = l.width;
  const QColor& field = start.field;
  const QColor& lineColour = start.lineColour;

  const int A = ctx.useProfileColor ? 4 : 0;
  const int L = ctx.showImages ? A + 34 : A + 18;
  const int M = ctx.showImages ? 6 : 0;
  const int Ps = c.isSending() ? 50 : 0;
  const int Pq = c.queuedForSending() ? 150 : 0;
  const int Pe = ctx.profileImages && ctx.allInbox ? 70 : 40;
  const int Ra = c.attachmentCount > 0 ? 20 : 0;
  int D = 0;

  // 1. The background and its hairlines.
  addBackground(l, ctx, colors,
                {KColor::calibratedHSB(220.0f / 360.0f, 0.001f, 1, 1), KColor::deviceHSB(210.0f / 360.0f, 0, 0.94f, 1),
                 KColor::deviceHSB(210.0f / 360.0f, 0, 1, 1)});
  // 2, 3. The reply and forward marks at the bottom left, in one place.
  if (c.isReplied)
    addElement(l, RowPart::replyMark, QRectF(4 + M + A, 62, 12, 12),
               markStyle(QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, true));
  if (c.isForwarded)
    addElement(l, RowPart::forwardMark, QRectF(4 + M + A, 63, 12, 12),
               markStyle(QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12}, false));
  // 4. The state word: every test runs, the last that holds wins.
  const StateWord word = stateWordEveryTest(c, colors, {});
  const double S = measuredWidth(word.text, fonts.bold, 20);
  addElement(l, RowPart::stateWord, QRectF(L, 6, 400, 20), textStyle(fonts.bold, word.color, field), word.text);
  // 5. The sender, narrower while the hover buttons cover the date.
  const QString sender = senderLine(c);
  const KFont& senderFont = unreadLooking(c, ctx) ? fonts.bold : fonts.regular;
  const bool menuOverDate = ctx.menuVisible && !c.isLocal;
  double Ws = W - (L + S + Ps) - (menuOverDate ? 105 : 85) - Ra;
  addElement(l, RowPart::sender, QRectF(L + S, 6, Ws, 20),
             textStyle(senderFont, lineColour, field), sender);
  // 6. The date.
  if (!menuOverDate)
    addElement(l, RowPart::date, QRectF(W - 155, 7, 140, 20),
               textStyle(fonts.small, colors.dateColor(), std::nullopt, KTextCell::Alignment::right), c.getDataStringX);
  // 7. The folder triangle, in the folder's colour as it is, in every layout.
  if (c.triangle && c.triangle->color.isValid())
    addElement(l, RowPart::triangle, QRectF(W - 14.5, 3, 11.5, 11.5), triangleStyle(c.triangle->color));
  // 8. The folder chips of the extended layout.
  if (ctx.extendedLayout) addChips(l, c.folders, fonts.chip, {double(L), double(A), double(A + 5), 78, 3});
  // 9. The marks follow the sender's text.
  Ws = std::min(Ws, measuredWidth(sender, senderFont, 20));
  // 10. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) {
    addElement(l, RowPart::accountPicture, QRectF(W - 32, 26, 16, 16), accountPictureStyle(-1));
    D = -21;
  }
  // 11. The conversation badge.
  const int T = addBadge(l, c, ctx, colors, fonts.badge, 14, D, 27);
  // 12. The attachment mark, and the star after it.
  if (c.attachmentCount > 0) {
    const QColor& tint = lineColour;
    const bool present = !tintedMark(QStringLiteral("attach"), tint, {17, 16}, false).isNull();
    if (present)
      addElement(l, RowPart::attachment, flooredRectRule(L + S + Ws + 1, 8, 17, 16),
                 markStyle(QStringLiteral("attach"), tint, {17, 16}, true));
    l.buttons.star = flooredRectRule(std::ceil(L + S + Ws + 1 + (present ? 17 : 0)), 7, 16, 16);
  } else {
    l.buttons.star = flooredRectRule(L + S + Ws + 1 - 5, 7, 18, 18);
  }
  // 13. The subject.
  addElement(l, RowPart::subject, QRectF(L, 25, W - T - 25 - L - 15, 30),
             textStyle(fonts.subject, c.isUnreadX ? colors.subjectColor() : colors.excerptColorNew(), field), c.subject);
  // 14. The excerpt block.
  if (!c.isActivelySending())
    addElement(l, RowPart::excerpt, QRectF(L, 43, W - Pe - L - Pq, 32),
               textStyle(fonts.small, colors.excerptColorNew(), field, KTextCell::Alignment::left, true, true),
               c.excerpt);
  // 15. The unread dot, the flag and the important mark.
  l.buttons.unread = flooredRectRule(ctx.showImages ? A + 12 : A + 6, 31, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(W - 30, 50, sizes.flag.width(), sizes.flag.height());
  l.buttons.important = flooredRectRule(W - 25, 56, 12, 12);
  // 16. The sender's picture.
  if (ctx.showImages)
    addElement(l, RowPart::avatar, QRectF(A + 10, 9, 16, 16), avatarStyle(kMinimal, {16, 16}, double(c.roundCornerIconx)),
               c.avatarAddress);
  // 17. The send progress; the state word names the sending state.
  addSendProgress(l, c, colors, L, L + 2, 46);
  // 18, 19. The memo tint and the account bar.
  addMemoAndAccountBar(l, c, ctx);

  return finishLayout(l, S, Ws, T);
}

}  // namespace skylark::rows
