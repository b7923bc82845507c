// The compose companion's form offscreen, as a user drives it: the suggestion list under the To
// field with arrows, Return, Tab and Escape; Send disabled without a recipient; an alias chosen in
// From sending as itself; the program's refusal keeping the form with its text; and what the form
// starts with (the copies in a request folder of their own, refused items with their reasons),
// gone again on Cancel.
#include "ComposeForm.h"
#include "ComposeStart.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ComposeTestRecords.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

// The keys of a command URL, decoded (the program's decoder lives in the program).
QMap<QString, QString> keysOf(const QString& url) {
  QMap<QString, QString> out;
  // Without a question mark indexOf gives -1, so the text is read from index 0 as a whole.
  for (const QString& pair : url.mid(url.indexOf(u'?') + 1).split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(u'=');
    // The pair is split before it is decoded, so an encoded separator stays inside its value:
    // "to=a%3Db" gives "a=b" under "to". Pairs without "=" or with an empty key are skipped, and a
    // repeated key keeps its last value.
    if (eq > 0) out.insert(QUrl::fromPercentEncoding(pair.left(eq).toUtf8()), QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
  }
  return out;
}

// Lets queued main-thread work run while waiting, for ten seconds at most. Tests use it where a
// result arrives some time after the key or click that caused it.
bool pumpUntil(const std::function<bool()>& condition) { return MainQueue::shared()->pumpUntil(condition, 10s); }

using composetest::address;

ExtensionAccount account(const char* mail, bool enabled, qint64 type, QStringList aliases = {}) {
  ExtensionAccount a;
  a.mail = QString::fromUtf8(mail);
  a.enabled = enabled;
  a.type = type;
  for (const QString& m : aliases) {
    ExtensionAlias alias;
    alias.mail = m;
    // The alias names its owner, because a message sent from an alias still has to say which
    // account carries it.
    alias.account = a.mail;
    a.aliases.append(alias);
  }
  return a;
}

ComposeForm::Setup setup() {
  ComposeForm::Setup s;
  // One disabled account with an alias, one enabled account of type 3, one with two aliases and
  // one of type 1. The From field is expected to offer just the last two accounts and the aliases.
  s.accounts = {account("off@example.org", false, 0, {"off-alias@example.org"}), account("local@example.org", true, 3),
                account("me@example.org", true, 0, {"alias1@example.org", "alias2@example.org"}),
                account("pop@example.org", true, 1)};
  // The last number is the one shown in brackets in a suggestion, and the higher one is listed
  // first. "ann" matches Ann by first name and Carl Annis by surname.
  s.book.addresses = {address("ann@example.org", "Ann", "Lee", 3), address("carl@example.org", "Carl", "Annis", 9),
                      address("dee@example.org", "Dee", "Ng", 1)};
  return s;
}

// The URLs handed to the program, and the verdict it gives.
struct Program {
  // Guards urls and verdict: the send port uses both while a test may be polling count() or
  // changing the verdict.
  std::mutex mutex;
  QStringList urls;
  Error verdict;
  // The port keeps a pointer to this object, so a Program has to outlive the form; tests declare
  // it before Shown, which is then destroyed first.
  ComposeForm::Ports ports() {
    ComposeForm::Ports p;
    p.send = [this](const QString& url) {
      std::lock_guard l(mutex);
      // The URL is recorded even when the verdict is a refusal, so count() counts attempts and not
      // successes.
      urls << url;
      return verdict;
    };
    return p;
  }
  int count() {
    std::lock_guard l(mutex);
    return int(urls.size());
  }
};

struct Shown {
  ComposeForm form;
  // Empty while the form is open, then true after sending and false after a cancel.
  std::optional<bool> finished;
  Shown(ComposeForm::Setup s, ComposeForm::Ports p) : form(std::move(s), std::move(p)) {
    QObject::connect(&form, &ComposeForm::finished, [this](bool sent) { finished = sent; });
    form.show();
    form.activateWindow();
    // An expectation and not an assertion, since GoogleTest's fatal assertions return from the
    // function and can't be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.to()->lineEdit()->setFocus();
  }
  // Keys must go to the line edit inside the To field, not to the field around it.
  QWidget* typing() { return form.to()->lineEdit(); }
  QStringList tokens() {
    QStringList out;
    for (const KToken& t : form.to()->tokens()) out << t.mail;
    return out;
  }
};

TEST(ComposeForm, SuggestionKeysInTheToField) {
  Program program;
  Shown s(setup(), program.ports());
  QTest::keyClicks(s.typing(), QStringLiteral("ann"));
  QListWidget* list = s.form.suggestionList();
  // The list opens some time after the typing, so its rows can't be read straight away.
  ASSERT_TRUE(pumpUntil([&] { return list->isVisible(); }));
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("Carl Annis <carl@example.org>(9)"));
  EXPECT_EQ(list->currentRow(), 0);
  // Below the field, as wide as it.
  EXPECT_GT(list->geometry().top(), s.form.to()->geometry().bottom());
  EXPECT_EQ(list->width(), s.form.to()->width());
  QTest::keyClick(s.typing(), Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);
  QTest::keyClick(s.typing(), Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);  // kept within the rows
  QTest::keyClick(s.typing(), Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), 0);
  // Back to row 1, which is Ann; Return then takes the highlighted row, turns it into a token and
  // clears the typed letters.
  QTest::keyClick(s.typing(), Qt::Key_Down);
  QTest::keyClick(s.typing(), Qt::Key_Return);
  EXPECT_EQ(s.tokens(), QStringList{"ann@example.org"});
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(s.form.to()->typedText().isEmpty());

  // Escape closes the list and leaves the form; a second Escape cancels it.
  QTest::keyClicks(s.typing(), QStringLiteral("de"));
  ASSERT_TRUE(pumpUntil([&] { return list->isVisible(); }));
  QTest::keyClick(s.typing(), Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(s.form.isVisible());
  // Tests that the optional is empty, meaning the form has not ended; it does not compare a stored
  // false.
  EXPECT_FALSE(s.finished);
  // Arrows with the list closed change nothing.
  QTest::keyClick(s.typing(), Qt::Key_Down);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(s.tokens(), QStringList{"ann@example.org"});

  // Tab takes the row and goes on to Subject.
  QTest::keyClick(s.typing(), Qt::Key_Backspace);
  QTest::keyClick(s.typing(), Qt::Key_Backspace);
  QTest::keyClicks(s.typing(), QStringLiteral("car"));
  // Visibility alone could be met by rows for a shorter text, so the wait also asks for the single
  // match.
  ASSERT_TRUE(pumpUntil([&] { return list->isVisible() && list->count() == 1; }));
  QTest::keyClick(s.typing(), Qt::Key_Tab);
  EXPECT_EQ(s.tokens(), (QStringList{"ann@example.org", "carl@example.org"}));
  EXPECT_TRUE(s.form.subject()->hasFocus());

  // Tab moved the focus to Subject. Back in To the list is closed, so one Escape now cancels the
  // form.
  s.form.to()->lineEdit()->setFocus();
  QTest::keyClick(s.typing(), Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return s.finished.has_value(); }));
  EXPECT_FALSE(*s.finished);
  EXPECT_FALSE(s.form.isVisible());
  EXPECT_EQ(program.count(), 0);
}

