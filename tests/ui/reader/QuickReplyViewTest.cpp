// The inline quick reply in a message cell: it opens at the top of the row (200 high, the text
// focused), grows with its text and never shrinks while open, gives its text back after being
// hidden, capitalises the first letter typed, keeps Send disabled while empty, and shows why a
// send did not happen.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ControllerFixture.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KTextView.h"
#include "support/UiHarness.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/BodyQuickReplyView.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::waitFor;

struct QuickReplyFixture : testing::ControllerFixture {
  QTemporaryDir dir;
  QuickReplyDrafts draftStore{dir.filePath(QStringLiteral("QuickReplies")), SerialQueue::create(QStringLiteral("drafts"))};
  NoQuickReplySending none;
  std::shared_ptr<BodyLayoutController> c;
  std::unique_ptr<BodyView> pane;
  LightModelPtr m;

  QuickReplyFixture() {
    drafts = &draftStore;
    sending = &none;
    c = controller(true);
    pane = std::make_unique<BodyView>(QRectF(0, 0, 820, 700));
    pane->setController(c);
    pane->show();
    m = facts->add(5, 2, 100);
    facts->texts[5].sender = QStringLiteral("Mira Castell");
    facts->texts[5].subject = QStringLiteral("Notes on the garden project");
    facts->texts[5].date = QStringLiteral("15/12/2026 09:12");
    facts->texts[5].to = QStringLiteral("Alice Lark");
    plain(5, QStringLiteral("Shall we meet on Saturday?\n\nMira"));
  }
  ~QuickReplyFixture() {
    pane.reset();
    c.reset();
  }
  BodyCellView* cell() const { return dynamic_cast<BodyCellView*>(c->table()->viewAtColumn(0, 0, false)); }
  BodyQuickReplyView* reply() const { return cell() ? cell()->quickReplyView() : nullptr; }
};

TEST(QuickReplyView, OpensAtTheTopGrowsWithItsTextKeepsItWhenHiddenAndSaysWhyNothingWasSent) {
  QuickReplyFixture f;
  f.c->RefreshBodyTable({f.m}, false);
  ASSERT_TRUE(testing::settled(*f.c));
  const double before = f.c->table()->rectOfRow(0).height();

  QuickReplyRecord record;
  record.type = 1;
  f.c->quickReplyShow(f.m, record);
  ASSERT_TRUE(waitFor([&] { return f.reply() && f.reply()->isVisible(); }));
  BodyQuickReplyView* view = f.reply();
  EXPECT_EQ(view->height(), 200);
  EXPECT_EQ(view->frame().y(), 0) << "at the top of the cell";
  ASSERT_TRUE(waitFor([&] { return f.c->table()->rectOfRow(0).height() == before + 200; }));
  EXPECT_TRUE(view->textView()->hasFocus() || !f.pane->window()->isActiveWindow());
  EXPECT_FALSE(view->sendButton()->isEnabled()) << "nothing to send yet";

  // The first letter is capitalised; Send comes on.
  QTest::keyClicks(view->textView(), QStringLiteral("fine by me"));
  EXPECT_EQ(view->textView()->toPlainText(), QStringLiteral("Fine by me"));
  EXPECT_TRUE(view->sendButton()->isEnabled());
  testing::expectGolden(testing::steadyShot(*f.pane), QStringLiteral("tests/data/golden/ui/quick_reply.png"));

  // A text that needs more than 70 points grows the reply and its row; deleting does not shrink it.
  for (int i = 0; i < 6; ++i) QTest::keyClick(view->textView(), Qt::Key_Return);
  QTest::keyClicks(view->textView(), QStringLiteral("Mira"));
  const double needed = view->textView()->textHeight();
  ASSERT_GT(needed, 70);
  EXPECT_EQ(view->height(), 120 + needed);
  ASSERT_TRUE(waitFor([&] { return f.c->table()->rectOfRow(0).height() == before + 120 + needed; }));
  const double grown = view->height();
  view->textView()->setPlainText(QStringLiteral("Fine by me"));
  EXPECT_EQ(view->height(), grown) << "never shrinks while open";

  // Send: the null sender's answer shows in the view and the text stays.
  QTest::keyClick(view->textView(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return !view->session()->problem().isEmpty(); }));
  EXPECT_EQ(view->session()->problem(), NoQuickReplySending::notYetText());
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->textView()->toPlainText(), QStringLiteral("Fine by me"));

  // Escape hides it, the row gives the room back, and showing it again brings the text back.
  QTest::keyClick(view->textView(), Qt::Key_Escape);
  EXPECT_FALSE(view->isVisible());
  ASSERT_TRUE(waitFor([&] { return f.c->table()->rectOfRow(0).height() == before; }));
  // Written on the drafts' own queue: waited for, not expected at once.
  EXPECT_TRUE(waitFor([&] { return QFile::exists(f.draftStore.pathFor(f.c->core().keyOfRow(0))); })) << "the draft is kept";
  f.c->quickReplyShow(f.m, record);
  ASSERT_TRUE(waitFor([&] { return f.reply() && f.reply()->isVisible(); }));
  EXPECT_EQ(f.reply()->textView()->toPlainText(), QStringLiteral("Fine by me"));

  // Discard empties it and removes the draft.
  f.reply()->discardButton()->performClick();
  EXPECT_FALSE(f.reply()->isVisible());
  ASSERT_TRUE(waitFor([&] { return !QFile::exists(f.draftStore.pathFor(f.c->core().keyOfRow(0))); }));
}

}  // namespace
}  // namespace skylark
