// The cost of moving mail to another account: 2,000 messages of 20 KB copied from one Dovecot
// user's INBOX to another user's folder by the transfer (read and append at once, each counted
// when the target confirmed it), against the same 2,000 APPENDs sent one after another by a plain
// socket client in the same run; the memory a transfer of 2,000 messages of 100 KB adds at its
// peak; and a rule's hand-over of one message (download on the rule's connection to the source,
// APPEND on its connection to the target, both kept through the rule run's records) against one
// APPEND round trip, the best of three rounds each. Both sides are logged in before their clocks
// start: the plain client once, the rule's source connection before each run (a run closes it
// after its last record); that log-in is printed on its own.
//
// Prints transfer_2000_ms, append_2000_ms, transfer_ratio (at most 1.3), peak_rss_over_base_mb
// (at most 64), rule_transfer_ms, append_round_trip_ms, rule_ratio (at most 1.2) and
// rule_run_login_ms.
#include <QCoreApplication>

#include <fstream>

#include "BenchTransfer.h"
#include "platform/foundation/ErrorReport.h"
#include "accounts/CTCoreAccountBase.h"
#include "accounts/CTCoreAccountImap.h"
#include "platform/mail/MCOIMAPSession.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

const int kPortBase = benchPortBase(default_ports::kOpsTransfer);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kSource = "user61";
const char* kTarget = "user62";
constexpr int kCount = 2000;

double rssMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool fill(int size, const std::string& tag) {
  RawImap raw;
  if (!resetMailbox(kPortBase, kSource, {"Trash"}) || !resetMailbox(kPortBase, kTarget, {"Kept", "Anchor"})) return false;
  if (!rawLogin(raw, kPortBase, kSource)) return false;
  for (int i = 1; i <= kCount; ++i)
    if (!rawAppend(raw, "INBOX", sizedMessage(i, tag, size))) return false;
  return true;
}

// The same APPENDs into the target, by the plain client; milliseconds.
double appendAll(int size, const std::string& tag) {
  RawImap raw;
  if (!rawLogin(raw, kPortBase, kTarget)) return -1;
  std::vector<std::string> messages;
  for (int i = 1; i <= kCount; ++i) messages.push_back(sizedMessage(i, tag, size));
  const auto start = bench::Clock::now();
  for (const std::string& m : messages)
    if (!rawAppend(raw, "Anchor", m, "\\Seen")) return -1;
  return since(start) * 1000;
}

