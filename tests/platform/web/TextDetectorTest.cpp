// The detectors over plain sentences: which kinds each setting finds, in text order, and the
// forms of links, phone numbers and dates they know.
#include "platform/web/TextDetector.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace skylark {
namespace {

// Runs TextDetector over short texts and cuts each match out again by its start and length, so a
// wrong offset shows as a wrong string. A detector is made for a set of kinds, a locale and, where
// given, a region; the tests use a single kind to look at its written forms and all kinds for text
// order and the time budget. Given one text, detect returns its matches; given a list, it returns
// one list of matches per text and a flag that says whether it got through them all.
QStringList kindsOf(const QList<DetectedMatch>& matches, const QString& text) {
  QStringList out;
  for (const DetectedMatch& m : matches) {
    const QString kind = m.kind == DetectedMatch::Link ? QStringLiteral("link") : m.kind == DetectedMatch::Phone ? QStringLiteral("phone") : QStringLiteral("date");
    out << kind + u'=' + text.mid(m.start, m.length);
  }
  return out;
}

// Fixed, so that 3/4/2025 reads month first on any machine.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

TEST(TextDetector, EachSettingFindsItsKindsInTextOrder) {
  const QString sentence = QStringLiteral("Call (650) 253-0000 on March 15, 2024 or see https://example.com/info.");
  struct Case { int setting; QStringList expected; };
  // Each kind drops out in turn from 0 to 2. From 3 on nothing is found, and 7 shows that a larger
  // number doesn't fall back to finding everything.
  const Case cases[] = {
      {0, {"phone=(650) 253-0000", "date=March 15, 2024", "link=https://example.com/info"}},
      {1, {"date=March 15, 2024", "link=https://example.com/info"}},
      {2, {"link=https://example.com/info"}},
      {3, {}},
      {7, {}},
  };
  for (const Case& c : cases) {
    TextDetector detector(TextDetector::kindsForSetting(c.setting), kUs, QStringLiteral("US"));
    EXPECT_EQ(kindsOf(detector.detect(sentence), sentence), c.expected) << "setting " << c.setting;
  }
}

TEST(TextDetector, LinkForms) {
  TextDetector detector(DetectedMatch::Link, kUs);
  struct Case { const char* text; const char* written; const char* url; };
  // Punctuation after a link belongs to the sentence: the comma, the full stop and an unmatched
  // bracket are left out. In Foo_(bar)) the first closing bracket stays, since its partner is
  // inside the link, and the second goes.
  const Case cases[] = {
      {"see http://a.example/x?y=1, thanks", "http://a.example/x?y=1", "http://a.example/x?y=1"},
      {"(see https://a.example/wiki/Foo_(bar))", "https://a.example/wiki/Foo_(bar)", "https://a.example/wiki/Foo_(bar)"},
      {"(at https://a.example/x)", "https://a.example/x", "https://a.example/x"},
      {"go to www.example.org.", "www.example.org", "http://www.example.org"},
      {"mail ann.lee+x@mail.example.com now", "ann.lee+x@mail.example.com", "mailto:ann.lee+x@mail.example.com"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const auto found = detector.detect(text);
    // One match exactly: the domain of the mail address isn't reported a second time as a link.
    ASSERT_EQ(found.size(), 1) << c.text;
    EXPECT_EQ(text.mid(found[0].start, found[0].length), QString::fromUtf8(c.written));
    EXPECT_EQ(found[0].url.toString(), QString::fromUtf8(c.url));
  }
  // Dots alone don't make a link, neither in a version number nor in a.b.
  EXPECT_TRUE(detector.detect(QStringLiteral("no link here, version 1.2.3 and a.b")).isEmpty());
  EXPECT_TRUE(detector.detect(QStringLiteral("   \n  ")).isEmpty());
}

TEST(TextDetector, PhoneNumbersKeepTheirWrittenFormAndUtf16Offsets) {
  TextDetector us(DetectedMatch::Phone, kUs, QStringLiteral("US"));
  // The text before the number has letters and a dash that take more bytes in UTF-8 than units in
  // UTF-16. The first number starts at unit 16 but at byte 20, so byte offsets would cut the wrong
  // piece.
  const QString text = QStringLiteral("Grüße — ruf an: +49 30 901820 oder 650 253 0000");
  const auto found = us.detect(text);
  ASSERT_EQ(found.size(), 2);
  // The country code makes this German number recognisable to a detector whose region is US.
  EXPECT_EQ(found[0].phone, QStringLiteral("+49 30 901820"));
  EXPECT_EQ(text.mid(found[0].start, found[0].length), found[0].phone);
  EXPECT_EQ(found[1].phone, QStringLiteral("650 253 0000"));
  // Without a country code the region decides.
  TextDetector de(DetectedMatch::Phone, QLocale(QLocale::German, QLocale::Germany));
  // With no region given, it is taken from the locale's country.
  EXPECT_EQ(de.region(), QStringLiteral("DE"));
  ASSERT_EQ(de.detect(QStringLiteral("Tel. 030 901820")).size(), 1);
  EXPECT_TRUE(us.detect(QStringLiteral("order 12345 shipped")).isEmpty());
}

TEST(TextDetector, DateFormsInEnglishAndTheLocale) {
  struct Case { QLocale locale; const char* text; const char* written; QDateTime when; };
  // A date without a time means midnight. Times with an offset are expected in local time, so the
  // cases hold in any time zone: 09:30:15.250+02:00 is 07:30:15 UTC, and the fraction is dropped.
  // The locale decides the order of numbers: 3/4/2025 is 4 March in the US form, 3.4.2025 is 3
  // April in the German one.
  const Case cases[] = {
      {kUs, "due 2024-03-15 noon", "2024-03-15", QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
      {kUs, "at 2024-03-15 14:30 sharp", "2024-03-15 14:30", QDateTime(QDate(2024, 3, 15), QTime(14, 30))},
      {kUs, "When: 2027-01-12T14:00:00Z to", "2027-01-12T14:00:00Z",
       QDateTime(QDate(2027, 1, 12), QTime(14, 0), QTimeZone::utc()).toLocalTime()},
      {kUs, "at 2024-03-15T09:30:15.250+02:00.", "2024-03-15T09:30:15.250+02:00",
       QDateTime(QDate(2024, 3, 15), QTime(7, 30, 15), QTimeZone::utc()).toLocalTime()},
      {kUs, "at 2024-03-15 09:30:45 local", "2024-03-15 09:30:45", QDateTime(QDate(2024, 3, 15), QTime(9, 30, 45))},
      {kUs, "on 3/4/2025.", "3/4/2025", QDateTime(QDate(2025, 3, 4), QTime(0, 0))},
      {QLocale(QLocale::German, QLocale::Germany), "am 3.4.2025 um", "3.4.2025", QDateTime(QDate(2025, 4, 3), QTime(0, 0))},
      {kUs, "on 15 March 2024 at 9:05 pm we", "15 March 2024 at 9:05 pm", QDateTime(QDate(2024, 3, 15), QTime(21, 5))},
      {kUs, "Sep 2, 2023!", "Sep 2, 2023", QDateTime(QDate(2023, 9, 2), QTime(0, 0))},
      {QLocale(QLocale::German, QLocale::Germany), "am 2. Oktober 2024", "2. Oktober 2024", QDateTime(QDate(2024, 10, 2), QTime(0, 0))},
  };
  for (const Case& c : cases) {
    TextDetector detector(DetectedMatch::Date, c.locale);
    const QString text = QString::fromUtf8(c.text);
    const auto found = detector.detect(text);
    ASSERT_EQ(found.size(), 1) << c.text;
    EXPECT_EQ(text.mid(found[0].start, found[0].length), QString::fromUtf8(c.written)) << c.text;
    EXPECT_EQ(found[0].date, c.when) << c.text;
  }
  TextDetector detector(DetectedMatch::Date, kUs);
  EXPECT_TRUE(detector.detect(QStringLiteral("2024-13-45 and Smarch 3, 2020")).isEmpty());
  // Second 61 and offset +15:00 are out of range. The whole stamp is refused then; its valid date
  // part isn't reported alone.
  EXPECT_TRUE(detector.detect(QStringLiteral("2024-03-15T09:30:61Z and 2024-03-15T09:30+15:00")).isEmpty());
}

TEST(TextDetector, BatchStopsAtItsBudget) {
  TextDetector detector(TextDetector::kindsForSetting(0), kUs);
  // A budget of 0 doesn't cut the batch short: both texts are looked at.
  const auto all = detector.detect(QStringList{QStringLiteral("www.a.example"), QStringLiteral("x")}, 0);
  EXPECT_TRUE(all.complete);
  ASSERT_EQ(all.matches.size(), 2);
  EXPECT_EQ(all.matches[0].size(), 1);
  // Far more text than a budget of 1 allows, so the batch has to stop early.
  QStringList many(20000, QStringLiteral("Call 650 253 0000 on 2024-03-15 or www.example.com, long text follows here"));
  const auto cut = detector.detect(many, 1);
  EXPECT_FALSE(cut.complete);
  // A cut batch still has an entry for each text, so positions in the answer keep matching
  // positions in the input. Texts not reached have an empty list, and only the complete flag tells
  // them from texts without matches.
  EXPECT_EQ(cut.matches.size(), many.size());
  EXPECT_TRUE(cut.matches.last().isEmpty());
}

}  // namespace
}  // namespace skylark
