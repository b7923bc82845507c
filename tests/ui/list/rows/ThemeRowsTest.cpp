// The Minimal (with Evo and the fall-back values), Pro, Pro XL and Pro Slim rows: each theme's
// layout values and its own rule variants, every state of one row per theme as a recorded log, the
// hit test over the same layout, and a golden of each theme's list of demo-mailbox rows.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ui/KColor.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/Colors.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "ui/list/rows/MinimalTheme.h"
#include "ui/list/rows/ProSlimTheme.h"
#include "ui/list/rows/ProTheme.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/rows/RowPaintingModel.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

using rowtest::plainRow;
using rowtest::stateRow;

const Colors& colors() { return Colors::sharedColors(); }

RowContext themed(qint64 theme) {
  RowContext ctx;
  ctx.theme = theme;
  return ctx;
}

int count(const RowLayout& l, RowPart part) {
  int n = 0;
  for (const RowItem& item : l.items) n += item.part == part;
  return n;
}

QList<RowFolder> folders(int n) {
  QList<RowFolder> out;
  for (int i = 0; i < n; ++i) out.push_back({QStringLiteral("Folder %1").arg(i), QColor(40, 120, 230)});
  return out;
}

// ---- Minimal, Evo and the fall-back ----

TEST(MinimalLayout, StateWordSenderAndMenu) {
  RowContext ctx = themed(4);
  RowLayout l = rows::layoutMinimal(plainRow(), ctx, {380, 84});
  // No state: S is 0 and the sender starts at L (4 + 34 with the account bar and pictures).
  EXPECT_EQ(l.stateWidth, 0);
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(38, 6, 380 - 38 - 85, 20));
  EXPECT_EQ(l.find(RowPart::date)->frame, QRectF(225, 7, 140, 20));
  // A local draft in Drafts shows "Draft"; sending in Spam shows "SPAM": the last test wins.
  RowContent c = plainRow();
  c.isLocal = c.isFolderDraft = true;
  EXPECT_EQ(rows::layoutMinimal(c, ctx, {380, 84}).find(RowPart::stateWord)->text, "Draft");
  c = stateRow("sending");
  c.isFolderSpam = true;
  EXPECT_EQ(rows::layoutMinimal(c, ctx, {380, 84}).find(RowPart::stateWord)->text, "SPAM");
  // The hover menu hides a non-local message's date and narrows its sender by 20.
  ctx.menuVisible = true;
  l = rows::layoutMinimal(plainRow(), ctx, {380, 84});
  EXPECT_EQ(l.find(RowPart::date), nullptr);
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 380 - 38 - 105);
  c = stateRow("localSent");
  l = rows::layoutMinimal(c, ctx, {380, 84});
  EXPECT_NE(l.find(RowPart::date), nullptr);
  EXPECT_EQ(l.find(RowPart::sender)->text, "To: Team <team@example.org>");
}

