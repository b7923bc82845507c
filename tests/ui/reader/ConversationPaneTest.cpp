// The reading pane on real message web views: the header drawings closed and open and the action
// strip as recorded logs; the click zones, keys and menus; the banner; the empty state; the live
// views that follow the viewport; and a three-message conversation as a golden.
#include "PaneFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QPainter>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/ManualTime.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/QPainterCanvas.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/BodyAlertNewMsgView.h"
#include "ui/reader/ConversationFind.h"
#include "platform/web/FindEngine.h"
#include "ui/appearance/DropButton.h"
#include "ui/reader/BodyLeftUpView.h"
#include "ui/reader/CellHeaderButtons.h"
#include "ui/reader/FindBar.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/web/FindEngine.h"
#include "platform/web/PolicyPage.h"
#include <QLineEdit>
#include "ui/reader/MessageWebView.h"
#include "ui/reader/PluginBannerBar.h"
#include "ui/reader/RemoteImagesBar.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Empty lines part the paragraphs. This wording and that of kWithFiles are drawn into the thread
// golden, so a change to either needs the golden recorded again.
const char* const kPlain =
    "Thanks for the notes yesterday.\n\nThe plan looks good to me. Let us keep the dates as they are and talk about "
    "the budget on Friday.\n\nBest,\nNoah";
const char* const kWithFiles =
    "Hi Alice,\n\nThe signed contract, the floor plan, a photo of the site and the notes from the meeting are "
    "attached.\n\nNoah";

// A conversation of three: a plain reply (oldest), a newsletter-styled HTML message, and the
// newest with four attachments. All are unread, so all open.
struct Thread : PaneFixture {
  // Rowids 1, 2 and 3 in this order, an hour apart, so filesMsg is the newest and stands on row 0
  // while plainMsg is on the last row.
  LightModelPtr plainMsg, htmlMsg, filesMsg;
  explicit Thread(QSizeF size = QSizeF(900, 1100)) : PaneFixture(size) {
    // With automatic loading off the newsletter's remote images are held back, which the golden
    // test relies on: it waits for the load-images bar before it grabs.
    reader.autoLoadImage = false;
    plainMsg = facts->add(1, 10, 3600);
    htmlMsg = facts->add(2, 10, 7200);
    filesMsg = facts->add(3, 10, 10800);
    // The texts are changed only after the add calls, because add inserts a fresh entry for its
    // rowid and would replace what was set before.
    facts->texts[1].sender = QStringLiteral("Mira Castell");
    facts->texts[2].sender = QStringLiteral("The Weekly Digest");
    facts->texts[3].sender = QStringLiteral("Noah Fielding");
    facts->texts[3].cc = QStringLiteral("Mira Castell");
    for (qint64 i = 1; i <= 3; ++i) {
      facts->texts[i].subject = QStringLiteral("Contract, plan and photos");
      // Only the drawn text: message 1 reads 14:30, message 3 reads 16:30. The order of the rows
      // comes from the seconds given to add.
      facts->texts[i].date = QStringLiteral("15/12/2026 1%1:30").arg(i + 3);
      facts->texts[i].to = QStringLiteral("Alice Lark");
    }
    facts->texts[3].attachmentNames = {QStringLiteral("contract.pdf"), QStringLiteral("floor-plan.png"),
                                       QStringLiteral("site-photo.png"), QStringLiteral("meeting-notes.docx")};
    facts->texts[3].labels = {CellLabel{QStringLiteral("INBOX"), QColor(70, 130, 200), 1, 21},
                              CellLabel{QStringLiteral("Projects"), QColor(200, 90, 60), 0, 22}};
    // The four names alone would count as no attachments: textsFor derives the flag and the count
    // from this set, and gives 4 once rowid 3 is in it.
    facts->files << 3;
    // The newest needs no mark to open: in the tests below a conversation with nothing unread
    // opens its newest message alone, as in "|*3 2 1". The two older ones open because they are
    // marked here.
    facts->unread << 1 << 2;
    plain(1, QString::fromUtf8(kPlain));
    QFile file(QStringLiteral(SKYLARK_TEST_DATA_DIR "/web/newsletter.html"));
    file.open(QIODevice::ReadOnly);
    // The HTML goes through QString::arg, which puts the image host in place of the lowest
    // numbered place marker, so any other percent sign followed by a digit in that file would
    // matter too.
    html(2, QString::fromUtf8(file.readAll()).arg(QStringLiteral("https://images.example.com")));
    plain(3, QString::fromUtf8(kWithFiles));
  }
};

// Calls the view's own drawRect and nothing else, so subviews such as buttons are missing from the
// log; a test that wants them draws each one itself.
QString record(KView& view) {
  RecordingCanvas canvas;
  view.drawRect(canvas, view.bounds());
  return canvas.log();
}

}  // namespace

TEST(ConversationPane, HeadersClosedAndOpenAndTheActionStripAreDrawnAsRecorded) {
  PaneFixture f;
  const auto a = f.facts->add(1, 10, 100), b = f.facts->add(2, 10, 200), c = f.facts->add(3, 10, 300);
  f.facts->files << 3;
  f.facts->texts[3].cc = QStringLiteral("bob@example.com");
  f.facts->texts[1].sender = QStringLiteral("invoice") + QChar(0x202E) + QStringLiteral("fdp.exe");  // drawn isolated
  for (qint64 i = 1; i <= 3; ++i) f.plain(i, QStringLiteral("Body of %1").arg(i));
  ASSERT_TRUE(f.select(c));
  // In the compact text the numbers are the rowids in row order, newest first, and a star stands
  // before each row shown in full. Here only the newest is open.
  ASSERT_EQ(f.controller->core().compact(), QStringLiteral("|*3 2 1"));
  f.controller->ShowFullMessage(b);  // a row shown in full below a short header
  ASSERT_TRUE(f.settle());
  expectRecording(record(*f.cell(0)), QStringLiteral("tests/data/ui/conversation_header_open.log"));
  // One log for two kinds of row, parted by a line of dashes: row 1, an older message now shown in
  // full, and row 2, which is still closed.
  expectRecording(record(*f.cell(1)) + QStringLiteral("--\n") + record(*f.cell(2)),
                  QStringLiteral("tests/data/ui/conversation_header_closed.log"));
  // The strip: four buttons at the right edge, shown on the open and the expanded rows only.
  BodyLeftUpView* strip = f.cell(0)->blupv();
  ASSERT_TRUE(strip);
  RecordingCanvas canvas;
  // Each button draws from its own origin, so the canvas is moved to the button's frame first.
  // Without the restore the offsets would add up and every button after the first would be
  // recorded too far along.
  for (KView* button : strip->subviews()) {
    canvas.save();
    canvas.translate(button->frame().x(), button->frame().y());
    button->drawRect(canvas, button->bounds());
    canvas.restore();
  }
  expectRecording(canvas.log(), QStringLiteral("tests/data/ui/conversation_action_strip.log"));
  EXPECT_TRUE(strip->buttonsVisible());
  EXPECT_TRUE(f.cell(1)->blupv() && f.cell(1)->blupv()->isVisible());
  // A closed row may have no strip at all or a hidden one; both count as showing no buttons.
  EXPECT_FALSE(f.cell(2)->blupv() && f.cell(2)->blupv()->isVisible()) << "a closed row shows no buttons";
  // The buttons act on the cell's message.
  strip->replyBtn()->performClick();
  strip->replyAllBtnNew()->performClick();
  strip->ffwdBtn()->performClick();
  strip->db()->performClick();
  f.cell(0)->starredButton()->performClick();
  // One entry per click in the order of the clicks, each ending in 3, the rowid of the message on
  // row 0. The last comes from the star, which belongs to the cell and not to the strip.
  EXPECT_EQ(f.actions->calls, (QStringList{"reply 3", "replyAll 3", "forward 3", "menu 3", "mark3 3"}));
  (void)a;
}

namespace {

// The cell as its paint draws it (no children, no background) and as drawRect draws it afresh.
QImage painted(BodyCellView& cell) {
  QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. Both helpers fill theirs with transparency first, since
  // the pictures are compared pixel by pixel and a part the cell leaves undrawn would otherwise
  // differ by chance.
  image.fill(Qt::transparent);
  cell.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}
QImage drawnAfresh(BodyCellView& cell) {
  QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QPainterCanvas canvas(painter, true);
  // drawInto is called directly instead of going through a paint event, which gives a reference
  // for what the cell should look like at this moment, whatever picture it has kept.
  cell.drawInto(canvas, cell.bounds());
  return image;
}

}  // namespace

