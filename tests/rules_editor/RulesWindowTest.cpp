// The rules window on the offscreen platform: the list of stored rules with their states and
// the first selected, the pane showing the working copy's rows, the enable switch turned back
// after a refusal, the recorder refusing a combination another rule holds; and the stored rules'
// keys, which never take a plain letter typed into a text field; rules that could not be read,
// said in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>

#include "RulesEditorSupport.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/ui/KTextField.h"
#include "rules/editor/RuleKeyBindings.h"
#include "rules/editor/RuleRows.h"
#include "rules/editor/RulesWindow.h"
#include "rules/model/CustomSoundModel.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

using namespace ruleseditortest;

// Every sheet answered at once with its first button ("Yes", "Ok").
struct AnswerFirst {
  // One entry for each sheet, message and informative text joined by " | ", in the order they came
  // up.
  QStringList seen;
  // The answer function that was set earlier, put back by the destructor so that this one does not
  // reach into other tests.
  KAlert::AutoAnswer before;
  AnswerFirst() {
    // The function captures this, so the object has to stay where it is until the destructor has
    // taken the function out again.
    before = KAlert::setAutoAnswer([this](const KAlert& alert) -> std::optional<int> {
      seen << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
      // The index of the button to press, counted from 0.
      return 0;
    });
  }
  ~AnswerFirst() { KAlert::setAutoAnswer(before); }
};

// The Editor supplies the file, the storage and the folders. Its controller is replaced by one
// whose questions are shown as sheets of the real window, so the scripted answers play no part in
// these tests.
struct Window {
  // Declared first and so destroyed last: the storage and the shared folder service outlast the
  // other members.
  Editor e;
  std::shared_ptr<RulesWindowQuestions> questions = std::make_shared<RulesWindowQuestions>();
  RulesWindow* window = nullptr;
  // Without menus the pop-ups are offered no accounts, groups or custom sounds.
  explicit Window(const QStringList& names, RuleMenuSources menus = {}) : e(names) {
    RulesEditController::Ports p;
    p.storage = e.storage;
    p.questions = questions;
    e.controller = RulesEditController::create(std::move(p));
    RulesWindow::Ports w;
    w.controller = e.controller;
    w.menus = std::move(menus);
    window = new RulesWindow(std::move(w));
    // Controller and questions are needed to build the window, and the questions need the window
    // for their sheets. Handing it over afterwards breaks that circle.
    questions->setWindow(window);
    window->show();
  }
  // The window has no parent that would delete it. It goes here, before any member is destroyed,
  // because it uses the controller.
  ~Window() { delete window; }
};

TEST(RulesWindow, ListsTheStoredRulesInOrderWithTheFirstSelectedAndItsRows) {
  Window w({QStringLiteral("Default"), QStringLiteral("Newsletters"), QStringLiteral("Receipts")});
  EXPECT_EQ(w.e.controller->selectedRow(), 0);
  EXPECT_EQ(w.window->nameField()->stringValue(), QStringLiteral("Default"));
  EXPECT_TRUE(w.window->removeButton()->isEnabled());
  // plainRule gives two conditions, the account one first and then "From contains news@", so index
  // 1 is the text condition.
  ASSERT_EQ(w.window->conditionRows().size(), 2);
  EXPECT_EQ(w.window->conditionRows()[1]->shownText(), QStringLiteral("From contains news@"));
  ASSERT_EQ(w.window->actionRows().size(), 1);
  // isVisibleTo asks whether the button would show if the window did, so the answer does not
  // depend on the window being on a screen.
  EXPECT_FALSE(w.window->conditionRows().first()->removeButton()->isVisibleTo(w.window)) << "the first row keeps its condition";
  EXPECT_EQ(RulesEditController::stateText(*w.e.storage->GetData().first()), QStringLiteral("Disabled"));
  // A click on the second row moves the selection: nothing was changed.
  w.window->list()->clickRow(1);
  // No wait is needed: with no edit pending there is neither a question nor a save, and the
  // selection has moved when the click returns.
  EXPECT_EQ(w.e.controller->selectedRow(), 1);
  EXPECT_EQ(w.window->nameField()->stringValue(), QStringLiteral("Newsletters"));
  EXPECT_TRUE(w.window->recentRunTexts().contains(QStringLiteral("No automatic runs yet.")));
}

