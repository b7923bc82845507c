// Mailto parameters, the URL-scheme query parser, link finding and cookie values.
#include "core/QuillUrl.h"
#include "core/URLParser.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using namespace quill;
using Params = QMap<QString, QString>;

// The recipient is all the text up to the first '?' and stays percent-encoded, while parameter
// values are decoded: bob%40example.com is kept, but 1%20is reads "1 is". Names are lowercased, so
// Subject and subject share a key and the later value wins; a recipient parameter replaces the
// address in the same way. The first '=' splits a pair, so body=a=b gives "a=b". The bare cc is
// dropped, as is %FF, which is not valid UTF-8. Outside mailto, parameters follow a ';' and a
// plain query gives none.
TEST(QuillUrlMailto, Parameters) {
  const std::pair<const char*, Params> cases[] = {
      {"mailto:bob%40example.com", {{"recipient", "bob%40example.com"}}},
      {"mailto:?subject=Hi", {{"recipient", ""}, {"subject", "Hi"}}},
      {"mailto:a@x.org?Subject=first&subject=second", {{"recipient", "a@x.org"}, {"subject", "second"}}},
      {"mailto:a@x.org?body=1+1%20is%202", {{"recipient", "a@x.org"}, {"body", "1+1 is 2"}}},
      {"mailto:a@x.org?body=a=b&cc", {{"recipient", "a@x.org"}, {"body", "a=b"}}},
      {"mailto:a@x.org?recipient=b@y.org", {{"recipient", "b@y.org"}}},
      {"mailto:a@x.org,c@z.org?to=d@w.org", {{"recipient", "a@x.org,c@z.org"}, {"to", "d@w.org"}}},
      {"mailto:a@x.org?subject=Hi#there", {{"recipient", "a@x.org"}, {"subject", "Hi#there"}}},
      {"mailto:a@x.org#frag", {{"recipient", "a@x.org#frag"}}},
      {"mailto:a@x.org?subject=%C3%A9t%C3%A9&body=%FF", {{"recipient", "a@x.org"}, {"subject", "\u00e9t\u00e9"}}},
      {"http://example.com/path?subject=x", {}},
      {"http://example.com/path;a=1&B=2", {{"a", "1"}, {"b", "2"}}},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(parameterDictionaryFromURL(QUrl(url)), expected) << url;
}

TEST(QuillUrlMailto, FileUrlEquality) {
  EXPECT_TRUE(isEqualToURL(QUrl("file:///tmp/a%20b.txt"), QUrl::fromLocalFile("/tmp/a b.txt")));
  EXPECT_TRUE(isEqualToURL(QUrl("https://a.org/x"), QUrl("https://a.org/x")));
  EXPECT_FALSE(isEqualToURL(QUrl("https://a.org/x"), QUrl("https://a.org/y")));
}

TEST(QuillUrlParser, Variables) {
  // The query starts at the first '?', so the one inside messageid stays in its value. The doubled
  // '&' leaves an empty piece that is skipped, while "empty=" is listed as a variable although
  // asking for its value gives nothing.
  URLParser parser(QStringLiteral("skylark://message?mail=a%40b.org&&messageid=<x?y>&empty=&v=1=2"));
  EXPECT_EQ(parser.variables(), QStringList({"mail=a%40b.org", "messageid=<x?y>", "empty=", "v=1=2"}));
  EXPECT_EQ(parser.valueForVariable("mail"), QString("a%40b.org"));
  EXPECT_FALSE(parser.valueForVariable("Mail").has_value());
  // The whole name up to '=' has to match; a prefix of "mail" must not find it.
  EXPECT_FALSE(parser.valueForVariable("mai").has_value());
  EXPECT_FALSE(parser.valueForVariable("empty").has_value());
  EXPECT_EQ(parser.valueForVariable("messageid"), QString("<x?y>"));
  EXPECT_EQ(parser.valueForVariable("v"), QString("1=2"));
  EXPECT_TRUE(URLParser(QStringLiteral("?mail=a")).variables().isEmpty());
  EXPECT_TRUE(URLParser(QStringLiteral("skylark://compose")).variables().isEmpty());
  EXPECT_EQ(URLParser(QUrl("skylark://open?folderstandardid=4")).valueForVariable("folderstandardid"), QString("4"));
}

TEST(QuillUrlLinks, FindsWebLinksOnly) {
  const QString text = "See https://a.org/x?y=1, and HTTPS://B.ORG/Z. Not ftp://c.org, nor www.d.org!";
  const QStringList links = arrayOfLinks(text);
  EXPECT_EQ(links, QStringList({"https://a.org/x?y=1", "HTTPS://B.ORG/Z"}));
  const QList<RegexMatch> ranges = locationsOfLinks(text);
  ASSERT_EQ(ranges.size(), links.size());
  // Both functions must report in the same order, since range i is compared with link i.
  for (qsizetype i = 0; i < ranges.size(); ++i) EXPECT_EQ(text.mid(ranges[i].location, ranges[i].length), links[i]);
  const QString wide = QString::fromUtf8("\xf0\x9f\x98\x80 http://e.org");
  ASSERT_EQ(locationsOfLinks(wide).size(), 1);
  EXPECT_EQ(locationsOfLinks(wide)[0].location, 3);  // counted in UTF-16 code units
}

TEST(QuillUrlCookies, Values) {
  // Percent-decoding comes before plus signs turn into spaces, so %2B first becomes '+' and then a
  // space.
  EXPECT_EQ(decodedCookieValue("a+b%20c%2B"), "a b c ");
  EXPECT_EQ(decodedCookieValue("50%+off"), "50% off");
  EXPECT_EQ(encodedCookieValue("a b/c?d=\u00e9%"), "a%20b/c?d=%C3%A9%25");
  // The encoder writes '%' as %25, so a literal %41 comes back as typed and not as "A".
  EXPECT_EQ(decodedCookieValue(encodedCookieValue("x y\u00e9%41")), "x y\u00e9%41");
}

}  // namespace
}  // namespace skylark
