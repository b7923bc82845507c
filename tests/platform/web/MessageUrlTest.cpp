// Our URL forms: what parses, and everything that must not.
#include "platform/web/MessageUrl.h"

#include <gtest/gtest.h>

using namespace skylark;

// The address is checked as text and then parsed back, so builder and parser can't drift apart
// together unnoticed.
TEST(MessageUrl, RoundTripsAndKeepsALetterInTheHost) {
  const QString token = QStringLiteral("00112233445566778899aabbccddeeff");
  const QUrl body = messageBodyUrl(3, 1234, 7, token);
  EXPECT_EQ(body.toString(), QStringLiteral("skylark-msg://a3/1234/7?t=") + token);
  const auto parsed = parseMessageUrl(body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, MessageUrl::Kind::Body);
  EXPECT_EQ(parsed->account, 3);
  EXPECT_EQ(parsed->row, 1234);
  EXPECT_EQ(parsed->index, 7);
  EXPECT_EQ(parsed->token, token);
  // The site is scheme and host only, so all messages of one account share it.
  EXPECT_EQ(parsed->site(), QStringLiteral("skylark-msg://a3"));
  // Index 0 is valid for a part, whereas account 0 and row 0 are refused in the test below.
  const auto part = parseMessageUrl(messagePartUrl(256, 9, 0));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->kind, MessageUrl::Kind::Part);
  EXPECT_EQ(part->account, 256);
  EXPECT_EQ(part->index, 0);
}

// Most entries spoil a valid address in a single respect, so a failure names the check that was
// lost. The last index has twenty digits and exceeds even an unsigned 64-bit number; it has to be
// refused, not wrapped or cut to fit.
TEST(MessageUrl, RefusesWhatIsNotExactlyInForm) {
  const char* const bad[] = {
      "skylark-msg://3/1/1?t=00112233445566778899aabbccddeeff",     // digits only: would become 0.0.0.3
      "skylark-msg://0.0.0.3/1/1?t=00112233445566778899aabbccddeeff",
      "skylark-msg://a3/1/1",                                        // no token
      "skylark-msg://a3/1/1?t=short",
      "skylark-msg://a3/1/1?t=00112233445566778899AABBCCDDEEFF",     // not our hex
      "skylark-msg://a3/1/1?t=00112233445566778899aabbccddeeff&x=1",
      "skylark-part://a3/1/../../etc",
      "skylark-part://a3/1/%2e%2e",
      "skylark-part://a3/1/2/3",
      "skylark-part://a3/1/-2",
      "skylark-part://a3/0/2",
      "skylark-part://a0/1/2",
      "skylark-part://a3/1/2?x",
      "skylark-part://a3/1/2#f",
      "skylark-part://u@a3/1/2",
      "skylark-part://a3:80/1/2",
      "skylark-part://b3/1/2",
      "http://a3/1/2",
      "skylark-part://a3/1/99999999999999999999",
  };
  for (const char* text : bad) EXPECT_FALSE(parseMessageUrl(QUrl(QString::fromLatin1(text)))) << text;
}
