// The Advanced pane's CardDAV books row over ports of the test's own: each book's line says its
// state; Add… asks the server, user and password in a sheet and hands them on (server and user
// trimmed, the password as typed), a refusal opens the sheet again saying why; Remove names the
// selected line's server; the pop-up of the book for new cards shows the one chosen and tells a
// new choice.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KIndexSet.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/CardDavBooksRow.h"

namespace skylark {
namespace {

using Line = CardDavBooksPorts::Line;

Line bookLine(int slot, const QString& user, const QString& name, int cards) {
  Line l;
  l.slot = slot;
  l.server = QStringLiteral("https://dav%1.example.org:8443/").arg(slot);
  l.user = user;
  l.book = QUrl(l.server + user + QStringLiteral("/") + name + QStringLiteral("/"));
  l.bookName = name;
  l.cards = cards;
  l.synced = QDateTime(QDate(2026, 12, 30), QTime(23, 41));
  return l;
}

TEST(CardDavBooksRow, ALineSaysWhatItsBookIsAndHowItsLastSyncWent) {
  const Line synced = bookLine(1, QStringLiteral("ann"), QStringLiteral("Family"), 50);
  Line failed = synced;
  failed.error = QStringLiteral("The server could not be reached.");
  Line syncing = synced;
  syncing.syncing = true;
  Line fresh = synced;
  // The sync time from bookLine stays set, so it is the count of -1 alone that makes the line say
  // "not synced yet".
  fresh.cards = -1;
  // Only the address is emptied; bookName is still "Family". The expected text leaves the name out
  // all the same, so the address decides whether there is a book.
  Line noBook = synced;
  noBook.book = QUrl();
  struct Case {
    Line line;
    QString has;
  } cases[] = {
      {synced, QStringLiteral("Family — ann at dav1.example.org:8443: 50 cards, synced ")},
      {failed, QStringLiteral("Family — ann at dav1.example.org:8443: sync failed: The server could not be reached.")},
      {syncing, QStringLiteral("Family — ann at dav1.example.org:8443: syncing…")},
      {fresh, QStringLiteral("Family — ann at dav1.example.org:8443: not synced yet")},
      {noBook, QStringLiteral("ann at dav1.example.org:8443: no address book listed yet")},
  };
  // Only the start is compared: the first case ends at "synced ", just before the time, whose
  // wording is left open here.
  for (const Case& c : cases) {
    const QString text = CardDavBooksRow::lineText(c.line);
    EXPECT_TRUE(text.startsWith(c.has)) << text.toStdString();
  }
}

// The state behind the ports. Each port captures this object's address, so a Books must outlive
// the row it serves; the tests declare it before the row for that reason.
struct Books {
  QList<Line> lines;
  int adds = 0;
  QString server, user, password;
  // The pending add's callback. Keeping it lets a test look at the row between the press and the
  // answer; it is empty until the first add, and the next add replaces it.
  std::function<void(const QString&)> answer;
  QList<int> removed;
  QList<std::pair<int, QUrl>> targets;
  std::function<void()> changed;

