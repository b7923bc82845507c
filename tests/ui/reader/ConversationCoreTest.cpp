// The headless conversation: which messages a selection shows, in which order, which open; the
// row heights before and after a body reports its size; opening, quick replies, insertions,
// removals and the races between loads. Conversations are compact strings: row ids in row order,
// "|" before the open row, "*" before a message shown in full.
#include <gtest/gtest.h>

#include "ConversationFixture.h"

using namespace skylark;
using skylark::testing::requestFor;
using skylark::testing::TableFacts;

namespace {

// Drives a ConversationCore without any widgets, over a table of messages that a test fills and
// marks as unread, trashed, local and so on. A request takes a generation number, Load turns it
// into rows from the table, and applyLoad installs them only if no newer number was handed out
// meanwhile. Populating the rows then decides which are shown in full, and compact() turns the
// result into a string to compare. Rows are addressed by number, but heights and quick replies
// belong to message keys, so many tests move rows and check that this state follows the message.
struct Conversation {
  std::shared_ptr<TableFacts> facts = std::make_shared<TableFacts>();
  // Built from facts, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  ConversationCore core{facts};

  // Loads the request and populates every row, as the table does when it shows them.
  QString show(const ConversationRequest& request) {
    // Works on a copy so that every call can draw a fresh generation. That lets a test show one
    // request after another on the same core, each load replacing the one before.
    ConversationRequest r = request;
    r.generation = core.nextGeneration();
    EXPECT_TRUE(core.applyLoad(r.generation, ConversationCore::Load(r, *facts), r.settings));
    // applyLoad alone leaves the rows closed. Without this pass the strings would have no "*", as
    // in the racing loads below, where the result is "|7".
    for (qint64 row = 0; row < core.DataCount(); ++row) core.decideShowingFull(row, {});
    return core.compact();
  }
  // Three messages of conversation 10: 1 oldest, 3 newest.
  QList<LightModelPtr> three() { return {facts->add(1, 10, 100), facts->add(2, 10, 200), facts->add(3, 10, 300)}; }
};

// Sets the folder code alone and leaves the other settings at their defaults. The cases below use
// 7 for Trash, 8 for Spam, 4 for Drafts, 55 for search results and 1 for an ordinary folder.
ConversationSettings folder(qint64 code) {
  ConversationSettings s;
  s.folderCode = code;
  return s;
}

}  // namespace

TEST(ConversationCore, LoadsWhichMessagesInWhichOrderWhichOpen) {
  struct Case {
    const char* name;
    std::function<void(TableFacts&)> setup;
    ConversationSettings settings;
    int selected;  // how many of the conversation are selected (the newest first)
    const char* expected;
  };
  ConversationSettings inverted;
  inverted.inverted = true;
  ConversationSettings all;
  all.showAllExpanded = true;
  // Messages are hidden before the open row is chosen: with 3 local in an ordinary folder the rows
  // are 2 and 1, and 2 opens in its place. Trash outranks Spam: with 1 and 2 in Spam and 2 also in
  // Trash, the Spam folder shows only 1.
  const QList<Case> cases = {
      {"three read messages, newest first", {}, {}, 1, "|*3 2 1"},
      {"the inverted order opens the last row", {}, inverted, 1, "1 2 |*3"},
      {"an unread message opens as well", [](TableFacts& f) { f.unread << 2; }, {}, 1, "|*3 *2 1"},
      {"every row shown expanded", {}, all, 1, "|*3 *2 *1"},
      {"two selected messages show nothing", {}, {}, 2, ""},
      {"no selection shows nothing", {}, {}, 0, ""},
      {"Trash keeps its own copies", [](TableFacts& f) { f.trash << 2; }, folder(7), 1, "|*2"},
      {"Spam keeps its own copies not in Trash", [](TableFacts& f) { f.spam << 1 << 2; f.trash << 2; }, folder(8), 1, "|*1"},
      {"an ordinary folder hides Trash, Spam and local copies",
       [](TableFacts& f) { f.trash << 2; f.spam << 1; }, folder(1), 1, "|*3"},
      {"local messages are hidden too", [](TableFacts& f) { f.local << 3; }, folder(1), 1, "|*2 1"},
      {"Drafts hides nothing", [](TableFacts& f) { f.trash << 2; f.local << 1; }, folder(4), 1, "|*3 2 1"},
      {"search results hide nothing", [](TableFacts& f) { f.spam << 3; }, folder(55), 1, "|*3 2 1"},
  };
  for (const Case& c : cases) {
    // A new conversation for each case, since marks set on the facts and state kept in the core
    // would otherwise leak into the next one.
    Conversation conv;
    const auto messages = conv.three();
    if (c.setup) c.setup(*conv.facts);
    ConversationRequest r;
    // three() returns the oldest first, so index 2 - i picks the newest first. With two selected,
    // the rows stay empty even though both messages belong to the same conversation.
    for (int i = 0; i < c.selected; ++i) r.selection << messages[2 - i];
    r.selectedCount = r.selection.size();
    r.settings = c.settings;
    EXPECT_EQ(conv.show(r), QString::fromLatin1(c.expected)) << c.name;
  }
}

