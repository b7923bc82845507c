// The importer's side of the other editions: discovery over their data folders, the import run
// and the rules. Everything here reads the other editions' files without touching them and runs
// off the main thread; the windows follow the run through its notifications.
#include "settings/setup/AccountImporter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "accounts/AccountsController.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SafePath.h"
#include "rules/engine/RuleStorage.h"
#include "settings/setup/EditionRules.h"

namespace skylark {

namespace {

// Runs at scope exit, however the scope is left.
template <class F>
struct AtExit {
  F f;
  // A destructor is noexcept by default, so an exception leaving f would end the program.
  ~AtExit() { f(); }
};
// Lets the type be deduced from a lambda in braces, as runImport writes it.
template <class F>
AtExit(F) -> AtExit<F>;

}  // namespace

void AccountImporter::post(Notification notification) const {
  // Through the centre's own serial queue: the run's notices keep their order.
  NotificationCenter::defaultCenter().postAsync(std::move(notification));
}

// The notice carries activate as 1 or 0 and data as imported, failed, total. A plain
// progress(false) sends three zeros, which clears the figures of the account before.
void AccountImporter::progress(bool activate, qint64 imported, qint64 failed, qint64 total) const {
  post(Notification(kImportProgressBar, QVariantMap{{QStringLiteral("activate"), activate ? 1 : 0},
                                                    {QStringLiteral("data"), QVariantList{imported, failed, total}}}));
}

QString AccountImporter::getSandBoxAccess() {
  // runImport does not lower the stop flag or zero the counter itself. Without this reset, a flag
  // left from an earlier stop would end the next run before its first account.
  stop_.store(false);
  counter_.store(0);
  total_.store(0);
  const QString home = s_.home ? s_.home() : QString();
  return home.isEmpty() ? QDir::homePath() : home;
}

QList<ImportableAccountPtr> AccountImporter::getOlderAccounts(const QString& home) {
  QList<ImportableAccountPtr> out;
  if (!s_.editions) return out;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  // The reader threads call this at the same time, so the registry lookup has to bear concurrent
  // calls.
  const auto registered = [registry](const QString& mail) { return registry && registry->GetModelForMail(mail) != nullptr; };
  // The editions' folders are read side by side; the records keep the editions' order.
  const QList<EditionFolder> editions = s_.editions(home);
  // One slot per edition, sized before the threads start: each thread writes only its own slot and
  // the vectors never move, so no lock is needed.
  std::vector<QList<EditionAccount>> read(size_t(editions.size()));
  std::vector<QStringList> problems(size_t(editions.size()));
  std::vector<std::thread> readers;
  // The index is captured by value because the loop moves on while the threads run. The rest is
  // captured by reference, which holds because the threads are joined before these locals go away.
  for (qsizetype i = 0; i < editions.size(); ++i)
    readers.emplace_back([&, i] {
      read[size_t(i)] = EditionAccounts::read(editions[i].dataFolder, editions[i].layout, registered, &problems[size_t(i)]);
    });
  for (std::thread& t : readers) t.join();
  for (qsizetype i = 0; i < editions.size(); ++i) {
    for (const EditionAccount& found : read[size_t(i)]) {
      auto record = std::make_shared<ImportableAccount>(found.account, editions[i]);
      record->setJustPresent(found.justPresent);
      out << record;
    }
    for (const QString& p : problems[size_t(i)]) qWarning("[***ERROR***] %s: %s", qPrintable(editions[i].dataFolder), qPrintable(p));
  }
  return out;
}

// done is called even if the importer is gone, then with an empty list, so a waiting window gets
// its answer.
void AccountImporter::discoverLater(const QString& home, std::function<void(const QList<ImportableAccountPtr>&)> done) {
  s_.queue->async([weak = weak_from_this(), home, done = std::move(done)] {
    const auto self = weak.lock();
    const QList<ImportableAccountPtr> found = self ? self->getOlderAccounts(home) : QList<ImportableAccountPtr>{};
    if (done) MainQueue::shared()->async([done, found] { done(found); });
  });
}

void AccountImporter::ReloadTable(const QList<ImportableAccountPtr>& records) {
  QList<ImportableAccountPtr> sorted;
  for (const ImportableAccountPtr& r : records)
    if (r) {
      r->setToImport(true);
      sorted << r;
    }
  // The stable sort keeps the given order within both groups: with A and C registered here, A, B,
  // C, D becomes B, D, A, C.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return !a->justPresent() && b->justPresent(); });
  std::lock_guard l(recordsMutex_);
  records_ = sorted;
}

QList<ImportableAccountPtr> AccountImporter::records() const {
  // The caller gets a copy of the list, but the records in it are shared, so a changed tick shows
  // in both.
  std::lock_guard l(recordsMutex_);
  return records_;
}

QList<ImportableAccountPtr> AccountImporter::accountsToImporter() const {
  QList<ImportableAccountPtr> out;
  for (const ImportableAccountPtr& r : records())
    if (r->toImport() && !r->justPresent()) out << r;
  return out;
}

bool AccountImporter::startImport() {
  bool expected = false;
  // The flag goes up before the run is queued, so a second call is refused even while the first
  // still waits for its turn. Of two calls at the same moment only one gets through.
  if (!running_.compare_exchange_strong(expected, true)) return false;
  s_.queue->async([weak = weak_from_this()] {
    if (const auto self = weak.lock()) (void)self->runImport();
  });
  return true;
}

// The import runs on a global queue while this thread waits for it, which is what makes a time
// limit possible. After a timeout the import itself goes on; only its reports and its result are
// ignored.
Error AccountImporter::importOldMessages(const AccountModelPtr& account, const ImportableAccountPtr& record) {
  if (!s_.oldMessages) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Old messages cannot be imported"));
  // A message import that never returns must not hold the run: it gets a time limit, and what
  // it reports after that is dropped.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, late = false;
    Error result;
  };
  // On the heap and owned by both sides, because the import can outlive this call after a timeout.
  auto shared = std::make_shared<Shared>();
  auto self = shared_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([self, shared, account, record, import = s_.oldMessages] {
    Error e;
    try {
      e = import->importOldMessages(account, *record, [self, shared](qint64 imported, qint64 failed, qint64 total) {
        std::lock_guard l(shared->m);
        // Tested and posted under the lock, so once the waiting side has set late, no further
        // progress can slip in.
        if (!shared->late) self->progress(true, imported, failed, total);
      });
    } catch (...) {
      // An exception becomes an ordinary error here, so that done is still set; otherwise the run
      // would wait out the whole limit.
      e = Error(kSkylarkErrorDomain, 20003, QStringLiteral("The message import failed"));
    }
    std::lock_guard l(shared->m);
    shared->result = e;
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock l(shared->m);
  // The predicate covers an import that finished before the wait began, as well as spurious
  // wake-ups. The lock is released while waiting and held again when late is set.
  if (!shared->cv.wait_for(l, s_.oldMessageLimit, [&] { return shared->done; })) {
    shared->late = true;
    return Error(kSkylarkErrorDomain, 2, QStringLiteral("The message import did not end in time"));
  }
  return shared->result;
}

AccountImporter::RunResult AccountImporter::runImport() {
  RunResult out;
  // startImport has set this already; it is for callers that run the import directly.
  running_.store(true);
  // The progress window waits for the end: it is posted on every way out of the run.
  AtExit end{[this] {
    // Posted before the flag falls, so startImport cannot let a new run in until this run's end
    // notice is in the queue.
    post(Notification(kImportEndImport));
    running_.store(false);
  }};
  const auto registry = s_.registry ? s_.registry() : nullptr;
  const bool firstLaunch = registry && registry->isFirstLaunchOfTheApp();
  bool enabledOne = false;
  // A snapshot: ticks changed during the run no longer alter which accounts it takes.
  const QList<ImportableAccountPtr> records = accountsToImporter();
  total_.store(quint64(records.size()));
  try {
    for (const ImportableAccountPtr& record : records) {
      progress(false);
      // Tested only between accounts, so an account under way is finished, old messages included.
      if (stop_.load()) {
        out.stopped = true;
        break;
      }
      // Refused accounts count too, so a run that is neither stopped nor cut short brings the
      // counter up by the full total.
      counter_.fetch_add(1);
      post(Notification(kImportAddingAccount, record));
      const AccountModelPtr account = record->acc;
      const bool enable = firstLaunch && !enabledOne;
      // Signature files come only from the edition's own attachment folder.
      const QString attachments = SafeChildPath(record->skylarkbundlePath(), QStringLiteral("SignatureAttachment"));
      const Added added = addAndStartAccount(account, false, enable, attachments);
      if (!added) {
        out.refused << QStringLiteral("%1: %2").arg(account ? account->mail() : QString(), added.registration.error.description);
        continue;
      }
      enabledOne = enabledOne || enable;
      out.registered << account;
      if (account->isLocal() || account->isPopAccount()) {
        // A failure here is only logged: the account is registered by now and stays so.
        const Error e = importOldMessages(account, record);
        progress(false);
        if (!e.ok())
          qWarning("[***ERROR***] Importing %s %s %s", account->isLocal() ? "local" : "pop", qPrintable(account->mail()),
                   qPrintable(e.description));
      }
      if (s_.accountPause.count() > 0) std::this_thread::sleep_for(s_.accountPause);
    }
  } catch (...) {
    qWarning("[***ERROR***] The account import ended early");
  }
  // A moment after the end, the run's enabled accounts start their connections.
  QList<AccountModelPtr> enabled;
  // Accounts registered before an exception are still in the result, so they get their connections
  // as well.
  for (const AccountModelPtr& a : out.registered)
    if (a->enabled()) enabled << a;
  if (!enabled.isEmpty() && s_.connect) {
    ConcurrentQueue::global(QueuePriority::Background)->async([enabled, connect = s_.connect, pause = s_.connectPause] {
      std::this_thread::sleep_for(pause);
      // The flag is asked again after the pause, as an account can be disabled in the meantime.
      for (const AccountModelPtr& a : enabled)
        if (a->enabled()) connect(a);
    });
  }
  return out;
}

AccountImporter::RulesRun AccountImporter::importFromOlderSkylarkRulesInternal(const QString& home) {
  RulesRun out;
  const QList<ImportableAccountPtr> found = getOlderAccounts(home);
  const auto registry = s_.registry ? s_.registry() : nullptr;
  EditionRules::Targets targets;
  targets.registered = [registry](const QString& mail) { return registry ? registry->GetModelForMail(mail) : nullptr; };
  targets.aggregate = [registry] { return registry ? registry->GetSpecialAllAccount() : nullptr; };
  QList<RulePtr> rules;
  for (const EditionFolder& edition : s_.editions ? s_.editions(home) : QList<EditionFolder>{}) {
    QList<ImportableAccountPtr> own;
    // Accounts are matched to their edition by data folder, so each edition's rules are translated
    // with that edition's accounts only.
    for (const ImportableAccountPtr& r : found)
      if (r->skylarkbundlePath() == edition.dataFolder) own << r;
    const EditionRules::Edition old(own);
    for (const QVariantMap& row : EditionRules::ruleRows(edition)) {
      const RulePtr rule = RulesModel::initWithDictionary(row);
      if (!rule) continue;
      (void)EditionRules::translateRule(*rule, old, targets);
      rules << rule;
    }
  }
  // Counts the rules that could be built, not the rows: of five rows with one that gives no rule,
  // read is 4. Without a rule storage, stored is 0.
  out.read = rules.size();
  out.stored = s_.rules && !rules.isEmpty() ? s_.rules->ImportRules(rules) : 0;
  out.summary = QStringLiteral("%1 %2 %3").arg(QStringLiteral("Imported")).arg(out.stored).arg(QStringLiteral("rules"));
  return out;
}

}  // namespace skylark
