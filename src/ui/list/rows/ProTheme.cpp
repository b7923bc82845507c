// The Pro row theme's layout (and Pro XL's, which differs from it in a few steps), its elements
// styled as data.
#include "ui/list/rows/ProTheme.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/RowElements.h"
#include "ui/list/rows/RowPaintingModel.h"

namespace skylark::rows {

namespace {

// Pro and Pro XL rows share the avatar source's pictures, cached under Pro's value.
constexpr qint64 kPro = 3;

struct ProFonts {
  explicit ProFonts(qint64 os)
      : bold(KFont::forSystemVersion(QStringLiteral("helvetica bold"), 14, 14, true, os).screenFont()),
        regular(KFont::forSystemVersion(QStringLiteral("helvetica"), 14, 14, false, os).screenFont()),
        namedBold(KFont::named(QStringLiteral("helvetica bold"), 14).screenFont()),
        namedRegular(KFont::named(QStringLiteral("helvetica"), 14).screenFont()),
        date(KFont::forSystemVersion(QStringLiteral("helvetica"), 12, 12, false, os)),
        subject(KFont::forSystemVersion(QStringLiteral("helvetica"), 14, 13.5, false, os)),
        excerpt(KFont::forSystemVersion(QStringLiteral("helvetica"), 13, 13, false, os)),
        chip(KFont::forSystemVersion(QStringLiteral("lucida grande bold"), 10, 10, true, os)),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)) {}
  KFont bold;     // the state word, and the sender of unread-looking rows
  KFont regular;  // the sender of other rows
  KFont namedBold, namedRegular;  // Pro XL's read rows keep the named face on every system
  KFont date, subject, excerpt, chip, badge;
};

}  // namespace

RowLayout layoutPro(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes) {
  return detail::layoutProFamily(c, ctx, size, sizes, false);
}