TEST(MinimalLayout, BadgeChipsProgressAndButtons) {
  RowContext ctx = themed(4);
  // A single message gets no badge and the full subject width.
  RowLayout l = rows::layoutMinimal(plainRow(), ctx, {380, 84});
  EXPECT_EQ(l.badgeAllowance, 0);
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(38, 25, 380 - 25 - 38 - 15, 30));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(38, 43, 380 - 40 - 38, 32));
  // The badge moves 21 to the left with the account picture.
  const RowContent thread = stateRow("threaded");
  const double plain = rows::layoutMinimal(thread, ctx, {380, 84}).find(RowPart::badge)->frame.x();
  ctx.allInbox = true;
  l = rows::layoutMinimal(thread, ctx, {380, 84});
  EXPECT_EQ(l.find(RowPart::badge)->frame.x(), plain - 21);
  EXPECT_EQ(l.find(RowPart::accountPicture)->frame, QRectF(380 - 32, 26, 16, 16));
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 380 - l.badgeAllowance - 25 - 38 - 15);
  EXPECT_EQ(l.find(RowPart::excerpt)->frame.width(), 380 - 70 - 38);  // the account picture's margin
  // Seven folders draw six chips from L + A, on whole-number positions.
  RowContent chips = plainRow();
  chips.folders = folders(7);
  ctx = themed(4);
  ctx.extendedLayout = true;
  l = rows::layoutMinimal(chips, ctx, {380, 104});
  EXPECT_EQ(count(l, RowPart::chip), 6);
  EXPECT_EQ(l.find(RowPart::chip)->frame.topLeft(), QPointF(38 + 4, 78));
  for (const RowItem& item : l.items)
    if (item.part == RowPart::chip) {
      EXPECT_EQ(item.frame.x(), std::trunc(item.frame.x()));
    }
  // The track only while actively sending, and on a row wide enough for a bar.
  RowContent sending = stateRow("sending");
  l = rows::layoutMinimal(sending, themed(4), {38 + 100 + 150, 84});
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(40, 46, 150, 5));
  EXPECT_EQ(l.find(RowPart::sendBar)->frame.width(), 75);
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  sending.sendingProgress = 1;
  EXPECT_EQ(rows::layoutMinimal(sending, themed(4), {288, 84}).find(RowPart::sendBar), nullptr);
  EXPECT_EQ(rows::layoutMinimal(sending, themed(4), {120, 84}).find(RowPart::sendTrack), nullptr);
  EXPECT_EQ(rows::layoutMinimal(stateRow("queued"), themed(4), {380, 84}).find(RowPart::sendTrack), nullptr);
  // The star follows the attachment mark; the other buttons keep their places.
  l = rows::layoutMinimal(stateRow("attachment"), themed(4), {380, 84});
  const double end = 38 + l.stateWidth + l.senderWidth;
  EXPECT_EQ(l.find(RowPart::attachment)->frame, QRectF(std::floor(end + 1), 8, 17, 16));
  EXPECT_EQ(*l.buttons.star, QRectF(std::floor(std::ceil(end + 18)), 7, 16, 16));
  EXPECT_EQ(*l.buttons.unread, QRectF(16, 31, 12, 12));
  EXPECT_EQ(*l.buttons.flag, QRectF(350, 50, 14, 14));
  EXPECT_EQ(*l.buttons.important, QRectF(355, 56, 12, 12));
}

TEST(MinimalLayout, EvoAndTheFallBackDrawMinimalAndMoveNoButton) {
  const RowContent c = stateRow("unread");
  const RowLayout minimal = rows::layoutRow(c, themed(4), {380, 95});
  EXPECT_TRUE(minimal.buttons.db && minimal.buttons.cr && minimal.buttons.cancelSend);
  for (qint64 theme : {9, -1, 0, 1, 13}) {
    const RowLayout l = rows::layoutRow(c, themed(theme), {380, 95});
    ASSERT_EQ(l.items.size(), minimal.items.size()) << theme;
    for (std::size_t i = 0; i < l.items.size(); ++i) EXPECT_EQ(l.items[i].frame, minimal.items[i].frame) << theme;
    EXPECT_FALSE(l.buttons.db || l.buttons.cr || l.buttons.cancelSend) << theme;
    EXPECT_EQ(l.find(RowPart::avatar)->style.avatarTheme, 4) << theme;  // Minimal's cached pictures
  }
}

// ---- Pro and Pro XL ----

