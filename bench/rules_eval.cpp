// The rules beside the sync: the stores' synthetic corpus taken in by the intake in the sync's
// chunks of ten header records, the engine running 20 incoming rules over each chunk as the back
// end hands it over (its views made just before the intake stores it, the rules run after). The
// figure is the engine's time over the intake's time for the same records in the same run; a
// second figure adds a "sender is in my contacts" rule over an address store of 20,000, and a
// third, for comparison, tests the same 20 rules by the literal steps (every text lower-cased at
// every test).
// SKYLARK_BENCH_MESSAGES overrides the 50,000 messages; three runs, the median printed.
//
// The server part: a real IMAP account (its store, pool and sync as the program makes them) on
// the benchmark's own Dovecot checks its Inbox after 5,000 new messages arrived, 1,000 of them from
// a newsletter, once with a rule moving those to Newsletters and once without rules, by turns,
// three rounds. The figure is the check's wall time with the rule over the same without it (the
// best of each), the move's commands counted in one more round through the fault proxy, which
// logs them. SKYLARK_BENCH_ONLY=eval or =sync runs one part.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QProcess>
#include <QThread>

#include "BenchCorpus.h"
#include "BenchTransfer.h"
#include "backends/imap/ImapAccountBackend.h"
#include "backends/imap/ImapFolderCheck.h"
#include "model/FolderMiniModel.h"
#include "model/FolderServices.h"
#include "accounts/AccountReferences.h"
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

// ---- The server part ----

const int kPortBase = bench::benchPortBase(bench::default_ports::kRulesEval);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user74";
const char* kOther = "user75";  // the program's second account, idle
constexpr int kNew = 5000, kMatching = 1000;

// The sync's rules neighbour as the program has it.
class RulesSync final : public ImapSyncNeighbours {
 public:
  std::shared_ptr<RulesEngine> engine;
  void PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    if (engine) engine->PrepareRules(records, inbound, folder);
  }
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return engine ? engine->InOutboundRules(records, inbound, folder) : QList<LightModelPtr>{};
  }
  void RulesCheckBegins(const FolderPtr& folder) override {
    if (engine) engine->CheckBegins(folder);
  }
  void RulesCheckEnds(const FolderPtr& folder) override {
    if (engine) engine->CheckEnds(folder);
  }
};

class OneAccountFolders final : public FolderServices {
 public:
  std::shared_ptr<AccountModel> account;
  FolderPtr FolderForRowIdAccId(qint64 rowid, qint64) override { return account ? account->isFolderPresentId(rowid) : nullptr; }
};

std::string newMessage(int i) {
  const bool news = i % (kNew / kMatching) == 0;
  const std::string from = news ? "The List <newsletter@list.example.org>" : "Person " + std::to_string(i) + " <person" + std::to_string(i) + "@example.org>";
  return "From: " + from + "\r\nTo: Reader <reader@example.org>\r\nSubject: " + (news ? "issue " : "note ") + std::to_string(i) +
         "\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nMessage-ID: <sync-" + std::to_string(i) +
         "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello " + std::to_string(i) + ".\r\n";
}

// The number of messages in a folder of the user's, by STATUS on a plain socket; -1 on a failure.
int countIn(const std::string& folder) {
  bench::RawImap raw;
  if (!bench::rawLogin(raw, kPortBase, kUser)) return -1;
  const std::string line = "S1 STATUS " + folder + " (MESSAGES)\r\n";
  if (::send(raw.fd, line.data(), line.size(), 0) != ssize_t(line.size())) return -1;
  char chunk[4096];
  while (raw.buffer.find("\r\nS1 ") == std::string::npos && raw.buffer.rfind("S1 ", 0) != 0)
    if (!raw.fill(chunk, sizeof chunk)) return -1;
  const size_t at = raw.buffer.find("MESSAGES ");
  return at == std::string::npos ? -1 : std::atoi(raw.buffer.c_str() + at + 9);
}

struct SyncFigure {
  double checkSecs = -1;   // the check, to its completion
  double filedSecs = -1;   // until the server holds the matches in Newsletters
  qsizetype moves = -1;    // UID MOVE commands, when counted
};

