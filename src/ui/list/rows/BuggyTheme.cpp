// The Buggy row theme: its layout, then its painting over that layout.
#include "ui/list/rows/BuggyTheme.h"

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

constexpr qint64 kBuggy = 7;

struct Fonts {
  explicit Fonts(qint64)
      : tab(KFont::named(QStringLiteral("helvetica"), 11)),
        word(KFont::named(QStringLiteral("helvetica Neue bold"), 14)),
        sender(KFont::named(QStringLiteral("helvetica Neue bold"), 15)),
        badge(KFont::named(QStringLiteral("helvetica Neue bold"), 11)),
        subject(KFont::named(QStringLiteral("helvetica"), 14)),
        date(KFont::named(QStringLiteral("helvetica"), 12)),
        excerpt(KFont::named(QStringLiteral("helvetica"), 13)) {}
  KFont tab, word, sender, badge, subject, date, excerpt;
};

// The state word: the local words as they stand; a message going out gives the empty word and
// the draft and spam tests after it still run.
StateWord buggyStateWord(const RowContent& c, const Colors& colors) {
  StateWord word{QString(), KColor::black()};
  if (c.isLocal) word = localDraftWord(c, colors, false);
  if (c.isLocalSent) word = {QStringLiteral("Local Sent"), colors.localsent()};
  if (c.isSending()) word.text.clear();
  if (c.isFolderDraft) word = {localized("Draft"), colors.draft()};
  else if (c.isFolderSpam) word = {QStringLiteral("SPAM"), colors.spam()};
  return word;
}

QString buggySenderLine(const RowContent& c) {
  if (c.isSending() || c.isFolderSent) return localized("To: %1").arg(c.getReceiverX);
  return c.sender;
}

// A folder without a colour yet shows light grey; the folder itself is left as it is.
QColor tabColor(const RowFolder& folder) { return folder.color.isValid() ? folder.color : KColor::lightGray(); }

}  // namespace

RowLayout layoutBuggy(const RowContent& c, const RowContext& ctx, QSizeF size, const RowButtonSizes&) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const Colors& colors = Colors::sharedColors();
  RowBuilder l(size);
  const double W = l.width, H = l.height;

  const int L = ctx.showImages ? 65 : 20;
  const int M = ctx.profileImages && ctx.allInbox ? 70 : 40;
  const int U = c.isUnreadX ? 20 : 0;
  const int n = int(c.allFolders.size());
  int B = 0;

  // 1. The back card, in the colour the canvas starts with.
  l.add(RowPart::backing, QRectF(8, 4, W - 16, 15 * n + 92));
  // 2. The folder tabs, the first folder lowest, each later one 15 points higher.
  double t = 15 * (n - 1) + 95;
  for (int i = 0; i < n; ++i, t -= 15) {
    const RowFolder& folder = c.allFolders[i];
    l.add(RowPart::tab, QRectF(8, t - 10, W - 17, 25), {}, i, tabColor(folder));
    l.add(RowPart::tabLabel, QRectF(L + 0.5, t + 1.5, W - 20, 15),
        QStringLiteral("%1 (%2)").arg(folder.cleanedName).arg(folder.uid), i);
  }
  // 3. The card over the tabs.
  l.add(RowPart::card, QRectF(8, 4, W - 17, 90));
  // 4. The state word.
  const StateWord word = buggyStateWord(c, colors);
  const double S = measuredWidth(word.text, fonts.word, 20);
  l.add(RowPart::stateWord, QRectF(L, 8, 400, 20), word.text, -1, word.color);
  // 5. The sender.
  const QString sender = buggySenderLine(c);
  const double A = W - (L + S) - 100;
  l.add(RowPart::sender, QRectF(L + S, 8, A, 30), sender);
  const double N = std::min(A, measuredWidth(sender, fonts.sender, 20));
  // 6. The conversation badge, 20 points further left on an unread row.
  if (ctx.useThreads && c.threadCountx > 1) {
    const QString count = QString::number(c.threadCountx);
    const double w = measuredWidth(count, fonts.badge, 14);
    B = int(w + 2);
    const double shift = c.isUnreadX ? -20 : 0;
    const QRectF badge(W + shift - (w + 4) - 20, 32, w + 4, 14);
    l.add(RowPart::badge, badge);
    l.add(RowPart::badgeText, badge, count);
  }
  // 7, 8. The reply mark, and the forward mark over it.
  if (c.isReplied) l.add(RowPart::replyMark, QRectF(5, 33, 12, 12));
  if (c.isForwarded) l.add(RowPart::forwardMark, QRectF(5, 33, 12, 12));
  // 9. The attachment mark after the sender, and the important mark on every row that asks.
  if (c.attachmentCount > 0) {
    l.add(RowPart::attachment, flooredRectRule(L + N + S, 12, 17, 16));
    if (ctx.useImportant) l.add(RowPart::importantMark, flooredRectRule(L + N + 1 + 17 + S + 5, 15, 12, 12), {}, 1);
  } else if (ctx.useImportant) {
    l.add(RowPart::importantMark, flooredRectRule(L + N + 1 + S, 15, 12, 12), {}, 0);
  }
  // 10. The subject with a light copy a point below.
  const double D = W - B - U - L - 15;
  l.add(RowPart::subjectLight, QRectF(L, 35, D, 20), c.subject);
  l.add(RowPart::subject, QRectF(L, 34, D, 20), c.subject);
  // 11. The date, unless the hover buttons cover it.
  if (!ctx.menuVisible || c.isLocal) l.add(RowPart::date, QRectF(W - 158, 13, 140, 20), c.getDataStringX);
  // 12. The excerpt, under the sender's picture too.
  l.add(RowPart::excerpt, QRectF(20, 55, W - M, 40), c.excerpt);
  // 13. The unread mark.
  if (c.isUnreadX) l.add(RowPart::unreadMark, QRectF(W - 33, 33, 12, 12));
  // 14. The star beside the date, drawn or not.
  const double d = measuredWidth(c.getDataStringX, fonts.date, 20);
  l.buttons.star = flooredRectRule(W - d - 30, 13, 18, 18);
  // 15. The sender's picture.
  if (ctx.showImages) l.add(RowPart::avatar, QRectF(20, 14, 38, 38), c.avatarAddress);
  // 16. The account's picture in the All Accounts scope.
  if (ctx.profileImages && ctx.allInbox) l.add(RowPart::accountPicture, QRectF(W - 45, 54, 28, 28));
  // 17. The account bar at the right edge, in the All Accounts scope only.
  if (ctx.useProfileColor && c.accountColor && ctx.allInbox) l.add(RowPart::accountBar, QRectF(W - 4, 0, 4, H));

  l.stateWidth = S;
  l.senderWidth = N;
  l.badgeAllowance = B;
  return l;
}

