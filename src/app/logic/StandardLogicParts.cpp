// The program's own start and stop steps.
#include "app/logic/StandardLogicParts.h"

#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "accounts/SharedData.h"
#include "app/logic/ImapContentCommands.h"
#include "core/ImageCache.h"
#include "core/Info.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "platform/mail/SLProxy.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"

namespace skylark {

namespace {
// Within the quit's own allowance: a stopped load ends at its next step, each step bounded.
constexpr std::chrono::milliseconds kLoadsEndWait(5000);
}  // namespace

// Only stores the factory. local_, prefs_ and registry_ stay null until their own start-up step
// fills them, so the stop steps have to cope with a start that ended early.
StandardLogicParts::StandardLogicParts(std::function<std::shared_ptr<AccountsController>()> makeRegistry)
    : makeRegistry_(std::move(makeRegistry)) {}
StandardLogicParts::~StandardLogicParts() = default;

void StandardLogicParts::createSharedInstances() {
  Info::sharedInfo();
  ImageCache::sharedImageCache().Initialize();
}

void StandardLogicParts::startReachability() { InternetCheck::sharedInternet().InitReach(); }

void StandardLogicParts::setMailTemp(const QString& tmp) { SLProxy::shared().setTempString(tmp); }

// local_ is set before the open error is looked at, so after a failed open closeLocalDb() still
// has an object to close. The schema step runs only on a database that opened.
Error StandardLogicParts::openLocalDb(const QString& folder) {
  local_ = DbQuill::initWithName(QStringLiteral("Local"), folder, false);
  if (Error e = local_->openError(); !e.ok()) return e;
  StoreSchema::InitLocalDb(*local_);
  return {};
}

// The pointer is kept so that exitPreferences() later ends the same object the caller received.
std::shared_ptr<PreferenceModel> StandardLogicParts::loadPrefs(const std::shared_ptr<Logic>& logic) {
  prefs_ = PreferenceModel::LoadPrefs(logic);
  return prefs_;
}

void StandardLogicParts::createLogger() { LogController::sharedcontroller(); }

std::shared_ptr<AccountsController> StandardLogicParts::createRegistry() {
  // An empty factory gives a null registry, which is not an error here: the load and close lists
  // then come out empty and saveAccountsForExtensions() does nothing.
  registry_ = makeRegistry_ ? makeRegistry_() : nullptr;
  return registry_;
}

void StandardLogicParts::startLogger() { LogController::sharedcontroller().Start(); }

QList<AccountModelPtr> StandardLogicParts::accountsToLoad() {
  return registry_ ? registry_->RealAccountsWithLocal() : QList<AccountModelPtr>{};
}

void StandardLogicParts::whenLoaded(const AccountModelPtr& account, std::function<void()> block) {
  account->whenLoaded(std::move(block));
}

void StandardLogicParts::startConnections(const AccountModelPtr& account) {
  AccountServices::shared()->connections->LoadConnection(account);
}

void StandardLogicParts::saveAccountsForExtensions() {
  const auto files = AccountServices::extensionFiles();
  if (registry_ && files) files->SaveAccountsToAppGroup(registry_->content());
}

std::shared_ptr<ImapAccountBackend> StandardLogicParts::imapBackend(const AccountModelPtr& account) {
  return ImapContentCommands::accountObjectBackend(account);
}

void StandardLogicParts::exitPreferences() {
  if (prefs_) prefs_->ExitPreferences();
}

// The account settings that reorder accounts come later; nothing is pending until then.
void StandardLogicParts::saveAccountOrder(std::function<void()> done) {
  if (done) done();
}

QList<AccountModelPtr> StandardLogicParts::accountsToClose() {
  // A different list from the one accountsToLoad() returns, so code run over it must not assume
  // that each account went through loading.
  return registry_ ? registry_->content() : QList<AccountModelPtr>{};
}

bool StandardLogicParts::accountStarted(const AccountModelPtr& account) { return account->started(); }

// Works in two passes: every account is told to end first, then one wait covers them all. Three
// busy accounts thus share the 5000 ms instead of taking up to 5000 ms each. Null entries and the
// isAll() account are skipped.
void StandardLogicParts::endLoads(const QList<AccountModelPtr>& accounts) {
  QList<AccountModelPtr> ending;
  for (const AccountModelPtr& a : accounts) {
    if (!a || a->isAll()) continue;
    a->EndLoads();
    ending << a;
  }
  // With nothing to end, none_of over the empty list is true and the condition holds at once. When
  // the time runs out only a warning is logged, so the caller goes on even though a load may still
  // be running.
  const auto ended = [&ending] {
    return std::none_of(ending.begin(), ending.end(), [](const AccountModelPtr& a) { return a->loadWorkPending(); });
  };
  // A load may wait for the main thread (a notice it delivers there), so the main queue is served.
  if (!MainQueue::shared()->pumpUntil(ended, kLoadsEndWait))
    qWarning("[***ERROR***] Terminate: an account's load was still running after %lld s", static_cast<long long>(kLoadsEndWait.count() / 1000));
}

void StandardLogicParts::stopConnections(const AccountModelPtr& account) {
  AccountServices::shared()->connections->Stop(account);
}

// The clean-up works on the open store, so it has to come before CloseDb(). A dirty account, a
// missing store or one that is not open skips it, but CloseDb() runs in each case and its error is
// the result.
Error StandardLogicParts::closeAccount(const AccountModelPtr& account, bool dirty) {
  if (const AccountStorePtr store = account->store(); store && !dirty && account->storeOpen()) {
    const auto messages = MessageStore::create(store, {account->attachDir(), nullptr, nullptr, nullptr});
    MessageIndex::TrashFakesCalls calls;
    // Both callbacks hold the message store by shared pointer, so it lives as long as the calls
    // object does.
    calls.updateFolderMap = [messages](const LightModelPtr& r) { return messages->rows().UpdateMessageForFolderUid(r); };
    calls.deleteOrphan = [messages](const LightModelPtr& r) { return messages->rows().DeleteMessageAndBodyForMessage(r, true); };
    store->index().TrashFakes(calls);
  }
  return account->CloseDb();
}

// A database that was never created counts as closed without error.
Error StandardLogicParts::closeLocalDb() { return local_ ? local_->CloseDb() : Error(); }

void StandardLogicParts::stopLogger() { LogController::sharedcontroller().Stop(); }

}  // namespace skylark
