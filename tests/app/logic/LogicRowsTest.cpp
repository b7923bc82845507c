// Next and previous row: the target rule at both ends and without a selection, the message full
// before it is selected, and a key reader window's conversation taking both directions.
#include "LogicTestSupport.h"

namespace skylark {
namespace {

class RecordingRows : public ConversationRows {
 public:
  RecordingRows(std::shared_ptr<testing::PortLog> log, QString name, qint64 count, QList<qint64> selected)
      : log_(std::move(log)), name_(std::move(name)), count_(count), selected_(std::move(selected)) {}
  QSet<qint64> full;
  qint64 rowCount() const override { return count_; }
  QList<qint64> selectedRows() const override { return selected_; }
  bool isShowingFull(qint64 row) const override { return full.contains(row); }
  void ShowFullMessage(qint64 row) override { log_->add(QStringLiteral("%1 full %2").arg(name_).arg(row)); }
  void SelectRow(qint64 row) override {
    log_->add(QStringLiteral("%1 select %2").arg(name_).arg(row));
    selected_ = {row};
  }

 private:
  std::shared_ptr<testing::PortLog> log_;
  QString name_;
  qint64 count_;
  QList<qint64> selected_;
};

TEST(LogicRows, TheTargetStaysWithinTheRows) {
  struct Case {
    QList<qint64> selected;
    qint64 count;
    bool next;
    std::optional<qint64> target;
  } const cases[] = {
      {{2}, 5, true, 3},       {{2}, 5, false, 1},    {{4}, 5, true, 4},  {{0}, 5, false, 0},
      {{}, 5, true, 0},        {{}, 5, false, 0},     {{1, 3}, 5, true, 4}, {{1, 3}, 5, false, 0},
      {{}, 0, true, std::nullopt}, {{7}, 5, true, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogicCore::RowTarget(c.selected, c.count, c.next), c.target) << c.count << ' ' << c.next;
}

TEST(LogicRows, TheMessageListStepsItsOwnTable) {
  logictest::Bench bench;
  bench.logic->SelectNextRowMessageTable();  // no list yet: nothing
  auto list = std::make_shared<logictest::FakeMessageList>();
  bench.logic->setMessageLayoutController(list);
  bench.logic->SelectNextRowMessageTable();
  bench.logic->SelectPrevRowMessageTable();
  EXPECT_EQ(list->steps, QStringList({"next", "prev"}));
}

TEST(LogicRows, TheConversationStepsShowInFullThenSelect) {
  logictest::Bench bench;
  auto pane = std::make_shared<RecordingRows>(bench.log, QStringLiteral("pane"), 3, QList<qint64>{1});
  pane->full = {1};
  bench.logic->setBodyLayoutController(pane);
  bench.logic->SelectNextRowBodyTable();
  bench.logic->SelectNextRowBodyTable();  // at the last row it stays there
  pane->full.insert(2);
  bench.logic->SelectNextRowBodyTable();
  EXPECT_EQ(bench.log->lines(), QStringList({"pane full 2", "pane select 2", "pane full 2", "pane select 2", "pane select 2"}));

  // A key reader window takes both directions; the pane is left alone.
  bench.log->clear();
  auto reader = std::make_shared<RecordingRows>(bench.log, QStringLiteral("reader"), 2, QList<qint64>{});
  reader->full = {0, 1};
  bench.focus->readerRows = reader;
  bench.logic->SelectPrevRowBodyTable();
  bench.logic->SelectNextRowBodyTable();
  EXPECT_EQ(bench.log->lines(), QStringList({"reader select 0", "reader select 1"}));

  // An empty conversation does nothing.
  bench.log->clear();
  bench.focus->readerRows = std::make_shared<RecordingRows>(bench.log, QStringLiteral("empty"), 0, QList<qint64>{});
  bench.logic->SelectNextRowBodyTable();
  EXPECT_TRUE(bench.log->lines().isEmpty());
}

}  // namespace
}  // namespace skylark