TEST(ProLayout, ValuesOfTheFirstLine) {
  RowContext ctx = themed(3);
  RowLayout l = rows::layoutPro(plainRow(), ctx, {380, 89});
  // t = 74 + 4; no state word.
  EXPECT_EQ(l.stateWidth, 0);
  EXPECT_EQ(l.find(RowPart::senderLight)->frame, QRectF(78, 10, 380 - 78 - 85, 25));
  EXPECT_EQ(l.find(RowPart::sender)->frame, QRectF(78, 9, 380 - 78 - 85, 25));
  EXPECT_FALSE(l.find(RowPart::stateWord)->style.background);
  EXPECT_EQ(l.find(RowPart::subject)->frame, QRectF(78, 27, 380 - 20 - 78 - 15, 20));
  EXPECT_EQ(l.find(RowPart::excerpt)->frame, QRectF(35, 44, 380 - 50 - 4 - 5, 40));
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(39, 11, 34, 34));
  // Hover menu: no date, the sender 20 narrower; a local message keeps its date.
  ctx.menuVisible = true;
  l = rows::layoutPro(plainRow(), ctx, {380, 89});
  EXPECT_EQ(l.find(RowPart::date), nullptr);
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 380 - 78 - 105);
  EXPECT_NE(rows::layoutPro(stateRow("localSent"), ctx, {380, 89}).find(RowPart::date), nullptr);
  // The local words are literal; SPAM has a colour of its own and replaces a sending word.
  RowContent c = stateRow("sending");
  c.isFolderSpam = true;
  const RowLayout spam = rows::layoutPro(c, themed(3), {380, 89});  // the item lives in the layout
  const RowItem* word = spam.find(RowPart::stateWord);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->text, "SPAM");
  EXPECT_EQ(word->style.color, KColor::deviceHSB(0.0944444f, 0.8f, 0.8f, 1));
  // With the highlight off every sender is bold and in the subject colour.
  RowContent read = plainRow();
  ctx = themed(3);
  EXPECT_EQ(rows::layoutPro(read, ctx, {380, 89}).find(RowPart::sender)->style.color, colors().subjectColor());
  ctx.unreadHighlight = true;
  l = rows::layoutPro(read, ctx, {380, 89});
  EXPECT_EQ(l.find(RowPart::sender)->style.color, colors().excerptColorNew());
  EXPECT_FALSE(l.find(RowPart::sender)->style.font->bold());
}

TEST(ProLayout, BadgeMarksChipsTriangleAndProgress) {
  RowContext ctx = themed(3);
  const RowContent thread = stateRow("threaded");
  RowLayout l = rows::layoutPro(thread, ctx, {380, 89});
  const QRectF badge = l.find(RowPart::badge)->frame;
  EXPECT_DOUBLE_EQ(badge.right(), 380 - 16);
  EXPECT_EQ(l.find(RowPart::subject)->frame.width(), 380 - l.badgeAllowance - 20 - 78 - 15);
  ctx.allInbox = true;
  EXPECT_EQ(rows::layoutPro(thread, ctx, {380, 89}).find(RowPart::badge)->frame.x(), badge.x() - 21);
  // Replied and forwarded: both at one place, the forward mark drawn last.
  RowContent marks = plainRow();
  marks.isReplied = marks.isForwarded = true;
  l = rows::layoutPro(marks, themed(3), {380, 89});
  EXPECT_EQ(l.find(RowPart::replyMark)->frame, QRectF(14, 63, 12, 12));
  EXPECT_EQ(l.find(RowPart::forwardMark)->frame, l.find(RowPart::replyMark)->frame);
  // In Archive: chips and the triangle; outside the extended layout no chips.
  RowContent archived = plainRow();
  archived.folders = folders(8);
  archived.triangle = RowFolder{QStringLiteral("Archive"), QColor(200, 60, 60, 120)};
  ctx = themed(3);
  ctx.extendedLayout = true;
  ctx.folderCode = 9;
  l = rows::layoutPro(archived, ctx, {380, 109});
  EXPECT_EQ(count(l, RowPart::chip), 6);
  EXPECT_EQ(l.find(RowPart::chip)->frame.topLeft(), QPointF(37, 84));
  EXPECT_EQ(l.find(RowPart::chipText)->frame.topLeft(), QPointF(41, 87));
  EXPECT_EQ(l.find(RowPart::triangle)->style.color.alphaF(), 1);
  EXPECT_EQ(count(rows::layoutPro(archived, themed(3), {380, 89}), RowPart::chip), 0);
  // Queued: the excerpt 150 narrower, no progress; actively sending: no excerpt, the track.
  l = rows::layoutPro(stateRow("queued"), themed(3), {380, 89});
  EXPECT_EQ(l.find(RowPart::excerpt)->frame.width(), 380 - 50 - 4 - 5 - 150);
  EXPECT_EQ(l.find(RowPart::sendTrack), nullptr);
  l = rows::layoutPro(stateRow("sending"), themed(3), {380, 89});
  EXPECT_EQ(l.find(RowPart::excerpt), nullptr);
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(78, 50, 380 - 178, 5));
  EXPECT_EQ(l.find(RowPart::sender)->frame.width(), 380 - 78 - l.stateWidth - 150 - 85);
}

