// The completion list's decisions on a manual clock, over a fixed store answer and a directory
// that answers when the test says: the pause before server searches, late answers that reach
// only the list that asked, Escape that only closes, and a Return that takes only a chosen row.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "composer/CompletionController.h"
#include "core/KScheduler.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;
using Key = CompletionController::Key;

// Drives a CompletionController by hand: a scheduler that moves only when told, a directory that
// keeps its callbacks, and a list that records what it is shown. A test types through textChanged,
// advances the clock until the delayed search lands in the directory's pending list, answers it by
// index, and reads the rows back. The scheduler is one shared object, so the manual clock is set
// before a controller is made, and the destructor puts the system clock back for whatever runs
// next.
struct Clock {
  Clock() { KScheduler::shared().useManualClock(); }
  ~Clock() { KScheduler::shared().useSystemClock(); }
  void advance(std::chrono::milliseconds step) { KScheduler::shared().advance(step); }
};

// A directory whose answers wait for the test; it ignores cancels as a careless server would.
struct HeldDirectory final : DirectorySearchPort {
  struct Pending {
    QString text;
    std::function<void(QList<DirectoryPerson>)> done;
  };
  QList<Pending> pending;
  QList<std::uint64_t> cancelled;
  std::uint64_t next = 0;
  // Ids start at 1 while pending is indexed from 0, so the search answered with answer(0) is the
  // one cancelled as id 1.
  std::uint64_t search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) override {
    pending << Pending{text, std::move(done)};
    return ++next;
  }
  // Only notes the id; the callback stays in pending, so a cancelled search can still be answered
  // late.
  void cancel(std::uint64_t id) override { cancelled << id; }
  void answer(int i, const QStringList& mails) {
    QList<DirectoryPerson> found;
    // The name carries U+0001, which the rows must show stripped, as "Server Person".
    for (const QString& m : mails) found << DirectoryPerson{QStringLiteral("Server\x01 Person"), m};
    pending[i].done(found);
  }
};

struct RecordingList final : SuggestionList {
  int shows = 0, closes = 0, running = 0;
  int field = 0;
  QStringList rows;
  // Each call replaces the recorded rows, so they mirror the latest list; empty rows mean that it
  // was closed or never shown.
  void showSuggestions(int f, const QList<Suggestion>& r, int) override {
    ++shows;
    field = f;
    rows.clear();
    for (const Suggestion& s : r) rows << s.desc();
  }
  void closeSuggestions() override {
    ++closes;
    rows.clear();
  }
  void searchesRunning(int count) override { running = count; }
};

// Members are destroyed in reverse order: the controller goes first, while the list it points to,
// the directory and the manual clock still exist.
struct Fixture {
  Clock clock;
  std::shared_ptr<HeldDirectory> directory = std::make_shared<HeldDirectory>();
  RecordingList list;
  int icons = 0;
  // Read at every lookup, so a test may change it after construction, as long as it does so before
  // typing.
  int localCount = 2;
  std::unique_ptr<CompletionController> c;
  Fixture() {
    CompletionController::Ports p;
    p.local = [this](const QString& text) {
      AddressCompletion out;
      for (int i = 0; i < localCount; ++i)
        out.addresses << AddressModel::initWithMailName(QStringLiteral("%1%2@example.org").arg(text.toLower()).arg(i), QStringLiteral("Local %1").arg(i));
      return out;
    };
    p.directories = {directory};
    // Counts the requests and answers with a null image; only the number asked for matters.
    p.icon = [this](const QString&) {
      ++icons;
      return QImage();
    };
    c = std::make_unique<CompletionController>(std::move(p));
    c->setList(&list);
  }
};