TEST(ConversationCore, EqualDatesKeepOneOrderAndLongConversationsAreCut) {
  Conversation conv;
  // All three share the date 100 and are added as 5, 6, 4, so neither the date nor the order of
  // adding can give the expected order: the higher row id goes on top.
  const auto a = conv.facts->add(5, 20, 100);
  conv.facts->add(6, 20, 100);
  conv.facts->add(4, 20, 100);
  EXPECT_EQ(conv.show(requestFor(a)), QStringLiteral("|*6 5 4"));
  EXPECT_EQ(conv.show(requestFor(a)), QStringLiteral("|*6 5 4")) << "rows never swap between loads";

  Conversation big;
  LightModelPtr last;
  // The date equals the row id here, so ids show directly which end was cut. Newest first keeps
  // rows 0 to 199, ids 250 down to 51; inverted, the rows count up from 1 and stop at 200.
  for (qint64 i = 1; i <= 250; ++i) last = big.facts->add(i, 30, i);
  big.show(requestFor(last));
  ASSERT_EQ(big.core.DataCount(), 200);
  EXPECT_EQ(big.core.MessageForRow(0)->rowid(), 250) << "the 200 newest";
  EXPECT_EQ(big.core.MessageForRow(199)->rowid(), 51);
  ConversationSettings inverted;
  inverted.inverted = true;
  big.show(requestFor(last, inverted));
  EXPECT_EQ(big.core.MessageForRow(0)->rowid(), 1) << "the 200 oldest in the inverted order";
  EXPECT_EQ(big.core.MessageForRow(199)->rowid(), 200);
  EXPECT_EQ(big.core.lastOpenRow(), 199);
}

TEST(ConversationCore, AMessageWindowAlwaysKeepsItsOwnMessage) {
  Conversation conv;
  const auto messages = conv.three();
  ConversationRequest r = requestFor(messages[0], folder(7));
  // The folder is Trash and only 3 has a copy there, so 2 is dropped while 1 stays because the
  // window was opened for it. Message 3 still takes the open row, being the newest. The mark on 3
  // may be set after the request is built, since the facts are read when show() loads.
  r.openedFor = messages[0];
  conv.facts->trash << 3;
  EXPECT_EQ(conv.show(r), QStringLiteral("|*3 1")) << "the window's message though it has no copy in Trash";
}

