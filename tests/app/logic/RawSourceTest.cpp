// The raw source as the source window gets it: where it comes from by the account's kind, and
// its bytes decoded for display without loss.
#include "app/logic/RawSource.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using State = RawSource::Result::State;
using Bytes = std::optional<QByteArray>;

// Each row sets a stored copy and a server answer against the state, text and fetch expected from
// resolve. An absent copy and an empty one differ: a stored empty array is shown as empty text
// without a fetch, while nullopt sends the call on to the server, if there is one.
TEST(RawSource, StoredFirstThenTheServerByKind) {
  struct Case {
    const char* name;
    RawSource::Server server;
    Bytes stored, fetched;
    State state;
    QString text;
    // Whether the second callback has to run. The "x" rows offer bytes that must stay unused, so a
    // needless fetch shows both here and in the text.
    bool fetches;
  };
  const QString failed = RawSource::cannotLoadText();
  const Case cases[] = {
      {"stored shows at once", RawSource::Server::Imap, QByteArray("Subject: a"), QByteArray("x"), State::Shown, "Subject: a", false},
      {"an empty stored copy shows too", RawSource::Server::Imap, QByteArray(""), QByteArray("x"), State::Shown, "", false},
      {"imap fetched", RawSource::Server::Imap, std::nullopt, QByteArray("Subject: b"), State::Shown, "Subject: b", true},
      {"imap fetch fails", RawSource::Server::Imap, std::nullopt, std::nullopt, State::Failed, failed, true},
      {"imap fetch empty fails", RawSource::Server::Imap, std::nullopt, QByteArray(""), State::Failed, failed, true},
      {"exchange empty shows empty", RawSource::Server::Exchange, std::nullopt, QByteArray(""), State::Shown, "", true},
      {"exchange none fails", RawSource::Server::Exchange, std::nullopt, std::nullopt, State::Failed, failed, true},
      {"pop or local without a copy keeps loading", RawSource::Server::None, std::nullopt, QByteArray("x"), State::Waiting,
       RawSource::kLoading, false},
  };
  for (const Case& c : cases) {
    bool fetched = false;
    const RawSource::Result r = RawSource::resolve(
        c.server, [&] { return c.stored; },
        [&] {
          fetched = true;
          return c.fetched;
        });
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(fetched, c.fetches) << c.name;
  }
  EXPECT_EQ(RawSource::kLoading, QStringLiteral("Loading ..."));
  EXPECT_EQ(failed, QStringLiteral("Cannot load the source"));
}

TEST(RawSource, DisplayTextKeepsUtf8AndShowsEveryInvalidByteAsLatin1) {
  EXPECT_EQ(RawSource::displayText("plain ascii\r\n"), QStringLiteral("plain ascii\r\n"));
  // Valid UTF-8 is decoded as such: the two bytes C3 B6 become the one character U+00F6, not two
  // Latin-1 characters.
  EXPECT_EQ(RawSource::displayText("K\xc3\xb6ln"), QStringLiteral("K\u00f6ln"));
  // An 8-bit Latin-1 body among UTF-8 headers: nothing dropped, nothing replaced.
  EXPECT_EQ(RawSource::displayText("Subject: \xe2\x82\xac\r\n\r\nK\xf6ln \xfc"), QStringLiteral("Subject: \u20ac\r\n\r\nK\u00f6ln \u00fc"));
  // Truncated and overlong sequences and encoded surrogates are not UTF-8.
  EXPECT_EQ(RawSource::displayText("a\xe2\x82"), QStringLiteral("a\u00e2\u0082"));
  // C0 AF is an overlong spelling of "/", so each byte comes out as its own Latin-1 character.
  EXPECT_EQ(RawSource::displayText("\xc0\xaf"), QStringLiteral("\u00c0\u00af"));
  // ED A0 80 would decode to the surrogate U+D800, so it is shown as three characters.
  EXPECT_EQ(RawSource::displayText("\xed\xa0\x80"), QStringLiteral("\u00ed\u00a0\u0080"));
  // The explicit length 3 keeps the NUL and the "b"; without it the array would end at the NUL.
  EXPECT_EQ(RawSource::displayText(QByteArray("a\0b", 3)), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

}  // namespace
}  // namespace skylark
