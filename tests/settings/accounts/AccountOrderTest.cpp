// The Accounts pane's order: the drop rules with and without the rows' old quirks, and the pass
// that stores the order over a real registry.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "settings/accounts/AccountOrder.h"
#include "settings/accounts/ConfigController.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// Spells an order as letters, index 0 as A, so {1, 2, 0, 3} reads "BCAD" and can be compared with
// a plain string in a table. A refused drop has no list at all and reads "refused", which no order
// can spell.
QString named(const std::optional<QList<int>>& order) {
  if (!order) return QStringLiteral("refused");
  QString out;
  for (int i : *order) out += QChar(u'A' + i);
  return out;
}

TEST(AccountOrder, DropsOfFourRowsLiteralAndWithTheQuirksOff) {
  // `gap` counts the spaces between rows, not the rows: with four rows it runs from 0, above the
  // first, to 4, under the last. `literal` is the answer when the last argument of drop is true,
  // `fixed` when it is false.
  struct Case {
    int from, gap;
    bool onto;
    const char* literal;
    const char* fixed;
  };
  // The columns differ only for moves downwards. Lifting A out leaves B C D, and the gap above C
  // is then at 1, no longer 2: inserting at 2 gives BCAD, at 1 BACD. For gap 4 the uncorrected
  // place lies past the end of the three rows left, and the drop is refused. A move upwards, such
  // as D to gap 1, needs no correction.
  const Case cases[] = {
      {0, 2, false, "BCAD", "BACD"},          // A into the gap above C: literally one place too low
      {3, 1, false, "ADBC", "ADBC"},          // D into the gap above B
      {0, 4, false, "refused", "BCDA"},       // under the last row
      {1, 1, false, "ABCD", "ABCD"},          // back into its own gap
      {2, 0, false, "CABD", "CABD"},          // to the top
      {1, 2, true, "refused", "refused"},     // onto a row
      {4, 0, false, "refused", "refused"},    // a row that does not exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.gap << (c.onto ? " onto" : ""));
    EXPECT_EQ(named(AccountOrder::drop(4, c.from, c.gap, c.onto, true)), c.literal);
    EXPECT_EQ(named(AccountOrder::drop(4, c.from, c.gap, c.onto, false)), c.fixed);
  }
}

// Members are built in declaration order, so the environment stands before the registry is created
// and outlives it.
struct Four {
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  QList<AccountModelPtr> accounts;
  // The list keeps the models the registry returns for each address, in the order a, b, c, d, so
  // an index from drop can be used on it directly. A failure is reported with EXPECT because
  // ASSERT cannot return from a constructor.
  Four() {
    for (const char* name : {"a", "b", "c", "d"}) {
      const QString mail = QString::fromLatin1(name) + QStringLiteral("@example.org");
      EXPECT_TRUE(registry->AddModel(accountstest::newAccount(mail)));
      accounts << registry->GetModelForMail(mail);
    }
  }
};

TEST(AccountOrder, ThePassStoresOnlyTheMovedAccountsAndPostsOnce) {
  Four f;
  AccountOrder::Ports ports;
  QStringList stored, posted;
  std::vector<bool> holds;
  // The address is noted before the real write, so `stored` shows the order in which the pass
  // calls the port.
  ports.store = [&](const AccountModelPtr& a) {
    stored << a->mail();
    return f.registry->UpdateAccountModel(a, false);
  };
  ports.post = [&](const QString& name) { posted << name; };
  ports.holdQuit = [&](bool hold) { holds.push_back(hold); };
  // Settle the orders first: every place counted from 0.
  (void)AccountOrder::save(f.accounts, ports);
  // Forgets what the settling pass reported, so the counts below belong to the second pass alone.
  stored.clear();
  posted.clear();
  holds.clear();
  const auto order = AccountOrder::drop(4, 0, 2, false, true);  // B C A D
  ASSERT_TRUE(order);
  QList<AccountModelPtr> list;
  for (int i : *order) list << f.accounts[i];
  // B goes from place 1 to 0, C from 2 to 1 and A from 0 to 2, while D stays at 3: three writes,
  // made in the new order.
  EXPECT_EQ(AccountOrder::save(list, ports), 3);
  EXPECT_EQ(stored, (QStringList{"b@example.org", "c@example.org", "a@example.org"})) << "D kept its place";
  EXPECT_EQ(posted, QStringList{kOrderAccountChanged});
  // save itself only lets go; the matching hold comes from saveOrder, which is why a single false
  // is expected here.
  EXPECT_EQ(holds, std::vector<bool>{false}) << "the pass lets the quit go";
  // Nothing moved: nothing stored, the notice still goes out once.
  stored.clear();
  posted.clear();
  EXPECT_EQ(AccountOrder::save(list, ports), 0);
  EXPECT_TRUE(stored.isEmpty());
  EXPECT_EQ(posted, QStringList{kOrderAccountChanged});
  // The file holds the new order.
  const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  QStringList mails;
  for (const auto& a : again->RealAccountsWithDisabled()) mails << a->mail();
  EXPECT_EQ(mails, (QStringList{"b@example.org", "c@example.org", "a@example.org", "d@example.org"}));
}