TEST(ProXLLayout, DiffersFromProWhereItSays) {
  // Three folders in the Inbox: three chips from FoldersFastt, starting at 32 + a.
  RowContent c = plainRow();
  c.foldersFast = folders(3);
  c.folders = folders(5);
  c.triangle = c.foldersFast.first();
  RowLayout l = rows::layoutProXL(c, themed(12), {380, 107});
  EXPECT_EQ(count(l, RowPart::chip), 3);
  EXPECT_EQ(l.find(RowPart::chip)->frame.topLeft(), QPointF(36, 83));
  EXPECT_EQ(l.find(RowPart::chipText)->frame.topLeft(), QPointF(40, 86));
  EXPECT_EQ(l.find(RowPart::chip)->style.radius, 3);
  EXPECT_EQ(l.find(RowPart::triangle), nullptr);  // never a triangle
  EXPECT_EQ(l.find(RowPart::senderLight), nullptr);
  EXPECT_TRUE(l.find(RowPart::stateWord)->style.background);
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.height(), 25);
  // In the sent mail and the extended layout the chips are all the message's folders.
  RowContext sent = themed(12);
  sent.folderCode = 5;
  EXPECT_EQ(count(rows::layoutProXL(c, sent, {380, 107}), RowPart::chip), 5);
  // A sending message's sender is 100 wider than Pro's.
  const RowContent sending = stateRow("sending");
  EXPECT_EQ(rows::layoutProXL(sending, themed(12), {380, 107}).find(RowPart::sender)->frame.width(),
            rows::layoutPro(sending, themed(3), {380, 89}).find(RowPart::sender)->frame.width() + 100);
  // A read row with the highlight keeps the named face; an unread one takes the bold system face.
  RowContext highlight = themed(12);
  highlight.unreadHighlight = true;
  EXPECT_EQ(*rows::layoutProXL(plainRow(), highlight, {380, 107}).find(RowPart::sender)->style.font,
            KFont::named(QStringLiteral("helvetica"), 14));
  EXPECT_EQ(*rows::layoutProXL(stateRow("unread"), highlight, {380, 107}).find(RowPart::sender)->style.font,
            KFont::boldSystem(14));
  // An excerpt narrower than 1 is laid out as computed (Pro raises it to 1).
  EXPECT_LT(rows::layoutProXL(plainRow(), themed(12), {40, 107}).find(RowPart::excerpt)->frame.width(), 0);
  EXPECT_EQ(rows::layoutPro(plainRow(), themed(3), {40, 89}).find(RowPart::excerpt)->frame.width(), 1);
  // Pro and Pro XL share the avatar source's pictures.
  EXPECT_EQ(l.find(RowPart::avatar)->style.avatarTheme, 3);
}

// ---- Pro Slim ----

