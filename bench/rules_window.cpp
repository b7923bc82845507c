// The rules window with 200 stored rules: opening it to its first paint, against building the
// 200 rows' data (name and state) without widgets in the same run; and a selection change to a
// rule of 10 conditions and 10 actions (the pane's rows made again and drawn).
#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "rules/editor/RuleRows.h"
#include "rules/editor/RulesWindow.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

constexpr int kRules = 200;
constexpr int kRounds = 9;

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

RulePtr rule(int i, int items) {
  RulePtr r = RulesModel::initRule(false);
  r->setIdx(-1);
  r->setName(QStringLiteral("Rule %1").arg(i));
  r->setEnabledx(i % 3 != 0);
  r->setConditionBool(0);
  for (int c = 0; c < items; ++c) {
    const ConditionPtr from = ConditionModel::initWithRule(r, false);
    from->setOptionText(QStringLiteral("sender%1@example.org").arg(c));
    r->conditionControllerx()->AddCondition(from);
    const ActionPtr mark = ActionModel::initWithRule(r);
    mark->setActionType(20);  // Mark as Read
    r->actionControllerx()->AddAction(mark);
  }
  return r;
}

class Silent : public RuleQuestions {
 public:
  void askSave(const QString&, std::function<void(SaveAnswer)> a) override { a(SaveAnswer::No); }
  void tell(const QString&, const QString&, std::function<void()> done) override {
    if (done) done();
  }
  void askRemove(const QString&, std::function<void(bool)> a) override { a(false); }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  auto storage = RuleStorage::create({});
  storage->LoadModels(db);
  for (int i = 1; i <= kRules; ++i)
    if (!storage->AddModel(rule(i, i % 50 == 1 ? 10 : 1))) {
      std::fprintf(stderr, "a rule was not stored\n");
      return 1;
    }
  // The Default rule of an empty table names no account here: it goes, so every rule is valid.
  if (!storage->RemoveModel(storage->GetData().first())) return 1;
  RulesEditController::Ports ports;
  ports.storage = storage;
  ports.questions = std::make_shared<Silent>();
  const auto controller = RulesEditController::create(std::move(ports));

  std::vector<double> anchor, open, select, selectState;
  qsizetype characters = 0;
  for (int round = 0; round < kRounds; ++round) {
    anchor.push_back(secondsOf([&] {
      for (const RulePtr& r : controller->rules())
        characters += r->name().value_or(QString()).size() + RulesEditController::stateText(*r).size();
    }));
    RulesWindow* window = nullptr;
    open.push_back(secondsOf([&] {
      RulesWindow::Ports w;
      w.controller = controller;
      window = new RulesWindow(std::move(w));
      window->show();
      (void)window->grab();  // the first paint, drawn now
    }));
    // Rows 0 and 50 hold 10 conditions and 10 actions each.
    for (qint64 row : {50, 0}) {
      // The controls brought in line with the rule, then the paint that shows them.
      const double state = secondsOf([&] { controller->select(row); });
      const double paint = secondsOf([&] {
        QCoreApplication::processEvents();
        (void)window->grab();
      });
      selectState.push_back(state);
      select.push_back(state + paint);
      if (window->conditionRows().size() != 10) std::fprintf(stderr, "the pane shows %lld rows\n", qint64(window->conditionRows().size()));
    }
    delete window;
  }
  if (characters == 0) return 1;
  std::printf("rules_window_rows_data_200_ms: %.3f\n", bench::median(anchor) * 1e3);
  std::printf("rules_window_open_200_first_paint_ms: %.3f\n", bench::median(open) * 1e3);
  std::printf("rules_window_open_over_rows_data: %.1f\n", bench::median(open) / bench::median(anchor));
  std::printf("rules_window_select_10x10_ms: %.3f\n", bench::median(select) * 1e3);
  std::printf("rules_window_select_10x10_controls_only_ms: %.3f\n", bench::median(selectState) * 1e3);
  return 0;
}