TEST(ComposeForm, SendNeedsARecipientAndTakesTheTypedOne) {
  Program program;
  Shown s(setup(), program.ports());
  EXPECT_FALSE(s.form.sendButton()->isEnabled());
  QTest::keyClicks(s.form.subject(), QStringLiteral("Hello"));
  EXPECT_FALSE(s.form.sendButton()->isEnabled());
  // The shortcut obeys the same condition as the button: without a recipient it sends nothing.
  QTest::keyClick(s.form.subject(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(program.count(), 0);
  // Typed without a separator: it counts, and Ctrl+Return sends to it.
  s.form.to()->lineEdit()->setFocus();
  QTest::keyClicks(s.typing(), QStringLiteral("Zed@Example.net"));
  EXPECT_TRUE(s.form.sendButton()->isEnabled());
  QTest::keyClicks(s.form.body(), QStringLiteral("Body text"));
  QTest::keyClick(s.form.body(), Qt::Key_Return, Qt::ControlModifier);
  // The form ends only once the program has answered, so the URL is looked at after that.
  ASSERT_TRUE(pumpUntil([&] { return s.finished.has_value(); }));
  EXPECT_TRUE(*s.finished);
  ASSERT_EQ(program.count(), 1);
  EXPECT_TRUE(program.urls.first().startsWith(QStringLiteral("skylark://send?")));
  const QMap<QString, QString> sent = keysOf(program.urls.first());
  EXPECT_EQ(sent.value("to"), QStringLiteral("zed@example.net;"));
  // With nothing chosen in From, the first entry that can send is used.
  EXPECT_EQ(sent.value("from"), QStringLiteral("me@example.org"));
  EXPECT_EQ(sent.value("account"), QStringLiteral("me@example.org"));
  EXPECT_EQ(sent.value("subject"), QStringLiteral("Hello"));
  EXPECT_EQ(sent.value("plainBody"), QStringLiteral("Body text"));
}

TEST(ComposeForm, FromListsTheSendingAccountsAndAnAliasSendsAsItself) {
  Program program;
  Shown s(setup(), program.ports());
  QStringList items;
  for (int i = 0; i < s.form.from()->count(); ++i) items << s.form.from()->itemText(i);
  // Aliases follow their account directly. The disabled account is missing together with its
  // alias, and so is the enabled one of type 3.
  EXPECT_EQ(items, (QStringList{"me@example.org", "alias1@example.org", "alias2@example.org", "pop@example.org"}));
  s.form.from()->setCurrentIndex(2);
  // The comma ends the address, so it becomes a token before the focus moves on.
  QTest::keyClicks(s.typing(), QStringLiteral("ann@example.org,"));
  QTest::keyClicks(s.form.subject(), QStringLiteral("From the alias"));
  QTest::keyClick(s.form.subject(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return s.finished.has_value(); }));
  const QMap<QString, QString> sent = keysOf(program.urls.value(0));
  EXPECT_EQ(sent.value("from"), QStringLiteral("alias2@example.org"));
  // from carries the alias and account its owner; the two are equal only when the account's own
  // address is chosen.
  EXPECT_EQ(sent.value("account"), QStringLiteral("me@example.org"));
}

TEST(ComposeForm, NoSendingAccountSaysSo) {
  Program program;
  ComposeForm::Setup none = setup();
  none.accounts = {account("local@example.org", true, 3)};
  Shown s(std::move(none), program.ports());
  // A valid recipient is typed first, so the missing account is the only reason left for the
  // disabled button.
  QTest::keyClicks(s.typing(), QStringLiteral("ann@example.org"));
  EXPECT_FALSE(s.form.sendButton()->isEnabled());
  EXPECT_EQ(s.form.from()->currentText(), QStringLiteral("No account can send"));
}

TEST(ComposeForm, ARefusalKeepsTheFormWithItsTextAndTheReason) {
  Program program;
  program.verdict = Error(QStringLiteral("ExtensionChannel"), 9, QStringLiteral("No account has the address me@example.org"));
  Shown s(setup(), program.ports());
  QTest::keyClicks(s.typing(), QStringLiteral("ann@example.org;"));
  QTest::keyClicks(s.form.subject(), QStringLiteral("Kept"));
  QTest::keyClicks(s.form.body(), QStringLiteral("Still here"));
  QTest::mouseClick(s.form.sendButton(), Qt::LeftButton);
  // The URL is recorded before the form has dealt with the verdict, so the count alone could be
  // met too early; sending() must be false as well.
  ASSERT_TRUE(pumpUntil([&] { return program.count() == 1 && !s.form.sending(); }));
  EXPECT_TRUE(s.form.isVisible());
  // A refusal does not end the form, so finished has not been emitted and the user can try again.
  EXPECT_FALSE(s.finished);
  EXPECT_TRUE(s.form.status()->isVisible());
  EXPECT_TRUE(s.form.status()->text().contains(QStringLiteral("No account has the address"))) << s.form.status()->text().toStdString();
  EXPECT_EQ(s.form.subject()->text(), QStringLiteral("Kept"));
  EXPECT_EQ(s.form.body()->toPlainText(), QStringLiteral("Still here"));
  EXPECT_EQ(s.tokens(), QStringList{"ann@example.org"});
  EXPECT_TRUE(s.form.sendButton()->isEnabled());
  // The program answers now: the same form sends and closes.
  {
    // The lock is needed because the send port reads the verdict under the same mutex.
    std::lock_guard l(program.mutex);
    program.verdict = Error();
  }
  QTest::mouseClick(s.form.sendButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return s.finished.has_value(); }));
  EXPECT_TRUE(*s.finished);
}