// One transfer of the whole INBOX into Kept; milliseconds, or -1.
double transferAll(TransferProgram& p, bool* complete) {
  const FolderPtr inbox = p.source->isFolderPresentName(QStringLiteral("INBOX"));
  const FolderPtr kept = p.target->isFolderPresentName(QStringLiteral("Kept"));
  if (!inbox || !kept || inbox->Countx() != kCount) return -1;
  const QList<LightModelPtr> records = inbox->Messages();
  const auto start = bench::Clock::now();
  const OpModelPtr op = p.history->transfers()->TransferAccount(records, p.source, kept, false);
  const double ms = since(start) * 1000;
  *complete = op && op->status() == kOpStatusCompleted && op->partialCount() == kCount;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the benchmark's Dovecot\n");
    return 1;
  }
  int status = 1;
  do {
    // 20 KB: the speed, best of three rounds each, the two taken by turns (the disk's pace
    // drifts on a shared machine).
    double transfer = 1e18, append = 1e18;
    bool complete = true;
    for (int round = 0; round < 3; ++round) {
      if (!fill(20 * 1024, "small")) break;
      QTemporaryDir root;
      TransferProgram p;
      if (!p.start(root.path(), kPortBase, kSource, kTarget, kDir + "/certs")) break;
      bool done = false;
      transfer = std::min(transfer, transferAll(p, &done));
      complete = complete && done;
      append = std::min(append, appendAll(20 * 1024, "small"));
    }
    if (transfer <= 0 || append <= 0 || transfer > 1e17) {
      std::fprintf(stderr, "the 20 KB round failed\n");
      break;
    }
    std::printf("transfer_2000_ms: %.0f\n", transfer);
    std::printf("append_2000_ms: %.0f\n", append);
    std::printf("transfer_ratio: %.2f%s\n", transfer / append, complete ? "" : " (not every message confirmed)");

    // 100 KB: the memory.
    if (!fill(100 * 1024, "large")) break;
    double peak = 0;
    {
      QTemporaryDir root;
      TransferProgram p;
      if (!p.start(root.path(), kPortBase, kSource, kTarget, kDir + "/certs")) break;
      const double base = rssMb("VmRSS:");
      resetPeak();
      bool done = false;
      if (transferAll(p, &done) < 0 || !done) std::fprintf(stderr, "the 100 KB transfer did not complete\n");
      peak = rssMb("VmHWM:") - base;
    }
    std::printf("peak_rss_over_base_mb: %.1f\n", peak);

    // The rule's hand-over, per message, against one APPEND round trip.
    if (!fill(20 * 1024, "rule")) break;
    {
      QTemporaryDir root;
      TransferProgram p;
      if (!p.start(root.path(), kPortBase, kSource, kTarget, kDir + "/certs")) break;
      // The source's back end hands over to the rule transfer, as the program's wiring does.
      p.sourceOps->rules = std::make_shared<RuleTransfer>(p.history);
      const FolderPtr inbox = p.source->isFolderPresentName(QStringLiteral("INBOX"));
      const FolderPtr kept = p.target->isFolderPresentName(QStringLiteral("Kept"));
      const ConnectionPtr connection = CTCoreAccountBase::AccountWithAccount(p.source, 999, 30, QStringLiteral("Rules"));
      QList<qint64> uids = inbox->Uids();
      std::sort(uids.begin(), uids.end());
      constexpr int kRules = 200, kRounds = 3;
      // Best of three rounds each, a rule run and the plain APPENDs by turns (the disk's pace
      // drifts on a shared machine); each round's rule run takes the next 200 messages.
      double rule = 1e18, trip = 1e18, login = 1e18;
      int ok = 0;
      RawImap raw;
      if (!rawLogin(raw, kPortBase, kTarget)) break;
      for (int round = 0; round < kRounds; ++round) {
        // The records a rule run over those messages yields, as the rules engine prepares them.
        QList<ActionPrepareModel> records;
        for (int i = round * kRules; i < (round + 1) * kRules && i < uids.size(); ++i) {
          ActionPrepareModel prepared;
          prepared.message = inbox->MessageForUid(uids[i]);
          auto op = std::make_shared<OpModel>(kOpTypeTransfer, inbox, kept);
          op->addFolderMessages(std::make_shared<OpFoldersMessages>(inbox, QList<LightModelPtr>{prepared.message}, QList<qint64>{uids[i]}));
          prepared.transferOps << op;
          records << prepared;
        }
        // The source connection logged in and its folder selected, as the plain client is before
        // its clock starts.
        const auto loginStart = bench::Clock::now();
        connection->OpSynchWithBlock([&](const ConnectionPtr& c) {
          uint32_t validity = 0;
          if (auto* imap = dynamic_cast<CTCoreAccountImap*>(c.get()); imap && imap->session())
            reportError(imap->session()->uidValidity(inbox->name(), &validity), QStringLiteral("reading the UIDVALIDITY"));
        });
        login = std::min(login, since(loginStart) * 1000);
        const auto start = bench::Clock::now();
        p.source->RuleGlobalRun(records, connection);
        rule = std::min(rule, since(start) * 1000 / kRules);
        for (const ActionPrepareModel& r : records) ok += r.result == 1 ? 1 : 0;
        // The anchor: one APPEND round trip of the same messages on one connection.
        const auto anchorStart = bench::Clock::now();
        for (int i = round * kRules + 1; i <= (round + 1) * kRules; ++i)
          if (!rawAppend(raw, "Anchor", sizedMessage(i, "rule", 20 * 1024))) break;
        trip = std::min(trip, since(anchorStart) * 1000 / kRules);
      }
      std::printf("rule_transfer_ms: %.2f%s\n", rule, ok == kRules * kRounds ? "" : " (not every hand-over stored)");
      std::printf("append_round_trip_ms: %.2f\n", trip);
      std::printf("rule_ratio: %.2f\n", rule / trip);
      std::printf("rule_run_login_ms: %.2f\n", login);
    }
    status = 0;
  } while (false);
  runScript("stop", kDir, kPortBase);
  return status;
}
