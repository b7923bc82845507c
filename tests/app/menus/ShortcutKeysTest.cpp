// The key monitor on real widgets: every single-key shortcut typed with the focus in each kind of
// widget (text input of every sort, editable web content, a read-only text view, the list), the
// monitor's steps and the key sets' edge cases, auto-repeat of destructive keys, and keys while a
// popup menu is open.
#include "MenuFixtures.h"

#include "app/menus/ShortcutKeys.h"
#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KFocus.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using Messages = QList<LightModelPtr>;

// Stands in for the program behind the shortcuts. Tests set the public fields directly, and each
// command performed is kept as one string, so a test compares plain string lists. Nothing here
// acts on a widget or message.
class FakeShortcutPorts final : public ShortcutPorts {
 public:
  Window window = Window::Main;
  QWidget *table = nullptr, *strip = nullptr, *web = nullptr;
  qsizetype accounts = 3;
  Messages selection;
  MessageMenuPrefs p;
  QStringList calls;
  // Mutable because messages() is const yet has to count its calls.
  mutable int reads = 0;
  // Empty until confirm() is called, and then holds only the latest callback. Nothing runs until
  // the test calls it, which lets a test check the moment between the question and the answer.
  std::function<void()> pendingConfirm;

  Window keyWindow() const override { return window; }
  QWidget* conversationTable() const override { return table; }
  QWidget* attachmentStrip() const override { return strip; }
  QWidget* bodyWebView() const override { return web; }
  qsizetype accountCount() const override { return accounts; }
  // The flag is ignored: whichever kind of selection is asked for, the same list comes back and
  // the read is counted.
  Messages messages(bool) const override {
    ++reads;
    return selection;
  }
  MessageMenuPrefs prefs() const override { return p; }
  void perform(KeyCommand command, const KeyCommandArgs& args) override {
    // The form is "command code count". Only the number of messages is kept, not which ones, so
    // one Reply to eleven messages ends in "0 11".
    calls << QStringLiteral("%1 %2 %3").arg(int(command)).arg(args.code).arg(args.messages.size());
  }
  void confirm(const QString&, const QString&, const QString&, std::function<void()> ok) override { pendingConfirm = std::move(ok); }
  QList<QKeyCombination> ruleKeys, ruleKeysRun;
  bool runRuleKey(const QKeyCombination& combination) override {
    // A combination not listed is turned down and not recorded, so ruleKeysRun holds exactly the
    // requests that were accepted, in order and with repeats.
    if (!ruleKeys.contains(combination)) return false;
    ruleKeysRun << combination;
    return true;
  }
};

// Builds the string perform() records for the same values. The two formats must stay alike, or
// every comparison of recorded commands fails.
QString call(KeyCommand c, qint64 code = 0, qsizetype n = 0) { return QStringLiteral("%1 %2 %3").arg(int(c)).arg(code).arg(n); }

// Puts one widget of each kind in a real, active window and hooks the key handler into the shared
// event monitor. Keys then travel through normal event delivery, and a test reads the outcome from
// ports.
class ShortcutKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto add = [&](QWidget* w) {
      w->setFocusPolicy(Qt::StrongFocus);
      // The layout belongs to the window, so adding a widget makes the window its parent and
      // owner. The raw pointers kept below are valid only as long as the window lives.
      layout->addWidget(w);
      return w;
    };
    line = static_cast<QLineEdit*>(add(new QLineEdit));
    text = static_cast<QTextEdit*>(add(new QTextEdit));
    readOnly = static_cast<QTextEdit*>(add(new QTextEdit));
    readOnly->setReadOnly(true);
    spin = static_cast<QSpinBox*>(add(new QSpinBox));
    combo = static_cast<QComboBox*>(add(new QComboBox));
    combo->setEditable(true);
    list = add(new QWidget);
    web = add(new QWidget);
    table = add(new QWidget);
    strip = add(new QWidget);
    ports->table = table;
    ports->strip = strip;
    ports->web = web;
    // Has to come before any focus() call: Qt reports a focus widget only inside the active
    // window.
    testing::activate(*window);
    // The cast to QKeyEvent relies on the KeyDown filter. The lambda captures this fixture, so the
    // token has to be given back before the fixture is destroyed.
    token = KEventMonitor::shared().addLocalMonitor(KEventMonitor::KeyDown, [this](QEvent* e) {
      return keys.handleKey(static_cast<QKeyEvent*>(e));
    });
  }
  void TearDown() override {
    // The monitor is shared by the whole process. Left registered, the lambda would be called in
    // later tests with a dead fixture.
    KEventMonitor::shared().removeMonitor(token);
    // Also covers a test that stopped early with the web widget still marked editable.
    KFocus::setEditableWebFocus(web, false);
  }
  // One press (and release) delivered to the focus widget, as the window system would.
  void type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}, bool repeat = false) {
    // Chosen once per call, so the release goes to the widget that got the press even if the press
    // moved the focus. With no focus widget the window receives both.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QKeyEvent press(QEvent::KeyPress, key, mods, text, repeat);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text, repeat);
    QCoreApplication::sendEvent(to, &release);
  }
  void focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    // A failure here returns from this helper only; the calling test records it and carries on.
    ASSERT_EQ(QApplication::focusWidget(), w);
  }
  LightModelPtr message() {
    auto m = std::make_shared<LightModel>();
    return m;
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* line = nullptr;
  QTextEdit *text = nullptr, *readOnly = nullptr;
  QSpinBox* spin = nullptr;
  QComboBox* combo = nullptr;
  QWidget *list = nullptr, *web = nullptr, *table = nullptr, *strip = nullptr;
  std::shared_ptr<FakeShortcutPorts> ports = std::make_shared<FakeShortcutPorts>();
  // Built from ports, so it must stay declared after it: members are initialised in declaration
  // order.
  ShortcutKeys keys{ports};
  std::uint64_t token = 0;
};

