/*
 * Feeds RTF to RtfReader::read and compares the visible text, and the HTML when the RTF
 * encapsulates some. Short inputs are written in the tests, longer ones come from fixture files. A
 * refused input gives an empty result, so the tests check the result before they look into it.
 */
#include "app/logic/RtfReader.h"

#include <gtest/gtest.h>

#include "LogicTestData.h"

namespace skylark {
namespace {

struct RtfCase {
  const char* rtf;
  const char* text;
};

TEST(RtfReader, ReadsTheVisibleText) {
  const RtfCase cases[] = {
      {R"({\rtf1 Hello\par World})", "Hello\nWorld"},
      {R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\*\generator Writer;}Body})", "Body"},
      {R"({\rtf1\ansi\ansicpg1252 Caf\'e9})", "Caf\u00e9"},
      {R"({\rtf1\ansi\ansicpg1251 \'c4\'e0})", "\u0414\u0430"},
      {R"({\rtf1\uc1 A\u8364?B})", "A\u20acB"},
      {R"({\rtf1\uc2 A\u8364\'80\'80B})", "A\u20acB"},
      {R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600"},
      {R"({\rtf1 x\u-10179?y})", "x\ufffdy"},
      {R"({\rtf1 a\{b\}c\\d})", "a{b}c\\d"},
      {R"({\rtf1 \ldblquote q\rdblquote\tab\emdash\~})", "\u201cq\u201d\t\u2014\u00a0"},
      {R"({\rtf1{\*\unknowndest hidden}shown})", "shown"},
      {R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link"},
      {R"({\rtf1 a\bin3 }}}b})", "ab"},
      {R"({\rtf1 left open\par)", "left open\n"},
  };
  for (const RtfCase& c : cases) {
    const auto doc = RtfReader::read(QByteArray(c.rtf));
    ASSERT_TRUE(doc) << c.rtf;
    EXPECT_EQ(doc->text, QString::fromUtf8(c.text)) << c.rtf;
    EXPECT_FALSE(doc->html) << c.rtf;
  }
}

TEST(RtfReader, RefusesWhatIsNoRtfOrBreaksTheBounds) {
  EXPECT_FALSE(RtfReader::read(QByteArray()));
  EXPECT_FALSE(RtfReader::read("plain text"));
  // With the opening brace this nests kMaxDepth + 2 groups, over the bound, and the whole input is
  // refused rather than cut short.
  EXPECT_FALSE(RtfReader::read("{\\rtf1" + QByteArray(RtfReader::kMaxDepth + 1, '{') + "x"));
  EXPECT_FALSE(RtfReader::read(testing::logicTestData("broken.rtf")));
  // Just inside the depth bound is fine.
  EXPECT_TRUE(RtfReader::read("{\\rtf1" + QByteArray(RtfReader::kMaxDepth - 2, '{') + "x"));
}

TEST(RtfReader, DeEncapsulatesHtml) {
  const auto doc = RtfReader::read(testing::logicTestData("fromhtml.rtf"));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->html);
  EXPECT_EQ(*doc->html, QString::fromUtf8("<html>\n<body><p>Encapsulated \u00e9 text</p></body></html>"));
  // The RTF rendering keeps the text that the HTML has in its tags' place.
  EXPECT_EQ(doc->text, QString::fromUtf8("Encapsulated \u00e9 text\n"));
}

TEST(RtfReader, PlainFixtureAndItsHtml) {
  const auto doc = RtfReader::read(testing::logicTestData("plain.rtf"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->text, QString::fromUtf8("Hello from the RTF body.\nCaf\u00e9 \u20ac total\n"));
  // Markup characters are escaped, and a line break becomes <br> followed by the newline itself.
  EXPECT_EQ(RtfReader::htmlForText(QStringLiteral("<b>&\nx")),
            QStringLiteral("<html><body>&lt;b&gt;&amp;<br>\nx</body></html>"));
}

}  // namespace
}  // namespace skylark