TEST(ProSlimLayout, TwoLinesAndTheirMarks) {
  RowContext ctx = themed(10);
  ctx.selected = ctx.focused = true;
  // The bottom hairline on a selected row too, but no top hairline.
  RowLayout l = rows::layoutProSlim(plainRow(), ctx, {380, 50});
  EXPECT_EQ(l.find(RowPart::bottomLine)->frame, QRectF(0, 49, 380, 1));
  EXPECT_EQ(l.find(RowPart::topLine), nullptr);
  // "Local Draft" untranslated; L = 2A + 68.
  RowContent local = plainRow();
  local.isLocal = true;
  l = rows::layoutProSlim(local, themed(10), {380, 50});
  EXPECT_EQ(l.find(RowPart::stateWord)->text, "Local Draft");
  EXPECT_EQ(l.find(RowPart::stateWord)->frame.topLeft(), QPointF(76, 7));
  // The regular sender font is the 13-point system font, the bold one 14.
  RowContext highlight = themed(10);
  highlight.unreadHighlight = true;
  EXPECT_EQ(rows::layoutProSlim(plainRow(), highlight, {380, 50}).find(RowPart::sender)->style.font->size(), 13);
  EXPECT_EQ(rows::layoutProSlim(stateRow("unread"), highlight, {380, 50}).find(RowPart::sender)->style.font->size(), 14);
  // An unread row's subject is 20 narrower.
  EXPECT_EQ(rows::layoutProSlim(plainRow(), themed(10), {380, 50}).find(RowPart::subject)->frame.width(),
            rows::layoutProSlim(stateRow("unread"), themed(10), {380, 50}).find(RowPart::subject)->frame.width() + 20);
  // With an attachment and the important mark the reply mark sits 60 right of the sender's text.
  RowContent replied = stateRow("attachment");
  replied.isReplied = true;
  RowContext important = themed(10);
  important.useImportant = true;
  l = rows::layoutProSlim(replied, important, {380, 50});
  const double end = 76 + l.stateWidth + l.senderWidth;
  EXPECT_EQ(l.find(RowPart::replyMark)->frame.x(), std::ceil(end + 60));
  EXPECT_EQ(*l.buttons.important, QRectF(std::floor(std::ceil(end + 18)), 11, 12, 12));
  replied.attachmentCount = 0;
  l = rows::layoutProSlim(replied, themed(10), {380, 50});
  EXPECT_EQ(l.find(RowPart::replyMark)->frame.x(), std::ceil(76 + l.stateWidth + l.senderWidth));
  // Sending: no subject, the track at y 37.
  l = rows::layoutProSlim(stateRow("sending"), themed(10), {380, 50});
  EXPECT_EQ(l.find(RowPart::subject), nullptr);
  EXPECT_EQ(l.find(RowPart::sendTrack)->frame, QRectF(76, 37, 380 - 176, 5));
  // The picture is prepared at 34 and drawn at 30; chips under the subject end at y 63.
  EXPECT_EQ(l.find(RowPart::avatar)->frame, QRectF(35, 11, 30, 30));
  RowContent chips = plainRow();
  chips.folders = folders(7);
  RowContext extended = themed(10);
  extended.extendedLayout = true;
  l = rows::layoutProSlim(chips, extended, {380, 70});
  EXPECT_EQ(count(l, RowPart::chip), 6);
  EXPECT_EQ(l.find(RowPart::chip)->frame.bottom(), 63);
}

// ---- one layout for painting and hit testing ----

TEST(ThemeRows, OneLayoutPaintsAndHitTests) {
  for (qint64 theme : {4, 3, 12, 10}) {
    RowContent c = stateRow("attachment");
    const double height = theme == 10 ? 50 : 89;
    const RowLayout l = rows::layoutRow(c, themed(theme), {380, height});
    EXPECT_EQ(rows::hitTest(l, l.buttons.star->center()), RowPart::starButton) << theme;
    const QRectF subject = l.find(RowPart::subject)->frame;
    EXPECT_EQ(rows::hitTest(l, QPointF(subject.left() + 10, subject.center().y())), RowPart::subject) << theme;
    EXPECT_EQ(rows::hitTest(l, l.find(RowPart::avatar)->frame.center()), RowPart::avatar) << theme;
    EXPECT_EQ(rows::hitTest(l, l.find(RowPart::attachment)->frame.center()), RowPart::attachment) << theme;
    // Every element the painter draws carries its style.
    for (const RowItem& item : l.items) EXPECT_NE(item.style.kind, RowStyle::Kind::none) << rowPartName(item.part).toStdString();
  }
}