// The text is read as Latin-1 and is empty for keys that type nothing, such as Left and Delete.
struct TypedKey {
  int key;
  const char* text;
  QString expected;  // the command with the list focused and one message selected
};

TEST_F(ShortcutKeysTest, EveryShortcutInEveryKindOfWidget) {
  using K = KeyCommand;
  // The preferences keep their defaults here. Rows such as j need gmailShortcuts on by default,
  // since the next test shows j silent with it off.
  ports->selection = {message()};
  // The last number counts the messages handed over with the command, not those selected. One is
  // selected throughout, yet the Mark rows expect 0 while Mute, Reply, Forward and ReadWindow
  // expect 1.
  const TypedKey rows[] = {
      {Qt::Key_D, "d", call(K::DispatchMenu)},        {Qt::Key_G, "g", call(K::GoToFolderMenu)},
      {Qt::Key_O, "o", call(K::OpenMessage)},         {Qt::Key_Space, " ", call(K::OpenMessage)},
      {Qt::Key_Left, "", call(K::ShowReadingPane, 0)}, {Qt::Key_1, "1", call(K::ToggleFilter, 1)},
      {Qt::Key_2, "2", call(K::ToggleFilter, 2)},     {Qt::Key_3, "3", call(K::ToggleFilter, 3)},
      {Qt::Key_4, "4", call(K::ToggleFilter, 4)},     {Qt::Key_Slash, "/", call(K::SearchFolder)},
      {Qt::Key_L, "l", call(K::LabelMenu)},           {Qt::Key_V, "v", call(K::FolderMenu)},
      {Qt::Key_Delete, "", call(K::Archive)},         {Qt::Key_C, "c", call(K::NewMessage)},
      {Qt::Key_Return, "\r", call(K::ReadWindow, 0, 1)}, {Qt::Key_Y, "y", call(K::RemoveFromFolder)},
      {Qt::Key_NumberSign, "#", call(K::Trash)},      {Qt::Key_M, "m", call(K::Mute, 1, 1)},
      {Qt::Key_Plus, "+", call(K::Mark, 7)},          {Qt::Key_Minus, "-", call(K::Mark, 8)},
      {Qt::Key_Exclam, "!", call(K::Mark, 5)},        {Qt::Key_F, "f", call(K::Forward, 0, 1)},
      {Qt::Key_J, "j", call(K::NextRow)},             {Qt::Key_K, "k", call(K::PrevRow)},
      {Qt::Key_R, "r", call(K::Reply, 0, 1)},         {Qt::Key_S, "s", call(K::Mark, 3)},
      {Qt::Key_A, "a", call(K::ReplyAll, 0, 1)},      {Qt::Key_N, "n", call(K::NextBodyRow)},
      {Qt::Key_P, "p", call(K::PrevBodyRow)},         {Qt::Key_E, "e", call(K::Archive)},
      {Qt::Key_I, "i", call(K::Mark, 2)},             {Qt::Key_U, "u", call(K::Mark, 1)},
  };
  struct Focus {
    const char* name;
    QWidget* widget;
    bool editableWeb;
    bool takes;  // the shortcut fires with this focus
  };
  const Focus focuses[] = {
      {"line edit", line, false, false},     {"text edit", text, false, false},
      {"spin box", spin, false, false},      {"editable combo box", combo, false, false},
      {"editable web content", web, true, false}, {"read-only text", readOnly, false, true},
      {"message list", list, false, true},
  };
  // All 32 keys are typed in each of the 7 widgets. Five of these must record nothing for any key,
  // the other two exactly one command per key.
  for (const Focus& f : focuses) {
    KFocus::setEditableWebFocus(web, f.editableWeb);
    for (const TypedKey& r : rows) {
      // Focus is set again before every key, so a key that moves it cannot spoil the rows after
      // it.
      focus(f.widget);
      ports->calls.clear();
      // Plus, exclamation mark and number sign are sent with Shift, as on keyboards where they are
      // shifted characters, so the handler must accept them with that modifier.
      type(r.key, r.key == Qt::Key_Plus || r.key == Qt::Key_Exclam || r.key == Qt::Key_NumberSign ? Qt::ShiftModifier : Qt::NoModifier,
           QString::fromLatin1(r.text));
      const QStringList expected = f.takes ? QStringList{r.expected} : QStringList{};
      EXPECT_EQ(ports->calls, expected) << f.name << " key " << r.text << " (" << r.key << ")";
    }
    KFocus::setEditableWebFocus(web, false);
  }
  // The letters typed went into the field.
  EXPECT_FALSE(line->text().isEmpty());
  // j is also the NextRow shortcut, so finding it in the field shows the key was passed on to the
  // widget and not merely ignored.
  EXPECT_TRUE(line->text().contains(QLatin1Char('j')));
}

