// The rules window's editing controller over a real Local.db: every question with its three
// answers, a save that fails validation or that the file refuses keeping the edits, the enable
// switch after a refusal, a rule whose folder is gone, drag reordering with the drop quirk on and
// off, and the key combinations only stored rules hold.
#include <gtest/gtest.h>

#include "RulesEditorSupport.h"
#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/editor/RuleReferences.h"
#include "rules/model/RuleCodes.h"

namespace skylark {
namespace {

using namespace ruleseditortest;

// The action codes of the vocabulary.
constexpr qint64 kMove = 1, kExport = 200;

// Select, duplicate and shouldClose each ask about pending edits by themselves. Add differs:
// addRule asks nothing, so the test puts guardEdits in front of it.
enum class Act { SelectOther, Add, Duplicate, Close };

struct QuestionCase {
  const char* what;
  Act act;
  SaveAnswer answer;
  // After the answer: the saved list's names, the row selected, whether the act went on.
  QStringList names;
  // Row counted from 0. A rule that was added or duplicated goes to the end of the two stored
  // ones, so those cases expect 2, while Cancel leaves row 0 selected.
  qint64 selected;
  // The bool handed to the act's callback, false in the Cancel cases.
  bool wentOn;
  bool editsKept;  // the working copy still holds the typed name
};

// gtest finds PrintTo through the argument's namespace, so it has to stand beside QuestionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.what; }

class EveryQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(EveryQuestion, AnswersAsTheUserChose) {
  const QuestionCase& c = GetParam();
  // The constructor stores both rules and reloads the controller, which leaves row 0, Alpha,
  // selected with a clean working copy.
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  ASSERT_EQ(e.controller->selectedRow(), 0);
  // The name goes to the working copy only. The stored Alpha keeps its name until a save, which is
  // what lets answer No bring it back.
  e.controller->tempRule()->setName(QStringLiteral("Alpha edited"));
  ASSERT_TRUE(e.controller->changed());
  // One answer for one question. A second question would find the script empty and be taken as
  // Cancel, and it would also show up in the asked list below.
  e.questions->saves = {c.answer};
  bool done = false, wentOn = false;
  // Handed to whichever act runs, so that the checks below are the same for all four. It writes to
  // locals of this test, which is why the wait comes before anything reads them.
  auto finish = [&](bool on) {
    wentOn = on;
    done = true;
  };
  switch (c.act) {
    case Act::SelectOther: e.controller->select(1, finish); break;
    case Act::Add:
      // On Cancel the chain ends here with false and addRule is not reached. On Yes or No the
      // edits are settled first, and what finish then receives is the result of addRule.
      e.controller->guardEdits([&](bool goOn) {
        if (!goOn) return finish(false);
        e.controller->addRule(QStringLiteral("Gamma"), finish);
      });
      break;
    case Act::Duplicate: e.controller->duplicate(finish); break;
    case Act::Close: e.controller->shouldClose(finish); break;
  }
  // A save is answered through the main thread's queue, so the callback may come after the call
  // has returned. Checking right after the switch could read the starting values.
  ASSERT_TRUE(pumpUntil([&] { return done; })) << c.what;
  // Exactly one question, and it names the rule as typed, not as stored.
  EXPECT_EQ(e.questions->asked, QStringList{QStringLiteral("Alpha edited")}) << c.what;
  EXPECT_EQ(wentOn, c.wentOn) << c.what;
  EXPECT_EQ(e.names(), c.names) << c.what;
  // names() reads the storage's list in memory and storedNames() reads the Rule table, so a change
  // that reached just one of them fails here.
  EXPECT_EQ(e.storedNames(), c.names) << c.what << ": the file holds what the list shows";
  EXPECT_EQ(e.controller->selectedRow(), c.selected) << c.what;
  // This looks at the name of whatever rule is selected now, so it is also true where the edit was
  // stored and the selected rule bears it: close with Yes, and Duplicate with Yes, where the copy
  // was made from the renamed Alpha.
  EXPECT_EQ(e.controller->tempRule()->name().value_or(QString()) == QStringLiteral("Alpha edited"), c.editsKept) << c.what;
  EXPECT_TRUE(e.questions->told.isEmpty()) << e.questions->told.join(u'\n').toStdString();
}

// Short names for the table below: A is the stored name and AE the one typed over it.
const QString A = QStringLiteral("Alpha"), AE = QStringLiteral("Alpha edited"), B = QStringLiteral("Beta"),
              G = QStringLiteral("Gamma");

// Four acts times three answers. Take Duplicate with No: the typed name is dropped, Alpha is
// copied as saved, the list becomes Alpha, Beta, Alpha, and row 2, the copy, is selected. With Yes
// the rename is stored first, so both the original and the copy read "Alpha edited".
INSTANTIATE_TEST_SUITE_P(
    RulesEditController, EveryQuestion,
    ::testing::Values(
        QuestionCase{"another row, Yes: stored, moved", Act::SelectOther, SaveAnswer::Yes, {AE, B}, 1, true, false},
        QuestionCase{"another row, No: reverted, moved", Act::SelectOther, SaveAnswer::No, {A, B}, 1, true, false},
        QuestionCase{"another row, Cancel: stays with the edits", Act::SelectOther, SaveAnswer::Cancel, {A, B}, 0, false, true},
        QuestionCase{"+, Yes: stored, the new rule", Act::Add, SaveAnswer::Yes, {AE, B, G}, 2, true, false},
        QuestionCase{"+, No: reverted, the new rule", Act::Add, SaveAnswer::No, {A, B, G}, 2, true, false},
        QuestionCase{"+, Cancel: nothing", Act::Add, SaveAnswer::Cancel, {A, B}, 0, false, true},
        QuestionCase{"Duplicate, Yes: stored, duplicated", Act::Duplicate, SaveAnswer::Yes, {AE, B, AE}, 2, true, true},
        QuestionCase{"Duplicate, No: the saved rule duplicated", Act::Duplicate, SaveAnswer::No, {A, B, A}, 2, true, false},
        QuestionCase{"Duplicate, Cancel: nothing", Act::Duplicate, SaveAnswer::Cancel, {A, B}, 0, false, true},
        QuestionCase{"close, Yes: stored, closes", Act::Close, SaveAnswer::Yes, {AE, B}, 0, true, true},
        QuestionCase{"close, No: reverted, closes", Act::Close, SaveAnswer::No, {A, B}, 0, true, false},
        QuestionCase{"close, Cancel: stays open with the edits", Act::Close, SaveAnswer::Cancel, {A, B}, 0, false, true}));

TEST(RulesEditController, YesOnAnInvalidRuleSaysWhyAndKeepsTheWindowTheSelectionAndTheEdits) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  e.controller->tempRule()->setName(QString());
  // plainRule gives a rule one action. The second one makes a lost edit visible, since a reverted
  // working copy would be back to one.
  e.controller->tempRule()->actionControllerx()->AddAction(ActionModel::initWithRule(e.controller->tempRule()));
  e.questions->saves = {SaveAnswer::Yes};
  // Starts as true, so the check for false passes only if the callback really delivered false.
  bool done = false, close = true;
  e.controller->shouldClose([&](bool c) {
    close = c;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(close) << "the window stays";
  ASSERT_EQ(e.questions->told.size(), 1);
  EXPECT_TRUE(e.questions->told.first().contains(QStringLiteral("The rule needs a valid name"))) << e.questions->told.first().toStdString();
  EXPECT_EQ(e.controller->selectedRow(), 0);
  EXPECT_TRUE(e.controller->changed());
  EXPECT_EQ(e.controller->tempRule()->actionControllerx()->GetData().size(), 2) << "the edits stay";
  // The failed validation kept the empty name out of the storage, so the list still shows the old
  // one.
  EXPECT_EQ(e.names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

TEST(RulesEditController, ARefusedWriteSaysSoAndKeepsTheEditPending) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  e.controller->tempRule()->setName(QStringLiteral("Alpha edited"));
  // Comes after the Editor is built, because its constructor has to write the rules. SQLite's
  // query_only blocks changes but still allows reads, so storedNames() works further down.
  e.refuseWrites();
  bool done = false, saved = true;
  e.controller->save([&](bool s) {
    saved = s;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(saved);
  ASSERT_EQ(e.questions->told.size(), 1);
  // Only the start is compared, as the text after it is the reason for the refusal.
  EXPECT_TRUE(e.questions->told.first().startsWith(QStringLiteral("The rule could not be saved: "))) << e.questions->told.first().toStdString();
  EXPECT_TRUE(e.controller->changed()) << "the pane still shows a pending change";
  EXPECT_EQ(e.controller->tempRule()->name(), std::optional<QString>(QStringLiteral("Alpha edited")));
  EXPECT_EQ(e.storedNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
  // And closing with Yes keeps the window: the edit would be lost.
  e.questions->saves = {SaveAnswer::Yes};
  // The flag is still true from the save above. Left so, the next wait would end at once.
  done = false;
  bool close = true;
  e.controller->shouldClose([&](bool c) {
    close = c;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(close);
  // Yes tried the save once more, and that second refusal was told as well.
  EXPECT_EQ(e.questions->told.size(), 2);
  // A refused new rule: the add says so, the list is as it was.
  done = false;
  bool added = true;
  // Called without guardEdits, so no question comes up although the edit of Alpha is still
  // pending.
  e.controller->addRule(QStringLiteral("Gamma"), [&](bool a) {
    added = a;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(added);
  EXPECT_EQ(e.names().size(), 2);
}

TEST(RulesEditController, TheEnableSwitchAnswersTheFlagKeptAfterARefusal) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  const RulePtr rule = e.controller->tempRule();
  const ActionPtr exportAction = ActionModel::initWithRule(rule);
  exportAction->setActionType(kExport);
  // The action gets a value, so it is not an empty one that is refused.
  exportAction->setOptionFirstValue(QStringLiteral("/tmp"));
  rule->actionControllerx()->AddAction(exportAction);
  // The return value is the flag the rule has after the call, not whether the call succeeded. That
  // is why switching off, at the end of this test, also answers false.
  EXPECT_FALSE(e.controller->enable(true)) << "a rule with an export action is never enabled";
  EXPECT_FALSE(rule->enabledx());
  ASSERT_EQ(e.questions->told.size(), 1);
  rule->actionControllerx()->RemoveAction(exportAction);
  // The same rule can be enabled once the export action is gone, so the refusal hung on that
  // action alone.
  EXPECT_TRUE(e.controller->enable(true));
  EXPECT_FALSE(e.controller->enable(false));
}

TEST(RulesEditController, ARuleWhoseFolderIsGoneKeepsItsReferenceAndFailsValidation) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  const AccountModelPtr account = rulestest::account(QStringLiteral("a@example.org"), KnownFolders::kAccount);
  // The Editor registered this same object as the shared folder service, so a folder added to or
  // taken out of the list counts from the next lookup on.
  e.folders->folders << rulestest::folder(account, 40, QStringLiteral("Projects"));
  const RulePtr rule = e.controller->tempRule();
  const ActionPtr move = ActionModel::initWithRule(rule);
  move->setActionType(kMove);
  move->setOptionFirstValue(ArchiveValue(std::make_shared<AccountMiniModel>(QStringLiteral("a@example.org"))));
  // The action stores a reference, row id 40 in account 7, and not the folder itself. The
  // reference can therefore outlive the folder.
  move->setOptionSecondValue(ArchiveValue(FolderMiniModel::initWithRowid(40, KnownFolders::kAccount)));
  rule->actionControllerx()->AddAction(move);
  bool done = false, saved = false;
  e.controller->save([&](bool s) {
    saved = s;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // The first save has to pass while the folder exists. Otherwise the later failure could not be
  // put down to its removal.
  ASSERT_TRUE(saved) << e.questions->told.join(u'\n').toStdString();
  // The folder is deleted on the server; the rule is shown and its name changed.
  e.folders->folders.removeLast();
  // Only the Inbox is left in the list, so the lookup of 40 finds nothing and the text is made
  // from the two ids in the reference.
  EXPECT_EQ(missingReference(move->optionSecondValue()), std::optional<QString>(QStringLiteral("(missing) folder 40 of account 7")));
  // Only the name changes. The save still validates the untouched action, and that is where it
  // fails.
  rule->setName(QStringLiteral("Alpha renamed"));
  done = false;
  e.controller->save([&](bool s) {
    saved = s;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_FALSE(saved);
  ASSERT_FALSE(e.questions->told.isEmpty());
  EXPECT_TRUE(e.questions->told.last().contains(QStringLiteral("has an invalid second value"))) << e.questions->told.last().toStdString();
  // The move action was added after the one from plainRule, so it is the last.
  const auto kept = rule->actionControllerx()->GetData().last()->optionSecondValue().objectAs<FolderMiniModel>();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->rowid(), 40) << "the reference stays until the user picks another";
}

struct DropCase {
  // Handed to the controller as literalQuirks.
  bool literal;
  // A gap is a place between rows: gap 0 lies above the first row and gap 4 below the last of
  // four.
  qint64 source, gap;
  QStringList after;  // empty: refused
};

// Makes a failing case read like "literal 0 to gap 3".
void PrintTo(const DropCase& c, std::ostream* os) {
  *os << (c.literal ? "literal " : "mended ") << c.source << " to gap " << c.gap;
}

class Drops : public ::testing::TestWithParam<DropCase> {};

TEST_P(Drops, MoveTheRuleAndStoreTheOrder) {
  const DropCase& c = GetParam();
  const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
  Editor e(names, c.literal);
  ASSERT_TRUE(pumpUntil([&] {
    bool d = false;
    e.controller->select(c.source, [&](bool) { d = true; });
    return d;
  }));
  bool done = false, moved = false;
  // The answer comes in two parts: the return value says at once whether the drop is accepted, and
  // the callback reports the move once it is stored.
  const bool started = e.controller->drop(c.source, c.gap, [&](bool m) {
    moved = m;
    done = true;
  });
  // A refused drop leaves the list alone. The test ends here, because waiting for the callback
  // only makes sense after an accepted drop.
  if (c.after.isEmpty()) {
    EXPECT_FALSE(started);
    EXPECT_EQ(e.names(), names);
    return;
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_TRUE(moved);
  EXPECT_EQ(e.names(), c.after);
  // The order survives a restart: read back from the file.
  auto again = RuleStorage::create({});
  QStringList reread;
  // A new storage knows nothing of the earlier list, so this order can only come from what was
  // written.
  for (const RulePtr& r : again->LoadModels(e.local.db)) reread << r->name().value_or(QString());
  EXPECT_EQ(reread, c.after);
  EXPECT_FALSE(e.controller->changed()) << "a move is not an edit";
}

// The results match taking the row out first and then inserting it. Moving A to gap 3 leaves B C
// D; inserting at 3 gives B C D A, while lowering the gap by one for the removed row gives B C A
// D. Gap 4 lies past the end of the three remaining rows unless it is lowered. From row 3 to gap 0
// nothing shifts, so both settings agree.
INSTANTIATE_TEST_SUITE_P(
    RulesEditController, Drops,
    ::testing::Values(
        // Row 0 to the gap under row 2: as first built it lands one place lower, under row 3.
        DropCase{true, 0, 3, {"B", "C", "D", "A"}}, DropCase{false, 0, 3, {"B", "C", "A", "D"}},
        // Below the last row: refused as first built, the end of the list otherwise.
        DropCase{true, 0, 4, {}}, DropCase{false, 0, 4, {"B", "C", "D", "A"}},
        DropCase{true, 3, 0, {"D", "A", "B", "C"}}, DropCase{false, 3, 0, {"D", "A", "B", "C"}}));

TEST(RulesEditController, OnlyStoredCombinationsCountAndARuleMayTakeItsOwnAgain) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  const int key = Qt::Key_J, mods = int(Qt::ControlModifier | Qt::AltModifier);
  const QVariantMap combo{{QStringLiteral("keyCode"), key}, {QStringLiteral("modifierFlags"), mods}};
  // Recorded on the working copy of Alpha: nothing stored yet, Beta may still take it.
  e.controller->recordKey(combo);
  bool done = false;
  e.controller->save([&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // An empty optional means the combination is free; otherwise it holds a text that ends with the
  // holder's name.
  EXPECT_FALSE(e.controller->keyTaken(key, mods)) << "Alpha records its own stored key again";
  done = false;
  e.controller->select(1, [&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  const std::optional<QString> taken = e.controller->keyTaken(key, mods);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->endsWith(QStringLiteral("Alpha"))) << taken->toStdString();
  // The same modifiers with another key are free: sharing Ctrl+Alt is no clash.
  EXPECT_FALSE(e.controller->keyTaken(Qt::Key_K, mods));
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

using namespace ruleseditortest;

// The keys that run are the stored ones: a combination typed on the working copy and thrown away
// leaves the stored one, and a duplicate starts without any.
TEST(RulesEditController, ADiscardedEditLeavesTheStoredKeyAndADuplicateHasNone) {
  Editor e({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  const auto combo = [](int key) {
    return QVariantMap{{QStringLiteral("keyCode"), key}, {QStringLiteral("modifierFlags"), int(Qt::ControlModifier | Qt::AltModifier)}};
  };
  e.controller->recordKey(combo(Qt::Key_1));
  bool done = false;
  e.controller->save([&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  e.controller->recordKey(combo(Qt::Key_2));
  // The storage's rule and the working copy are separate objects, so Key_2 on the copy does not
  // show here.
  EXPECT_EQ(e.storage->GetData().first()->shorcutRecord(), combo(Qt::Key_1)) << "the stored rule keeps its key while the copy is edited";
  e.questions->saves = {SaveAnswer::No};
  done = false;
  e.controller->select(1, [&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(e.storage->GetData().first()->shorcutRecord(), combo(Qt::Key_1));
  // Back on Alpha, duplicated: the copy holds no key.
  done = false;
  // Beta was not edited, so no question comes. If one did, the empty script would answer Cancel
  // and the selection would stay on Beta.
  e.controller->select(0, [&](bool) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  done = false;
  bool made = false;
  e.controller->duplicate([&](bool m) {
    made = m;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(made);
  // The duplicate is appended, so it is the last rule, and the original is still the first.
  EXPECT_TRUE(e.storage->GetData().last()->shorcutRecord().isEmpty());
  EXPECT_EQ(e.storage->GetData().first()->shorcutRecord(), combo(Qt::Key_1));
}

}  // namespace
}  // namespace skylark