TEST(ConversationPane, AClosedRowsKeptPictureFollowsItsTextsWidthAndSelectionAndNeverShowsAStaleRow) {
  PaneFixture f;
  LightModelPtr newest;
  for (qint64 i = 1; i <= 3; ++i) {
    newest = f.facts->add(i, 10, i * 100);
    f.facts->texts[i].sender = QStringLiteral("Sender number %1").arg(i);
    f.facts->texts[i].excerpt = QStringLiteral("What message %1 says").arg(i);
    f.plain(i, QStringLiteral("Body of %1").arg(i));
  }
  // Message 2 also gets a file, so it differs from message 1 in its attachment flag as well as in
  // its sender and excerpt when the cell is handed over.
  f.facts->files << 2;
  ASSERT_TRUE(f.select(newest));
  ASSERT_EQ(f.controller->core().compact(), QStringLiteral("|*3 2 1"));
  // Row 2 is closed and shows the oldest message, rowid 1. The steps below hand this same cell the
  // message of row 1, rowid 2, and then its own again.
  BodyCellView* cell = f.cell(2);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(f.cell(0)->closedRowState()) << "the open row is drawn afresh";

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps run in this order on one cell, and each starts from what the one before left: the
  // cell is still narrower when it is selected. Inserting or moving a step changes what the
  // following ones are compared with.
  const std::vector<Step> steps = {
      {"as first drawn", [] {}},
      {"drawn again unchanged", [] {}},
      {"reused for another message",
       [&] {
         // The cell is emptied for reuse and then filled, the same pair of calls as when it gets
         // its first message back. A kept picture that outlived this would show the wrong message.
         cell->ReuseBodyCell();
         cell->Populate(f.controller->core().MessageForRow(1), 1);
       }},
      {"handed its first message back",
       [&] {
         cell->ReuseBodyCell();
         cell->Populate(f.controller->core().MessageForRow(2), 2);
       }},
      {"narrower", [&] { cell->setFrameSize(QSizeF(cell->frame().width() - 120, cell->frame().height())); }},
      {"selected", [&] { f.controller->SelectRow(cell->row()); }},
      {"deselected", [&] { f.table()->deselectAll(); }},
  };
  QImage before;
  for (const Step& step : steps) {
    step.change();
    const QImage image = painted(*cell);
    // Asked right after painted(), since the answer is about the paint just made. It has to hold
    // from the first step on, so the very first drawing goes through the kept picture as well.
    EXPECT_TRUE(cell->paintedFromKeptImage()) << step.what;
    EXPECT_EQ(image, drawnAfresh(*cell)) << step.what;
    // Guards against a picture that matches only because nothing changed. The first step has no
    // earlier picture, and the repeated drawing is meant to look the same, so both are left out.
    // The std::string makes this a comparison of text and not of pointers.
    if (!before.isNull() && std::string(step.what) != "drawn again unchanged")
      EXPECT_NE(image, before) << step.what << ": the change shows";
    before = image;
  }
}

TEST(ConversationPane, TheOpenRowsRecipientsButtonStaysClearOfTheAttachmentMarkAndTheDate) {
  struct Case {
    const char* what;
    int recipients;
    bool files;
  };
  // One recipient leaves the text short, and thirty make it compete for room with what stands at
  // the right: the attachment mark when there are files, and the date alone when there are none.
  for (const Case& c : {Case{"a few recipients", 1, true}, Case{"a long list with files", 30, true},
                        Case{"a long list without files", 30, false}}) {
    PaneFixture f;
    const auto m = f.facts->add(1, 10, 100);
    QStringList to;
    for (int i = 0; i < c.recipients; ++i) to << QStringLiteral("Recipient Number %1 <r%1@example.com>").arg(i);
    f.facts->texts[1].to = to.join(QStringLiteral(", "));
    if (c.files) f.facts->files << 1;
    f.plain(1, QStringLiteral("Body"));
    ASSERT_TRUE(f.select(m)) << c.what;
    BodyCellView* cell = f.cell(0);
    ASSERT_TRUE(cell && cell->headerButtons().recipientsButton()) << c.what;
    const QRectF button = cell->headerButtons().recipientsButton()->frame();
    EXPECT_TRUE(cell->headerButtons().recipientsButton()->isVisible()) << c.what;
    // The mark and the date as the header draws them.
    const QStringList lines = record(*cell).split(QLatin1Char('\n'));
    // Picks x, y, width and height out of a recorded drawing line. Lines without a rectangle are
    // skipped below, and the captured height is not used.
    const QRegularExpression rect(QStringLiteral("rect=(-?[0-9.]+),(-?[0-9.]+),([0-9.]+),([0-9.]+)"));
    // Minus one means not seen. The date and the text must turn up, or the comparisons further
    // down would be made against -1; the mark may stay at -1 when there are no files.
    double markLeft = -1, dateLeft = -1, textRight = -1;
    for (const QString& line : lines) {
      const auto r = rect.match(line);
      if (!r.hasMatch()) continue;
      const double left = r.captured(1).toDouble(), width = r.captured(3).toDouble();
      // Only an image that starts less than 90 points down is taken for the mark, as the open
      // row's header reaches that far; an image drawn lower belongs to something else.
      if (line.startsWith(QStringLiteral("image")) && r.captured(2).toDouble() < 90) markLeft = left;
      if (line.startsWith(QStringLiteral("text \"To:"))) textRight = left + width;
      if (line.contains(QStringLiteral("align=right"))) dateLeft = left;
    }
    ASSERT_GT(dateLeft, 0) << c.what;
    ASSERT_GT(textRight, 0) << c.what;
    // The mark must be drawn exactly in the cases with files. This also makes sure that markLeft
    // is a real position before the next check uses it.
    EXPECT_EQ(markLeft > 0, c.files) << c.what;
    // The limit is whichever comes first from the left: the mark if there is one, else the date.
    // With a mark at 600 the button may end at 596 at the latest.
    EXPECT_LE(button.right(), (c.files ? markLeft : dateLeft) - 4) << c.what;
    // The button may start at the end of the drawn text or overlap it, but must not stand apart
    // from it.
    EXPECT_LE(button.left(), textRight) << c.what << ": the button follows the text";
  }
}

TEST(ConversationPane, TheOpenRowHasTheLabelButtonChipsAndRecipientsButtonAndTheyAct) {
  PaneFixture f;
  const auto a = f.facts->add(1, 10, 100), b = f.facts->add(2, 10, 200);
  for (qint64 i = 1; i <= 2; ++i) f.plain(i, QStringLiteral("Body of %1").arg(i));
  f.facts->texts[2].to = QStringLiteral("Alice Lark");
  // The last number of each label is the one its removal names, as in "unlabel42" for Projects.
  // The third is set against the folder being viewed: 7 on the Trash label is the folder code
  // chosen further down.
  f.facts->texts[2].labels = {CellLabel{QStringLiteral("INBOX"), QColor(70, 130, 200), 1, 41},
                              CellLabel{QStringLiteral("Projects"), QColor(200, 90, 60), 0, 42},
                              CellLabel{QStringLiteral("Trash"), QColor(120, 120, 120), 7, 43}};
  ASSERT_TRUE(f.select(b));
  CellHeaderButtons& open = f.cell(0)->headerButtons();
  ASSERT_TRUE(open.labelButton() && open.chips() && open.recipientsButton());
  EXPECT_TRUE(open.labelButton()->isVisible());
  EXPECT_TRUE(open.recipientsButton()->isVisible());
  EXPECT_EQ(open.chips()->subviews().size(), 6) << "three chips, each with its remove cross";
  const double W = f.cell(0)->width();
  // The chips end where the label button begins, both at W - 45, so a change to one position has
  // to be made to the other.
  EXPECT_EQ(open.chips()->frame().right(), W - 45) << "the chips end 45 points from the right edge";
  EXPECT_EQ(open.labelButton()->frame(), QRectF(W - 45, 9, 18, 18));
  EXPECT_EQ(open.recipientsButton()->frame().y(), 45);
  EXPECT_GT(open.recipientsButton()->frame().x(), 60) << "after the sender and the recipients text";
  // The other row gets none of them.
  EXPECT_FALSE(f.cell(1)->headerButtons().labelButton() && f.cell(1)->headerButtons().labelButton()->isVisible());
  open.labelButton()->performClick();
  open.recipientsButton()->performClick();
  // Each chip is followed by its cross, so index 1 is the first label's cross and index 3 the
  // second's, that of Projects. The cast makes the test stop if the order changes and a chip
  // stands there instead.
  auto* cross = dynamic_cast<KButton*>(open.chips()->subviews().at(3));
  ASSERT_TRUE(cross);
  open.chips()->icsss(cross);
  EXPECT_EQ(f.actions->calls, (QStringList{"labels 2", "addresses 2", "unlabel42 2"}));

  // Looking at the Trash, its chip is left out; a local message shows no label button nor chips.
  f.settings.folderCode = 7;
  // Two things are checked with a single selection: being local hides the label button and the
  // chips, while the number of chips built still shows that the Trash one was left out.
  f.facts->local << 2;
  // With both messages in this set, hasCopyIn answers true for each of them and folder 7, the one
  // now being viewed.
  f.facts->trash << 1 << 2;
  ASSERT_TRUE(f.select(b));
  // Asked of the cell again instead of using `open`, because row 0 may be shown by another cell
  // after the new selection.
  CellHeaderButtons& again = f.cell(0)->headerButtons();
  // Two chips with a cross each, INBOX and Projects. They are counted although the strip that
  // holds them is hidden.
  EXPECT_EQ(again.chips()->subviews().size(), 4);
  EXPECT_FALSE(again.labelButton()->isVisible());
  EXPECT_FALSE(again.chips()->isVisible());
  (void)a;
}