TEST(ComposeStart, CopiesInARequestFolderRefusedItemsSaidAndCancelRemovesThem) {
  // One folder stands for the exchange folder that receives the copies, the other for the place
  // the user's files come from.
  QTemporaryDir exchange, outside;
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed assertion leaves only this lambda, not the test around it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  QDir(outside.path()).mkpath(QStringLiteral("one"));
  QDir(outside.path()).mkpath(QStringLiteral("two"));
  QDir(outside.path()).mkpath(QStringLiteral("folder"));
  // Two files of the same name from different folders, which must not overwrite each other once
  // copied into one folder.
  write(outside.filePath(QStringLiteral("one/a.txt")), "first");
  write(outside.filePath(QStringLiteral("two/a.txt")), "second");
  const QString fifo = outside.filePath(QStringLiteral("pipe"));
  // A named pipe exists as a path but is no regular file, and opening one to read would wait until
  // somebody writes to it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QStringList arguments{ComposeStart::kAttach, QStringLiteral("one/a.txt"), QStringLiteral("two/a.txt"),
                              QStringLiteral("folder"), QStringLiteral("pipe")};
  // The relative names are resolved against the outside folder, and the piped text becomes the
  // body of the message.
  const ComposeForm::Setup start =
      ComposeStart::read(exchange.path(), ComposeStart::attached(arguments, outside.path()), "Text from the pipe\n");
  ASSERT_FALSE(start.requestFolder.isEmpty());
  EXPECT_EQ(QFileInfo(start.requestFolder).path(), exchange.filePath(QStringLiteral("ShareFull")));
  // Of the four items after the option, the two files are copied, while the folder and the pipe
  // are refused with one reason each, in the order given.
  ASSERT_EQ(start.attachments.size(), 2);
  EXPECT_EQ(QFileInfo(start.attachments[0]).fileName(), QStringLiteral("a.txt"));
  // The second a.txt gets a number before its extension, so both copies fit in the request folder.
  EXPECT_EQ(QFileInfo(start.attachments[1]).fileName(), QStringLiteral("a_1.txt"));
  ASSERT_EQ(start.problems.size(), 2) << start.problems.join(u'|').toStdString();
  EXPECT_TRUE(start.problems[0].contains(QStringLiteral("Folders can't be attached")));
  EXPECT_TRUE(start.problems[1].contains(QStringLiteral("not a regular file")));

  Program program;
  Shown s(start, program.ports());
  // All of it is in the form as it first shows.
  EXPECT_EQ(s.form.body()->toPlainText(), QStringLiteral("Text from the pipe\n"));
  ASSERT_EQ(s.form.strip()->count(), 2);
  EXPECT_EQ(s.form.strip()->item(1)->text(), QStringLiteral("a_1.txt"));
  EXPECT_TRUE(s.form.status()->text().contains(QStringLiteral("Folders can't be attached")));
  const QMap<QString, QString> keys = keysOf(s.form.message().queryUrl(commandSend));
  // The message points to the copies in the request folder, numbered from 0 in the order of the
  // arguments, and not to the user's originals.
  EXPECT_EQ((QStringList{keys.value("attachment_0"), keys.value("attachment_1")}), start.attachments);
  QTest::mouseClick(s.form.cancelButton(), Qt::LeftButton);
  // Cancel ends the form within the click itself, so no waiting is needed.
  ASSERT_TRUE(s.finished.has_value());
  EXPECT_FALSE(*s.finished);
  EXPECT_FALSE(QFileInfo::exists(start.requestFolder));
  // Only the request's own folder goes; its parent ShareFull is left behind, empty.
  EXPECT_EQ(QDir(exchange.filePath(QStringLiteral("ShareFull"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

}  // namespace
}  // namespace skylark