  CardDavBooksPorts ports() {
    CardDavBooksPorts p;
    p.lines = [this] { return lines; };
    p.add = [this](const QString& s, const QString& u, const QString& pw, std::function<void(const QString&)> done) {
      ++adds;
      server = s;
      user = u;
      password = pw;
      answer = std::move(done);
    };
    // Unlike add, this answers inside the call, with an empty text for success. A test must
    // therefore have changed the lines before it presses Remove.
    p.remove = [this](int slot, std::function<void(const QString&)> done) {
      removed << slot;
      done({});
    };
    p.setTarget = [this](int slot, const QUrl& book) { targets.append({slot, book}); };
    // The handle returned is a mere token: dropping it does not clear the callback, so changed may
    // be called only while the row lives.
    p.watch = [this](std::function<void()> c) -> std::shared_ptr<void> {
      changed = std::move(c);
      return std::make_shared<int>(0);
    };
    return p;
  }
};

TEST(CardDavBooksRow, AddAsksTheServerInASheetAndARefusalAsksAgainSayingWhy) {
  Books b;
  CardDavBooksRow row(QPointF(0, 0), b.ports());
  EXPECT_TRUE(row.lineTexts().isEmpty());
  EXPECT_FALSE(row.removeButton()->isEnabled()) << "Remove with nothing selected";
  EXPECT_FALSE(row.targetPopUp()->isEnabled()) << "a book to choose with none listed";

  row.addButton()->performClick();
  ASSERT_TRUE(row.addSheet());
  row.sheetServer()->typeText(QStringLiteral("  https://dav1.example.org:8443/  "));
  row.sheetUser()->typeText(QStringLiteral(" ann "));
  row.sheetPassword()->typeText(QStringLiteral(" pass "));
  // Button 0 of the sheet hands the values on; button 1, pressed at the end of this test, cancels.
  row.addSheet()->pressButton(0);
  ASSERT_EQ(b.adds, 1);
  EXPECT_EQ(b.server, "https://dav1.example.org:8443/");
  EXPECT_EQ(b.user, "ann");
  EXPECT_EQ(b.password, " pass ") << "the password was trimmed";
  EXPECT_EQ(row.status(), "Checking https://dav1.example.org:8443/…");
  EXPECT_FALSE(row.addButton()->isEnabled());

  // A text that is not empty is a refusal. The new sheet is looked for straight after this call,
  // with no events run in between.
  b.answer(QStringLiteral("dav1.example.org refused the user name or password of ann."));
  EXPECT_TRUE(row.addButton()->isEnabled());
  EXPECT_TRUE(row.lineTexts().isEmpty()) << "a refused server is listed";
  ASSERT_TRUE(row.addSheet()) << "the sheet did not ask again";
  EXPECT_EQ(row.addSheet()->informativeText(), "dav1.example.org refused the user name or password of ann.");
  EXPECT_EQ(row.sheetServer()->stringValue(), "https://dav1.example.org:8443/");
  EXPECT_EQ(row.sheetUser()->stringValue(), "ann");
  EXPECT_TRUE(row.sheetPassword()->stringValue().isEmpty());
  row.sheetPassword()->typeText(QStringLiteral("right"));
  row.addSheet()->pressButton(0);
  ASSERT_EQ(b.adds, 2);
  // The lines change before the answer is given, because the row reads them again when it hears of
  // the success.
  b.lines = {bookLine(1, QStringLiteral("ann"), QStringLiteral("Family"), -1)};
  b.answer({});
  EXPECT_FALSE(row.addSheet());
  EXPECT_EQ(row.status(), "https://dav1.example.org:8443/ was added.");
  ASSERT_EQ(row.lineTexts().size(), 1);
  EXPECT_TRUE(row.lineTexts().first().endsWith(QStringLiteral("not synced yet")));

  // Cancel hands nothing on.
  row.addButton()->performClick();
  ASSERT_TRUE(row.addSheet());
  row.addSheet()->pressButton(1);
  EXPECT_EQ(b.adds, 2);
  EXPECT_FALSE(row.addSheet());
}

TEST(CardDavBooksRow, ListsEveryServersBooksRemovesTheSelectedServerAndTellsTheChosenBook) {
  Books b;
  b.lines = {bookLine(1, QStringLiteral("ann"), QStringLiteral("Family"), 50), bookLine(1, QStringLiteral("ann"), QStringLiteral("Work"), 7),
             bookLine(2, QStringLiteral("bo"), QStringLiteral("Club"), 3)};
  // The second line is the target, so a pop-up that merely fell back to its first item would show
  // "Family" and fail.
  b.lines[1].target = true;
  CardDavBooksRow row(QPointF(0, 0), b.ports());
  ASSERT_EQ(row.lineTexts().size(), 3);
  EXPECT_EQ(row.drawnTexts(), row.lineTexts()) << "the cells show other texts";
  EXPECT_TRUE(row.lineTexts()[2].startsWith(QStringLiteral("Club — bo at dav2.example.org:8443: 3 cards"))) << row.lineTexts()[2].toStdString();
  ASSERT_EQ(row.targetPopUp()->numberOfItems(), 3);
  EXPECT_EQ(row.targetPopUp()->titleOfSelectedItem(), "Work (ann at dav1.example.org:8443)");

  // A change told by the ports is shown.
  b.lines[2].syncing = true;
  ASSERT_TRUE(b.changed);
  b.changed();
  EXPECT_TRUE(row.lineTexts()[2].endsWith(QStringLiteral("syncing…")));

  // Pop-up items follow the order of the lines, so item 2 is "Club" of slot 2. The slot alone
  // would not do as an answer: slot 1 has two books, and only the address tells them apart.
  row.targetPopUp()->pickItemAtIndex(2);
  ASSERT_EQ(b.targets.size(), 1);
  EXPECT_EQ(b.targets.first().first, 2);
  EXPECT_EQ(b.targets.first().second, b.lines[2].book);

  row.table()->selectRowIndexes(KIndexSet{2}, false);
  ASSERT_TRUE(row.removeButton()->isEnabled());
  // The line goes first because the remove port answers within performClick. The status still
  // names dav2 afterwards, so the row has to take the server's name from what it held before the
  // list shrank.
  b.lines.removeLast();
  row.removeButton()->performClick();
  EXPECT_EQ(b.removed, QList<int>{2});
  EXPECT_EQ(row.lineTexts().size(), 2);
  EXPECT_EQ(row.status(), "https://dav2.example.org:8443/ was removed.");
}

}  // namespace
}  // namespace skylark
