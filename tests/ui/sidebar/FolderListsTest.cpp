// Which folders each flat table lists, by the account's folders and the settings, and which
// folder a reload selects.
#include <gtest/gtest.h>

#include "SidebarTestSupport.h"
#include "ui/sidebar/FolderLists.h"
#include "ui/sidebar/SidebarText.h"

namespace skylark {
namespace {

using testing::accountOf;
using testing::folderKey;

// Joins the codes in row order, so one expected string checks both which folders are listed and
// where. An empty list gives "", which is what the "no folders" case expects.
QString codes(const QList<SidebarFolder>& rows) {
  QStringList out;
  for (const SidebarFolder& f : rows) out << QString::number(f.code);
  return out.join(QLatin1Char(','));
}

// The initializer_list members hold no storage of their own. The arrays behind them live as long
// as `cases` because the cases are brace-initialised in place; a ListCase returned from a helper
// would be left pointing at dead arrays.
struct ListCase {
  const char* name;
  std::initializer_list<qint64> accountCodes;
  bool useImportant, showHidden;
  std::initializer_list<qint64> hiddenCodes;
  const char *standard, *accountBar, *lower;
};

TEST(FolderLists, RowsByAccountFoldersAndSettings) {
  const ListCase cases[] = {
      {"every folder", testing::kAllCodes, false, false, {}, "1,2,4,5,55,7", "1,2,4,5,55,7", "53,54,10,11,13,12,52,8,101,56"},
      {"Important used: never in the top section", testing::kAllCodes, true, false, {}, "1,2,4,5,55,7", "1,2,3,4,5,55,7",
       "53,54,3,10,11,13,12,52,8,101,56"},
      {"missing folders leave no gap", {1, 5, 8, 54}, false, false, {}, "1,5", "1,5", "54,8"},
      {"hidden folders left out", testing::kAllCodes, false, false, {1, 8}, "2,4,5,55,7", "2,4,5,55,7", "53,54,10,11,13,12,52,101,56"},
      {"hidden folders shown", testing::kAllCodes, false, true, {1, 8}, "1,2,4,5,55,7", "1,2,4,5,55,7", "53,54,10,11,13,12,52,8,101,56"},
      {"no folders", {}, true, true, {}, "", "", ""},
  };
  for (const ListCase& c : cases) {
    SidebarAccount a = accountOf(1, QStringLiteral("A"), c.accountCodes);
    // Hiding sets a flag and leaves the folder in the account, so showHidden can bring it back to
    // its old place. With 1 and 8 hidden, the top list goes from 1,2,4,5,55,7 to 2,4,5,55,7, and
    // the lower one loses only 8.
    for (qint64 code : c.hiddenCodes) a.standard[code].hidden = true;
    SidebarPrefs p;
    p.useImportant = c.useImportant;
    p.showHidden = c.showHidden;
    EXPECT_EQ(codes(standardFolderRows(a, p)), QString::fromLatin1(c.standard)) << c.name;
    EXPECT_EQ(codes(accountBarFolderRows(a, p)), QString::fromLatin1(c.accountBar)) << c.name;
    EXPECT_EQ(codes(lowerFolderRows(a, p)), QString::fromLatin1(c.lower)) << c.name;
  }
}

TEST(FolderLists, LowerRowsThatTakeDrops) {
  QStringList taking;
  // These are the codes of the lower list in its own order, with 3 included although it is a row
  // only while useImportant is on.
  for (qint64 code : {53, 54, 3, 10, 11, 13, 12, 52, 8, 101, 56})
    if (lowerFolderTakesDrops(code)) taking << QString::number(code);
  EXPECT_EQ(taking.join(','), QStringLiteral("3,11,13,12,8"));
}

// A null result means "leave the selection alone", not "select nothing". The user's folder is kept
// only when the account is the same and the folder is still shown; otherwise the first row wins,
// here code 1.
TEST(FolderLists, ReloadKeepsTheUsersFolderUnlessTheAccountChangedOrItIsGone) {
  const SidebarAccount a = accountOf(1, QStringLiteral("A"));
  const QList<SidebarFolder> rows = standardFolderRows(a, {});
  const FolderKey inbox = folderKey(1, 1), sent = folderKey(1, 5);
  struct Case {
    const char* name;
    bool accountChanged;
    FolderKey selected;
    bool shown;
    FolderKey expected;
  } cases[] = {
      {"folder list changed: Sent stays", false, sent, true, {}},
      {"account changed: first folder", true, sent, true, inbox},
      {"Sent no longer shown: first folder", false, sent, false, inbox},
      {"nothing selected yet: first folder", false, {}, false, inbox},
      {"first folder already selected, account changed", true, inbox, true, inbox},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folderToSelectAfterReload(c.accountChanged, c.selected, c.shown, rows), c.expected) << c.name;
  // With no rows there is no first folder to fall back to, so even an account change returns the
  // null key.
  EXPECT_EQ(folderToSelectAfterReload(true, sent, false, {}), FolderKey{}) << "an empty list changes nothing";
}

// The two functions differ here only for the ampersand, which a menu title would take as a
// shortcut mark unless doubled. Tags pass through unchanged, so whatever shows these names must
// treat them as plain text.
TEST(SidebarText, NamesFromServersAreDataNeverMarkupOrDisguise) {
  struct Case {
    QString raw, shown, menu;
  } cases[] = {
      {QStringLiteral("R&D"), QStringLiteral("R&D"), QStringLiteral("R&&D")},
      {QStringLiteral("a\tb\nc"), QStringLiteral("a b c"), QStringLiteral("a b c")},
      {QString::fromUtf16(u"Inbox\u202Etxt.exe"), QStringLiteral("Inboxtxt.exe"), QStringLiteral("Inboxtxt.exe")},
      {QString::fromUtf16(u"\u2066x\u2069"), QStringLiteral("x"), QStringLiteral("x")},
      {QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayName(c.raw), c.shown) << c.raw.toStdString();
    EXPECT_EQ(menuTitleName(c.raw), c.menu) << c.raw.toStdString();
  }
  const QString longName(300, QLatin1Char('x'));
  // The ellipsis comes on top of the cap, hence the + 1. The 300 characters must stay above
  // kDisplayNameCap, or nothing is cut and both checks fail.
  EXPECT_EQ(displayName(longName).size(), kDisplayNameCap + 1);
  EXPECT_TRUE(displayName(longName).endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace skylark