TEST(ConversationCore, HeightsBeforeAndAfterTheBodyReports) {
  struct Step {
    const char* what;
    std::function<void(Conversation&)> act;  // may be empty
    qint64 row;
    qint64 expected;
  };
  const double scroll = 600;
  // Captures by value because the returned step runs after this call has ended. The event names
  // both the row and the key of the message now in it, and the core accepts it only when the two
  // agree.
  const auto report = [](qint64 row, double y, double h) {
    return [=](Conversation& c) { EXPECT_TRUE(c.core.webViewEvent(row, c.core.keyOfRow(row), QRectF(42, y, 800, h))); };
  };
  // One message alone.
  {
    Conversation conv;
    const auto m = conv.facts->add(1, 10, 100);
    ConversationRequest r = requestFor(m);
    r.generation = conv.core.nextGeneration();
    // Loads without show(), which would populate the rows at once and hide the heights they have
    // before that.
    conv.core.applyLoad(r.generation, ConversationCore::Load(r, *conv.facts), {});
    // The steps share one conversation and depend on their order. Asking is itself a step: the
    // first question for the closed row answers the pane's 600, the same question again 75. Once
    // measured, the height is the body's top and height plus 40: 110 + 500 + 40 = 650.
    const QList<Step> steps = {
        {"closed, first asked: the whole pane", {}, 0, 600},
        {"closed, asked again", {}, 0, 75},
        {"opened by its population, not measured", [](Conversation& c) { c.core.decideShowingFull(0, {}); }, 0, 522},
        {"measured: the body's bottom + 40", report(0, 110, 500), 0, 650},
    };
    for (const Step& s : steps) {
      if (s.act) s.act(conv);
      EXPECT_EQ(conv.core.HForRow(s.row, scroll), s.expected) << s.what;
    }
  }
  // Three messages, the newest with attachments.
  {
    Conversation conv;
    const auto messages = conv.three();
    conv.facts->files << 3 << 1;
    ConversationRequest r = requestFor(messages[2]);
    r.generation = conv.core.nextGeneration();
    conv.core.applyLoad(r.generation, ConversationCore::Load(r, *conv.facts), {});
    // Files add 300 to an opened row: measured, 110 + 200 + 40 + 300 = 650; not measured, 150 +
    // 300 = 450 for row 2 against 150 for row 1, whose message has none. ShowFullMessage toggles,
    // so the last two steps close rows that earlier steps opened; the open row closes to 75,
    // another row to 40.
    const QList<Step> steps = {
        {"the open row first fills the pane", {}, 0, 600},
        {"other rows are closed", {}, 1, 40},
        {"the open row of a conversation, with files, not measured", [](Conversation& c) { c.core.decideShowingFull(0, {}); },
         0, 468},
        {"measured, with files", report(0, 110, 200), 0, 650},
        {"another row opened, with files", [](Conversation& c) { c.core.ShowFullMessage(2); }, 2, 450},
        {"another row opened, without", [](Conversation& c) { c.core.ShowFullMessage(1); }, 1, 150},
        {"the open row closed", [](Conversation& c) { c.core.ShowFullMessage(0); }, 0, 75},
        {"a closed row", [](Conversation& c) { c.core.ShowFullMessage(1); }, 1, 40},
    };
    for (const Step& s : steps) {
      if (s.act) s.act(conv);
      EXPECT_EQ(conv.core.HForRow(s.row, scroll), s.expected) << s.what;
    }
  }
}

TEST(ConversationCore, ARowsHeightFollowsItsMessageWhenRowsAreInsertedAbove) {
  Conversation conv;
  const auto messages = conv.three();
  conv.show(requestFor(messages[2]));
  conv.core.ShowFullMessage(1);
  ASSERT_TRUE(conv.core.webViewEvent(1, conv.core.keyOfRow(1), QRectF(42, 60, 800, 300)));
  // The body's bottom plus 40: 60 + 300 + 40.
  EXPECT_EQ(conv.core.HForRow(1, 600), 400);
  // A newer message lands at row 0: message 2 moves to row 2 and keeps its height.
  conv.core.AddLayoutMessages({conv.facts->add(4, 10, 400)});
  // Inserting does not populate the new row, so 4 has no "*". The open row stays number 0 and thus
  // passes from 3 to 4, while 2 and 3 take their shown state along to their new rows.
  EXPECT_EQ(conv.core.compact(), QStringLiteral("|4 *3 *2 1"));
  EXPECT_EQ(conv.core.HForRow(2, 600), 400);
  EXPECT_EQ(conv.core.HForRow(1, 600), 150) << "row 1 now holds message 3, open and not measured: no height of message 2";
  // Row 1 held message 2 before the insertion and holds 3 now. Accepting the late report would
  // give message 3 the height of another message's body, so the key has to match the row.
  EXPECT_FALSE(conv.core.webViewEvent(1, MessageKey{1, 2}, QRectF(42, 60, 800, 10))) << "a report for a row that moved";
}