TEST(RulesWindow, RulesThatCouldNotBeReadAreSaidInTheWindow) {
  Window w({QStringLiteral("Kept")});
  // The next start's read fails at the table's first row.
  for (const char* sql : {"alter table Rule rename to RuleRows",
                          "create view Rule as select idx, name, infox, json('not json') as broken from RuleRows"})
    ASSERT_TRUE(w.e.local.db->Generic(QString::fromLatin1(sql))) << sql;
  // Loading again into the same storage plays the part of the next start. The controller then has
  // to reload and the window to refresh before the message can be seen.
  w.e.storage->LoadModels(w.e.local.db);
  w.e.controller->reload();
  w.window->refresh();
  ASSERT_FALSE(w.window->recentRunTexts().isEmpty());
  EXPECT_TRUE(w.window->recentRunTexts().first().startsWith(QStringLiteral("The rules could not be read: ")))
      << w.window->recentRunTexts().join(u'|').toStdString();
  EXPECT_TRUE(w.window->recentRunTexts().first().endsWith(QStringLiteral("They are read again at the next start.")));
}

TEST(RulesWindow, AddingAConditionRowShowsItsRemoveButtonAndTheEditPends) {
  Window w({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  // The condition is added to the model behind the window's back, so the row appears only after
  // the refresh.
  w.e.controller->tempRule()->conditionControllerx()->AddCondition(ConditionModel::initWithRule(w.e.controller->tempRule(), false));
  w.window->refresh();
  ASSERT_EQ(w.window->conditionRows().size(), 3);
  EXPECT_TRUE(w.window->conditionRows().last()->removeButton()->isVisibleTo(w.window));
  // Nobody told the controller about the new condition; changed() finds it on the working copy.
  EXPECT_TRUE(w.e.controller->changed());
}

TEST(RulesWindow, TheEnableSwitchShowsTheFlagAfterARefusal) {
  // Declared before the window and so destroyed after it: a sheet that comes up while the window
  // goes away still gets its answer.
  AnswerFirst answers;
  Window w({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  const RulePtr rule = w.e.controller->tempRule();
  const ActionPtr exportAction = ActionModel::initWithRule(rule);
  // 200 is the export action, the kind that keeps a rule from being enabled.
  exportAction->setActionType(200);
  exportAction->setOptionFirstValue(QStringLiteral("/tmp"));
  rule->actionControllerx()->AddAction(exportAction);
  // A click flips the check box by itself, so the window has to set it back once the controller
  // has refused.
  w.window->enableSwitch()->performClick();
  EXPECT_EQ(w.window->enableSwitch()->state(), kOffState) << "the switch says what the rule is";
  EXPECT_FALSE(rule->enabledx());
  // The sheet may come up only after the click has returned, so the queue has to run first.
  ASSERT_TRUE(pumpUntil([&] { return !answers.seen.isEmpty(); }));
  EXPECT_TRUE(answers.seen.first().contains(QStringLiteral("export"))) << answers.seen.first().toStdString();
}

TEST(RulesWindow, TheRecorderRefusesACombinationAnotherStoredRuleHolds) {
  AnswerFirst answers;
  Window w({QStringLiteral("Alpha"), QStringLiteral("Beta")});
  // Alpha's combination recorded and saved, as the pane does it.
  w.e.controller->recordKey({{QStringLiteral("keyCode"), int(Qt::Key_N)}, {QStringLiteral("modifierFlags"), int(Qt::ControlModifier | Qt::ShiftModifier)}});
  bool saved = false;
  w.e.controller->save([&](bool s) { saved = s; });
  // The flag takes the save's own result, so a refused save would let this wait run out instead of
  // going on.
  ASSERT_TRUE(pumpUntil([&] { return saved; }));
  w.window->list()->clickRow(1);
  ASSERT_EQ(w.e.controller->selectedRow(), 1);
  KShortcutRecorder* recorder = w.window->recorder();
  recorder->beginRecording();
  // record() returns whether the combination was accepted. Alpha's stored one is refused, and
  // neither the recorder nor Beta's working copy keeps anything of it.
  EXPECT_FALSE(recorder->record(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_FALSE(recorder->hasValue());
  EXPECT_TRUE(w.e.controller->tempRule()->shorcutRecord().isEmpty());
  ASSERT_TRUE(pumpUntil([&] { return !answers.seen.isEmpty(); }));
  EXPECT_TRUE(answers.seen.first().endsWith(QStringLiteral("Alpha"))) << answers.seen.first().toStdString();
  // A plain letter no rule holds is recorded, on the working copy only.
  recorder->beginRecording();
  // A key without modifiers may be recorded. Keeping such keys out of text fields is the job of
  // RuleKeyBindings, tested below.
  EXPECT_TRUE(recorder->record(Qt::Key_Q, Qt::NoModifier));
  EXPECT_EQ(w.e.controller->tempRule()->shorcutRecord().value(QStringLiteral("keyCode")).toInt(), int(Qt::Key_Q));
  // Row 1 of the storage is Beta as stored. It stays without a key until the working copy is
  // saved.
  EXPECT_TRUE(w.e.storage->GetData()[1]->shorcutRecord().isEmpty());
}

// Builds a rule in memory only; nothing goes to a file. The idx tells the rules apart in the list
// of those that ran, and mods 0 means a plain key.
RulePtr keyed(const QString& name, qint64 idx, int key, int mods) {
  RulePtr r = plainRule(name);
  r->setIdx(idx);
  r->AssignShorcutRecord({{QStringLiteral("keyCode"), key}, {QStringLiteral("modifierFlags"), mods}});
  return r;
}

TEST(RuleKeyBindings, OnlyStoredRulesRegisterAndPlainKeysStayOutOfTextFields) {
  QWidget main;
  main.resize(400, 300);
  auto* list = new QWidget(&main);
  // A bare QWidget takes no focus by default. Without this the setFocus calls below would do
  // nothing and the plain key would not be tried on the list.
  list->setFocusPolicy(Qt::StrongFocus);
  list->resize(200, 200);
  auto* search = new QLineEdit(&main);  // a field of the main window, as a composer's text is
  search->move(210, 0);
  main.show();
  QList<qint64> ran;
  // The callback only notes the rule's idx, so the order and number of runs can be compared.
  RuleKeyBindings keys([&](const RulePtr& r) { ran << r->idx(); });
  // The first target is the window in which the keys work, the second the widgets that accept
  // plain ones.
  keys.setTargets(&main, {list});
  keys.rebuild({keyed(QStringLiteral("On j"), 1, Qt::Key_J, 0), keyed(QStringLiteral("On Ctrl+Alt+J"), 2, Qt::Key_J, int(Qt::ControlModifier | Qt::AltModifier)),
                keyed(QStringLiteral("Twin"), 3, Qt::Key_J, 0)});
  // Three rules are given but two keys registered: "On j" and "Twin" both want plain J, and
  // "Twin", coming later, gets nothing.
  ASSERT_EQ(keys.registered().size(), 2) << "two rules cannot hold one key: the first keeps it";
  // Qt delivers focus and shortcuts in the active window, so it is made active before any key is
  // sent.
  QApplication::setActiveWindow(&main);
  search->setFocus();
  QTest::keyClick(search, Qt::Key_J);
  EXPECT_EQ(search->text(), QStringLiteral("j")) << "the letter stays in the text";
  EXPECT_TRUE(ran.isEmpty());
  list->setFocus();
  QTest::keyClick(list, Qt::Key_J);
  // Rule 1 ran and rule 3 did not, although both ask for plain J.
  EXPECT_EQ(ran, QList<qint64>{1});
  // Sent to the text field on purpose: the same J that was typed as a letter above now runs rule
  // 2.
  QTest::keyClick(search, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(ran, (QList<qint64>{1, 2})) << "a combination with Control works anywhere";
  // Paused while a combination is recorded.
  keys.setPaused(true);
  QTest::keyClick(list, Qt::Key_J);
  EXPECT_EQ(ran.size(), 2);
  keys.setPaused(false);
  // A removed rule's key stops.
  keys.rebuild({keyed(QStringLiteral("On Ctrl+Alt+J"), 2, Qt::Key_J, int(Qt::ControlModifier | Qt::AltModifier))});
  // rebuild() replaces the whole set instead of adding to it. Plain J is not in the new one, so
  // the count stays at 2.
  QTest::keyClick(list, Qt::Key_J);
  EXPECT_EQ(ran.size(), 2);
}

// ---- drawing

ConditionPtr conditionOf(const RulePtr& rule, qint64 clause, qint64 option, const QString& text) {
  // Clause and option are the codes the pop-ups stand for. Clause 1 with option 2 and the text
  // news@, for one, is shown as "From does not contain news@".
  const ConditionPtr c = ConditionModel::initWithRule(rule, false);
  c->setClause(clause);
  c->setOption(option);
  c->setOptionText(text);
  // Conditions are appended, so the rows appear in the order of the calls.
  rule->conditionControllerx()->AddCondition(c);
  return c;
}

// Appends an action of the given type. Type 21 with the value 5, for one, is shown as "Mark as
// Flagged Blue".
ActionPtr actionOf(const RulePtr& rule, qint64 type, const ArchiveValue& first = {}) {
  const ActionPtr a = ActionModel::initWithRule(rule);
  a->setActionType(type);
  // A null value means the caller gave none, and the action then keeps what initWithRule set.
  if (!first.isNull()) a->setOptionFirstValue(first);
  rule->actionControllerx()->AddAction(a);
  return a;
}

// The working copy edited into `rule`'s shape, shown, and the window drawn.
QImage drawn(Window& w) {
  // The tests edit the model directly, so the rows have to be built again before the picture is
  // taken.
  w.window->refresh();
  // Lets pending layout and paint events run. Without it the grab could show the rows before they
  // are in place.
  QCoreApplication::processEvents();
  return w.window->grab().toImage();
}

TEST(RulesWindowDrawing, TheWindowWithThreeRulesAndDefaultSelected) {
  Window w({QStringLiteral("Default"), QStringLiteral("Newsletters"), QStringLiteral("Receipts")});
  testing::expectGolden(drawn(w), QStringLiteral("tests/data/golden/ui/rules-window-three-rules.png"));
}

TEST(RulesWindowDrawing, ARuleWithThreeConditionsAndThreeActions) {
  Window w({QStringLiteral("Three by three")});
  const RulePtr rule = w.e.controller->tempRule();
  // The third condition, after the two that plainRule made.
  conditionOf(rule, 4, 3, QStringLiteral("Invoice"));
  // The action from plainRule goes, so that the three added below are the only ones.
  rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().first());
  actionOf(rule, 20);
  actionOf(rule, 21, qint64(2));
  actionOf(rule, 32);
  ASSERT_EQ(rule->conditionControllerx()->GetData().size(), 3);
  ASSERT_EQ(rule->actionControllerx()->GetData().size(), 3);
  testing::expectGolden(drawn(w), QStringLiteral("tests/data/golden/ui/rules-window-three-by-three.png"));
}

TEST(RulesWindowDrawing, EachConditionAndActionRowKind) {
  Window w({QStringLiteral("Every kind")});
  const RulePtr rule = w.e.controller->tempRule();
  // Takes out the "From" condition and leaves the account one as row 0. The first condition added
  // below is therefore row 1.
  rule->conditionControllerx()->RemoveCondition(rule->conditionControllerx()->GetData().last());
  conditionOf(rule, 1, 2, QStringLiteral("news@"));  // text
  conditionOf(rule, 11, 51, QStringLiteral("30"));   // days
  conditionOf(rule, 51, 24, {});                     // attachment type
  conditionOf(rule, 32, 0, {});                      // group (no groups offered)
  conditionOf(rule, 100, 0, {});                     // none
  rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().first());
  actionOf(rule, 1);                         // folder (no accounts offered)
  actionOf(rule, 21, qint64(5));             // flag
  actionOf(rule, 30, ArchiveValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Glass"))));
  actionOf(rule, 10);                        // reply
  actionOf(rule, 200, QStringLiteral("/tmp/exports"));
  actionOf(rule, 32);                        // none
  // Drawn before the rows are fetched, because the refresh inside drawn() brings them in line with
  // the model.
  const QImage image = drawn(w);
  const QList<RuleItemRow*> conditions = w.window->conditionRows();
  // The account row plus the five added. Rows 1, 2, 3 and 5 are compared by text; the group row,
  // 4, is covered by the picture alone.
  ASSERT_EQ(conditions.size(), 6);
  EXPECT_EQ(conditions[1]->shownText(), QStringLiteral("From does not contain news@"));
  EXPECT_EQ(conditions[2]->shownText(), QStringLiteral("Date is older than days 30"));
  EXPECT_TRUE(conditions[2]->findChildren<KLabel*>().first()->isVisibleTo(w.window)) << "\"Days Old\" after the number";
  EXPECT_EQ(conditions[3]->shownText(), QStringLiteral("Attachment type Image"));
  EXPECT_EQ(conditions[5]->shownText(), QStringLiteral("Every message"));
  const QList<RuleItemRow*> actions = w.window->actionRows();
  ASSERT_EQ(actions.size(), 6);
  // The action from plainRule was removed, so the folder action is row 0 and the flag row 1.
  EXPECT_EQ(actions[1]->shownText(), QStringLiteral("Mark as Flagged Blue"));
  EXPECT_EQ(actions[2]->shownText(), QStringLiteral("Play Sound Glass"));
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/rules-window-row-kinds.png"));
}

TEST(RulesWindowDrawing, TheSoundMenuListsTwoCustomSounds) {
  QTemporaryDir sounds;
  // No file is written at either path. The menu titles come from the file names, so Bell.aiff is
  // listed as "Bell".
  const QString bell = sounds.filePath(QStringLiteral("Bell.aiff")), chime = sounds.filePath(QStringLiteral("Chime.wav"));
  RuleMenuSources menus;
  // The paths are captured by value, so the function stays usable after it has been copied into
  // the window's menus.
  menus.customSounds = [bell, chime] {
    return QList<std::shared_ptr<CustomSoundModel>>{CustomSoundModel::initWithPath(bell), CustomSoundModel::initWithPath(chime)};
  };
  Window w({QStringLiteral("Sounds")}, menus);
  const RulePtr rule = w.e.controller->tempRule();
  rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().first());
  // The rule keeps an archived sound, while the menu function makes new objects at each call. The
  // selected item therefore has to be found by what the sound holds, not by its pointer.
  actionOf(rule, 30, ArchiveValue(CustomSoundModel::initWithPath(chime)));
  const QImage image = drawn(w);
  // Fetched after drawn(), whose refresh fills the pop-up from the edited action.
  KPopUpButton* sound = w.window->actionRows().first()->firstPopUp();
  QStringList titles;
  for (const KPopUpItem& item : sound->items()) titles << item.title;
  EXPECT_TRUE(titles.contains(QStringLiteral("Bell")) && titles.contains(QStringLiteral("Chime"))) << titles.join(u',').toStdString();
  // The last entry is a command and not a sound, so it has to stay below the custom sounds.
  EXPECT_EQ(titles.last(), QStringLiteral("Add/Remove Custom Sounds..."));
  EXPECT_EQ(sound->titleOfSelectedItem(), QStringLiteral("Chime")) << "the stored sound is shown";
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/rules-window-sound-menu.png"));
}

}  // namespace
}  // namespace skylark
