// The preview's run over a real Local.db history without a server (the test plays the server's
// part): matches reach the table at the checkpoint after each, an apply goes in batches that a
// cancel never cuts, the applied batches are one undo entry, and the counter counts messages.
#include "PreviewSupport.h"

using namespace skylark;
using namespace skylark::previewtest;

TEST_F(Preview, MatchesAmongManyMissesReachTheTableAtTheCheckpointAfterEach) {
  // 20,000 candidates; the 5th, the 700th and the 19,000th match.
  for (int i = 1; i <= 20000; ++i) {
    const bool news = i == 5 || i == 700 || i == 19000;
    message(news ? QStringLiteral("digest@news.example.com") : QStringLiteral("person%1@example.org").arg(i),
            QStringLiteral("m%1").arg(i));
  }
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  auto c = ProcessRuleController::create(copy, ports());
  auto recorder = std::make_shared<Recorder>();
  recorder->controller = c;
  c->setListener(recorder);
  ASSERT_TRUE(c->StartTestRule());
  EXPECT_FALSE(c->StartTestRule()) << "a second run while one goes";
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_EQ(recorder->inserted.size(), 3);
  const QList<std::pair<qsizetype, qsizetype>> expected{{1, 10}, {1, 700}, {1, 19000}};
  EXPECT_EQ(recorder->inserted, expected);
  EXPECT_EQ(c->rowsShown(), 3);
  EXPECT_EQ(c->candidates(), 20000);
  EXPECT_EQ(c->counterText(), QStringLiteral("Match 3 of 20000"));
  // The copy is previewed: the rule's own state is the run's, and it stays at the end.
  EXPECT_EQ(copy->testStatus(), ProcessRuleController::kTested);
}

TEST_F(Preview, ACancelDuringTheThirdBatchLeavesWholeBatchesAppliedAndOneUndoEntryBringsThemBack) {
  QList<LightModelPtr> news;
  for (int i = 0; i < 500; ++i) news << message(QStringLiteral("digest@news.example.com"), QStringLiteral("issue %1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Newsletters"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  ProcessRuleController::Ports p = ports();
  std::weak_ptr<ProcessRuleController> weak;
  p.batchBegins = [&weak](qsizetype batch) {
    if (batch == 2)
      if (const auto c = weak.lock()) c->CancelApplyRule();
  };
  p.batchRecorded = [this](const QList<OpModelPtr>& ops) {
    for (const OpModelPtr& op : ops) finish(op, true);
  };
  auto c = ProcessRuleController::create(copy, p);
  weak = c;
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_EQ(c->rowsShown(), 500);
  ASSERT_TRUE(c->StartApplyRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kApplied));

  // The batch under way when the cancel came was carried out whole; nothing after it began.
  qsizetype moved = 0;
  for (const LightModelPtr& m : news) moved += in(m, newsletters);
  EXPECT_EQ(moved, 150);
  for (qsizetype i = 0; i < news.size(); ++i) {
    EXPECT_EQ(in(news[i], newsletters), i < 150) << i;
    EXPECT_EQ(in(news[i], inbox), i >= 150) << i;
  }
  EXPECT_EQ(c->good(), 150);
  EXPECT_EQ(c->failed(), 0);
  for (const ProcessRulePtr& r : c->GetData().mid(150)) EXPECT_EQ(r->processed(), ProcessRuleModel::kNotApplied);
  ASSERT_TRUE(pumpUntil([&] { return undo->canUndo(); }));
  EXPECT_EQ(undo->undoCount(), 1);
  EXPECT_EQ(undo->undoActionName(), QStringLiteral("Rule “Newsletters” (150 messages)"));
  EXPECT_EQ(c->undoName(), undo->undoActionName());

  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(undo->undo());
  for (const LightModelPtr& m : news) EXPECT_TRUE(in(m, inbox));
  EXPECT_EQ(undo->undoCount(), 0);
}

TEST_F(Preview, ARuleOfTwoActionsOnFiveRowsCountsEachMessageOnceAndAFailureIsAFailure) {
  QList<LightModelPtr> news;
  for (int i = 0; i < 5; ++i) news << message(QStringLiteral("digest@news.example.com"), QStringLiteral("issue %1").arg(i));
  // Copy to Newsletters, then Archive: two operations over every message.
  const RulePtr copy = rule(QStringLiteral("Keep and file"), QStringLiteral("@news.example.com"), {{2, newsletters}, {4, nullptr}});
  ProcessRuleController::Ports p = ports();
  p.batchRecorded = [this](const QList<OpModelPtr>& ops) {
    ASSERT_EQ(ops.size(), 2);
    finish(ops[0], true);
    finish(ops[1], false);  // the archive fails on the server
  };
  auto c = ProcessRuleController::create(copy, p);
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  ASSERT_TRUE(c->StartApplyRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kApplied));
  EXPECT_LE(c->good() + c->failed(), 5);
  EXPECT_EQ(c->failed(), 5) << "a message is done only when all its actions are";
  EXPECT_EQ(c->counterText(), QStringLiteral("Processed good 0 fail 5 total 5"));
  for (const ProcessRulePtr& r : c->GetData()) {
    EXPECT_EQ(r->processed(), ProcessRuleModel::kFailed);
    EXPECT_TRUE(r->failure().contains(QStringLiteral("failed"))) << r->failure().toStdString();
  }
}

TEST_F(Preview, StatesOfTheRunAndItsCancels) {
  for (int i = 0; i < 30; ++i) message(QStringLiteral("p%1@example.org").arg(i), QStringLiteral("s%1").arg(i));
  const RulePtr copy = rule(QStringLiteral("Nothing"), QStringLiteral("@news.example.com"), {{1, newsletters}});
  auto c = ProcessRuleController::create(copy, ports());
  c->CancelTestRule();
  EXPECT_EQ(c->testStatus(), ProcessRuleController::kIdle) << "a cancel outside a run";
  EXPECT_FALSE(c->StartApplyRule()) << "an apply comes after a test";
  ASSERT_TRUE(c->StartTestRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kTested));
  EXPECT_EQ(c->rowsShown(), 0);
  EXPECT_EQ(c->counterText(), QStringLiteral("Match 0 of 30"));
  // A test that matched nothing may still be applied: it ends with three zeros.
  ASSERT_TRUE(c->StartApplyRule());
  ASSERT_TRUE(settled(*c, ProcessRuleController::kApplied));
  EXPECT_EQ(c->counterText(), QStringLiteral("Processed good 0 fail 0 total 0"));
  EXPECT_FALSE(undo->canUndo());
}