TEST(ConversationCore, OpeningAndClosingRows) {
  Conversation single;
  const auto m = single.facts->add(1, 10, 100);
  single.show(requestFor(m));
  EXPECT_FALSE(single.core.ShowFullMessage(0)) << "a conversation of one message cannot be closed";
  EXPECT_EQ(single.core.compact(), QStringLiteral("|*1"));

  Conversation conv;
  const auto messages = conv.three();
  conv.show(requestFor(messages[2]));
  EXPECT_TRUE(conv.core.ShowFullMessage(2));
  EXPECT_EQ(conv.core.compact(), QStringLiteral("|*3 2 *1"));
  conv.core.quickReplyShow(conv.core.keyOfRow(2), {});
  EXPECT_FALSE(conv.core.ShowFullMessage(2)) << "an open quick reply keeps its row open";
  // Only the row with the reply is held open. Row 0 can be closed, and it remains the open row in
  // the other sense: "|" stays in front of it although its "*" is gone.
  EXPECT_TRUE(conv.core.ShowFullMessage(0));
  EXPECT_EQ(conv.core.compact(), QStringLiteral("|3 2 *1"));
}

TEST(ConversationCore, QuickRepliesOpenCloseAndReplaceEachOther) {
  Conversation conv;
  const auto messages = conv.three();
  conv.show(requestFor(messages[2]));
  // Keys are taken once and used throughout, because a reply is looked up by message and not by
  // row number. These are messages 2 and 1.
  const MessageKey first = conv.core.keyOfRow(1), second = conv.core.keyOfRow(2);
  conv.core.quickReplyShow(first, {});
  EXPECT_TRUE(conv.core.quickReply(first)->isQuickReplying);
  EXPECT_EQ(conv.core.compact(), QStringLiteral("|*3 *2 1")) << "a quick reply opens its message";
  conv.core.quickReplyShow(first, {});
  EXPECT_FALSE(conv.core.quickReply(first)->isQuickReplying) << "asked twice: closed";
  conv.core.quickReplyShow(first, {});
  const QList<MessageKey> changed = conv.core.quickReplyShow(second, {});
  EXPECT_FALSE(conv.core.quickReply(first)->isQuickReplying) << "one on a second message closes the first";
  EXPECT_TRUE(conv.core.quickReply(second)->isQuickReplying);
  // Closing the first reply and opening the second happen in one call, so two rows need a new
  // layout and both are reported.
  EXPECT_EQ(changed.size(), 2);
  QuickReplyRecord fromWindow;
  fromWindow.windowType = 3;
  EXPECT_TRUE(conv.core.quickReplyShow(first, fromWindow).isEmpty()) << "a message window's quick reply is not the pane's";
}

