// The direct XML property-list reader: what it reads, what it declines, and that what it
// declines still reads through the property-list entry point.
#include "platform/foundation/XmlPlistReader.h"

#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <limits>

using namespace skylark;

namespace {

// The nesting limit handed to the reader, far above the depth of the trees that are meant to be
// read; the declining test passes 10 instead.
constexpr int kDepth = 512;

// Wraps one value in a prolog and a plist element, without a DOCTYPE, so a row fails or passes for
// its body alone.
QByteArray inPlist(const QByteArray& body) { return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + body + "</plist>\n"; }

}  // namespace

TEST(XmlPlistReaderTest, ReadsTheFormsWritersProduce) {
  struct Case {
    const char* name;
    QByteArray xml;
    QVariant expected;
  };
  // Some rows fix a choice, not just a syntax. The integer 18446744073709551615 is 2^64 - 1, which
  // does not fit a qint64, and reads as -1, the same 64 bits. CR LF and a lone CR both become one
  // LF. Inside CDATA "&amp;" stays as five characters, while outside it an entity is replaced. The
  // empty data element gives an empty byte array, not a string.
  const Case cases[] = {
      {"prolog, doctype and entities",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\n<dict>\n\t<key>a &amp; b</key>\n\t<string>x &lt;y&gt; &#233;&#x1F600; &quot;q&apos;</string>\n"
       "</dict>\n</plist>\n",
       QVariantMap{{QStringLiteral("a & b"), QStringLiteral("x <y> \u00e9\U0001F600 \"q'")}}},
      {"CDATA and a comment inside a string", inPlist("<string>a<![CDATA[<b>&amp;]]><!-- c -->d</string>"),
       QStringLiteral("a<b>&amp;d")},
      {"line breaks read as LF", inPlist("<string>a\r\nb\rc</string>"), QStringLiteral("a\nb\nc")},
      {"empty forms", inPlist("<array><string/><dict/><array/><true/><false></false><data/></array>"),
       QVariantList{QString(), QVariantMap(), QVariantList(), true, false, QByteArray()}},
      {"numbers",
       inPlist("<array><integer>-42</integer><integer> 7 </integer><integer>18446744073709551615</integer>"
               "<integer>-9223372036854775808</integer><real>0.25</real><real>-1e3</real><real>+2.5</real></array>"),
       QVariantList{qint64(-42), qint64(7), qint64(-1), std::numeric_limits<qint64>::min(), 0.25, -1000.0, 2.5}},
      {"data across lines", inPlist("<data>\n\tAP8=\n\t</data>"), QByteArray("\x00\xff", 2)},
      {"a date", inPlist("<date>2024-02-29T12:30:15Z</date>"),
       QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc())},
      {"comments between entries", inPlist("<dict><!-- one --><key>k</key><!-- two --><integer>1</integer></dict>"),
       QVariantMap{{QStringLiteral("k"), qint64(1)}}},
      {"a value without <plist>", "<dict><key>k</key><string>v</string></dict>", QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariant got;
    ASSERT_TRUE(XmlPlistReader::read(c.xml, kDepth, &got));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(XmlPlistReaderTest, ReadsWhatTheWriterWrites) {
  // The values are picked for what a round trip can lose: 1 << 40 needs more than 32 bits, 0.1 has
  // no exact binary form and so needs enough digits written, the blob starts with a NUL, and the
  // spaces around "spaced" must not be trimmed.
  const QVariantMap tree{
      {QStringLiteral("subject"), QStringLiteral("Tom & Jerry <3> \u00e4\u00df")},
      {QStringLiteral("count"), qint64(-42)},
      {QStringLiteral("big"), qint64(1) << 40},
      {QStringLiteral("ratio"), 0.1},
      {QStringLiteral("flag"), true},
      {QStringLiteral("blob"), QByteArray("\x00\xff\x10", 3)},
      {QStringLiteral("when"), QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), QTimeZone::utc())},
      {QStringLiteral("list"), QVariantList{QStringLiteral("  spaced  "), qint64(1), QVariantMap{{QStringLiteral("inner"), false}}}},
      {QStringLiteral("empty"), QVariantMap()},
  };
  const QByteArray xml = PropertyList::toData(tree, PropertyList::Format::Xml);
  ASSERT_FALSE(xml.isEmpty());
  QVariant got;
  // The direct reader is called here, not PropertyList::fromData: that entry point has a second
  // reader behind it, which would hide a form the direct one declines.
  ASSERT_TRUE(XmlPlistReader::read(xml, kDepth, &got)) << xml.toStdString();
  EXPECT_EQ(got.toMap(), tree);
}

TEST(XmlPlistReaderTest, DeclinesWhatItDoesNotTake) {
  // Twenty arrays, properly opened and closed, are twice the limit of 10 passed below, so this
  // body is declined for its depth alone.
  QByteArray deep;
  for (int i = 0; i < 20; ++i) deep += "<array>";
  for (int i = 0; i < 20; ++i) deep += "</array>";
  const QByteArray cases[] = {
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xe9</string></plist>",
      "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>",
      inPlist("<dict><key>CF$UID</key><integer>3</integer></dict>"),
      inPlist("<dict><key>a</key></dict>"),
      inPlist("<dict><string>a</string><string>b</string></dict>"),
      "<plist><string>a</plist>",
      inPlist("<integer>0x10</integer>"),
      inPlist("<integer>1a</integer>"),
      inPlist("<integer></integer>"),
      inPlist("<real>1.5.2</real>"),
      inPlist("<date>2024-02-30T12:00:00Z</date>"),
      inPlist("<string>&unknown;</string>"),
      inPlist("<string>&#0;</string>"),
      inPlist("<foo/>"),
      inPlist("<true/>") + "x",
      inPlist("<true/><false/>"),
      inPlist(deep),
      "",
      "not a plist",
  };
  // The rows mix broken XML with sound XML that holds something the reader leaves to others, such
  // as a CF$UID dictionary. The date row differs from the accepted one in its day: 2024 has a 29
  // February but no 30.
  for (const QByteArray& c : cases) {
    QVariant got;
    EXPECT_FALSE(XmlPlistReader::read(c, 10, &got)) << c.toStdString();
    // Declining must leave the result unset, even where part of the tree was read before the
    // fault, so that no caller takes half a tree for a whole one.
    EXPECT_FALSE(got.isValid());
  }
}

// The entry point hands what the direct reader declines to the general reader.
TEST(XmlPlistReaderTest, ADeclinedFileStillReadsThroughPropertyList) {
  // The text is plain ASCII and reads the same in either encoding, so the declared encoding is
  // what makes the direct reader decline.
  const QByteArray xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict><key>k</key><string>cafe</string></dict></plist>";
  QVariant direct;
  // This comes first because the rest proves the hand-over only if the direct reader really
  // declined the same bytes.
  ASSERT_FALSE(XmlPlistReader::read(xml, kDepth, &direct));
  Error e;
  const QVariant v = PropertyList::fromData(xml, &e);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(v, QVariant(QVariantMap{{QStringLiteral("k"), QStringLiteral("cafe")}}));
}