// A local draft's word says where it is, in every theme that shows one: "Local Draft" while
// only this computer holds it, "Draft" once its copy is in the server's Drafts too (the record's
// uid there, which the outbox sets once the upload is done).
TEST(ThemeRows, ALocalDraftSaysWhetherItsCopyIsOnTheServer) {
  LightModelPtr m = LightModel::initVoid();
  m->setIsLocal(true);
  EXPECT_FALSE(RowContent::of(*m, kFolderDrafts, nullptr).draftOnServer);
  const DetailPtr detail = LightModelExtension::initWithLightModel(m);
  m->set_realExt(detail);
  EXPECT_FALSE(RowContent::of(*m, kFolderDrafts, nullptr).draftOnServer);
  detail->uidDraft = 41;
  ASSERT_TRUE(RowContent::of(*m, kFolderDrafts, nullptr).draftOnServer);
  int shown = 0;
  for (const qint64 theme : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
    SCOPED_TRACE(theme);
    RowContent local = plainRow();
    local.isLocal = true;
    const RowLayout here = rows::layoutRow(local, themed(theme), {400, 100});
    local.draftOnServer = true;
    const RowLayout there = rows::layoutRow(local, themed(theme), {400, 100});
    const RowItem* a = here.find(RowPart::stateWord);
    const RowItem* b = there.find(RowPart::stateWord);
    if (!a || a->text.isEmpty()) {  // a theme that shows no word for a draft
      EXPECT_TRUE(!b || b->text.isEmpty());
      continue;
    }
    ++shown;
    EXPECT_EQ(a->text, "Local Draft");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text, "Draft");
  }
  EXPECT_GE(shown, 8) << "the themes that show a state word";
  EXPECT_EQ(rows::stateWordFull(plainRow(), colors()).text, QString());
}

// Every state of one row in each theme, selected and focused as the state names, one log a theme.
TEST(ThemeRows, EveryStateDraws) {
  struct Theme {
    qint64 value;
    double height;
    const char* log;
  };
  const Theme themes[] = {{4, 84, "minimal_rows"}, {3, 89, "pro_rows"}, {12, 107, "proxl_rows"}, {10, 50, "proslim_rows"}};
  struct Case {
    const char* state;
    bool selected = false, focused = false, extended = false, menu = false, allInbox = false;
  };
  const Case cases[] = {{"read"},
                        {"unread"},
                        {"unread", true, true},
                        {"read", true, false},
                        {"starred"},
                        {"sending"},
                        {"queued"},
                        {"attachment"},
                        {"threaded"},
                        {"threaded", false, false, false, false, true},
                        {"replied"},
                        {"forwarded"},
                        {"placeholder"},
                        {"memo"},
                        {"triangle"},
                        {"localSent"},
                        {"read", false, false, false, true},
                        {"chips", false, false, true}};
  for (const Theme& theme : themes) {
    QString log;
    for (const Case& c : cases) {
      RowContext ctx = themed(theme.value);
      ctx.selected = c.selected;
      ctx.focused = c.focused;
      ctx.extendedLayout = c.extended;
      ctx.menuVisible = c.menu;
      ctx.allInbox = c.allInbox;
      RowContent content = stateRow(QString::fromLatin1(c.state));
      content.isForwarded = QLatin1String(c.state) == QLatin1String("forwarded");
      if (c.extended) content.folders = content.foldersFast = folders(3);
      const double height = theme.height + (c.extended && theme.value != 12 ? 20 : 0);
      const RowLayout layout = rows::layoutRow(content, ctx, {380, height});
      RecordingCanvas canvas;
      ASSERT_TRUE(rows::paintRow(canvas, layout, content, ctx, colors()));
      log += QStringLiteral("# %1%2%3%4%5\n")
                 .arg(QString::fromLatin1(c.state), c.selected ? " selected" : "", c.focused ? " focused" : "",
                      c.menu ? " menu" : "", c.allInbox ? " all inboxes" : "");
      log += canvas.log();
    }
    testing::expectRecording(log, QStringLiteral("tests/data/ui/%1.log").arg(QString::fromLatin1(theme.log)));
  }
}

// ---- goldens ----