// An open reply belongs to its message: a conversation without the message puts it aside, the
// next one showing the message opens it again (its row in full) without taking the keyboard; a
// closed reply stays closed.
TEST(ConversationCore, AnOpenQuickReplyComesBackWithItsMessage) {
  Conversation conv;
  const auto messages = conv.three();
  const LightModelPtr other = conv.facts->add(7, 20, 400);
  const LightModelPtr closedOne = conv.facts->add(8, 30, 500);
  conv.show(requestFor(messages[2]));
  const MessageKey answered = conv.core.keyOfRow(2);
  conv.core.quickReplyShow(answered, {});
  // The flag starts set for a reply just opened and is cleared by quickReplyFocused. It has to be
  // seen set here, or the check after the clearing would prove nothing.
  ASSERT_TRUE(conv.core.quickReply(answered)->takesFocus);
  conv.core.quickReplyFocused(answered);
  EXPECT_FALSE(conv.core.quickReply(answered)->takesFocus) << "the keyboard is taken once";

  conv.show(requestFor(closedOne));
  const MessageKey closedKey = conv.core.keyOfRow(0);
  // By now the answered message's reply has been put aside. Opening and closing another one must
  // not discard it, which the return to the first conversation below checks.
  conv.core.quickReplyShow(closedKey, {});
  conv.core.quickReplyShow(closedKey, {});  // asked twice: closed

  conv.show(requestFor(other));
  EXPECT_FALSE(conv.core.quickReply(answered)) << "another conversation shows no reply of the first";
  EXPECT_EQ(conv.core.quickReplyHeight(conv.core.keyOfRow(0)), 0);

  // Row 0 is shown in full as the open row and row 2 because of its returning reply; row 1 has
  // neither reason and stays closed.
  EXPECT_EQ(conv.show(requestFor(messages[2])), QStringLiteral("|*3 2 *1")) << "the answered message is shown in full";
  const auto back = conv.core.quickReply(answered);
  ASSERT_TRUE(back && back->isQuickReplying) << "the reply came back with its message";
  EXPECT_FALSE(back->takesFocus);
  EXPECT_EQ(conv.core.quickReplyHeight(answered), 200);
  conv.show(requestFor(closedOne));
  EXPECT_FALSE(conv.core.quickReply(closedKey)) << "a closed reply stays closed";
}

TEST(ConversationCore, InsertionsByDate) {
  struct Case {
    const char* name;
    bool inverted;
    qint64 seconds;  // of the new message
    const char* expected;
  };
  // The shown messages have the dates 100, 200 and 300. The older side is below the equal message
  // when newest come first, and above it when inverted: for date 200, 9 lands after 2 in the first
  // order and before it in the second.
  const QList<Case> cases = {
      {"between two shown ones", false, 150, "|*3 2 9 1"},
      {"an equal date lands on the older side", false, 200, "|*3 2 9 1"},
      {"newest lands at the top", false, 400, "|9 *3 2 1"},
      // The open row keeps its number: the message pushed onto it is the open row from now on.
      {"inverted: between", true, 150, "1 9 |2 *3"},
      {"inverted: an equal date on the older side", true, 200, "1 9 |2 *3"},
      {"inverted: newest at the end, closed", true, 400, "1 2 |*3 9"},
  };
  for (const Case& c : cases) {
    Conversation conv;
    const auto messages = conv.three();
    ConversationSettings s;
    s.inverted = c.inverted;
    conv.show(requestFor(messages[2], s));
    const auto added = conv.facts->add(9, 10, c.seconds);
    conv.core.AddLayoutMessages({added});
    EXPECT_EQ(conv.core.compact(), QString::fromLatin1(c.expected)) << c.name;
    // A message that already has a row is skipped, and the empty result says that no row was
    // added.
    EXPECT_TRUE(conv.core.AddLayoutMessages({added}).isEmpty()) << c.name << ": never inserted twice";
  }
}

