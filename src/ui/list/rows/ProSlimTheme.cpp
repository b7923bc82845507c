// The Pro Slim row theme's layout, its elements styled as data.
#include "ui/list/rows/ProSlimTheme.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowElements.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

constexpr qint64 kProSlim = 10;

struct ProSlimFonts {
  explicit ProSlimFonts(qint64 os)
      : bold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 14, 14, true, os)),
        regular(KFont::forSystemVersion(QStringLiteral("helvetica"), 14, 13, false, os).screenFont()),
        date(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 12, false, os)),
        subject(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
        chip(KFont::forSystemVersion(QStringLiteral("lucida grande bold"), 10, 10, true, os)),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)) {}
  KFont bold;     // the state word, and the sender of unread-looking rows
  KFont regular;  // the sender of other rows
  KFont date, subject, chip, badge;
};

}  // namespace

RowLayout layoutProSlim(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  const ProSlimFonts& fonts = fontSet<ProSlimFonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  LayoutStart start = startLayout(c, ctx, colors, size);
  RowLayout& l = start.layout;
  const double W = l.width;
  const QColor& field = start.field;
  const QColor& lineColour = start.lineColour;

  const int A = ctx.useProfileColor ? 4 : 0;
  const int P = A + 4;
  const int L = ctx.showImages ? P + 64 + A : P + 20 + A;
  const int Ps = c.isSending() ? 50 : 0;
  const int Ru = c.isUnreadX ? 20 : 0;
  const int Ra = c.attachmentCount > 0 ? 20 : 0;
  const int K = ctx.useImportant ? (c.attachmentCount > 0 ? 40 : 20) : 0;
  int D = 0;

  // 1, 2. The background with its top hairline; the bottom hairline in every state.
  addBackground(l, ctx, colors,
                {KColor::calibratedHSB(220.0f / 360.0f, 0, 1, 1), QColor(), KColor::deviceHSB(210.0f / 360.0f, 0, 1, 1)});
  addElement(l, RowPart::bottomLine, QRectF(0, l.height - 1, W, 1),
             fillStyle(KColor::deviceHSB(210.0f / 360.0f, 0, 0.95f, 1), 0));
  // 3. The state word: the local words untranslated, SPAM translated, the last test that holds wins.
  const StateWord word = stateWordEveryTest(c, colors, {false, true, std::nullopt});
  const double S = measuredWidth(word.text, fonts.bold, 20);
  addElement(l, RowPart::stateWord, QRectF(L, 7, 400, 25), textStyle(fonts.bold, word.color, field), word.text);
  // 4. The sender; the marks then follow its text.
  const QString sender = senderLine(c);
  const KFont& senderFont = unreadLooking(c, ctx) ? fonts.bold : fonts.regular;
  const bool menuOverDate = ctx.menuVisible && !c.isLocal;
  double Ws = W - (L + S + Ps) - (menuOverDate ? 105 : 85) - Ra;
  addElement(l, RowPart::sender, QRectF(L + S, 7, Ws, 25), textStyle(senderFont, lineColour, field), sender);
  Ws = std::min(Ws, measuredWidth(sender, senderFont, 20));
  // 5. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) {
    addElement(l, RowPart::accountPicture, QRectF(W - 36, 27, 16, 16), accountPictureStyle(-1));
    D = -21;
  }
  // 6. The date.
  if (!menuOverDate)
    addElement(l, RowPart::date, QRectF(W - 155, 9, 140, 16),
               textStyle(fonts.date, colors.dateColor(), std::nullopt, KTextCell::Alignment::right), c.getDataStringX);
  // 7. The conversation badge.
  const int T = addBadge(l, c, ctx, colors, fonts.badge, 18, D, 28);
  // 8. The star, the unread dot and the flag.
  l.buttons.star = flooredRectRule(P + 3, 7, 18, 18);
  l.buttons.unread = flooredRectRule(P + 6, 30, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(l.width - 15, 30, sizes.flag.width(), sizes.flag.height());
  // 9. The attachment mark and the important mark.
  if (c.attachmentCount > 0) {
    addElement(l, RowPart::attachment, flooredRectRule(L + S + Ws - 2, 9, 17, 16),
               markStyle(QStringLiteral("attach"), lineColour, {17, 16}, true));
    if (ctx.useImportant) l.buttons.important = flooredRectRule(std::ceil(L + S + Ws + 18), 11, 12, 12);
  } else if (ctx.useImportant) {
    l.buttons.important = flooredRectRule(std::ceil(L + S + Ws), 11, 12, 12);
  }
  // 10, 11. The reply and forward marks after the attachment and important marks.
  const QRectF markFrame(std::ceil(L + S + Ws + K + Ra), 11, 12, 12);
  if (c.isReplied)
    addElement(l, RowPart::replyMark, markFrame, markStyle(QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, true));
  if (c.isForwarded)
    addElement(l, RowPart::forwardMark, markFrame,
               markStyle(QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12}, true));
  // 12. The subject, unless the send bar takes its place.
  if (!c.isActivelySending())
    addElement(l, RowPart::subject, QRectF(L, 25, W - T - Ru - L - 41 + A, 20),
               textStyle(fonts.subject, colors.excerptColorNew(), field), c.subject);
  // 13. The sender's picture, prepared at 34 points and drawn at 30.
  if (ctx.showImages)
    addElement(l, RowPart::avatar, QRectF(P + 27, 11, 30, 30),
               avatarStyle(kProSlim, {34, 34}, double(c.roundCornerIconx)), c.avatarAddress);
  // 14. The folder triangle, opaque, in every layout.
  if (c.triangle && c.triangle->color.isValid()) {
    QColor colour = c.triangle->color;
    colour.setAlphaF(1);
    addElement(l, RowPart::triangle, QRectF(W - 14.5, 3, 11.5, 11.5), triangleStyle(colour));
  }
  // 15. The folder chips of the extended layout, under the subject.
  if (ctx.extendedLayout) addChips(l, c.folders, fonts.chip, {double(L), 1, 5, 45, 2});
  // 16. The send progress.
  addSendProgress(l, c, colors, L, L, 37);
  // 17, 18. The memo tint and the account bar.
  addMemoAndAccountBar(l, c, ctx);

  return finishLayout(l, S, Ws, T);
}

}  // namespace skylark::rows
