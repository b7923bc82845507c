// The message list shown in an offscreen window over a benchmark account's store: its INBOX
// selected, table animations on, as a user watching a sync would have it.
#pragma once

#include <memory>

#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KScrollView.h"
#include "store/StandaloneStoreAccount.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark::bench {

// The list's view of a benchmark account: its INBOX selected.
class BenchListEnvironment final : public ListEnvironment {
 public:
  std::shared_ptr<StandaloneStoreAccount> account;
  FolderPtr inbox;
  std::shared_ptr<PreferenceModel> preferences = std::make_shared<PreferenceModel>();
  FolderPtr selectedFolder() const override { return inbox; }
  NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)>) override { return {}; }
  NotificationCenter::Token observeNotification(const QString&, std::function<void()>) override { return {}; }
  std::shared_ptr<PreferenceModel> prefs() const override { return preferences; }
  QList<ListAccount> accountsForFolder(const FolderPtr&) const override { return {ListAccount{account, account->store(), true}}; }
  bool allAccountsLoaded() const override { return true; }
  QList<ListAccount> searchAccounts(bool* aggregate) const override {
    if (aggregate) *aggregate = false;
    return accountsForFolder(inbox);
  }
  bool machineSleeping() const override { return false; }
  void post(const QString&) override {}
  void refreshFolder(const FolderPtr&) override {}
  void selectStandardFolder(qint64) override {}
  void dockBadge() override {}
  void globalSearchBarChanged() override {}
  QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& m, bool) const override { return m; }
};

class NoListDelays final : public ListClock {
 public:
  void afterOnMain(std::chrono::milliseconds, Block) override {}
};

// An offscreen window with the message list, showing the account's INBOX as the sync fills it.
struct ShownList {
  std::shared_ptr<BenchListEnvironment> env = std::make_shared<BenchListEnvironment>();
  KScrollView window{QRectF(0, 0, 420, 900)};
  MessagesTableView* table = new MessagesTableView(QRectF(0, 0, 420, 900));
  std::shared_ptr<MessageListDataSource> source = std::make_shared<MessageListDataSource>(table);
  std::shared_ptr<MessageListController> list;

  ShownList(const std::shared_ptr<StandaloneStoreAccount>& account, const FolderPtr& inbox, bool conversations = true) {
    env->account = account;
    env->inbox = inbox;
    env->preferences->setValue(PrefKey::useThread, conversations);
    env->preferences->setValue(PrefKey::usegGpu, true);
    table->setDataSource(source);
    table->setDelegate(source);
    window.setDocumentView(table);
    window.show();
    list = MessageListController::create(ListNeighbours{env, std::make_shared<NoListDelays>(), source}, 6);
    source->setController(list);
    source->setPreferences(env->preferences);
    table->setList(list);
    list->RefreshMessageTableForSelectedFolder(false);
  }
  ~ShownList() {
    table->setDataSource({});
    table->setDelegate({});
  }
};

// Waits (running the main thread's work) until everything asked of the list has been shown.
inline bool waitSettled(MessageListController& list) {
  bool done = false;
  list.whenSettled([&] { done = true; });
  return MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(120));
}

}  // namespace skylark::bench
