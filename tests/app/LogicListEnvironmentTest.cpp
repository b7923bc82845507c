// The list over the real application controller: installed as its message list, following its
// selected folder, reading its accounts and hearing "selectedMessage" from the default centre.
#include "app/window/LogicListEnvironment.h"

#include "accounts/AccountsController.h"
#include "app/logic/LogicTestSupport.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

class NoDelays final : public ListClock {
 public:
  void afterOnMain(std::chrono::milliseconds, Block) override {}
};

TEST(LogicListEnvironment, TheListIsTheControllersMessageListAndFollowsItsFolder) {
  logictest::Bench bench;
  bench.start();
  const auto registry = bench.logic->accounts();
  const AccountModelPtr a = accountstest::newAccount(QStringLiteral("a@example.org"));
  const AccountModelPtr b = accountstest::newAccount(QStringLiteral("b@example.org"));
  ASSERT_TRUE(registry->AddModel(a));
  ASSERT_TRUE(registry->AddModel(b));
  const AccountModelPtr all = registry->GetSpecialAllAccount();
  FolderPtr allInbox = all->GetStandardFolder(kFolderInbox);
  if (!allInbox) allInbox = logictest::addFolder(all, 1, kFolderInbox, QStringLiteral("INBOX"));
  const FolderPtr aInbox = logictest::addFolder(a, 21, kFolderInbox, QStringLiteral("INBOX"));

  const auto list = MakeMessageListForLogic(bench.logic, std::make_shared<NoDelays>());
  EXPECT_EQ(bench.logic->messageLayoutControllerx(), list);
  LogicListEnvironment environment(bench.logic);
  EXPECT_EQ(environment.accountsForFolder(allInbox).size(), 2);
  EXPECT_EQ(environment.accountsForFolder(aInbox).size(), 1);
  bool aggregate = false;
  registry->setSelectedObjects({a});
  EXPECT_EQ(environment.searchAccounts(&aggregate).size(), 1);
  EXPECT_FALSE(aggregate);

  // A folder selected on the controller is loaded: the account has not loaded, so the list is
  // empty and ready.
  const quint64 before = list->generation();
  ASSERT_TRUE(bench.logic->SelectFolder(aInbox));
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return list->generation() > before; }, std::chrono::seconds(10)));
  bool settled = false;
  list->whenSettled([&] { settled = true; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return settled; }, std::chrono::seconds(10)));
  EXPECT_EQ(list->DataCount(), 0);
  EXPECT_TRUE(list->isReady());
}

}  // namespace
}  // namespace skylark
