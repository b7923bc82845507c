// The preview sheet drawn offscreen: while the test runs (the bar at half), after a test with 12
// matches (Apply enabled, the stop button "Cancel"), and after an apply with one failure (its row
// marked with a red cross and the reason as tool tip, the others with a green tick); the table's
// fifteen columns and their headers; sorting by a header; the stop button's cancel and close.
#include "PreviewSupport.h"

#include <QImage>

#include "platform/ui/KButton.h"
#include "platform/ui/KLabel.h"
#include "rules/preview/ProcessRulesView.h"

using namespace skylark;
using namespace skylark::previewtest;

namespace {

bool reddish(QRgb c) { return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90; }
bool greenish(QRgb c) { return qGreen(c) > 120 && qRed(c) < 110 && qBlue(c) < 130; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 110; }

// How many pixels of a rectangle of the image pass the test.
int count(const QImage& image, const QRect& r, bool (*test)(QRgb)) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (test(image.pixel(x, y))) ++n;
  return n;
}

QImage shot(KView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(view.size()); }

// Forwards to the sheet and takes its picture at the first rows the run hands over, while the
// run waits for the table.
class Snapshot final : public ProcessRuleController::Listener {
 public:
  QPointer<ProcessRulesView> view;
  QImage first;
  qsizetype testedThen = -1;
  void previewChanged() override { view->previewChanged(); }
  void rowsInserted(qsizetype at, qsizetype n) override {
    view->rowsInserted(at, n);
    if (first.isNull()) {
      view->previewChanged();
      testedThen = view->controller()->tested();
      first = shot(*view);
    }
  }
  void rowsUpdated(const QList<qsizetype>& rows) override { view->rowsUpdated(rows); }
};

}  // namespace