TEST_F(ShortcutKeysTest, TheMonitorsStepsAndTheKeySetsEdges) {
  using K = KeyCommand;
  using W = ShortcutPorts::Window;
  const LightModelPtr lm = message();
  // One key press with the state it meets. Window, selection and gmailShortcuts are set anew for
  // each case; an empty calls list means the key must trigger no command.
  struct Case {
    const char* name;
    W window;
    QWidget* focus;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool selected;
    bool gmail;
    QStringList calls;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Many rows are pairs differing in one condition: o closes a reader from the list but not from
  // the strip. With three accounts, Alt+2 records code 2 and Alt+5 nothing. Ctrl with a letter
  // carries a control character as text, for example \x05 for E, so the letter has to be taken
  // from the key code.
  const Case cases[] = {
      {"Alt+2 chooses the third entry", W::Main, list, Qt::Key_2, Qt::AltModifier, "2", true, true, {call(K::SelectAccount, 2)}},
      {"Alt+5 has no account", W::Main, list, Qt::Key_5, Qt::AltModifier, "5", true, true, {}},
      {"Alt+1 in another window", W::Other, line, Qt::Key_1, Qt::AltModifier, "1", true, true, {call(K::SelectAccount, 1)}},
      {"Ctrl+Shift+D sends from the composer's body", W::Composer, text, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "\x04",
       true, true, {call(K::SendComposer)}},
      {"Ctrl+Shift+D in the main window", W::Main, list, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "\x04", true, true, {}},
      {"o closes a reader", W::Reader, list, Qt::Key_O, none, "o", true, true, {call(K::CloseReader)}},
      {"Shift+O closes a reader", W::Reader, list, Qt::Key_O, Qt::ShiftModifier, "O", true, true, {call(K::CloseReader)}},
      {"Ctrl+O closes a reader", W::Reader, list, Qt::Key_O, Qt::ControlModifier, "\x0f", true, true, {call(K::CloseReader)}},
      {"o with the attachment strip", W::Reader, strip, Qt::Key_O, none, "o", true, true, {}},
      {"Escape closes a reader", W::Reader, list, Qt::Key_Escape, none, "\x1b", true, true, {call(K::CloseReader)}},
      {"Escape in the main window", W::Main, list, Qt::Key_Escape, none, "\x1b", true, true, {}},
      {"Right goes to the conversation table", W::Main, table, Qt::Key_Right, none, "", true, true, {}},
      {"Left hides the reading pane", W::Main, table, Qt::Key_Left, none, "", true, true, {call(K::ShowReadingPane, 0)}},
      {"Space goes to the strip", W::Main, strip, Qt::Key_Space, none, " ", true, true, {}},
      {"the second set off", W::Main, list, Qt::Key_J, none, "j", true, false, {}},
      {"the base set stays on", W::Main, list, Qt::Key_V, none, "v", true, false, {call(K::FolderMenu)}},
      {"s with nothing selected", W::Main, list, Qt::Key_S, none, "s", false, true, {}},
      {"Return with nothing selected", W::Main, list, Qt::Key_Return, none, "\r", false, true, {}},
      {"Backspace with the body focused", W::Main, web, Qt::Key_Backspace, none, "\b", true, true, {call(K::Archive)}},
      {"Backspace elsewhere", W::Main, list, Qt::Key_Backspace, none, "\b", true, true, {}},
      {"a letter in the preferences", W::Other, list, Qt::Key_E, none, "e", true, true, {}},
      {"l from a reader", W::Reader, list, Qt::Key_L, none, "l", true, true, {call(K::LabelMenu)}},
      {"j from a reader is the main window's", W::Reader, list, Qt::Key_J, none, "j", true, true, {}},
      {"Ctrl+E is the menu's", W::Main, list, Qt::Key_E, Qt::ControlModifier, "\x05", true, true, {}},
  };
  for (const Case& c : cases) {
    ports->window = c.window;
    ports->selection = c.selected ? Messages{lm} : Messages{};
    ports->p.gmailShortcuts = c.gmail;
    ports->calls.clear();
    focus(c.focus);
    type(c.key, c.mods, QString::fromLatin1(c.text));
    EXPECT_EQ(ports->calls, c.calls) << c.name;
  }
}

// The preferences add up: each one set stays on for the keys typed after it.
TEST_F(ShortcutKeysTest, PreferencesTurnKeysAround) {
  using K = KeyCommand;
  ports->selection = {message()};
  focus(list);
  ports->p.invertedArchive = true;
  type(Qt::Key_Delete);
  focus(web);
  type(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));  // left to the body
  focus(list);
  ports->p.invertedConversation = true;
  type(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
  ports->p.replyAll = true;
  type(Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
  // Four keys give three commands. Backspace in the body adds none while invertedArchive is on,
  // although the previous test has it archive with that preference untouched.
  EXPECT_EQ(ports->calls, QStringList({call(K::Trash), call(K::PrevBodyRow), call(K::ReplyAll, 0, 1)}));
}

TEST_F(ShortcutKeysTest, HeldDestructiveKeysActOnce) {
  ports->selection = {message()};
  focus(list);
  type(Qt::Key_NumberSign, Qt::ShiftModifier, QStringLiteral("#"));
  // type() sends a release after every press, so only the auto-repeat flag tells these five from
  // fresh presses. Tracking which keys are down would not be enough.
  for (int i = 0; i < 5; ++i) type(Qt::Key_NumberSign, Qt::ShiftModifier, QStringLiteral("#"), true);
  // The first Delete is a fresh press and the other two are repeats, so one Archive is expected.
  for (int i = 0; i < 3; ++i) type(Qt::Key_Delete, Qt::NoModifier, {}, i > 0);
  // A held navigation key still repeats.
  for (int i = 0; i < 3; ++i) type(Qt::Key_J, Qt::NoModifier, QStringLiteral("j"), i > 0);
  EXPECT_EQ(ports->calls, QStringList({call(KeyCommand::Trash), call(KeyCommand::Archive), call(KeyCommand::NextRow),
                                       call(KeyCommand::NextRow), call(KeyCommand::NextRow)}));
}

TEST_F(ShortcutKeysTest, KeysInAnOpenPopupMenuAreTheMenus) {
  ports->selection = {message()};
  focus(list);
  QMenu menu;
  menu.addAction(QStringLiteral("Entry"));
  // popup() returns at once, unlike exec(), so the test can send keys while the menu is open.
  menu.popup(window->mapToGlobal(QPoint(10, 10)));
  // Without an open popup the check at the end would say nothing about menus, so the test stops
  // here.
  ASSERT_TRUE(QApplication::activePopupWidget());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
  // e with the list focused normally archives. The press is sent to the list and then to the menu,
  // and neither may record a command.
  QCoreApplication::sendEvent(list, &press);
  QCoreApplication::sendEvent(&menu, &press);
  menu.close();
  EXPECT_TRUE(ports->calls.isEmpty());
}

TEST_F(ShortcutKeysTest, ManyRepliesAskFirstAndTheSelectionIsReadOnce) {
  Messages many;
  for (int i = 0; i < 11; ++i) many << message();
  ports->selection = many;
  focus(list);
  // Reset after focusing, so that only reads caused by the key itself are counted.
  ports->reads = 0;
  type(Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
  EXPECT_EQ(ports->reads, 1);
  EXPECT_TRUE(ports->calls.isEmpty());
  // Has to be an ASSERT: calling an empty std::function on the next line would throw.
  ASSERT_TRUE(ports->pendingConfirm);
  ports->pendingConfirm();
  // All eleven messages arrive in a single Reply, and only once the question is answered.
  EXPECT_EQ(ports->calls, QStringList({call(KeyCommand::Reply, 0, 11)}));
}

}  // namespace
TEST_F(ShortcutKeysTest, AStoredRulesCombinationRunsTheRuleOnceAndAPlainKeyStaysTheLists) {
  focus(list);
  // Plain J is listed too, so the fake would accept and record it if asked. Its absence from
  // ruleKeysRun therefore shows that a key without modifiers is not offered to the rules.
  ports->ruleKeys = {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N), QKeyCombination(Qt::NoModifier, Qt::Key_J)};
  type(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("n"));
  type(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("n"), true);  // held down
  type(Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
  // Three presses leave one entry: the held repeat of Ctrl+Alt+N must not run the rule again. What
  // J does instead is not checked here.
  EXPECT_EQ(ports->ruleKeysRun, QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N)});
}

}  // namespace skylark