TEST(CompletionController, TheStoresSuggestionsComeAtOnceAndTheServersAfterTheTextRestsTwoSeconds) {
  Fixture f;
  // Twenty keystrokes 100 ms apart: one search, two seconds after the last.
  QString text;
  for (int i = 0; i < 20; ++i) {
    text += u'j';
    f.c->textChanged(1, text);
    EXPECT_EQ(f.list.rows.size(), 2) << "the store's rows with each keystroke";
    f.clock.advance(100ms);
  }
  EXPECT_TRUE(f.directory->pending.isEmpty());
  // The last keystroke came at 1900 ms and the loop then advanced 100 ms, so this makes 1900 ms of
  // rest, still short of two seconds; the next 200 ms cross the limit.
  f.clock.advance(1800ms);
  EXPECT_TRUE(f.directory->pending.isEmpty());
  f.clock.advance(200ms);
  ASSERT_EQ(f.directory->pending.size(), 1);
  EXPECT_EQ(f.directory->pending.first().text, text);
  EXPECT_EQ(f.list.running, 1) << "the header's indicator turns";
  // Of the three answers one survives: the second is no address, and the third is the store's
  // first row in capitals, so it also shows that duplicates are found regardless of case.
  f.directory->answer(0, {QStringLiteral("far@example.net"), QStringLiteral("not a mail"), text.toUpper() + QStringLiteral("0@example.org")});
  EXPECT_EQ(f.list.running, 0);
  EXPECT_EQ(f.list.rows, (QStringList{"Local 0 <" + text + "0@example.org>", "Local 1 <" + text + "1@example.org>",
                                      "Server Person <far@example.net>"}))
      << "appended after the store's rows; no invalid mail, no control character, no row twice";
}

struct LateCase {
  const char* what;
  std::function<void(Fixture&)> between;  // after the To search started, before its answer
  QStringList rows;                       // the list once the To answer came
  int field;
};

TEST(CompletionController, ALateAnswerReachesOnlyTheListThatAskedForIt) {
  const std::vector<LateCase> cases = {
      {"still the same text", [](Fixture&) {}, {"Local 0 <jo0@example.org>", "Local 1 <jo1@example.org>", "Server Person <late@example.net>"}, 1},
      {"the same text typed into Cc", [](Fixture& f) { f.c->textChanged(2, QStringLiteral("jo")); },
       {"Local 0 <jo0@example.org>", "Local 1 <jo1@example.org>"}, 2},
      {"a newer text cancels the slow search", [](Fixture& f) {
         // The clock does not move after this keystroke, so the new text has only the store's rows
         // and no second search is pending.
         f.c->textChanged(1, QStringLiteral("joh"));
         EXPECT_EQ(f.directory->cancelled, QList<std::uint64_t>{1});
       }, {"Local 0 <joh0@example.org>", "Local 1 <joh1@example.org>"}, 1},
      {"a suggestion taken", [](Fixture& f) {
         bool handled = false;
         (void)f.c->key(Key::Down, &handled);
         // Taking the row closes the list, so the answer that follows must not open it again.
         const std::optional<Suggestion> taken = f.c->key(Key::Return, &handled);
         EXPECT_TRUE(taken && taken->mail == QStringLiteral("jo0@example.org"));
       }, {}, 1},
      {"Escape", [](Fixture& f) {
         bool handled = false;
         (void)f.c->key(Key::Escape, &handled);
         EXPECT_TRUE(handled);
       }, {}, 1},
      {"editing ended", [](Fixture& f) { f.c->cancel(); }, {}, 1},
  };
  for (const LateCase& lc : cases) {
    // A new fixture for each case restarts the ids at 1 and the pending list at 0, which the
    // cancel check and answer(0) rely on.
    Fixture f;
    f.c->textChanged(1, QStringLiteral("jo"));
    f.clock.advance(2000ms);
    ASSERT_EQ(f.directory->pending.size(), 1) << lc.what;
    lc.between(f);
    f.directory->answer(0, {QStringLiteral("late@example.net")});
    EXPECT_EQ(f.list.rows, lc.rows) << lc.what;
    // The controller's own rows must agree with what the list was told, or a key could act on rows
    // nobody sees.
    EXPECT_EQ(f.c->rows().isEmpty(), lc.rows.isEmpty()) << lc.what;
    // The count returns to zero in the cancelled cases too, although the directory still delivers
    // their answer.
    EXPECT_EQ(f.list.running, 0) << lc.what;
    // Return after the late answer takes nothing the user did not pick.
    bool handled = false;
    EXPECT_FALSE(f.c->key(Key::Return, &handled).has_value()) << lc.what;
    EXPECT_FALSE(handled) << lc.what;
  }
}