TEST(AccountOrder, AQuitIsHeldDuringThePassAndLetGoAfterAPassThatThrows) {
  Four f;
  std::atomic<bool> held{false};
  // `inPass` tells the test that the worker is inside the store, and `goOn` keeps it there until
  // the held state has been looked at.
  skylark::testing::Latch inPass, goOn;
  AccountOrder::Ports ports;
  ports.holdQuit = [&](bool hold) { held = hold; };
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  ports.store = [&](const AccountModelPtr&) -> bool {
    inPass.raise();
    EXPECT_TRUE(goOn.wait());
    throw std::runtime_error("the record could not be written");
  };
  // The order must change, or the pass would have nothing to store and might never reach the
  // latch.
  QList<AccountModelPtr> reversed(f.accounts.rbegin(), f.accounts.rend());
  std::atomic<bool> threw{false};
  const auto worker = ConcurrentQueue::global(QueuePriority::Background);
  EXPECT_FALSE(held.load());
  worker->async([&] {
    held = true;  // as saveOrder holds it before the pass
    try {
      (void)AccountOrder::save(reversed, ports);
    } catch (const std::runtime_error&) {
      // Set only after save has unwound, so once the test sees it, the release of the quit has
      // already happened.
      threw = true;
    }
  });
  ASSERT_TRUE(inPass.wait());
  EXPECT_TRUE(held.load()) << "a quit asked now is refused";
  goOn.raise();
  ASSERT_TRUE(skylark::testing::waitFor([&] { return threw.load(); }));
  EXPECT_FALSE(held.load()) << "the quit is allowed again";
}

TEST(AccountOrder, SaveOrderHoldsTheQuitBeforeThePassStarts) {
  Four f;
  std::vector<bool> holds;
  // The port may be called from the caller's thread as well as from the worker, so the list needs
  // a lock.
  std::mutex m;
  skylark::testing::Latch posted;
  AccountOrder::Ports ports;
  ports.holdQuit = [&](bool hold) {
    std::lock_guard l(m);
    holds.push_back(hold);
  };
  ports.store = [&](const AccountModelPtr& a) { return f.registry->UpdateAccountModel(a, false); };
  ports.post = [&](const QString&) { posted.raise(); };
  AccountOrder::saveOrder(f.accounts, ports, ConcurrentQueue::global(QueuePriority::Background));
  ASSERT_TRUE(posted.wait());
  // The notice alone does not prove that the quit has been let go, so the second entry is waited
  // for separately.
  ASSERT_TRUE(skylark::testing::waitFor([&] {
    std::lock_guard l(m);
    return holds.size() == 2;
  }));
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
}

TEST(AccountOrder, TheRowOfAnAccountIgnoresLetterCaseAndAnUnknownOneSelectsNothing) {
  Four f;
  ConfigController config;
  config.setSecureData(f.accounts);
  // A separate model that the list does not hold: the row is found by address, not by pointer.
  const auto upper = accountstest::newAccount(QStringLiteral("C@Example.ORG"));
  EXPECT_EQ(config.rowForAccount(*upper), 2);
  EXPECT_TRUE(config.selectAccount(*upper));
  EXPECT_EQ(config.selectedConfigAcc().value(), f.accounts[2]);
  EXPECT_FALSE(config.selectAccount(*accountstest::newAccount(QStringLiteral("nobody@example.org"))));
  EXPECT_EQ(config.selectedConfigAcc().value(), f.accounts[2]) << "the choice stays";
}

}  // namespace
}  // namespace skylark