TEST(ConversationPane, TheFindBarOpensEveryMessageAndSearchesTheBodiesShown) {
  PaneFixture f;
  f.reader.dataDetector = 3;  // no detector pass rewrites a page under the search
  const auto a = f.facts->add(1, 10, 100), b = f.facts->add(2, 10, 200), c = f.facts->add(3, 10, 300);
  f.plain(1, QStringLiteral("An apple a day"));
  f.plain(2, QStringLiteral("No fruit here"));
  f.plain(3, QStringLiteral("Apple pie and apple tart"));
  ASSERT_TRUE(f.select(c));
  ASSERT_EQ(f.controller->core().compact(), QStringLiteral("|*3 2 1"));
  FindBar* bar = f.pane->bodySearch();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isHidden());
  // The notification carries a qint64 that says which find bar is meant; this one names the
  // reading pane's.
  KNotificationCenter::defaultCenter().post(Notification(QStringLiteral("webSearchShow"), std::make_shared<qint64>(FindBar::ReadingPane)));
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->frame(), QRectF(0, 38, f.pane->width(), 45));
  bar->search()->setText(QStringLiteral("apple"));
  // Checked before anything settles: typing opens the two closed rows at once, while their bodies
  // load later. That is why the pages and engines are looked up only after settle.
  EXPECT_EQ(f.controller->core().compact(), QStringLiteral("|*3 *2 *1")) << "every message opened one way";
  ASSERT_TRUE(f.settle()) << f.describe();
  // The bodies that opened for it are searched as they load.
  QList<FindEngine*> engines;
  for (qint64 r = 0; r < 3; ++r) {
    MessageWebView* view = f.controller->liveViewFor(f.controller->core().keyOfRow(r));
    ASSERT_TRUE(view && view->page());
    // The engine is a direct child of the page it searches, so the lookup stays at that level and
    // needs no object name.
    auto* engine = view->page()->findChild<FindEngine*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(engine) << "row " << r;
    engines << engine;
  }
  // The engines run on their own pages and finish at different times. Their counts are read only
  // when all three have ended their pass, since an earlier count could still be partial.
  ASSERT_TRUE(waitFor([&] { return std::all_of(engines.begin(), engines.end(), [](FindEngine* e) { return e->passDone(); }); }))
      << f.describe();
  // Rows run from newest to oldest, and case is ignored: "Apple pie and apple tart" has two
  // matches, "No fruit here" none and "An apple a day" one.
  EXPECT_EQ(engines[0]->matches(), 2);
  EXPECT_EQ(engines[1]->matches(), 0);
  EXPECT_EQ(engines[2]->matches(), 1);
  bar->Search();  // Return: each message's selection to its next occurrence
  // Row 1 has no match to move to and is left out of the wait.
  ASSERT_TRUE(waitFor([&] { return engines[0]->activeMatch() == 1 && engines[2]->activeMatch() == 1; }));
  // A new selection empties and hides the bar.
  KNotificationCenter::defaultCenter().post(Notification(QStringLiteral("selectedMessage")));
  EXPECT_TRUE(bar->isHidden());
  (void)a;
  (void)b;
}

TEST(ConversationPane, ClickZonesKeysAndMenus) {
  PaneFixture f;
  const auto a = f.facts->add(1, 10, 100), b = f.facts->add(2, 10, 200), c = f.facts->add(3, 10, 300);
  for (qint64 i = 1; i <= 3; ++i) f.plain(i, QStringLiteral("Body of %1").arg(i));
  ASSERT_TRUE(f.select(c));
  auto* table = static_cast<BodyTableView*>(f.table());
  struct Click {
    const char* what;
    qint64 row;
    double y;  // below the row's top
    Qt::KeyboardModifiers modifiers;
    const char* expected;
  };
  // One sequence on one conversation: each expected text starts from the state the click before
  // left. After the fourth click all rows are closed, so the Alt-click at the end opens all three;
  // made on an open row it would say something else.
  const QList<Click> clicks = {
      {"a header click opens a closed row", 1, 20, Qt::NoModifier, "|*3 *2 1"},
      {"and closes it again", 1, 20, Qt::NoModifier, "|*3 2 1"},
      {"below the 35-point header of row 1 nothing opens", 1, 38, Qt::NoModifier, "|*3 2 1"},
      {"the open row's header reaches 90 points", 0, 80, Qt::NoModifier, "|3 2 1"},
      {"Alt-click toggles every row", 1, 38, Qt::AltModifier, "|*3 *2 *1"},
  };
  for (const Click& k : clicks) {
    // The row's place is asked for at every click, because opening or closing a row moves those
    // below it and an earlier position would hit another row.
    const QPointF at(300, table->rectOfRow(k.row).y() + k.y);
    table->Selectx(at, k.modifiers);
    EXPECT_EQ(f.controller->core().compact(), QString::fromLatin1(k.expected)) << k.what;
  }
  // The count includes clicks that change no row, such as the one 38 points down: five clicks,
  // five calls. The table's rows may therefore grow without this line being touched.
  EXPECT_EQ(f.actions->calls.filter(QStringLiteral("read")).size(), clicks.size()) << "every click marks its message read";
  // Beside the rows: nothing of the conversation changes.
  const QString before = f.controller->core().compact();
  // Fifty points below the last row's bottom edge, where no row lies.
  table->Selectx(QPointF(300, table->rectOfRow(2).bottom() + 50), Qt::NoModifier);
  EXPECT_EQ(f.controller->core().compact(), before);

  // Right click: the address menu on a header, nothing on a body.
  f.actions->calls.clear();
  table->Menu(QPointF(300, table->rectOfRow(0).y() + 10), {});
  // Row 0 is open after the Alt-click, so its header reaches 90 points: 10 is on the header and
  // 120 on the body. Were the row closed, the second point would fall on another row.
  table->Menu(QPointF(300, table->rectOfRow(0).y() + 120), {});
  EXPECT_EQ(f.actions->calls, QStringList{"addresses 3"});

  // The right arrow: row 0 does not react, row 2 does.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  // All rows are open at this point. The key leaves row 0 open, and sent again with row 2 selected
  // it closes that one, so the same event serves both halves.
  table->SelectRow(0);
  table->keyDown(&right);
  EXPECT_EQ(f.controller->core().compact(), QStringLiteral("|*3 *2 *1"));
  table->SelectRow(2);
  table->keyDown(&right);
  EXPECT_EQ(f.controller->core().compact(), QStringLiteral("|*3 *2 1"));
  (void)a;
  (void)b;
}

