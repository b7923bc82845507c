// The rule preview's test run over a loaded store: the stores' synthetic corpus taken in by the
// intake into an Inbox of 50,000, then a rule ("From contains person12", about 2 % of the
// messages) previewed with its sheet shown offscreen, the main thread serving the sheet as the
// program's would. The anchor, in the same run, is rules_eval's evaluator (the engine's prepared
// form: a view per message, the prepared rule's test) over the same records on one thread.
// Figures: the preview's rate over the anchor's, and the longest stretch of main-thread work
// while the preview runs (each turn of the event loop timed; the main thread never waits).
// SKYLARK_BENCH_MESSAGES overrides the 50,000 messages; three runs, the median printed.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchCorpus.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "rules/engine/RuleEvaluation.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/RulesModel.h"
#include "rules/preview/ProcessRuleController.h"
#include "rules/preview/ProcessRulesView.h"
#include "store/AccountStore.h"
#include "store/FullTextSearch.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"

using namespace skylark;
using namespace skylark::benchcorpus;

namespace {

qint64 messageCount() {
  const qint64 n = qEnvironmentVariableIntValue("SKYLARK_BENCH_MESSAGES");
  return n > 0 ? n : 50000;
}

RulePtr previewRule(const FolderPtr& target) {
  RulePtr r = RulesModel::initRule(false);
  r->setIdx(1);
  r->setName(QStringLiteral("Person 12"));
  r->ChangeAnyall(0);
  ConditionPtr c = ConditionModel::initWithRule(r, false);
  c->setClause(1);
  c->setOption(1);
  c->setOptionText(QStringLiteral("person12"));
  r->conditionControllerx()->AddCondition(c);
  ActionPtr a = ActionModel::initWithRule(r);
  a->setActionType(1);
  a->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*target));
  r->actionControllerx()->AddAction(a);
  return r;
}

struct Figures {
  double anchor = 0, preview = 0, longestMs = 0;
  qsizetype matches = 0, anchorMatches = 0;
};

Figures measure(qint64 n) {
  QTemporaryDir tmp;
  UserDefaults defaults(tmp.filePath(QStringLiteral("defaults.ini")));
  StandaloneStoreAccount::Settings s;
  s.defaults = &defaults;
  auto acc = StandaloneStoreAccount::create(s);
  if (!acc->store()->InitDb(tmp.filePath(QStringLiteral("user@example.com_1"))).ok()) {
    std::fprintf(stderr, "the store did not open\n");
    std::exit(1);
  }
  MessageStorePtr messages = MessageStore::create(acc->store(), MessageStoreSetup{});
  acc->setMessages(messages);
  FolderPtr inbox = makeInbox(acc);
  FolderPtr target = FolderModel::init();
  target->setAcc(acc);
  target->setName(QStringLiteral("Newsletters"));
  target = acc->store()->folders().AddFolder(target);
  acc->AddAccFolder(target);
  for (qint64 start = 0; start < n; start += 500) {
    QList<LightModelPtr> records;
    for (qint64 i = start; i < std::min(n, start + 500); ++i) records << recordOf(synthetic(i), acc, i + 1, false);
    messages->intake().AddMessagesDb(records, inbox, true);
  }
  // The store's own work after the intake (the search index) is done before anything is timed.
  acc->store()->search().Flush();
  const QList<LightModelPtr> all = inbox->Messages();
  if (qint64(all.size()) != n) {
    std::fprintf(stderr, "the Inbox holds %lld of %lld messages\n", static_cast<long long>(all.size()), static_cast<long long>(n));
    std::exit(1);
  }
  const RulePtr rule = previewRule(target);
  Figures f;

  // The anchor: the engine's evaluator over the same records (a first pass, untimed, so that
  // both sides find the records as warm).
  QElapsedTimer timer;
  for (int pass = 0; pass < 2; ++pass) {
    timer.start();
    const PreparedRule prepared(rule, QDateTime::currentSecsSinceEpoch());
    RuleMessageView::Reads reads{false, false, false, false, false, false, false, false, false};
    prepared.addReads(reads);
    RuleContacts contacts(RuleAddressStore{});
    f.anchorMatches = 0;
    for (const LightModelPtr& m : inbox->Messages()) {
      const RuleMessageView view = RuleMessageView::of(m, reads, false);
      f.anchorMatches += prepared.matches(view, kRuleTestPreview, nullptr, contacts);
    }
    f.anchor = double(timer.nsecsElapsed()) / 1e9;
  }

  // The preview with its sheet, the main thread turning its event loop meanwhile.
  ProcessRuleController::Ports p;
  p.standardFolders = [inbox](qint64 code) { return code == kFolderInbox ? QList<FolderPtr>{inbox} : QList<FolderPtr>{}; };
  const RulePtr copy = RulesModel::RuleFromRule(*rule);
  auto controller = ProcessRuleController::create(copy, p);
  auto* view = new ProcessRulesView(QRectF(0, 0, 900, 600), copy, controller, {});
  view->show();
  QApplication::processEvents();
  timer.start();
  controller->StartTestRule();
  QElapsedTimer turn;
  qint64 longest = 0;
  while (controller->running() || controller->testStatus() != ProcessRuleController::kTested) {
    turn.start();
    QApplication::processEvents(QEventLoop::AllEvents);
    MainQueue::shared()->pump();
    longest = std::max(longest, turn.nsecsElapsed());
  }
  f.preview = double(timer.nsecsElapsed()) / 1e9;
  // What the sheet still had to take, as the run ended.
  turn.start();
  QApplication::processEvents(QEventLoop::AllEvents);
  longest = std::max(longest, turn.nsecsElapsed());
  f.longestMs = double(longest) / 1e6;
  f.matches = controller->rowsShown();
  delete view;
  (void)acc->store()->CloseDb();
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const qint64 n = messageCount();
  std::vector<double> ratio, longest;
  for (int run = 0; run < 3; ++run) {
    const Figures f = measure(n);
    if (f.matches != f.anchorMatches) {
      std::fprintf(stderr, "the preview found %lld matches, the evaluator %lld\n", static_cast<long long>(f.matches),
                   static_cast<long long>(f.anchorMatches));
      return 1;
    }
    ratio.push_back(f.anchor / f.preview);
    longest.push_back(f.longestMs);
    std::printf("rules_preview_run%d_anchor_s: %.3f\nrules_preview_run%d_preview_s: %.3f\nrules_preview_run%d_rate_ratio: %.3f\n"
                "rules_preview_run%d_longest_main_ms: %.2f\nrules_preview_run%d_matches: %lld\n",
                run, f.anchor, run, f.preview, run, ratio.back(), run, f.longestMs, run, static_cast<long long>(f.matches));
  }
  std::printf("rules_preview_candidates: %lld\n", static_cast<long long>(n));
  std::printf("rules_preview_rate_ratio: %.3f\n", median(ratio));
  std::printf("rules_preview_longest_main_ms: %.2f\n", median(longest));
  return 0;
}
