// The global address list's search and Add over fake directories and a real address store: blank
// texts, a newer text dropping an older one's answers, the cancel, two accounts that know one
// person, a silent account, and Add for a person, a list, a list whose expansion fails and a list
// whose account is gone.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "contacts/directory/GalController.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

// Type defaults to an ordinary mailbox; the list tests pass "PublicDL" or "publicdl". checkGroup
// runs last, when the mailbox and its type are already filled in.
ews::EXResolution person(const QString& name, const QString& mail, const QString& type = QStringLiteral("Mailbox")) {
  ews::EXResolution r;
  r.mailbox = EXMailbox{name, mail, type};
  r.contact = ews::EXContact{name};
  r.checkGroup();
  return r;
}

// A directory the test answers by hand: what it was asked, what was cancelled.
class FakeDirectory final : public ews::ExchangeDirectory {
 public:
  explicit FakeDirectory(QString account) : account_(std::move(account)) {}
  QString accountMail() const override { return account_; }
  // Keeps the callback instead of calling it, so a search stays open until the test calls answer.
  // Ids start at 1, which leaves 0 free to mean "the latest" there.
  std::uint64_t resolve(const QString& text, Resolved done) override {
    asked << text;
    pending.insert(++next_, std::move(done));
    return next_;
  }
  // A late answer of a cancelled search can still be delivered: the controller must drop it.
  void cancel(std::uint64_t id) override { cancelled << id; }
  // Succeeds only for a mail that the test put in members; every other mail fails with an error.
  // The reply comes on a later turn of the main queue, so a test can see the state between the
  // click and the result.
  void expand(const QString& mail, Expanded done) override {
    expanded << mail;
    // The task holds a bare this, so the directory has to live until the queue has run it; the
    // fixture's shared pointer sees to that while a test pumps.
    MainQueue::shared()->async([this, mail, done = std::move(done)] {
      if (members.contains(mail)) done(Error::none(), members.value(mail));
      else done(Error(QStringLiteral("EWS"), 1, QStringLiteral("No results were found.")), {});
    });
  }
  // Answers the search of that id (the latest when 0).
  void answer(QList<ews::EXResolution> found, std::uint64_t id = 0, Error error = Error::none()) {
    if (id == 0) id = next_;
    // take removes the callback, so each search is answered at most once. An unknown or already
    // answered id gives an empty callback, which the next line skips.
    auto done = pending.take(id);
    if (done) done(error, std::move(found));
  }

  QStringList asked, expanded;
  QList<std::uint64_t> cancelled;
  // Open callbacks by search id. A cancel leaves its entry here, which is what lets a test deliver
  // an answer after the cancel.
  QHash<std::uint64_t, Resolved> pending;
  // Members by list mail. A list missing here is how a test makes an expansion fail.
  QHash<QString, QList<EXMailbox>> members;

 private:
  QString account_;
  std::uint64_t next_ = 0;
};

// Two fake accounts over a real store in a temporary folder. Members are destroyed in reverse
// order, so the fixture lets go of the controller before the store, and the folder goes last.
struct GalFixture : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<AddressStore> store;
  std::shared_ptr<FakeDirectory> work = std::make_shared<FakeDirectory>(QStringLiteral("me@corp.example.com"));
  std::shared_ptr<FakeDirectory> partner = std::make_shared<FakeDirectory>(QStringLiteral("me@partner.example.net"));
  // The order matters: rows are expected in this order of accounts, not in the order of the
  // answers.
  QList<std::shared_ptr<ews::ExchangeDirectory>> directories{work, partner};
  std::shared_ptr<GalController> gal;
  int completions = 0;

  void SetUp() override {
    AddressStore::Options o;
    o.folder = dir.path();
    store = AddressStore::open(std::move(o));
    GalController::Ports p;
    // Reads the member at each call rather than a copy taken here, so a test can clear or replace
    // the accounts after the controller exists.
    p.directories = [this] { return directories; };
    p.store = store;
    // Short enough that the silent account's test ends quickly, and far below the 20 s that
    // pumpUntil waits.
    p.accountLimit = 300ms;
    gal = GalController::create(std::move(p));
  }
  // Counts the completions, so tests can check that a search reports its end even when it was
  // blank, replaced or had no account to ask.
  void search(const QString& text) {
    gal->ReloadForSearch(text, [this] { ++completions; });
  }
  QStringList shown() const {
    QStringList out;
    for (const auto& row : gal->rows()) out << row.entry.accountMail.section(u'@', 1) + u':' + row.entry.mail();
    return out;
  }
  bool pumpUntil(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, 20s); }
};