// The first rows of the demo mailbox's Inbox as the list shows them.
std::vector<RowContent> demoRows() {
  struct Demo {
    const char* sender;
    const char* subject;
    const char* excerpt;
    const char* date;
    bool unread;
    int attachments, thread;
    bool replied;
  };
  static const Demo demo[] = {
      {"Noah Fielding", "Contract, plan and photos",
       "Hi Alice, The signed contract, the floor plan, a photo of the site and the notes from the meeting are attached.",
       "17:12", true, 4, 1, false},
      {"Greta Vogel", "The new team badge", "Here is the new badge for the team page: Greta", "16:40", true, 0, 1, false},
      {"Mira Castell", "Re: The release plan",
       "Following up on our call. The test run finished overnight without a single failure.", "15:03", false, 0, 5,
       true},
      {"The Weekly Digest", "The Weekly Digest #104: the garden project",
       "The Weekly Digest #104 - the garden project - the bike repair - next sprint", "13:21", false, 0, 1, false},
      {"Jonas Eberhart", "Agenda for Monday", "Please find the agenda attached. Jonas", "Yesterday", false, 1, 1, false},
      {"Анна Воронова", "Отчёт за квартал",
       "Привет! Присылаю отчёт за квартал. Посмотри, пожалуйста, раздел о расходах до пятницы.", "Yesterday", true, 0, 1,
       false},
      {"Priya Raman", "Update: the budget draft",
       "Good news, mostly. We should decide by the end of the month, otherwise the prices go up.", "Dec 14", false, 0,
       3, true},
      {"Oskar Lund", "Notes on Saturday's hike",
       "Quick one before I forget. The shop said the part arrives on Monday, so we can pick it up on Tuesday.",
       "Dec 13", false, 0, 1, false},
  };
  std::vector<RowContent> out;
  int i = 0;
  for (const Demo& d : demo) {
    RowContent c;
    c.sender = QString::fromUtf8(d.sender);
    c.getReceiverX = QStringLiteral("Alice Lark <alice@localhost>");
    c.subject = QString::fromUtf8(d.subject);
    c.excerpt = QString::fromUtf8(d.excerpt);
    c.getDataStringX = QString::fromLatin1(d.date);
    c.isUnreadX = d.unread;
    c.attachmentCount = d.attachments;
    c.threadCountx = d.thread;
    c.isReplied = d.replied;
    c.avatarAddress = QStringLiteral("demo%1@example.org").arg(i);
    c.accountColor = QColor(40, 120, 230);
    c.revision = quint64(5000 + i++);
    out.push_back(std::move(c));
  }
  out[3].triangle = RowFolder{QStringLiteral("Lists"), QColor(230, 120, 40)};
  out[3].foldersFast = {*out[3].triangle};
  out[6].foldersFast = {{QStringLiteral("Projects"), QColor(120, 170, 60)}, {QStringLiteral("Archive"), QColor(150, 110, 200)}};
  return out;
}

class ThemedRows : public rowtest::ContentRows {
 public:
  double height = 86;
  std::optional<double> uniformRowHeight(KTableView&) override { return height; }
};

TEST(ThemeRows, GoldensOfDemoRows) {
  struct Theme {
    qint64 value;
    double height;
    const char* name;
  };
  const Theme themes[] = {{4, 84, "minimal"}, {9, 95, "evo"}, {3, 89, "pro"}, {12, 107, "proxl"}, {10, 50, "proslim"}};
  for (const Theme& theme : themes) {
    auto rows = std::make_shared<ThemedRows>();
    rows->height = theme.height;
    rows->host.context.theme = theme.value;
    for (RowContent& c : demoRows()) rows->add(std::move(c));
    rowtest::ListWindow w(rows, {380, 8 * theme.height});
    w.table->selectRowIndexes(KIndexSet{2}, false);
    QCoreApplication::sendPostedEvents();
    testing::expectGolden(w.scroll.grab().toImage(),
                          QStringLiteral("tests/data/golden/ui/list_%1_8_rows.png").arg(QString::fromLatin1(theme.name)));
  }
}

}  // namespace
}  // namespace skylark
