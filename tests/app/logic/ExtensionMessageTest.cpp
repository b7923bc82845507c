// Decoding the companions' message record from a "compose" or "send" URL.
#include "shared/extension_data/ExtensionRecords.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Feeds hand-written URLs to the decoder and compares each field of the record, covering repeated
// keys, escapes, numbered attachments and a missing query.
TEST(ExtensionMessage, DecodingTable) {
  const ExtensionMessage m = ExtensionMessage::ExtensionMessageWithUrl(QStringLiteral(
      "skylark://compose?subject=a%26b%3Dc%2Bd+%C3%A9&to=x%40e.org%3By%40e.org%3B&plainBody=50%2541&attachment_2=%2Fc"
      "&attachment_0=%2Fa&attachment_10=%2Fd&attachment_1=%2Fb&bad&from=f%40e.org&account=g%40e.org&cc[]=c%40e.org"
      "&htmlBody=%3Cb%3E&subject=later#frag&x=y"));
  // The fragment is cut off too: otherwise the value would run on into "#frag".
  EXPECT_EQ(m.subject, QStringLiteral("later"));  // a later key wins
  EXPECT_EQ(m.toString, QStringLiteral("x@e.org;y@e.org;"));
  EXPECT_EQ(m.ccString, QStringLiteral("c@e.org"));  // "[]" dropped
  EXPECT_EQ(m.plainBody, QStringLiteral("50%41"));    // decoded once
  EXPECT_EQ(m.htmlBody, QStringLiteral("<b>"));
  EXPECT_EQ(m.from, QStringLiteral("f@e.org"));
  EXPECT_EQ(m.account, QStringLiteral("g@e.org"));
  // Ordered by the number in the key, not by position or as text: keys 2, 0, 10, 1 give /a, /b,
  // /c, /d, while text order would put 10 before 2 and /d before /c.
  EXPECT_EQ(m.attachments, (QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")}));

  const ExtensionMessage s = ExtensionMessage::ExtensionMessageWithUrl(QStringLiteral("skylark://compose?subject=a%26b%3Dc%2Bd+%C3%A9"));
  // A bare plus becomes a space while %2B stays a plus, and %C3%A9 is read as one UTF-8 character.
  EXPECT_EQ(s.subject, QStringLiteral("a&b=c+d \u00e9"));
  EXPECT_TRUE(ExtensionMessage::ExtensionMessageWithUrl(QStringLiteral("skylark://compose")).subject.isEmpty());
}

}  // namespace
}  // namespace skylark