TEST(ConversationPane, TheBannerTakesOnlyItsConversationsMessages) {
  // Arrivals are announced through a static call that names no pane, so with two panes alive each
  // has to decide for itself. Conversation 10 is shown in the first and 50 in the second.
  PaneFixture one, two;
  const auto a = one.facts->add(1, 10, 100);
  const auto other = two.facts->add(5, 50, 100);
  one.plain(1, QStringLiteral("One"));
  two.plain(5, QStringLiteral("Two"));
  ASSERT_TRUE(one.select(a));
  ASSERT_TRUE(two.select(other));
  // The bodies of later arrivals are laid out beforehand, so that they can load as soon as a
  // message joins the conversation. Rowid 5 is missing because it belongs to the other pane.
  for (qint64 i : {2, 3, 4, 6}) one.plain(i, QStringLiteral("Arrived %1").arg(i));
  const auto arrival = one.facts->add(2, 10, 200);
  one.facts->texts[2].sender = QStringLiteral("Mira Castell");
  BodyAlertNewMsgView::alertNewMsgShow(arrival);
  BodyAlertNewMsgView* banner = one.pane->bodyAlertNewMsg();
  EXPECT_TRUE(banner->isShown());
  EXPECT_FALSE(two.pane->bodyAlertNewMsg()->isShown()) << "another conversation's banner ignores it";
  // The sender stands between U+2068 and U+2069, which isolate its writing direction, so a name
  // written from right to left cannot reorder the words before it.
  EXPECT_EQ(banner->text(), QStringLiteral("New Message From ") + QChar(0x2068) + "Mira Castell" + QChar(0x2069));
  EXPECT_EQ(banner->frame().y(), 38);
  const auto second = one.facts->add(3, 10, 300);
  BodyAlertNewMsgView::alertNewMsgShow(second);
  // From the second waiting message on the text names no sender.
  EXPECT_EQ(banner->text(), QStringLiteral("New Messages"));
  EXPECT_EQ(banner->frame().y(), 38) << "a further message does not move the banner";

  banner->updateBtn()->performClick();
  EXPECT_FALSE(banner->isShown());
  ASSERT_TRUE(one.settle());
  // Messages 2 and 3, dated 200 and 300, go in above message 1, dated 100. The new top row opens,
  // message 2 between them stays closed, and message 1 keeps the open state it had as the top row.
  EXPECT_EQ(one.controller->core().compact(), QStringLiteral("|*3 2 *1")) << "inserted at their places by date; the one pushed down stays open";
  // Both arrivals are marked read in one call. The order of the rowids within it is not fixed, so
  // either is accepted.
  EXPECT_TRUE(one.actions->calls.contains(QStringLiteral("read 2,3")) || one.actions->calls.contains(QStringLiteral("read 3,2")));
  EXPECT_EQ(one.list->accepted.size(), 2) << "the list's row of the conversation shows the new message";

  BodyAlertNewMsgView::alertNewMsgShow(one.facts->add(4, 10, 400));
  EXPECT_TRUE(banner->isShown());
  banner->cancelBtn()->performClick();
  EXPECT_FALSE(banner->isShown());
  EXPECT_TRUE(banner->models().isEmpty());
  // Message 4 is in the fixture's tables by now, but the shown conversation still has the three
  // rows it had before the banner was closed.
  EXPECT_EQ(one.controller->core().DataCount(), 3) << "closing leaves the conversation as it was";
  BodyAlertNewMsgView::alertNewMsgShow(one.facts->add(6, 10, 500));
  // Also a static call: it names no pane and no message, and whatever was still waiting is dropped
  // with the banner.
  BodyAlertNewMsgView::SelectedMessage();
  EXPECT_FALSE(banner->isShown()) << "a new selection forgets the waiting messages";
}