TEST_F(GalFixture, ABlankTextEmptiesTheRowsAtOnceAndAsksNoServer) {
  // Puts one row in the list first, so that the first blank text has something to remove.
  search(QStringLiteral("dana"));
  work->answer({person("Dana", "dana@corp.example.com")});
  partner->answer({});
  ASSERT_EQ(gal->rowCount(), 1);
  ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
  // A null string, spaces, and a mix of newline, space and tab all have to count as blank.
  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t ")}) {
    const int before = completions;
    search(blank);
    EXPECT_EQ(gal->rowCount(), 0) << blank.toStdString();
    EXPECT_EQ(gal->running(), 0);
    EXPECT_EQ(gal->search(), QString());
    // The rows are gone as soon as the call returns, while the completion may come on a later
    // turn, hence the pump.
    ASSERT_TRUE(pumpUntil([&] { return completions == before + 1; }));
  }
  EXPECT_EQ(work->asked, QStringList{"dana"});
}

TEST_F(GalFixture, ALongerTextCancelsTheShorterOnesRequestsAndItsAnswersNeverShow) {
  // The spaces are there to be trimmed: the directory is expected to receive "d".
  search(QStringLiteral(" d "));
  // Each fake numbers its own searches from 1, so the first text has id 1 at both accounts.
  const std::uint64_t shortId = 1;
  search(QStringLiteral("dan"));
  EXPECT_EQ(work->asked, (QStringList{"d", "dan"}));
  EXPECT_EQ(work->cancelled, QList<std::uint64_t>{shortId});
  EXPECT_EQ(partner->cancelled, QList<std::uint64_t>{shortId});
  // An answer of the older text that still arrives is dropped.
  work->answer({person("Dave", "dave@corp.example.com")}, shortId);
  // Without an id this answers the latest search, id 2 for "dan", so its row is the one to show.
  work->answer({person("Dana", "dana@corp.example.com")});
  EXPECT_EQ(shown(), QStringList{"corp.example.com:dana@corp.example.com"});
  EXPECT_EQ(gal->running(), 1);
  partner->answer({});
  EXPECT_EQ(gal->running(), 0);
  // Two completions for two texts: the replaced search reports its end as well.
  ASSERT_TRUE(pumpUntil([&] { return completions == 2; }));
}

TEST_F(GalFixture, TheCancelDuringASearchEmptiesTheListAndItStaysEmpty) {
  search(QStringLiteral("da"));
  work->answer({person("Dana", "dana@corp.example.com")});
  ASSERT_EQ(gal->rowCount(), 1);
  EXPECT_EQ(gal->running(), 1);
  search(QString());  // the field's cancel button
  EXPECT_EQ(gal->rowCount(), 0);
  EXPECT_EQ(gal->running(), 0);
  // The partner had not answered yet, so its request is the one left to cancel.
  EXPECT_EQ(partner->cancelled.size(), 1);
  // The fake still holds the callback of search 1, so this is a late answer after the cancel, and
  // it must not bring a row back.
  partner->answer({person("Dario", "dario@partner.example.net")}, 1);
  EXPECT_EQ(gal->rowCount(), 0);
}