TEST(CompletionController, EscapeOnlyClosesAndReturnTakesOnlyAChosenRow) {
  Fixture f;
  f.c->textChanged(1, QStringLiteral("jo"));
  // Starts as true so that the false expected below proves key() wrote it.
  bool handled = true;
  EXPECT_FALSE(f.c->key(Key::Return, &handled).has_value()) << "no row chosen: the typed text is the user's";
  EXPECT_FALSE(handled);
  EXPECT_FALSE(f.c->key(Key::Tab, &handled).has_value());
  EXPECT_FALSE(handled);
  (void)f.c->key(Key::Down, &handled);
  (void)f.c->key(Key::Down, &handled);
  (void)f.c->key(Key::Down, &handled);
  // Three presses over two rows: none to 0, 0 to 1, then 1 again, with no wrap to the top.
  EXPECT_EQ(f.c->selected(), 1) << "Down stops at the last row";
  (void)f.c->key(Key::Up, &handled);
  EXPECT_EQ(f.c->selected(), 0);
  EXPECT_FALSE(f.c->key(Key::Escape, &handled).has_value());
  EXPECT_TRUE(handled);
  EXPECT_FALSE(f.c->active());
  // Exactly one close so far: the unhandled Return and Tab and the arrow keys left the list open.
  EXPECT_EQ(f.list.closes, 1);
  EXPECT_FALSE(f.c->key(Key::Escape, &handled).has_value());
  EXPECT_FALSE(handled) << "a closed list leaves Escape to the window";
  // Typing the same text again reopens the list that Escape closed.
  f.c->textChanged(1, QStringLiteral("jo"));
  (void)f.c->key(Key::Down, &handled);
  const std::optional<Suggestion> tab = f.c->key(Key::Tab, &handled);
  ASSERT_TRUE(tab.has_value());
  EXPECT_EQ(tab->tokenText(), QStringLiteral("Local 0 <jo0@example.org>"));
  f.c->textChanged(1, QStringLiteral("jo"));
  // There are two rows, so 5 is out of range; the refusal leaves the list open for the valid take
  // after it.
  EXPECT_FALSE(f.c->takeRow(5).has_value()) << "below the rows nothing is taken";
  EXPECT_TRUE(f.c->takeRow(1).has_value());
}

// The store offers 100 addresses and one group, 101 candidates. The group keeps the last place and
// the address jo99 gives way, so jo98 at index 98 is the last address left. No list is attached
// and no directory is given; the rows are read from the controller itself.
TEST(CompletionController, AtMostAHundredRowsWithTheGroupsAfterTheAddresses) {
  Clock clock;
  CompletionController::Ports p;
  p.local = [](const QString&) {
    AddressCompletion out;
    for (int i = 0; i < 100; ++i) out.addresses << AddressModel::initWithMailName(QStringLiteral("jo%1@example.org").arg(i), QString());
    GroupPtr g = GroupModel::init();
    g->setIdx(QStringLiteral("g1"));
    g->setName(QStringLiteral("Joggers"));
    g->setAddresses(std::make_shared<QList<AddressPtr>>(out.addresses.mid(0, 2)));
    out.groups << g;
    return out;
  };
  CompletionController c(std::move(p));
  c.textChanged(1, QStringLiteral("jo"));
  ASSERT_EQ(c.rows().size(), CompletionController::kMaxRows);
  EXPECT_TRUE(c.rows().last().isGroup());
  EXPECT_EQ(c.rows().last().group.members.size(), 2);
  // The token holds the group's name and then its members' mails, parted by single semicolons and
  // enclosed in double ones.
  EXPECT_EQ(c.rows().last().tokenText(), QStringLiteral(";;Joggers;jo0@example.org;jo1@example.org;;"));
  EXPECT_EQ(c.rows()[98].mail, QStringLiteral("jo98@example.org"));
}

TEST(CompletionController, PicturesAreAskedForShortListsOnly) {
  // The pairs sit on both sides of the limit: 19 rows ask for 19 pictures, 20 rows ask for none at
  // all rather than for the first 19.
  for (const auto& [count, asked] : std::vector<std::pair<int, int>>{{19, 19}, {20, 0}, {0, 0}}) {
    Fixture f;
    f.localCount = count;
    f.c->textChanged(1, QStringLiteral("jo"));
    EXPECT_EQ(f.icons, asked) << count;
    // With no row from the store the list is not active, even though text was typed.
    EXPECT_EQ(f.c->active(), count > 0) << count;
  }
}

}  // namespace
}  // namespace skylark
