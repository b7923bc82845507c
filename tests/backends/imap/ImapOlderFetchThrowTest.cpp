// Older mail whose records cannot be made or stored because the work throws (a std::exception or
// any other value) on the build or the store thread: the bunch answers an error, the program
// goes on, and the next bunch stores what the failed one left.

#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapOlderFetch.h"

#include <thread>

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

const QString kInbox = QStringLiteral("INBOX");

struct NotAStdException {};

// Throws on the build thread (the record builder asks for the date setting) or on the store
// thread (the store asks whether it may go on); the fetch's own thread is left alone.
class ThrowingAccount : public TestSyncAccount {
 public:
  std::atomic<bool> throwOnBuild{false}, throwOnStore{false};
  const std::thread::id fetching = std::this_thread::get_id();
  bool PrefUseSenderdate() const override {
    if (throwOnBuild.load() && std::this_thread::get_id() != fetching) throw NotAStdException{};
    return false;
  }
  bool GoOn() const override {
    if (throwOnStore.load() && std::this_thread::get_id() != fetching) throw 7;
    return TestSyncAccount::GoOn();
  }
};

class ImapOlderFetchThrowTest : public ImapBackendTest {
 public:
  ThrowingAccount throwing;
  void SetUp() override {
    ImapBackendTest::SetUp();
    throwing.account = sync.account;
    throwing.store = sync.store;
  }
};

TEST_F(ImapOlderFetchThrowTest, AThrowOnTheBuildOrStoreThreadFailsTheBunchNotTheProgram) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(117);
  appendNumbered(*admin, kInbox, 60, QStringLiteral("thrown"));
  const FolderPtr inbox = folder(kInbox, kFolderInbox);
  ImapFolderCheck check{throwing, neighbours};
  ImapOlderFetch older{throwing, neighbours};
  auto session = imapSession(117);
  ASSERT_FALSE(check.CheckFolderNgx(*session, inbox, kCheckNormal).hasError());
  ASSERT_EQ(inbox->Countx(), 21u);

  throwing.throwOnBuild = true;
  Result r = older.FetchFolderNgx(*session, inbox, 10);
  ASSERT_TRUE(r.hasError()) << "records that could not be made";
  EXPECT_EQ(r.err->code, 20003);
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(inbox->Countx(), 21u);
  throwing.throwOnBuild = false;

  throwing.throwOnStore = true;
  r = older.FetchFolderNgx(*session, inbox, 10);
  ASSERT_TRUE(r.hasError()) << "records that could not be stored";
  EXPECT_EQ(r.err->code, 20003);
  throwing.throwOnStore = false;

  // The failures are spent: the next bunch goes on below the oldest message held.
  r = older.FetchFolderNgx(*session, inbox, 100);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  EXPECT_EQ(inbox->Countx(), 60u);
  EXPECT_EQ(inbox->fetched(), 1);
}

}  // namespace
