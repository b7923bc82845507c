// A copy or a move completes exactly once on every ending of the target folder's check that
// follows it: the check ran, or it never ran because the account had no pool any more, the pool
// refused the password, or the pool was stopped. An operation left running would keep the source
// folder skipping those Message-IDs until the program starts again.
#include "backends/imap/ImapMessageOperations.h"

#include <thread>

#include "ImapLiveAccount.h"
#include "accounts/SLQueue.h"
#include "model/FolderModel.h"
#include "platform/mail/MailError.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

enum class Ending { Ran, NoPool, RefusedPassword, Stopped };

struct Case {
  const char* what;
  Ending ending;
  qint64 type;
};

TEST(ImapOperationEndings, ACopyOrMoveCompletesOnceHoweverTheTargetsCheckEnds) {
  SKYLARK_REQUIRE_SERVERS();
  const Case cases[] = {
      {"move, check ran", Ending::Ran, kOpTypeMove},
      {"move, no pool", Ending::NoPool, kOpTypeMove},
      {"move, password refused", Ending::RefusedPassword, kOpTypeMove},
      {"move, pool stopped", Ending::Stopped, kOpTypeMove},
      {"copy, password refused", Ending::RefusedPassword, kOpTypeCopy},
      {"copy, pool stopped", Ending::Stopped, kOpTypeCopy},
  };
  const QString box = QStringLiteral("Ends");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto admin = freshMailbox(94);
    ASSERT_TRUE(admin->createFolder(box).ok());
    appendNumbered(*admin, kInbox, 3, QStringLiteral("ending"));
    LiveAccount live;
    ASSERT_TRUE(live.start(94));
    ASSERT_TRUE(live.synced());
    const FolderPtr inbox = live.folder(kInbox), target = live.folder(box);
    ASSERT_TRUE(inbox && target);
    ASSERT_EQ(inbox->Countx(), 3u);

    const OpModelPtr op = operationFor(c.type, inbox, sortedUids(inbox), target);
    for (const LightModelPtr& m : op->messages()) {
      if (c.type == kOpTypeMove) {
        inbox->AddMovingMessage(m);
        m->MoveFolderFrom(inbox, target);
      } else {
        m->CopyToFolder(target);
      }
    }
    std::thread stopper;
    const SLQueuePtr pool = live.account->connQueue();
    // After the last chunk reached the server, before the target's check is asked for.
    live.ops->onProgress = [&](const OpModelPtr&) {
      switch (c.ending) {
        case Ending::Ran: break;
        case Ending::RefusedPassword: pool->PasswordRefused(makeMailError(MailErrorAuthentication)); break;
        case Ending::NoPool:
        case Ending::Stopped:
          // The stop waits for this very connection's work, so it runs beside it; the check is
          // asked for once the pool is out of the account (no pool) or stopped.
          stopper = std::thread([&] {
            if (c.ending == Ending::NoPool) live.account->StopConnections();
            else pool->Stop();
          });
          while (c.ending == Ending::NoPool ? bool(live.account->connQueue()) : !pool->isStopped()) std::this_thread::yield();
          break;
      }
    };
    if (c.type == kOpTypeMove) live.account->MoveMessagesToFolderOpSingle(op);
    else live.account->CopyMessagesToFolderOpSingle(op);
    const bool settled = live.waitFor([&] { return LiveAccount::settled(op); }, 30);
    if (stopper.joinable()) stopper.join();
    ASSERT_TRUE(settled) << "the operation never completed";
    EXPECT_EQ(op->status(), kOpStatusCompleted);
    EXPECT_EQ(live.ops->seen().statuses.count(kOpStatusCompleted), 1) << "exactly once";
    uint32_t count = 0;
    ASSERT_TRUE(admin->messageCount(box, &count).ok());
    EXPECT_EQ(count, 3u) << "the server did the work";
    for (const LightModelPtr& m : op->messages()) {
      EXPECT_FALSE(inbox->IsMovingMessage(m->messageId())) << "the source folder takes the message again";
    }
    if (c.ending == Ending::Ran) EXPECT_TRUE(target->FakeUids().isEmpty());
  }
}

}  // namespace