void paintBuggy(KCanvas& canvas, const RowLayout& l, const RowContent& c, const RowContext& ctx, const Colors& colors) {
  const Fonts& fonts = fontSet<Fonts>(ctx.osVersion);
  const QColor white = KColor::hsbDegrees(210, 0, 1, 1);
  for (const RowItem& item : l.items) {
    if (drawBadge(canvas, item, fonts.badge, colors) || drawPlainMark(canvas, item, colors)) continue;
    const QRectF& f = item.frame;
    switch (item.part) {
      case RowPart::backing:
        canvas.fill(KPath::roundedRect(f, 6, 6));
        break;
      case RowPart::tab: {
        const KPath tab = KPath::roundedRect(f, 6, 6);
        flatFill(canvas, tab, item.color, {0, 0.5});
        flatFill(canvas, tab, item.color, {0.5, 1});
        drawPlusDarker(canvas, [&](KCanvas& k) {
          gradientFill(k, tab, {{KColor::deviceHSB(0.02777778f, 0, 0.9f, 1), 0.5}, {KColor::deviceHSB(0.02777778f, 0, 1, 1), 1}});
        });
        flatFill(canvas, tab, KColor::deviceHSB(0.02777778f, 0, 1, 0.3f), {0, 0.7});
        drawPlusDarker(canvas, [&](KCanvas& k) {
          gradientFill(k, tab, {{KColor::deviceHSB(0.02777778f, 0, 0, 0.3f), 0}, {KColor::deviceHSB(0.02777778f, 0, 0, 0), 0.7}});
        });
        break;
      }
      case RowPart::tabLabel:
        drawTextCell(canvas, item.text, fonts.tab, KColor::deviceHSB(0, 0, 1, 1), f, std::nullopt);
        break;
      case RowPart::card: {
        canvas.save();
        canvas.setFillColor(KColor::hsbDegrees(210, 0.01f, 0.95f, 1));
        canvas.fill(halfShifted(f, 6));
        canvas.restore();
        const QRectF inner(f.x() + 1, f.y() + 1, f.width() - 2, f.height() - 2);
        gradientFill(canvas, halfShifted(inner, 6),
                     {{white, 0}, {KColor::hsbDegrees(210, 0, 0.99f, 1), 0.5}, {KColor::deviceHSB(0.6666667f, 0, 0.94f, 1), 1}});
        strokeOutline(canvas, inner, 6, KColor::white());
        break;
      }
      case RowPart::stateWord:
        drawTextCell(canvas, item.text, fonts.word, item.color, f, std::nullopt);
        break;
      case RowPart::sender:
        drawTextCell(canvas, item.text, fonts.sender, KColor::deviceHSB(0, 0.03f, 0.2f, 1), f, std::nullopt);
        break;
      case RowPart::replyMark:
        drawMark(canvas, f, QStringLiteral("b_reply"), colors.excerptColor(), {12, 12});
        break;
      case RowPart::subjectLight:
        drawTextCell(canvas, item.text, fonts.subject, white, f, std::nullopt);
        break;
      case RowPart::subject:
        drawTextCell(canvas, item.text, fonts.subject, KColor::hsbDegrees(210, 0.03f, 0.3f, 1), f, std::nullopt);
        break;
      case RowPart::date:
        drawTextCell(canvas, item.text, fonts.date,
                     c.isSending() || c.isLocal ? KColor::clear() : KColor::hsbDegrees(210, 0.01f, 0.6f, 1), f,
                     std::nullopt, {KTextCell::Alignment::right});
        break;
      case RowPart::excerpt:
        drawTextCell(canvas, item.text, fonts.excerpt, white, f, std::nullopt, {KTextCell::Alignment::left, true, true});
        break;
      case RowPart::unreadMark:
        drawMark(canvas, f, QStringLiteral("read"), QColor(), {12, 12});
        break;
      case RowPart::avatar:
        drawSenderPicture(canvas, item, ctx.pictures, kBuggy, {38, 38}, true, 4);
        break;
      case RowPart::accountPicture:
        drawPicture(canvas, c.accountPicture, f, {32, 32}, std::nullopt, QRectF(0, 0, 32, 32), true);
        break;
      case RowPart::accountBar:
        flatFill(canvas, KPath::roundedRect(f, 0, 0), *c.accountColor, {0.9, 1});
        break;
      default:
        break;
    }
  }
}

}  // namespace skylark::rows