TEST_F(GalFixture, TwoAccountsThatKnowOnePersonGiveTwoRowsTheFirstAccountsFirstWhicheverAnswersFirst) {
  search(QStringLiteral("dana"));
  EXPECT_EQ(gal->running(), 2);
  // The second account answers first, so its rows stand alone until the first account's row
  // arrives and goes above them. Dana then appears twice, once per account, and is not merged.
  partner->answer({person("Dana", "dana@corp.example.com"), person("Dario", "dario@partner.example.net")});
  EXPECT_EQ(shown(), (QStringList{"partner.example.net:dana@corp.example.com", "partner.example.net:dario@partner.example.net"}));
  EXPECT_EQ(gal->running(), 1);
  work->answer({person("Dana", "dana@corp.example.com")});
  EXPECT_EQ(shown(), (QStringList{"corp.example.com:dana@corp.example.com", "partner.example.net:dana@corp.example.com",
                                  "partner.example.net:dario@partner.example.net"}));
  EXPECT_EQ(gal->running(), 0);
}

TEST_F(GalFixture, AFailingAccountBringsNoRowsAndASilentOneIsCancelledAtItsLimit) {
  search(QStringLiteral("dana"));
  // Passes a row together with an error: the error has to win and the row must not show.
  work->answer({person("Dana", "dana@corp.example.com")}, 0, Error(QStringLiteral("EWS"), 2, QStringLiteral("refused")));
  EXPECT_EQ(gal->rowCount(), 0);
  EXPECT_EQ(gal->running(), 1);
  // The partner never answers: its request is cancelled at the limit and the search ends.
  ASSERT_TRUE(pumpUntil([&] { return gal->running() == 0; }));
  EXPECT_EQ(partner->cancelled.size(), 1);
  ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
}

TEST_F(GalFixture, WithNoExchangeAccountEverySearchEndsEmpty) {
  // Done before the search, so there is no request to wait for: running is 0 at once, yet the
  // completion still has to come.
  directories.clear();
  search(QStringLiteral("dana"));
  EXPECT_EQ(gal->rowCount(), 0);
  EXPECT_EQ(gal->running(), 0);
  ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
}

