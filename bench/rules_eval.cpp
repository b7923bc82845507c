// The rules beside the sync: the stores' synthetic corpus taken in by the intake in the sync's
// chunks of ten header records, the engine running 20 incoming rules over each chunk as the back
// end hands it over (its views made just before the intake stores it, the rules run after). The
// figure is the engine's time over the intake's time for the same records in the same run; a
// second figure adds a "sender is in my contacts" rule over an address store of 20,000, and a
// third, for comparison, tests the same 20 rules by the literal steps (every text lower-cased at
// every test).
// SKYLARK_BENCH_MESSAGES overrides the 50,000 messages; three runs, the median printed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchCorpus.h"
#include "model/FolderModel.h"
#include "platform/foundation/UserDefaults.h"
#include "rules/engine/RuleEvaluation.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"
#include "store/AccountStore.h"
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

RulePtr rule(qint64 idx, const QList<std::tuple<qint64, qint64, QString>>& conditions) {
  RulePtr r = RulesModel::initRule(false);
  r->setIdx(idx);
  r->setName(QStringLiteral("Rule %1").arg(idx));
  r->setEnabledx(true);
  for (const auto& [clause, option, text] : conditions) {
    ConditionPtr c = ConditionModel::initWithRule(r, false);
    c->setClause(clause);
    c->setOption(option);
    c->setOptionText(text);
    r->conditionControllerx()->AddCondition(c);
  }
  // A local action, so matches reach the actions without touching the store.
  ActionPtr a = ActionModel::initWithRule(r);
  a->setActionType(30);
  a->setOptionFirstValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Ping")));
  r->actionControllerx()->AddAction(a);
  return r;
}

// The design's mix: 8 sender rules of two conditions, 4 subject rules, 3 any-recipient, 2 To
// begins-with, 1 Cc ends-with and subject equal, 2 subject begins or ends.
QList<RulePtr> mix() {
  QList<RulePtr> out;
  qint64 idx = 1;
  for (int i = 0; i < 8; ++i)
    out << rule(idx++, {{1, 1, QStringLiteral("person%1").arg(100 + i * 37)}, {4, 1, QString::fromLatin1(kWords[i])}});
  for (int i = 0; i < 4; ++i) out << rule(idx++, {{4, 1, QStringLiteral("%1 %2").arg(kWords[8 + i], kWords[9 + i])}});
  for (int i = 0; i < 3; ++i) out << rule(idx++, {{5, 1, QStringLiteral("c%1@corp").arg(200 + i)}});
  for (int i = 0; i < 2; ++i) out << rule(idx++, {{2, 3, QStringLiteral("colleague %1").arg(10 + i)}});
  out << rule(idx++, {{3, 4, QStringLiteral("@corp.example")}, {4, 5, QStringLiteral("release review 12")}});
  out << rule(idx++, {{4, 3, QStringLiteral("re: budget")}});
  out << rule(idx++, {{4, 4, QStringLiteral(" 996")}});
  return out;
}

struct Figures {
  double engine = 0, literal = 0, intake = 0;
};

Figures measure(qint64 n, bool contacts) {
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

  QList<RulePtr> rules = mix();
  QList<AddressPtr> book;
  if (contacts) {
    rules << rule(21, {{30, 0, QString()}});
    for (int i = 0; i < 20000; ++i)
      book << AddressModel::initWithMailName(QStringLiteral("person%1@example.org").arg(i * 7), QStringLiteral("Contact %1").arg(i));
  }
  RulesEngine::Ports p;
  p.rules = [&rules] { return rules; };
  p.addresses = [&book] { return book; };
  p.playSound = [](const CustomSoundPtr&) {};
  const auto engine = RulesEngine::create(std::move(p));
  const RuleAddressStore store = [&book] { return book; };

  Figures f;
  QElapsedTimer timer;
  qint64 engineNs = 0, literalNs = 0, intakeNs = 0;
  qint64 matched = 0;
  for (qint64 start = 0; start < n; start += 500) {
    QList<LightModelPtr> records;
    for (qint64 i = start; i < std::min(n, start + 500); ++i) records << recordOf(synthetic(i), acc, i + 1, false);
    for (qsizetype at = 0; at < records.size(); at += 10) {
      const QList<LightModelPtr> chunk = records.mid(at, 10);
      // As the back end does: the records handed over before the store unloads their details, the
      // rules run once they are stored.
      timer.start();
      engine->PrepareRules(chunk, true, inbox);
      engineNs += timer.nsecsElapsed();
      if (!contacts) {
        timer.start();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const RulePtr& r : rules)
          for (const LightModelPtr& m : chunk) matched += TestRuleLiteral(*r, m, kRuleTestIncoming, inbox, store, now);
        literalNs += timer.nsecsElapsed();
      }
      timer.start();
      messages->intake().AddMessagesDb(chunk, inbox, true);
      intakeNs += timer.nsecsElapsed();
      timer.start();
      matched += engine->InOutboundRules(chunk, true, inbox).size();
      engineNs += timer.nsecsElapsed();
    }
  }
  // Read, so the tests are not optimised away.
  if (matched < 0) std::printf("none\n");
  (void)acc->store()->CloseDb();
  f.engine = double(engineNs) / 1e9;
  f.literal = double(literalNs) / 1e9;
  f.intake = double(intakeNs) / 1e9;
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 n = messageCount();
  std::vector<double> plain, withContacts, literal;
  for (int run = 0; run < 3; ++run) {
    const Figures a = measure(n, false);
    const Figures b = measure(n, true);
    plain.push_back(a.engine / a.intake);
    literal.push_back(a.literal / a.intake);
    withContacts.push_back(b.engine / b.intake);
    std::printf("rules_eval_run%d_engine_s: %.3f\nrules_eval_run%d_intake_s: %.3f\nrules_eval_run%d_ratio: %.4f\n"
                "rules_eval_run%d_contacts_ratio: %.4f\nrules_eval_run%d_literal_ratio: %.4f\n",
                run, a.engine, run, a.intake, run, plain.back(), run, withContacts.back(), run, literal.back());
  }
  std::printf("rules_eval_messages: %lld\n", static_cast<long long>(n));
  std::printf("rules_eval_ratio: %.4f\n", median(plain));
  std::printf("rules_eval_contacts_ratio: %.4f\n", median(withContacts));
  std::printf("rules_eval_literal_ratio: %.4f\n", median(literal));
  return 0;
}