RowLayout detail::layoutProFamily(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes& sizes,
                                  bool xl) {
  const ProFonts& fonts = fontSet<ProFonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  LayoutStart start = startLayout(c, ctx, colors, size);
  RowLayout& l = start.layout;
  const double W = l.width;
  const QColor& field = start.field;
  const QColor& lineColour = start.lineColour;

  const int a = ctx.useProfileColor ? 4 : 0;
  const int t = ctx.showImages ? 74 + a : 30 + a;
  const int r = ctx.profileImages && ctx.allInbox ? 80 : 50;
  const int s = c.isSending() ? (xl ? 50 : 150) : 0;
  const int q = c.queuedForSending() ? 150 : 0;
  int p = 0;

  // 1. The background: the selection, or the white card with its bottom and top lines.
  addBackground(l, ctx, colors,
                {KColor::calibratedHSB(0.6111111f, 0, 1, 1), KColor::deviceHSB(0.5833333f, 0, 0.95f, 1),
                 KColor::deviceHSB(0.5833333f, 0, 1, 1)});
  // 2. The state word, its words untranslated for the local copies, SPAM in a colour of its own.
  const StateWord word = stateWordEveryTest(c, colors, {false, false, KColor::deviceHSB(0.0944444f, 0.8f, 0.8f, 1)});
  const double sw = measuredWidth(word.text, fonts.bold, 20);
  if (xl) {
    addElement(l, RowPart::stateWord, QRectF(t, 9, 400, 25), textStyle(fonts.bold, word.color, field), word.text);
  } else {
    addElement(l, RowPart::stateWord, QRectF(t, 9, 400, 27), textStyle(fonts.bold, word.color), word.text);
  }
  // 3. The sender: Pro draws a white copy a point lower first.
  const QString sender = senderLine(c);
  const bool boldSender = unreadLooking(c, ctx);
  const KFont& senderFont = !xl || c.isUnreadX ? (boldSender ? fonts.bold : fonts.regular)
                                               : (boldSender ? fonts.namedBold : fonts.namedRegular);
  const bool menuOverDate = ctx.menuVisible && !c.isLocal;
  double n = W - (t + sw + s) - (menuOverDate ? 105 : 85) - (c.attachmentCount > 0 ? 20 : 0);
  if (!xl)
    addElement(l, RowPart::senderLight, QRectF(t + sw, 10, n, 25),
               textStyle(senderFont, KColor::deviceHSB(0, 0, 1, 1), field), sender);
  addElement(l, RowPart::sender, QRectF(t + sw, 9, n, 25), textStyle(senderFont, lineColour, field), sender);
  n = std::min(n, measuredWidth(sender, senderFont, 20));
  // 4. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) {
    addElement(l, RowPart::accountPicture, QRectF(W - 34, 29, 16, 16), accountPictureStyle(double(c.roundCornerIconx)));
    p = -21;
  }
  // 5. The date.
  if (!menuOverDate)
    addElement(l, RowPart::date, QRectF(W - 155, 11, 140, 16),
               textStyle(fonts.date, colors.dateColor(), std::nullopt, KTextCell::Alignment::right), c.getDataStringX);
  // 6. The conversation badge.
  const int k = addBadge(l, c, ctx, colors, fonts.badge, 16, p, 30);
  // 7. The unread dot and the flag.
  l.buttons.unread = flooredRectRule(a + 11, 39, sizes.unread.width(), sizes.unread.height());
  l.buttons.flag = flooredRectRule(l.width - 30, 64, sizes.flag.width(), sizes.flag.height());
  // 8. The reply and forward marks, the forward mark over the reply mark.
  if (c.isReplied)
    addElement(l, RowPart::replyMark, flooredRectRule(a + 10, 63, 12, 12),
               markStyle(QStringLiteral("b_reply"), colors.excerptColor(), {12, 12}, true));
  if (c.isForwarded)
    addElement(l, RowPart::forwardMark, flooredRectRule(a + 10, 63, 12, 12),
               markStyle(QStringLiteral("b_forwarded"), colors.excerptColor(), {12, 12}, true));
  // 9. The attachment mark and the important mark after the sender.
  if (c.attachmentCount > 0) {
    const bool present = !tintedMark(QStringLiteral("attach"), lineColour, {17, 16}, false).isNull();
    if (present)
      addElement(l, RowPart::attachment, flooredRectRule(t + sw + n, 11, 17, 16),
                 markStyle(QStringLiteral("attach"), lineColour, {17, 16}, true));
    if (ctx.useImportant)
      l.buttons.important = flooredRectRule(std::ceil(t + sw + n + 1 + (present ? 17 : 0) + 5), 13, 12, 12);
  } else if (ctx.useImportant) {
    l.buttons.important = flooredRectRule(std::ceil(t + sw + n), 13, 12, 12);
  }
  // 10. The subject, never bold.
  addElement(l, RowPart::subject, QRectF(t, 27, W - k - 20 - t - 15, 20), textStyle(fonts.subject, lineColour, field),
             c.subject);
  // 11. The two-line excerpt from the left gutter.
  if (!c.isActivelySending()) {
    const QRectF frame = xl ? QRectF(31 + a, 44, W - r - a - 5 - q, 40) : rectRule(31 + a, 44, W - r - a - 5 - q, 40);
    addElement(l, RowPart::excerpt, frame,
               textStyle(fonts.excerpt, colors.excerptColorNew(), field, KTextCell::Alignment::left, true, true),
               c.excerpt);
  }
  // 12. The star.
  l.buttons.star = flooredRectRule(a + 8, 9, 18, 18);
  // 13. The sender's picture.
  if (ctx.showImages)
    addElement(l, RowPart::avatar, QRectF(35 + a, 11, 34, 34), avatarStyle(kPro, {34, 34}, double(c.roundCornerIconx)),
               c.avatarAddress);
  if (!xl) {
    // 14. The folder triangle, opaque, whatever the layout.
    if (c.triangle && c.triangle->color.isValid()) {
      QColor colour = c.triangle->color;
      colour.setAlphaF(1);
      addElement(l, RowPart::triangle, QRectF(W - 14.5, 3, 11.5, 11.5), triangleStyle(colour));
    }
    // 15. The folder chips of the extended layout.
    if (ctx.extendedLayout) addChips(l, c.folders, fonts.chip, {double(33 + a), 0, 4, 84, 2});
  } else {
    // 15. Chips in every folder: all folders where every folder is shown and in the sent mail,
    // the message's own folders elsewhere.
    const bool everyFolder = ctx.extendedLayout || ctx.folderCode == 5;
    addChips(l, everyFolder ? c.folders : c.foldersFast, fonts.chip, {double(31 + a), 1, 5, 83, 3});
  }
  // 16. The send progress; the state word names the sending state.
  addSendProgress(l, c, colors, t, t, 50);
  // 17, 18. The memo tint and the account bar.
  addMemoAndAccountBar(l, c, ctx);

  return finishLayout(l, sw, n, k);
}

}  // namespace skylark::rows