// One round: a fresh mailbox with one old message, the account synced, 5,000 new messages put on
// the server, then the Inbox's check timed. `rule`: with the move rule. `proxy`: the account
// talks to Dovecot through the fault proxy, which logs its commands.
SyncFigure syncRound(bool rule, bool proxy) {
  SyncFigure f;
  {
    bench::RawImap raw;  // the last round's folder goes first, so that it is made empty again
    if (!bench::rawLogin(raw, kPortBase, kUser)) return f;
    raw.command("DELETE Newsletters");
  }
  if (!bench::resetMailbox(kPortBase, kUser, {"Trash", "Newsletters"}) || !bench::resetMailbox(kPortBase, kOther, {"Trash"})) return f;
  {
    bench::RawImap raw;
    if (!bench::rawLogin(raw, kPortBase, kUser) || !bench::rawAppend(raw, "INBOX", newMessage(1), "\\Seen")) return f;
  }
  QTemporaryDir logDir;
  QProcess relay;
  int port = kPortBase;
  if (proxy) {
    relay.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/imap_fault_proxy.py"), QStringLiteral("--upstream"),
                 QStringLiteral("127.0.0.1:%1").arg(kPortBase), QStringLiteral("--log"), logDir.filePath(QStringLiteral("commands.log"))});
    if (!relay.waitForStarted(10000) || !relay.waitForReadyRead(10000)) return f;
    port = relay.readLine().trimmed().toInt();
  }
  QTemporaryDir root;
  auto sync = std::make_shared<RulesSync>();
  bench::TransferProgram p;
  p.syncNeighbours = sync;
  if (!p.start(root.path(), port, kUser, kOther, kDir + "/certs")) return f;
  const FolderPtr inbox = p.source->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr newsletters = p.source->isFolderPresentName(QStringLiteral("Newsletters"));
  if (!inbox || !newsletters) return f;
  auto folders = std::make_shared<OneAccountFolders>();
  folders->account = p.source;
  FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
  QList<RulePtr> rules;
  if (rule) {
    RulePtr r = RulesModel::initRule(false);
    r->setIdx(1);
    r->setName(QStringLiteral("Newsletters"));
    r->setEnabledx(true);
    ConditionPtr c = ConditionModel::initWithRule(r, false);
    c->setClause(1);
    c->setOption(1);
    c->setOptionText(QStringLiteral("newsletter"));
    r->conditionControllerx()->AddCondition(c);
    ActionPtr a = ActionModel::initWithRule(r);
    a->setActionType(1);
    a->setOptionFirstValue(AccountMiniModel::initWithAccountModel(*p.source));
    a->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*newsletters));
    r->actionControllerx()->AddAction(a);
    rules << r;
  }
  RulesEngine::Ports ports;
  ports.rules = [rules] { return rules; };
  ports.history = p.history;
  sync->engine = RulesEngine::create(std::move(ports));
  {
    bench::RawImap raw;
    if (!bench::rawLogin(raw, kPortBase, kUser)) return f;
    for (int i = 2; i <= kNew + 1; ++i)
      if (!bench::rawAppend(raw, "INBOX", newMessage(i))) return f;
  }
  std::atomic<bool> done{false};
  const auto start = bench::Clock::now();
  (void)p.source->backend()->CheckFolder(inbox, kCheckNormal, 0, false, [&done](const Error&) { done = true; });
  for (int i = 0; i < 12000 && !done; ++i) QThread::msleep(5);
  f.checkSecs = done ? bench::since(start) : -1;
  if (rule) {
    for (int i = 0; i < 2400 && countIn("Newsletters") < kMatching; ++i) QThread::msleep(50);
    f.filedSecs = bench::since(start);
  }
  if (proxy) {
    QFile log(logDir.filePath(QStringLiteral("commands.log")));
    f.moves = 0;
    if (log.open(QIODevice::ReadOnly))
      for (const QByteArray& line : log.readAll().split('\n'))
        if (line.trimmed().split(' ').mid(2).join(' ').toUpper().startsWith("UID MOVE")) ++f.moves;
  }
  sync->engine->flush();
  FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
  if (proxy) {
    relay.kill();
    relay.waitForFinished(5000);
  }
  return f;
}

// The server part's figures printed; false when a round failed.
bool syncPart() {
  if (bench::runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the benchmark's Dovecot\n");
    return false;
  }
  bool ok = true;
  double with = 1e18, without = 1e18, filed = 1e18;
  for (int round = 0; round < 3 && ok; ++round) {
    const SyncFigure plain = syncRound(false, false), ruled = syncRound(true, false);
    ok = plain.checkSecs > 0 && ruled.checkSecs > 0;
    std::printf("rules_sync_round%d_plain_s: %.3f\nrules_sync_round%d_rule_s: %.3f\nrules_sync_round%d_filed_s: %.3f\n", round,
                plain.checkSecs, round, ruled.checkSecs, round, ruled.filedSecs);
    without = std::min(without, plain.checkSecs);
    with = std::min(with, ruled.checkSecs);
    filed = std::min(filed, ruled.filedSecs);
  }
  const SyncFigure counted = ok ? syncRound(true, true) : SyncFigure{};
  bench::runScript("stop", kDir, kPortBase);
  if (!ok || counted.moves < 0) {
    std::fprintf(stderr, "a round of the sync did not finish\n");
    return false;
  }
  std::printf("rules_sync_new: %d\nrules_sync_matching: %d\n", kNew, kMatching);
  std::printf("rules_sync_plain_s: %.3f\nrules_sync_rule_s: %.3f\nrules_sync_ratio: %.4f\n", without, with, with / without);
  std::printf("rules_sync_filed_s: %.3f\nrules_sync_uid_moves: %lld\n", filed, static_cast<long long>(counted.moves));
  return true;
}

bool runs(const char* part) {
  const QStringList only = qEnvironmentVariable("SKYLARK_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
  return only.isEmpty() || only.contains(QLatin1String(part));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 n = messageCount();
  std::vector<double> plain, withContacts, literal;
  for (int run = 0; run < 3 && runs("eval"); ++run) {
    const Figures a = measure(n, false);
    const Figures b = measure(n, true);
    plain.push_back(a.engine / a.intake);
    literal.push_back(a.literal / a.intake);
    withContacts.push_back(b.engine / b.intake);
    std::printf("rules_eval_run%d_engine_s: %.3f\nrules_eval_run%d_intake_s: %.3f\nrules_eval_run%d_ratio: %.4f\n"
                "rules_eval_run%d_contacts_ratio: %.4f\nrules_eval_run%d_literal_ratio: %.4f\n",
                run, a.engine, run, a.intake, run, plain.back(), run, withContacts.back(), run, literal.back());
  }
  if (runs("eval")) {
    std::printf("rules_eval_messages: %lld\n", static_cast<long long>(n));
    std::printf("rules_eval_ratio: %.4f\n", median(plain));
    std::printf("rules_eval_contacts_ratio: %.4f\n", median(withContacts));
    std::printf("rules_eval_literal_ratio: %.4f\n", median(literal));
  }
  return runs("sync") && !syncPart() ? 1 : 0;
}