TEST(ConversationPane, ARemovalTakesOutOnlyWhatIsStillShownWhenItArrives) {
  PaneFixture f(QSizeF(800, 600));
  const auto first = f.facts->add(1, 10, 100);
  const auto second = f.facts->add(2, 10, 200);
  const auto other = f.facts->add(5, 20, 300);
  for (qint64 i : {1, 2, 5}) f.plain(i, QStringLiteral("Message %1").arg(i));
  ASSERT_TRUE(f.select(first));
  ASSERT_EQ(f.controller->core().DataCount(), 2);
  // The list moved on to another conversation before the removal of the first one's message came.
  ASSERT_TRUE(f.select(other));
  ::testing::internal::CaptureStderr();
  // The list mixes a message that is no longer shown, from the conversation left behind, with the
  // one now on screen. The first must be passed over without an error and the second must still
  // go, which takes the count from 1 to 0.
  f.controller->RemoveLayoutMessages({second, other});
  // The result is kept instead of asserted here: an assertion that failed at this point would
  // leave the test before the captured error output is taken back.
  const bool removed = waitFor([&] { return f.controller->core().DataCount() == 0; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(removed) << "the message shown leaves";
  EXPECT_EQ(log.find("RemoveMessages Err"), std::string::npos) << log;
}

TEST(ConversationPane, OpeningAndClosingARowMovesItsHeightOverFourTenthsOfASecondWithAnimationsOn) {
  PaneFixture f;
  const auto a = f.facts->add(1, 10, 100), b = f.facts->add(2, 10, 200), c = f.facts->add(3, 10, 300);
  for (qint64 i = 1; i <= 3; ++i) f.plain(i, QStringLiteral("Body of %1").arg(i));
  ASSERT_TRUE(f.select(c));
  f.controller->ShowFullMessage(b);  // with animations off: at once
  ASSERT_TRUE(f.settle());
  // The height with the body's reported size in it, the starting point of the closing and the
  // target of the opening. The check that it is above 100 keeps it well apart from the closed
  // height of 40.
  const double open = f.table()->rectOfRow(1).height();
  ASSERT_GT(open, 100);  // its body reported its size
  f.animations = true;
  // From here on time moves only by advance. It is made after the body has loaded and before the
  // first animated toggle, so the whole movement happens in steps the test gives.
  skylark::testing::ManualTime clock;
  KAnimatorTestDriver driver{KScheduler::shared()};
  f.controller->ShowFullMessage(b);  // closes
  EXPECT_EQ(f.table()->rectOfRow(1).height(), open) << "it starts where it was drawn";
  // Halfway through the 400 milliseconds. The height must lie strictly between 40 and the open
  // height, without a claim about the shape of the curve.
  clock.advance(std::chrono::milliseconds(200));
  const double half = f.table()->rectOfRow(1).height();
  EXPECT_LT(half, open);
  EXPECT_GT(half, 40);
  EXPECT_EQ(f.table()->rectOfRow(2).y(), f.table()->rectOfRow(1).bottom()) << "the rows below follow";
  // 200 and 250 make 450 milliseconds, a little past the end of the movement, so the final height
  // can be compared exactly.
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(f.table()->rectOfRow(1).height(), 40);
  // And open again, back to its full height.
  f.controller->ShowFullMessage(b);
  // A quarter of the way the row is still under 100 points. Had it jumped to its full height it
  // would already be above, as the check before the animation showed.
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_LT(f.table()->rectOfRow(1).height(), 100);
  clock.advance(std::chrono::milliseconds(350));
  EXPECT_EQ(f.table()->rectOfRow(1).height(), open) << "its body's reported size, kept while it was closed";
  // Problems noted by the manual clock during the test are gathered here and fail it, even when
  // every height was right.
  EXPECT_TRUE(clock.faults().isEmpty()) << clock.faults().join(QLatin1Char('\n')).toStdString();
  (void)a;
}

TEST(ConversationPane, TheEmptyStateSaysHowManyAreSelected) {
  PaneFixture f(QSizeF(600, 500));
  EXPECT_EQ(BodyView::emptyStateText(0), QStringLiteral("No Message Selected"));
  EXPECT_EQ(BodyView::emptyStateText(1), QStringLiteral("1 Message Selected"));
  EXPECT_EQ(BodyView::emptyStateText(3), QStringLiteral("3 Messages Selected"));
  // Recorded before anything is selected, so this log holds the text for none selected.
  expectRecording(record(*f.pane), QStringLiteral("tests/data/ui/reading_pane_empty.log"));
  // Three selected: no conversation, the count.
  f.list->selected = {f.facts->add(1, 1, 1), f.facts->add(2, 2, 2), f.facts->add(3, 3, 3)};
  f.controller->RefreshTableSelectedMessages();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.pane->mode(), 0u);
  // Brought to one pixel format without alpha, so the comparison with the golden does not hang on
  // the format the grab happens to come in.
  const QImage image = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
  expectGolden(image, QStringLiteral("tests/data/golden/ui/reading_pane_empty_three.png"));
}

TEST(ConversationPane, ABodyThatGrowsMovesTheRowsBelowAndTheirViewsOnceAfterItsReports) {
  PaneFixture f(QSizeF(800, 700));
  f.settings.showAllExpanded = true;
  LightModelPtr newest;
  for (qint64 i = 1; i <= 6; ++i) {
    newest = f.facts->add(i, 10, i * 60);
    f.plain(i, QStringLiteral("Message %1\n\nA line of text.\n").arg(i));
  }
  ASSERT_TRUE(f.select(newest));
  KTableView* table = f.table();
  // The newest message, at the top, so its growth has rows below it to move.
  const qint64 grows = 0;
  MessageWebView* view = f.controller->liveViewFor(f.controller->core().keyOfRow(grows));
  ASSERT_TRUE(view) << f.describe();
  const double rowHeight = table->rectOfRow(grows).height();
  const double document = table->documentSize().height();
  // Three reports in one burst, each taller (a page whose images arrive).
  for (double extra : {50.0, 100.0, 150.0}) {
    MessageHeightEvent e;
    e.message = f.controller->shownMessage(grows);
    e.row = grows;
    // Each report states the whole height and not a step: 50, 100 and 150 are added to the same
    // contentHeight, since the page itself does not change. The row ends 150 points taller, not
    // 300.
    e.rect = QRectF(42, 110, 700, view->contentHeight() + extra);
    f.controller->webviewLoaded(view, e);
    EXPECT_EQ(table->rectOfRow(grows).height(), rowHeight + extra) << "the row's height is noted at once";
    // The index already has the following row in its new place. Cells and live views are allowed
    // to lag until the pass that is checked as pending below.
    EXPECT_EQ(table->rectOfRow(grows + 1).y(), table->rectOfRow(grows).bottom());
  }
  EXPECT_TRUE(f.controller->relayoutPending());
  ASSERT_TRUE(f.settle()) << f.describe();
  EXPECT_EQ(table->rectOfRow(grows).height(), rowHeight + 150);
  // A lower bound only, because other bodies may report new sizes while the pane settles. The line
  // after it ties the document's end exactly to the last row.
  EXPECT_GE(table->documentSize().height(), document + 150);
  EXPECT_EQ(table->documentSize().height(), table->rectOfRow(table->numberOfRows() - 1).bottom());
  // Every row where the index puts it, its cell as tall as its row, and each live view over
  // its own row's body.
  const KRowRange shown = table->visibleRows();
  // With more than two rows on screen the loop covers the one that grew and some that had to move.
  ASSERT_GT(shown.length, 2);
  for (qint64 r = shown.location; r < shown.end(); ++r) {
    EXPECT_EQ(table->placedRect(table->rowViewAtRow(r, false)), table->rectOfRow(r)) << "row " << r;
    ASSERT_TRUE(f.cell(r)) << r;
    EXPECT_EQ(f.cell(r)->frame().height(), table->rectOfRow(r).height()) << "row " << r;
    // Not each visible row has to have a live view; those without one are checked for their cell
    // alone.
    if (MessageWebView* v = f.controller->liveViewFor(f.controller->core().keyOfRow(r))) {
      const QRectF placed = table->placedRect(v);
      const double bodyTop = table->rectOfRow(r).y() + f.controller->bodyFrameInCell(r).y();
      EXPECT_GE(placed.top(), bodyTop) << "row " << r;
      // The view may start below the body's top only to follow the screen's top edge. Where the
      // body starts at or below that edge, both bounds meet and the view must start exactly with
      // the body.
      EXPECT_LE(placed.top(), std::max(bodyTop, f.visibleRect().top())) << "row " << r;
      EXPECT_LE(placed.bottom(), table->rectOfRow(r).bottom()) << "row " << r;
    }
  }
}

// A plug-in's banner comes after the body is shown: the bar takes its place above the body, the
// body and its page move down by it and the row grows as much. The plug-ins are asked once.
TEST(ConversationPane, APluginsBannerComesAboveTheBodyAndTheRowGrowsByIt) {
  PaneFixture f(QSizeF(800, 700));
  f.plugins.given = {{QStringLiteral("Signer"), QStringLiteral("Signed by ann@example.org"), MessageBanner::Tone::Good}};
  // The answer is held back until release, which gives the test time to measure the body's top and
  // the row's height without a banner.
  f.plugins.hold = true;
  const LightModelPtr message = f.facts->add(1, 10, 60);
  f.plain(1, QStringLiteral("A line of text.\n"));
  ASSERT_TRUE(f.select(message));
  KTableView* table = f.table();
  const MessageKey key = f.controller->core().keyOfRow(0);
  const double bodyTop = f.controller->bodyFrameInCell(0).y();
  const double rowHeight = table->rectOfRow(0).height();
  ASSERT_TRUE(f.cell(0));
  EXPECT_TRUE(!f.cell(0)->bannerBar() || f.cell(0)->bannerBar()->isHidden()) << "no banner before the answer";
  ASSERT_EQ(f.plugins.asked, 1);

  f.plugins.release();
  // isVisibleTo asks whether the bar shows inside its cell, so the answer does not depend on
  // whether the window around it is on screen.
  ASSERT_TRUE(waitFor([&] { return f.cell(0) && f.cell(0)->bannerBar() && f.cell(0)->bannerBar()->isVisibleTo(f.cell(0)); }));
  ASSERT_TRUE(f.settle()) << f.describe();
  const double banner = PluginBannerBar::heightFor(1);
  // Keeps the sums below from holding trivially: with a banner height of zero the body and the row
  // would pass without having moved.
  EXPECT_GT(banner, 20);
  EXPECT_EQ(f.controller->bodyFrameInCell(0).y(), bodyTop + banner);
  EXPECT_EQ(table->rectOfRow(0).height(), rowHeight + banner);
  PluginBannerBar* bar = f.cell(0)->bannerBar();
  EXPECT_EQ(bar->frame().height(), banner);
  EXPECT_LE(bar->frame().bottom(), f.controller->bodyFrameInCell(0).y());
  EXPECT_TRUE(bar->lineText(0).startsWith(QStringLiteral("Signer: Signed by"))) << bar->lineText(0).toStdString();
  MessageWebView* view = f.controller->liveViewFor(key);
  ASSERT_TRUE(view);
  EXPECT_GE(table->placedRect(view).top(), table->rectOfRow(0).y() + f.controller->bodyFrameInCell(0).y());
  // More height reports and a settle ask nothing again.
  MessageHeightEvent e;
  e.message = f.controller->shownMessage(0);
  e.row = 0;
  // The report speaks of the page alone, 30 points taller. The row has to add the banner itself,
  // which gives its first height plus the banner plus 30.
  e.rect = QRectF(42, 110, 700, view->contentHeight() + 30);
  f.controller->webviewLoaded(view, e);
  ASSERT_TRUE(f.settle()) << f.describe();
  EXPECT_EQ(f.plugins.asked, 1);
  EXPECT_EQ(table->rectOfRow(0).height(), rowHeight + banner + 30);
}

// The content's word that a message changed (the plug-ins looked at it and told its signature)
// comes late, for a view of it that another has taken the place of, while the banners asked for
// the new view are still out: they are asked again, and that answer is drawn.
TEST(ConversationPane, BannersAreAskedAgainWhenALateWordOfChangeComesWhileAnAnswerIsOut) {
  PaneFixture f(QSizeF(800, 700));
  f.plugins.given = {{QStringLiteral("Signer"), QStringLiteral("Signature verified"), MessageBanner::Tone::Good}};
  f.plugins.hold = true;
  const LightModelPtr message = f.facts->add(1, 10, 60), other = f.facts->add(2, 20, 70);
  f.plain(1, QStringLiteral("A line of text.\n"));
  f.plain(2, QStringLiteral("Another line.\n"));
  ASSERT_TRUE(f.select(message));
  // Takes the first view's callback and leaves the slot empty, so that the later selections can
  // set their own without touching this one. Called below, it stands for a word that arrives for a
  // view already replaced.
  const std::function<void()> late = std::exchange(f.content.ready, {});
  ASSERT_TRUE(late) << "the view asked for no word of a change";
  ASSERT_TRUE(f.select(other));
  ASSERT_TRUE(f.select(message));
  const int asked = f.plugins.asked;
  // One question per selection: the message, the other one, and the message again. All three
  // answers are still held back when the late word comes.
  ASSERT_EQ(asked, 3);

  late();
  ASSERT_TRUE(f.settle()) << f.describe();
  // The late word adds exactly one question, the fourth, although an answer for the present view
  // is still out.
  EXPECT_EQ(f.plugins.asked, asked + 1) << "the banners were not asked again";
  f.plugins.release();
  ASSERT_TRUE(waitFor([&] { return f.cell(0) && f.cell(0)->bannerBar() && f.cell(0)->bannerBar()->isVisibleTo(f.cell(0)); }))
      << "no banner came";
  EXPECT_EQ(f.cell(0)->bannerBar()->lineText(0), QStringLiteral("Signer: Signature verified"));
  ASSERT_TRUE(f.settle()) << f.describe();
  // Counted once more after the banner is drawn: showing the answer must not itself lead to
  // another question, or the two would go round in a circle.
  EXPECT_EQ(f.plugins.asked, asked + 1);
}

TEST(ConversationPane, ALiveViewsWindowCoversTheVisiblePartStepsByHalfAViewportAndNeverExceedsIt) {
  using Slice = BodyLayoutController::BodySlice;
  // `content` is the body's height; `top` and `bottom` bound the screen measured from the body's
  // top, so a negative top means that the body starts further down the screen. In each case
  // `rowSpace` is the content plus 40.
  struct Case {
    const char* what;
    double content, top, bottom, rowSpace;
    Slice slice;
  };
  // A 700-point viewport: steps of 350. Positions are the visible rectangle in the body's
  // coordinates.
  const Case cases[] = {
      {"a short body coming in from below is whole at once", 300, -600, 100, 340, {0, 300}},
      {"a short body leaving at the top stays whole", 300, 200, 900, 340, {0, 300}},
      {"a body below the screen is a sliver", 300, -800, -100, 340, {0, 60}},
      {"a long body coming in grows by half a viewport", 5000, -600, 100, 5040, {0, 350}},
      {"and keeps that size for the next steps", 5000, -500, 200, 5040, {0, 350}},
      {"then grows once more", 5000, -300, 400, 5040, {0, 700}},
      {"a long body filling the screen follows it exactly", 5000, 1000, 1700, 5040, {1000, 700}},
      {"its end leaving at the top follows the visible top", 5000, 4500, 5200, 5040, {4500, 500}},
      {"and once it fits in a viewport from a step, stays there", 5000, 4650, 5350, 5040, {4550, 450}},
      {"a sliver at its end reaches no further than the body, where the page can scroll", 4920, 4910, 5610, 4960, {4860, 60}},
  };
  // The long body coming in shows how the steps work: with 100 or 200 points visible the slice is
  // one step of 350, and with 400 visible it takes a second step, 700. Between the steps its size
  // stays, so a small scroll does not resize the view.
  for (const Case& c : cases) {
    const Slice s = BodyLayoutController::sliceFor(c.content, c.top, c.bottom, c.rowSpace);
    const double visibleTop = std::max(0.0, c.top), visibleBottom = std::min(c.content, c.bottom);
    // Bottom less top is the viewport, 700 in each case, and the slice may not be taller.
    EXPECT_LE(s.height, c.bottom - c.top) << c.what;
    // A body wholly off the screen has no visible part to cover: for the one below the screen this
    // compares -100 with 0. Its slice is then checked only for its size and its exact value.
    if (visibleBottom > visibleTop) {
      EXPECT_LE(s.top, visibleTop) << c.what;
      EXPECT_GE(s.top + s.height, visibleBottom) << c.what;
    }
    // The exact value says more than the bounds. With the screen from 4650 to 5350 only 4650 to
    // 5000 is visible, yet the slice starts at 4550. In the last case it runs from 4860 to 4920
    // and ends with the body.
    EXPECT_EQ(s, c.slice) << c.what;
  }
}

TEST(ConversationPane, LiveViewsFollowTheViewportAndNeverExceedIt) {
  PaneFixture f(QSizeF(800, 600));
  f.settings.showAllExpanded = true;
  LightModelPtr newest;
  for (qint64 i = 1; i <= 50; ++i) {
    newest = f.facts->add(i, 10, i * 60);
    // Between 0 and 24 lines by the remainder of seven: message 7 has none and message 13 has 24.
    // The uneven heights keep the rows from falling into step with the scroll.
    f.plain(i, QStringLiteral("Message %1\n\n").arg(i) + QString(QStringLiteral("A line of text.\n")).repeated(int(i % 7) * 4));
  }
  // One tall body: its row takes its whole height, its view never more than the viewport.
  f.html(48, QStringLiteral("<div style=\"height:30000px;background:linear-gradient(#fff,#9bd)\">tall</div>"));
  ASSERT_TRUE(f.select(newest));
  auto* scroll = f.pane->scrollLeft2();
  int maxExcess = 0;
  // Steps of 400 in a pane 600 high overlap, so no row is skipped. The document's height is read
  // again at each step because it grows as bodies report their sizes.
  for (double y = 0; y < f.table()->documentSize().height(); y += 400) {
    scroll->contentView()->scrollToPoint(QPointF(0, y));
    // Every body on screen loads and reports its height, also in views lent during the scroll.
    ASSERT_TRUE(f.settle()) << "at " << y << "\n" << f.describe();
    const KRowRange visible = f.table()->rowsInRect(f.visibleRect());
    int openVisible = 0;
    // Adds one for each row on screen that is open. One live view more than that number is
    // allowed, for a neighbour about to come in.
    for (qint64 r = visible.location; r < visible.end(); ++r) openVisible += f.controller->core().isShowingFull(r);
    maxExcess = std::max(maxExcess, f.controller->liveViewCount() - (openVisible + 1));
    for (qint64 r = 0; r < f.controller->core().DataCount(); ++r) {
      if (MessageWebView* v = f.controller->liveViewFor(f.controller->core().keyOfRow(r)))
        EXPECT_LE(v->frame().height(), 600) << "row " << r;
    }
    // The tall body starts a few rows down and ends well before this point, so the walk has gone
    // through all of it and on into ordinary rows.
    if (y > 40000) break;
  }
  EXPECT_LE(f.controller->liveViewsMax(), BodyLayoutController::kMaxLiveViews);
  EXPECT_LE(maxExcess, 0) << "live views only for open rows on screen and one next to them";
  // Account 1 is what add gives a message when no other is named.
  const qint64 tallRow = f.controller->core().RowForKey(MessageKey{1, 48});
  EXPECT_GE(f.table()->rectOfRow(tallRow).height(), 30000);
}

TEST(ConversationPane, AScrollLendsNoViewUntilItRestsThenShowsEveryBodyInView) {
  ManualTime time;  // the rest after a scroll is measured on the scheduler's clock
  PaneFixture f(QSizeF(800, 600));
  f.settings.showAllExpanded = true;
  LightModelPtr newest;
  for (qint64 i = 1; i <= 30; ++i) {
    newest = f.facts->add(i, 10, i * 60);
    f.plain(i, QStringLiteral("Message %1\n\n").arg(i) + QString(QStringLiteral("A line of text.\n")).repeated(8));
  }
  ASSERT_TRUE(f.select(newest));
  // The pages asked for so far, once the selection has settled. An unchanged count during the
  // scroll shows that no body was loaded in it.
  const int loads = f.content.ensured;
  KClipView* clip = f.pane->scrollLeft2()->contentView();
  int covered = 0;
  for (double y = 40; y <= 1600; y += 40) {
    clip->scrollToPoint(QPointF(0, y));
    QApplication::processEvents();  // the posted copy and the rows' pass after it
    // A body that reported a new height moves the views in the pass after it.
    ASSERT_TRUE(waitFor([&] { return !f.controller->relayoutPending(); }));
    // A live view keeps its window while the scroll goes on, but always over all that is
    // visible of its body, and never taller than the viewport.
    const QRectF visible = f.visibleRect();
    // Goes over all rows and not just the visible ones, because a view that has left the screen
    // still counts and may not be too tall either.
    for (qint64 r = 0; r < f.controller->core().DataCount(); ++r) {
      MessageWebView* view = f.controller->liveViewFor(f.controller->core().keyOfRow(r));
      if (!view) continue;
      const QRectF row = f.table()->rectOfRow(r);
      const QRectF body = f.controller->bodyFrameInCell(r).translated(row.topLeft());
      const double top = std::max(body.top(), visible.top()), bottom = std::min(body.bottom(), visible.bottom());
      const QRectF placed = f.table()->placedRect(view);
      EXPECT_LE(placed.height(), visible.height()) << "row " << r << " at " << y;
      // With nothing of the body on screen there is nothing to cover, and only the height check
      // above applies.
      if (bottom <= top) continue;
      EXPECT_LE(placed.top(), top) << "row " << r << " at " << y;
      EXPECT_GE(placed.bottom(), bottom) << "row " << r << " at " << y;
      ++covered;
    }
  }
  // Without this the loop could pass by never meeting a view over a visible body.
  EXPECT_GT(covered, 0) << "some view was on screen during the scroll";
  EXPECT_EQ(f.content.ensured, loads) << "no page navigates in the frames of a scroll";
  EXPECT_TRUE(f.controller->restPassPending()) << "the views' pass waits for the scroll to rest";
  // Half the rest time: the pass must still be waiting.
  time.advance(BodyLayoutController::kScrollRest / 2);
  QApplication::processEvents();
  EXPECT_EQ(f.content.ensured, loads) << "not yet rested";
  clip->scrollToPoint(QPointF(0, 1640));  // moving again pushes the pass back
  QApplication::processEvents();
  // Half and three quarters make more than one whole rest since the first scroll, but only three
  // quarters since the last movement. A wait that did not start over with that movement would have
  // ended by now and loaded a page.
  time.advance(BodyLayoutController::kScrollRest * 3 / 4);
  QApplication::processEvents();
  EXPECT_EQ(f.content.ensured, loads) << "a scroll that goes on is not at rest";
  time.advance(BodyLayoutController::kScrollRest);
  ASSERT_TRUE(waitFor([&] { return f.content.ensured > loads; })) << "lent once the scroll rests";
  ASSERT_TRUE(f.settle()) << f.describe();
  const KRowRange visible = f.table()->rowsInRect(f.visibleRect());
  int openVisible = 0;
  for (qint64 r = visible.location; r < visible.end(); ++r) openVisible += f.controller->core().isShowingFull(r);
  // Once rested, the same limit holds as in a settled pane: the open rows on screen and one more.
  EXPECT_LE(f.controller->liveViewCount(), openVisible + 1);
}

TEST(ConversationPane, AnotherConversationShownDuringAScrollGetsItsViewsAtOnceAndNoneOfTheLastOnesStays) {
  ManualTime time;  // frozen: the scroll never rests in this test
  PaneFixture f(QSizeF(800, 600));
  f.settings.showAllExpanded = true;
  LightModelPtr longest, other;
  for (qint64 i = 1; i <= 20; ++i) {
    longest = f.facts->add(i, 10, i * 60);
    f.plain(i, QStringLiteral("Message %1\n\n").arg(i) + QString(QStringLiteral("A line of text.\n")).repeated(8));
  }
  for (qint64 i = 31; i <= 32; ++i) {
    other = f.facts->add(i, 20, i * 60);
    f.plain(i, QStringLiteral("Other %1").arg(i));
  }
  ASSERT_TRUE(f.select(longest));
  KClipView* clip = f.pane->scrollLeft2()->contentView();
  for (double y = 40; y <= 800; y += 40) {
    clip->scrollToPoint(QPointF(0, y));
    QApplication::processEvents();
  }
  // The point of the test depends on this: a pass that waits for the rest is still pending when
  // the other conversation is selected.
  ASSERT_TRUE(f.controller->restPassPending());
  // QPointer turns null when its view is destroyed, so the list can be kept across the change of
  // conversation without holding dead pointers.
  QList<QPointer<MessageWebView>> before;
  for (qint64 r = 0; r < f.controller->core().DataCount(); ++r)
    if (MessageWebView* v = f.controller->liveViewFor(f.controller->core().keyOfRow(r))) before << v;
  ASSERT_FALSE(before.isEmpty());
  // The clock does not move, so a conversation that waited for the old scroll to rest would never
  // settle here.
  ASSERT_TRUE(f.select(other)) << "its bodies shown without the last scroll resting\n" << f.describe();
  ASSERT_EQ(f.controller->core().DataCount(), 2);
  EXPECT_LE(f.controller->liveViewCount(), 2);
  for (const QPointer<MessageWebView>& v : before) {
    // Destroyed or hidden views of the last conversation are fine. One that still shows must have
    // been lent to one of the two new rows.
    if (!v || v->isHidden()) continue;
    bool lent = false;
    for (qint64 r = 0; r < 2; ++r) lent = lent || f.controller->liveViewFor(f.controller->core().keyOfRow(r)) == v;
    EXPECT_TRUE(lent) << "a view of the last conversation still shown";
  }
}

TEST(ConversationPane, AThreeMessageConversationLooksAsRecorded) {
  Thread f;
  ASSERT_TRUE(f.select(f.filesMsg));
  ASSERT_EQ(f.controller->core().compact(), QStringLiteral("|*3 *2 *1"));
  // The newsletter's remote image and pixel are held back: the bar shows above its body.
  const qint64 htmlRow = f.controller->core().RowForMessage(*f.htmlMsg);
  ASSERT_TRUE(waitFor([&] { return f.controller->showsLoadImagesBar(f.controller->core().keyOfRow(htmlRow)); }))
      << f.describe();
  ASSERT_TRUE(f.settle());
  // Drawn once two grabs a moment apart agree: every page has painted its frame.
  QImage image, previous;
  const bool drawn = waitFor([&] {
    previous = image;
    // A condition that never holds makes this a plain wait between two grabs.
    waitFor([] { return false; }, 250);
    image = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The first round has no earlier picture and cannot pass, so at least two grabs are made. A
    // page still painting makes them differ and the loop goes on until the time limit.
    return !previous.isNull() && image == previous;
  }, 20000);
  ASSERT_TRUE(drawn) << f.describe();
  expectGolden(image, QStringLiteral("tests/data/golden/ui/reading_pane_thread.png"));
}

namespace {

// The page's own vertical scroll, as the engine has it; NaN when the page does not answer.
double pageScroll(MessageWebView* view) {
  double y = std::nan("");
  bool done = false;
  // The answer comes later through the callback, so the function waits for it before returning.
  // The application world keeps the question apart from scripts of the page itself.
  view->page()->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
    y = v.toDouble();
    done = true;
  });
  waitFor([&] { return done; });
  return y;
}

