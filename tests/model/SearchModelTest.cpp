// Search tokens: labels and values by code, equality, and the date ranges of the date codes on
// fixed days with Sunday- and Monday-first weeks.
#include <gtest/gtest.h>

#include "FolderFakes.h"
#include "core/Localized.h"
#include "core/QuillDate.h"
#include "model/AddressModel.h"
#include "model/SearchModel.h"

namespace skylark::testing {
namespace {

// Checks search tokens without touching the real clock: the date test passes the current moment
// and the first weekday into GetDateForSearchFilter, so its results are the same on any day and
// under any locale. The token tests fill a SearchModel by hand, type first and object second, and
// read back the label and value pair from TextsForSearch. The last test changes one property at a
// time to show which ones count for equality.
QDateTime at(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(10, 30)); }

// Both ends are inclusive, so a single day has from equal to to.
struct DateCase {
  QDateTime now;
  qint64 code;
  int firstWeekday;  // 1 Sunday, 2 Monday
  qint64 from, to;   // day numbers yyyyMMdd
};

TEST(SearchDates, RangesOnFixedDays) {
  const QDateTime wed = at(2016, 3, 16), mon = at(2016, 3, 14), sun = at(2016, 3, 13), sat = at(2016, 3, 19);
  // Codes 103, 108 and 109 give the latest Monday, Saturday and Sunday, counting today. Code 111
  // is the full week before the current one: with Monday first, Wednesday the 16th lies in the
  // week of the 14th, giving the 7th to the 13th, but Sunday the 13th still belongs to the week of
  // the 7th, giving 29 February to 6 March. Code 113 starts from a 31st to show that a shorter
  // previous month ends on its own last day, 29 or 28.
  const DateCase cases[] = {
      {wed, 101, 1, 20160316, 20160316},
      {wed, 102, 1, 20160315, 20160315},
      {wed, 103, 1, 20160314, 20160314},  // Monday two days earlier
      {mon, 103, 2, 20160314, 20160314},  // today
      {sun, 103, 2, 20160307, 20160307},
      {wed, 108, 1, 20160312, 20160312},
      {wed, 109, 2, 20160313, 20160313},
      {wed, 110, 2, 20160313, 20160316},  // weeks from Sunday whatever the calendar says
      {wed, 111, 1, 20160306, 20160312},
      {sat, 111, 1, 20160306, 20160312},  // same range any day of the week
      {sun, 111, 1, 20160306, 20160312},
      {wed, 111, 2, 20160307, 20160313},
      {sun, 111, 2, 20160229, 20160306},
      {wed, 112, 1, 20160301, 20160316},
      {at(2016, 3, 31), 113, 1, 20160201, 20160229},
      {at(2015, 3, 31), 113, 1, 20150201, 20150228},
      {wed, 114, 1, 20160101, 20160316},
      {at(2016, 7, 4), 115, 2, 20150101, 20151231},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.now.toString(Qt::ISODate).toStdString() << " code " << c.code << " first "
                                    << c.firstWeekday);
    const auto range = SearchModel::GetDateForSearchFilter(c.code, c.now, c.firstWeekday);
    // The two assertions stop the test before an empty result is dereferenced or a missing end is
    // read.
    ASSERT_TRUE(range);
    ASSERT_EQ(range->size(), 2);
    EXPECT_EQ(quill::ToInt(range->at(0)), c.from);
    EXPECT_EQ(quill::ToInt(range->at(1)), c.to);
  }
  // 100 and 116 lie just outside the codes used above and must give no range.
  for (qint64 code : {0, 100, 116}) EXPECT_FALSE(SearchModel::GetDateForSearchFilter(code, wed, 1));
  const auto today = SearchModel::GetDateForSearchFilter(101, wed, 1);
  // Here the ends are compared directly, not as day numbers.
  EXPECT_EQ(today->at(0), today->at(1));
}

TEST(SearchTokens, LabelsAndValues) {
  ScopedFolderServices services;
  SearchModel fresh;
  EXPECT_EQ(fresh.TextsForSearch(), (QStringList{L("Any"), QString()}));
  EXPECT_TRUE(fresh.isContains());
  EXPECT_FALSE(fresh.isHeader());

  SearchModel sender;
  sender.type = kSearchSender;
  // A sender token takes its value from an address object; plain text leaves the value empty.
  sender.setObj(QStringLiteral("not an address"));
  EXPECT_EQ(sender.TextsForSearch(), (QStringList{L("From"), QString()}));
  // The mail address is shown, not the name.
  sender.setObj(AddressModel::initWithMailName(QStringLiteral("a@b.c"), QStringLiteral("A")));
  EXPECT_EQ(sender.TextsForSearch().at(1), QStringLiteral("a@b.c"));

  SearchModel to;
  to.type = kSearchTo;
  // Unlike the sender token, this one accepts plain text and keeps the label "Any".
  to.setObj(QStringLiteral("bob"));
  EXPECT_EQ(to.TextsForSearch(), (QStringList{L("Any"), QStringLiteral("bob")}));

  auto account = makeAccount();
  SearchModel folder;
  folder.type = kSearchFolder;
  // Just the last part of the folder path is shown.
  folder.setObj(account->add(2, QStringLiteral("Work/Projects")));
  EXPECT_EQ(folder.TextsForSearch(), (QStringList{L("Folder"), QStringLiteral("Projects")}));

  SearchModel date;
  date.type = kSearchLastWeek;
  date.setObj(QStringLiteral("last week"));
  EXPECT_EQ(date.TextsForSearch(), (QStringList{L("Date"), QStringLiteral("last week")}));
}

TEST(SearchTokens, Equality) {
  SearchModel a, b;
  a.type = b.type = kSearchSubjectContains;
  EXPECT_FALSE(a.isEqualToModel(b));  // no object: only the same token
  EXPECT_TRUE(a.isEqualToModel(a));
  a.setObj(QStringLiteral("x"));
  b.setObj(QStringLiteral("x"));
  EXPECT_TRUE(a.isEqualToModel(b));
  b.opType = 1;
  EXPECT_FALSE(a.isEqualToModel(b));
  // Restoring opType leaves the value string as the one difference, and that does not count for
  // equality.
  b.opType = 0;
  b.setValueString(QStringLiteral("other"));
  EXPECT_TRUE(a.isEqualToModel(b));
  b.type = kSearchSenderContains;
  EXPECT_FALSE(a.isEqualToModel(b));
}

}  // namespace
}  // namespace skylark::testing