TEST_F(GalFixture, AddStoresAPersonAsAnExchangeAddressAndAStoredOneShowsNoButton) {
  store->importAddressesNow({AddressModel::initWithMailName(QStringLiteral("known@corp.example.com"), QStringLiteral("Known"))},
                            QStringLiteral("me@corp.example.com"), 0, 0);
  // Flushed before the search, so that the rows are compared with a store that already holds
  // Known.
  store->flush();
  ews::EXResolution nobody;  // an entry without a mailbox
  nobody.contact = ews::EXContact{QStringLiteral("Nobody")};
  search(QStringLiteral("k"));
  // Rows keep the order of the answer: 0 is the stored person, 1 the new one, 2 the entry without
  // a mailbox.
  work->answer({person("Known", "known@corp.example.com"), person("Kim Lee", "kim.lee@corp.example.com"), nobody});
  partner->answer({});
  ASSERT_EQ(gal->rowCount(), 3);
  using S = GalController::AddState;
  EXPECT_EQ(gal->rowAt(0).add, S::Hidden);
  EXPECT_EQ(gal->rowAt(1).add, S::Shown);
  EXPECT_EQ(gal->rowAt(2).add, S::Shown);

  gal->add(1);
  EXPECT_EQ(gal->rowAt(1).add, S::Adding);
  ASSERT_TRUE(pumpUntil([&] { return gal->rowAt(1).add == S::Hidden; }));
  const AddressPtr added = store->snapshot()->at(QStringLiteral("kim.lee@corp.example.com"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->provider(), 3);
  EXPECT_EQ(added->rank(), 0);
  EXPECT_EQ(added->accountMail(), QStringLiteral("me@corp.example.com"));
  EXPECT_EQ(added->fullName(), QStringLiteral("Kim Lee"));

  const qsizetype before = store->snapshot()->size();
  // With no mail there is nothing to store: the button goes at once, and the flush before the size
  // check makes sure that a pending write would be counted.
  gal->add(2);
  EXPECT_EQ(gal->rowAt(2).add, S::Hidden);
  store->flush();
  EXPECT_EQ(store->snapshot()->size(), before);
  gal->add(0);  // hidden: nothing happens
  EXPECT_EQ(gal->rowAt(0).add, S::Hidden);
}

TEST_F(GalFixture, AddForAListStoresItsMembersAndAFailedExpansionStoresAnEmptyGroupAndSaysSo) {
  work->members.insert(QStringLiteral("design@corp.example.com"),
                       {EXMailbox{QStringLiteral("Dana"), QStringLiteral("dana@corp.example.com")},
                        EXMailbox{QStringLiteral("Priya"), QStringLiteral("priya@corp.example.com")}, EXMailbox{QStringLiteral("No mail"), {}}});
  search(QStringLiteral("d"));
  work->answer({person("Design Team", "design@corp.example.com", "PublicDL"), person("Broken List", "broken@corp.example.com", "publicdl")});
  partner->answer({});
  using S = GalController::AddState;
  // Both lists are added before the queue runs, so two expansions are open at once and each has to
  // end on its own row.
  gal->add(0);
  gal->add(1);
  ASSERT_TRUE(pumpUntil([&] { return gal->rowAt(0).add == S::Hidden && gal->rowAt(1).add == S::Hidden; }));
  EXPECT_EQ(work->expanded, (QStringList{"design@corp.example.com", "broken@corp.example.com"}));
  const GroupPtr design = store->GroupForIdxDb(QStringLiteral("design@corp.example.com"));
  ASSERT_TRUE(design);
  EXPECT_EQ(design->name(), QStringLiteral("Design Team"));
  EXPECT_EQ(design->providerGroup(), 3);
  // The "?" stands in for a missing type, so this passes only when the type is set and empty.
  EXPECT_EQ(design->type().value_or(QStringLiteral("?")), QString());
  ASSERT_TRUE(design->addresses());
  QStringList mails;
  for (const AddressPtr& a : *design->addresses()) mails << a->mail().value_or(QString());
  EXPECT_EQ(mails, (QStringList{"dana@corp.example.com", "priya@corp.example.com"}));
  EXPECT_TRUE(gal->rowAt(0).note.isEmpty());
  const GroupPtr broken = store->GroupForIdxDb(QStringLiteral("broken@corp.example.com"));
  ASSERT_TRUE(broken);
  // A group without members may hold no list or an empty one; both count as empty.
  EXPECT_TRUE(!broken->addresses() || broken->addresses()->isEmpty());
  EXPECT_FALSE(gal->rowAt(1).note.isEmpty());

  // Found again, the stored lists show no button.
  search(QStringLiteral("de"));
  work->answer({person("Design Team", "design@corp.example.com", "PublicDL")});
  EXPECT_EQ(gal->rowAt(0).add, S::Hidden);
}

TEST_F(GalFixture, AListWhoseAccountIsGoneLeavesItsButtonDisabledAndVisible) {
  search(QStringLiteral("de"));
  partner->answer({person("Design Team", "design@partner.example.net", "PublicDL")});
  // Replaced between the answer and the Add, so the row names an account that the directories port
  // no longer returns.
  directories = {work};  // the partner account was removed meanwhile
  gal->add(0);
  EXPECT_EQ(gal->rowAt(0).add, GalController::AddState::Stuck);
  EXPECT_FALSE(gal->rowAt(0).note.isEmpty());
  EXPECT_TRUE(partner->expanded.isEmpty());
  // Flushed first, so a group written by mistake would be found by the next check.
  store->flush();
  EXPECT_FALSE(store->GroupForIdxDb(QStringLiteral("design@partner.example.net")));
}

}  // namespace