// A notch of a classic wheel turned down over the middle of what is visible of a live view's page,
// given to the engine's own widget as the window system would give it.
void turnWheelDownOver(MessageWebView* view, const QRectF& visibleInView) {
  // QWebEngineView hands its input to an inner widget, its focus proxy; an event sent to the view
  // itself would not take the way a real wheel turn takes.
  QWidget* engine = view->webView()->focusProxy();
  // A fatal assertion returns only from the function it stands in, which has to be void. The
  // caller goes on and sees its own checks fail.
  ASSERT_TRUE(engine);
  const QPointF at = engine->mapFrom(view, visibleInView.center());
  // 120 is one notch in Qt's angle units and the minus sign turns it down. The pixel delta is left
  // empty and no scroll phase is given, as with a classic wheel.
  QWheelEvent wheel(at, engine->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(engine, &wheel);
  QApplication::processEvents();
}

// A conversation of three whose oldest message, at the bottom, shows a body of 60 lines (and
// `lastLine` after them, when given); the newest selected.
bool showLongLastBody(PaneFixture& f, const QString& lastLine) {
  f.facts->add(1, 10, 100);
  f.facts->add(2, 10, 200);
  const auto newest = f.facts->add(3, 10, 300);
  // Marked unread so that it opens along with the newest; the short message between them stays
  // closed.
  f.facts->unread << 1;
  f.plain(3, QStringLiteral("Following up on our call."));
  f.plain(2, QStringLiteral("Short"));
  QStringList lines;
  for (int i = 1; i <= 60; ++i) lines << QStringLiteral("Line %1 of the oldest message.").arg(i);
  if (!lastLine.isEmpty()) lines << lastLine;
  f.plain(1, lines.join(QLatin1Char('\n')));
  return f.select(newest);
}

}  // namespace