TEST(ConversationCore, RemovalsAndRacingLoads) {
  Conversation conv;
  const auto messages = conv.three();
  conv.show(requestFor(messages[2]));
  const auto removal = conv.core.RemoveLayoutMessages({messages[2], messages[0]});
  // The numbers are those the rows had before the removal, when 3 was row 0 and 1 was row 2.
  // Numbers adjusted after each single removal would give 0 and 1 instead.
  EXPECT_EQ(removal.rows, (QList<qint64>{0, 2}));
  ASSERT_TRUE(removal.firstRowMessage);
  EXPECT_EQ(removal.firstRowMessage->rowid(), 3);
  // Message 2 moves up to row 0 and so becomes the open row, but removal does not open it, hence
  // no "*".
  EXPECT_EQ(conv.core.compact(), QStringLiteral("|2"));
  EXPECT_TRUE(conv.core.RemoveLayoutMessages({messages[0]}).rows.isEmpty()) << "no longer a row";

  // Two selections whose loads finish in reverse order: the newer wins.
  Conversation race;
  const auto a = race.three();
  const auto b = race.facts->add(7, 70, 50);
  ConversationRequest older = requestFor(a[2]);
  // Both numbers are drawn before either load is applied, the older first. From then on only the
  // second is current, whichever load finishes first.
  older.generation = race.core.nextGeneration();
  ConversationRequest newer = requestFor(b);
  newer.generation = race.core.nextGeneration();
  EXPECT_TRUE(race.core.applyLoad(newer.generation, ConversationCore::Load(newer, *race.facts), {}));
  EXPECT_FALSE(race.core.applyLoad(older.generation, ConversationCore::Load(older, *race.facts), {}));
  EXPECT_EQ(race.core.compact(), QStringLiteral("|7"));
}

TEST(ConversationCore, FreshTextsReplaceOnlyTheSameRowsOfTheCurrentLoad) {
  Conversation conv;
  const auto messages = conv.three();
  conv.facts->texts[3].sender = QStringLiteral("Mira");
  conv.show(requestFor(messages[2]));
  // Row 1 would be closed after a fresh load, so opening it by hand makes a difference: had
  // refreshTexts decided the shown state anew, the string would change.
  conv.core.setShowingFull(1, true);
  const QString shown = conv.core.compact();

  // The same rows with new texts: the texts change, what the rows show stays.
  conv.facts->texts[3].sender = QStringLiteral("Mira Castell");
  ConversationRequest again = requestFor(messages[2]);
  again.generation = conv.core.nextGeneration();
  ConversationLoad fresh = ConversationCore::Load(again, *conv.facts);
  EXPECT_TRUE(conv.core.refreshTexts(again.generation, fresh));
  EXPECT_EQ(conv.core.textsOf(0).sender, QStringLiteral("Mira Castell"));
  EXPECT_EQ(conv.core.compact(), shown);

  // Other rows, or a load a newer request overtook: nothing changes.
  ConversationRequest other = requestFor(conv.facts->add(7, 70, 50));
  // Drawing this number also makes the one in "again" outdated. The next two refusals thus have
  // separate causes: the first load is current but holds other rows, the second holds the same
  // rows under an overtaken number.
  other.generation = conv.core.nextGeneration();
  ConversationLoad otherLoad = ConversationCore::Load(other, *conv.facts);
  EXPECT_FALSE(conv.core.refreshTexts(other.generation, otherLoad));
  ConversationLoad stale = ConversationCore::Load(again, *conv.facts);
  EXPECT_FALSE(conv.core.refreshTexts(again.generation, stale));
  EXPECT_EQ(conv.core.compact(), shown);

  RecentCellTexts recent;
  recent.remember(MessageKey{1, 3}, conv.core.textsOf(0));
  ASSERT_NE(recent.find(MessageKey{1, 3}), nullptr);
  EXPECT_EQ(recent.find(MessageKey{1, 3})->sender, QStringLiteral("Mira Castell"));
  EXPECT_EQ(recent.find(MessageKey{1, 2}), nullptr);
  // The keys all differ from each other and from those used above, so each call adds an entry
  // instead of replacing one, and 2000 of them go well past the limit of 512.
  for (qint64 i = 0; i < 2000; ++i) recent.remember(MessageKey{2, i}, {});
  EXPECT_LE(recent.size(), 512) << "bounded";
}