TEST_F(Preview, TheSheetWhileTheTestRunsShowsTheBarAtHalf) {
  for (int i = 1; i <= 100; ++i)
    message(i == 50 ? QStringLiteral("digest@news.example.com") : QStringLiteral("p%1@example.org").arg(i), QStringLiteral("m%1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  auto c = ProcessRuleController::create(copy, ports());
  ProcessRulesView view(QRectF(0, 0, 900, 600), copy, c, {});
  view.show();
  auto snap = std::make_shared<Snapshot>();
  snap->view = &view;
  c->setListener(snap);
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_FALSE(snap->first.isNull());
  EXPECT_EQ(snap->testedThen, 50);
  // The bar spans x 20 to 880 at y 34 to 62: filled up to its middle.
  const QRect filled(30, 40, 400, 16), empty(470, 40, 400, 16);
  EXPECT_GT(count(snap->first, filled, bluish), 1000);
  EXPECT_EQ(count(snap->first, empty, bluish), 0);
}

TEST_F(Preview, TheSheetAfterATestOfTwelveMatchesOffersTheApply) {
  for (int i = 1; i <= 40; ++i)
    message(i % 3 == 0 && i <= 36 ? QStringLiteral("digest@news.example.com") : QStringLiteral("p%1@example.org").arg(i),
            QStringLiteral("m%1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  auto c = ProcessRuleController::create(copy, ports());
  ProcessRulesView view(QRectF(0, 0, 900, 600), copy, c, {});
  view.show();
  EXPECT_EQ(view.stopButton()->title(), QStringLiteral("Stop Test"));
  EXPECT_FALSE(view.applyButton()->isEnabled());
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_TRUE(pumpUntil([&] { return view.applyButton()->isEnabled(); }));
  EXPECT_EQ(view.table()->numberOfRows(), 12);
  EXPECT_EQ(view.counter()->stringValue(), QStringLiteral("Match 12 of 40"));
  EXPECT_EQ(view.stopButton()->title(), QStringLiteral("Cancel"));
  EXPECT_EQ(view.progress()->doubleValue(), view.progress()->maxValue());
  EXPECT_EQ(view.title()->stringValue(), QStringLiteral("Preview Rule: \"Newsletters\""));
  EXPECT_FALSE(view.summary()->stringValue().isEmpty());
  // Fifteen columns: the six titled ones and nine without a title.
  QStringList titles;
  for (const ProcessRuleColumn& col : processRuleColumns())
    if (!col.title.isEmpty()) titles << col.title;
  EXPECT_EQ(processRuleColumns().size(), 15);
  EXPECT_EQ(titles, (QStringList{"Account", "Name", "From", "Subject", "Date", "Folders"}));
  // Every row's cells draw their own row's message.
  const QList<ProcessRuleBlockCellView*> cells = view.cellsOfRow(11);
  ASSERT_EQ(cells.size(), 15);
  ASSERT_TRUE(cells[5]->processRule());
  EXPECT_EQ(cells[5]->processRule()->shown().subject, QStringLiteral("m36"));
  // Open Message and Show wait for a selection.
  EXPECT_FALSE(view.openButton()->isEnabled());
  view.table()->SelectRow(3);
  EXPECT_TRUE(view.openButton()->isEnabled());
  EXPECT_TRUE(view.showButton()->isEnabled());
  // The Subject header sorts descending on a second click.
  view.sortByColumn(5);
  EXPECT_EQ(c->rowAt(0)->shown().subject, QStringLiteral("m12"));
  view.sortByColumn(5);
  EXPECT_EQ(c->rowAt(0)->shown().subject, QStringLiteral("m9"));
}

TEST_F(Preview, TheSheetAfterAnApplyWithOneFailureMarksThatRowAsFailed) {
  for (int i = 0; i < 4; ++i) message(QStringLiteral("digest@news.example.com"), QStringLiteral("issue %1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  ProcessRuleController::Ports p = ports();
  // The server carries out all but the third message and the operation ends failed.
  p.batchRecorded = [this](const QList<OpModelPtr>& ops) {
    for (const OpModelPtr& op : ops) {
      for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) {
        QList<qint64> done = set->uids();
        done.removeAt(2);
        set->ExecutedMessagesByUid(done);
      }
      history->UpdateOpStatus(op, kOpStatusRunning);
      history->UpdateOpStatus(op, kOpStatusFailed);
    }
  };
  auto c = ProcessRuleController::create(copy, p);
  ProcessRulesView view(QRectF(0, 0, 900, 600), copy, c, {});
  view.show();
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_TRUE(pumpUntil([&] { return view.applyButton()->isEnabled(); }));
  view.applyButton()->performClick();
  ASSERT_TRUE(settled(*c, ProcessRuleController::kApplied));
  ASSERT_TRUE(pumpUntil([&] { return view.stopButton()->title() == QStringLiteral("Close"); }));
  EXPECT_EQ(view.counter()->stringValue(), QStringLiteral("Processed good 3 fail 1 total 4"));
  EXPECT_FALSE(view.applyButton()->isEnabled());
  const QImage image = shot(view);
  // The rows start under the header at y 112; the mark column is x 20 to 40.
  for (int row = 0; row < 4; ++row) {
    const QRect mark(21, 112 + row * 16 + 3, 18, 10);
    if (row == 2) {
      EXPECT_GT(count(image, mark, reddish), 40) << row;
      EXPECT_EQ(count(image, mark, greenish), 0) << row;
    } else {
      EXPECT_GT(count(image, mark, greenish), 10) << row;
      EXPECT_EQ(count(image, mark, reddish), 0) << row;
    }
  }
  const QList<ProcessRuleBlockCellView*> cells = view.cellsOfRow(2);
  ASSERT_FALSE(cells.isEmpty());
  EXPECT_TRUE(cells[0]->toolTip().contains(QStringLiteral("failed"))) << cells[0]->toolTip().toStdString();
}

TEST_F(Preview, TheStopButtonStopsTheTestAndClosesTheSheet) {
  for (int i = 0; i < 20; ++i) message(QStringLiteral("digest@news.example.com"), QStringLiteral("issue %1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  auto c = ProcessRuleController::create(copy, ports());
  ProcessRulesView view(QRectF(0, 0, 900, 600), copy, c, {});
  bool closed = false;
  view.closeSheet = [&closed] { closed = true; };
  view.stopButton()->performClick();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(view.killed());
  EXPECT_EQ(copy->testStatus(), ProcessRuleController::kIdle);
}