TEST(ConversationPane, ALastRowsLongBodyScrollsWhollyIntoViewUnderTheWheelWithItsPageWhereItsViewIs) {
  PaneFixture f(QSizeF(800, 600));
  const auto oldest = f.facts->add(1, 10, 100);
  f.facts->add(2, 10, 200);
  const auto newest = f.facts->add(3, 10, 300);
  f.facts->unread << 1;  // the oldest, at the bottom, shows its body below a closed one
  f.plain(3, QStringLiteral("Following up on our call.\n\n") + QString(QStringLiteral("A line of the newest.\n")).repeated(10));
  f.plain(2, QStringLiteral("Short"));
  QStringList lines;
  for (int i = 1; i <= 40; ++i) lines << QStringLiteral("Line %1 of the oldest message.").arg(i);
  f.plain(1, lines.join(QLatin1Char('\n')));
  ASSERT_TRUE(f.select(newest));
  ASSERT_EQ(f.controller->core().compact(), QStringLiteral("|*3 2 *1"));
  KTableView* table = f.table();
  KClipView* clip = f.pane->scrollLeft2()->contentView();
  const qint64 last = 2;
  const MessageKey key = f.controller->core().keyOfRow(last);
  // Worked out anew at every call, since row places and body heights change as pages load.
  const auto bodyRect = [&] { return f.controller->bodyFrameInCell(last).translated(table->rectOfRow(last).topLeft()); };
  // Its body's first hundred points at the bottom of the screen.
  clip->scrollToPoint(QPointF(0, bodyRect().top() - f.visibleRect().height() + 100));
  ASSERT_TRUE(f.settle()) << f.describe();
  MessageWebView* view = f.controller->liveViewFor(key);
  ASSERT_TRUE(view && view->loadedHtml()) << f.describe();
  ASSERT_GT(view->contentHeight(), 600) << "taller than the screen";
  // The row holds the body at its full measured height, and the document ends with the row.
  EXPECT_EQ(bodyRect().height(), view->contentHeight());
  EXPECT_GE(table->rectOfRow(last).bottom(), bodyRect().bottom());
  EXPECT_EQ(table->documentSize().height(), table->rectOfRow(last).bottom());

  // The window into the page is where the page is scrolled: the body is drawn at its place.
  const auto expectPageWhereItsViewIs = [&](const char* when) {
    const QRectF placed = table->placedRect(view);
    const QRectF body = bodyRect(), visible = f.visibleRect();
    const double top = std::max(body.top(), visible.top()), bottom = std::min(body.bottom(), visible.bottom());
    EXPECT_LE(placed.top(), top) << when;
    EXPECT_GE(placed.bottom(), bottom) << when;
    // The page's own scroll must be the distance from the body's top to the view's top. A view
    // placed 300 points down the body shows the page scrolled by 300; any other value would draw
    // the wrong lines at that place.
    EXPECT_NEAR(pageScroll(view), placed.top() - body.top(), 0.5) << when << "\n" << f.describe();
  };
  expectPageWhereItsViewIs("before the wheel");

  // A page that scrolls itself (a key, a match brought into view) is put back.
  bool scrolled = false;
  // The page is scrolled from inside by 45 points, behind the pane's back. The script ends in a
  // value, and its callback tells when the scroll has been asked for.
  view->page()->runJavaScript(QStringLiteral("window.scrollBy(0, 45); true"), QWebEngineScript::ApplicationWorld,
                              [&](const QVariant&) { scrolled = true; });
  ASSERT_TRUE(waitFor([&] { return scrolled; }));
  // Where the page has to return to. The view is expected to stay and the page to give way.
  const double placedOffset = table->placedRect(view).top() - bodyRect().top();
  EXPECT_TRUE(waitFor([&] { return std::abs(pageScroll(view) - placedOffset) < 0.5; })) << pageScroll(view);

  // The wheel over the body scrolls the conversation, down to the body's end.
  double before = f.visibleRect().top();
  int turns = 0;
  // The limit of 200 turns ends the loop even if the bottom is never reached; the check after it
  // then fails.
  while (f.visibleRect().bottom() < table->documentSize().height() && turns < 200) {
    const QRectF placed = table->placedRect(view);
    // The part of the view on screen, in the view's own coordinates, as the wheel helper expects.
    // It is worked out before each turn because the last one moved it.
    const QRectF shown = placed.intersected(f.visibleRect()).translated(-placed.topLeft());
    ASSERT_FALSE(shown.isEmpty()) << "the body stays on screen\n" << f.describe();
    turnWheelDownOver(view, shown);
    ++turns;
    ASSERT_GT(f.visibleRect().top(), before) << "turn " << turns << ": the wheel over the body moves the pane\n" << f.describe();
    before = f.visibleRect().top();
  }
  ASSERT_TRUE(f.settle()) << f.describe();
  EXPECT_GE(f.visibleRect().bottom(), bodyRect().bottom()) << "the whole body was scrolled into view\n" << f.describe();
  // The same view served the row all the way down, so the earlier pointer still is the one to ask.
  ASSERT_EQ(f.controller->liveViewFor(key), view);
  expectPageWhereItsViewIs("at the end");
  (void)oldest;
}

// The keys that scroll a page scroll the conversation when the body has the keyboard: the page
// is held where its view is and would otherwise not move at all.
TEST(ConversationPane, ScrollKeysInAFocusedBodyScrollTheConversation) {
  PaneFixture f(QSizeF(800, 600));
  ASSERT_TRUE(showLongLastBody(f, QString()));
  KTableView* table = f.table();
  KClipView* clip = f.pane->scrollLeft2()->contentView();
  const qint64 last = 2;
  const auto bodyRect = [&] { return f.controller->bodyFrameInCell(last).translated(table->rectOfRow(last).topLeft()); };
  // The body starts 200 points below the screen's top, so it is on screen to take the keys and
  // there is room to scroll up as well as down.
  clip->scrollToPoint(QPointF(0, bodyRect().top() - 200));
  ASSERT_TRUE(f.settle()) << f.describe();
  MessageWebView* view = f.controller->liveViewFor(f.controller->core().keyOfRow(last));
  ASSERT_TRUE(view && view->loadedHtml()) << f.describe();
  QWidget* engine = view->webView()->focusProxy();
  ASSERT_TRUE(engine);
  // Gives back how far the pane moved, positive for down. It is read right after the event without
  // waiting, so the scroll has to happen while the key is handled.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const double before = f.visibleRect().top();
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(engine, &event);
    return f.visibleRect().top() - before;
  };
  // The downward keys come first and leave room for the upward ones after them. Control with Down
  // and a plain letter must not move the pane at all.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int sign;  // +1 down, -1 up, 0 the page's own
  } cases[] = {{Qt::Key_PageDown, Qt::NoModifier, 1}, {Qt::Key_Down, Qt::NoModifier, 1}, {Qt::Key_Space, Qt::NoModifier, 1},
               {Qt::Key_Space, Qt::ShiftModifier, -1}, {Qt::Key_Up, Qt::NoModifier, -1}, {Qt::Key_PageUp, Qt::NoModifier, -1},
               {Qt::Key_Down, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::NoModifier, 0}};
  for (const auto& c : cases) {
    const double moved = press(c.key, c.mods);
    if (c.sign > 0) EXPECT_GT(moved, 0) << c.key;
    else if (c.sign < 0) EXPECT_LT(moved, 0) << c.key;
    else EXPECT_EQ(moved, 0) << c.key;
  }
  // A page down is a screen less a line; the page is drawn where its view is afterwards.
  const double page = press(Qt::Key_PageDown);
  // The height of the screen less 40 points: a screen 600 high moves by 560, which keeps a little
  // of the last page in sight.
  EXPECT_NEAR(page, f.visibleRect().height() - 40, 1.0);
  ASSERT_TRUE(f.settle()) << f.describe();
  // Looked up again, since the row's view may be another one after the scrolling has settled.
  MessageWebView* shown = f.controller->liveViewFor(f.controller->core().keyOfRow(last));
  ASSERT_TRUE(shown);
  const QRectF placed = table->placedRect(shown);
  EXPECT_TRUE(waitFor([&] { return std::abs(pageScroll(shown) - (placed.top() - bodyRect().top())) <= 1.0; }))
      << pageScroll(shown) << " against " << placed.top() - bodyRect().top();
}

// The page is held where its view is, so find cannot scroll it to a match: the conversation
// brings the match on screen, and the page is still drawn at its view's place.
TEST(ConversationPane, FindBringsAMatchFarDownALongBodyOnScreen) {
  PaneFixture f(QSizeF(800, 600));
  ASSERT_TRUE(showLongLastBody(f, QStringLiteral("The needle is here.")));
  KTableView* table = f.table();
  KClipView* clip = f.pane->scrollLeft2()->contentView();
  const qint64 last = 2;
  const auto bodyRect = [&] { return f.controller->bodyFrameInCell(last).translated(table->rectOfRow(last).topLeft()); };
  clip->scrollToPoint(QPointF(0, bodyRect().top() - f.visibleRect().height() + 100));
  ASSERT_TRUE(f.settle()) << f.describe();
  MessageWebView* view = f.controller->liveViewFor(f.controller->core().keyOfRow(last));
  ASSERT_TRUE(view && view->loadedHtml()) << f.describe();
  // The last line, the one with the needle, is more than 600 points under the screen's lower edge,
  // so it cannot come into sight without a scroll of the pane.
  ASSERT_GT(bodyRect().bottom(), f.visibleRect().bottom() + 600) << "the needle starts well below the screen";

  FindEngine* engine = nullptr;
  // The engine is a child of the page it searches, so its parent tells which row it serves;
  // searching with another one would look through the wrong body.
  for (FindEngine* e : conversationFindTargets(*f.controller))
    if (e->parent() == view->page()) engine = e;
  ASSERT_TRUE(engine);
  bool moved = false, found = false;
  // The callback notes that it was called apart from what it found, so a search without a match
  // fails at the assertion on `found` and not as a wait that ran out.
  engine->searchFor(QStringLiteral("needle"), true, false, true, [&](bool ok) {
    moved = true;
    found = ok;
  });
  ASSERT_TRUE(waitFor([&] { return moved; }));
  ASSERT_TRUE(found);
  ASSERT_TRUE(f.settle()) << f.describe();
  // The last line of the body is on screen, and the page is drawn where its view is (to the
  // pixel: the row holds the page's height rounded up, and at its end the page stops short of it
  // by the fraction).
  const QRectF visible = f.visibleRect(), body = bodyRect();
  // The two checks together put a point 60 points above the body's end on screen. The upper one
  // would fail had the pane scrolled past it, the lower one had it stopped short.
  EXPECT_GE(visible.bottom(), body.bottom() - 60) << f.describe();
  EXPECT_LE(visible.top(), body.bottom() - 60) << f.describe();
  MessageWebView* shown = f.controller->liveViewFor(f.controller->core().keyOfRow(last));
  ASSERT_TRUE(shown);
  const QRectF placed = table->placedRect(shown);
  EXPECT_TRUE(waitFor([&] { return std::abs(pageScroll(shown) - (placed.top() - body.top())) <= 1.0; }))
      << pageScroll(shown) << " against " << placed.top() - body.top() << "\n" << f.describe();
}
