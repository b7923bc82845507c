// Charsets, encoded words, MIME parameters and address lists as mail really writes them.
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MailCharset.h"
#include "platform/mail/MimeHeaderText.h"
#include "platform/mail/MimeParameters.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

struct CharsetCase {
  const char* name;
  QByteArray bytes;
  const char* declared;
  const char* expected;
};

TEST(MailCharset, DeclaredAliasesAndFallbacks) {
  const CharsetCase cases[] = {
      {"latin1 read as cp1252", "\x80 \x93x\x94", "iso-8859-1", "€ “x”"},
      {"quoted label", "caf\xe9", "\"ISO-8859-1\"", "caf\u00e9"},
      {"gb2312 read as gb18030", "\xe9\x46", "gb2312", "镕"},
      {"ks_c_5601 read as cp949", "\xb0\xa1\x81\x41", "ks_c_5601-1987", "가갂"},
      {"no charset, valid UTF-8", "\xc3\xa9t\xc3\xa9", "", "été"},
      {"no charset, not UTF-8", "d\xe9j\xe0", "", "déjà"},
      {"unknown charset", "na\xc3\xafve", "unknown-8bit", "naïve"},
      {"us-ascii with 8-bit bytes", "\xe9", "us-ascii", "\u00e9"},
      {"invalid UTF-8 labelled UTF-8", "\xe9t\xe9 \xff", "utf-8", "été ÿ"},
      {"overlong UTF-8 is not UTF-8", "\xc0\xaf", "utf-8", "À¯"},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "koi8-r", "Привет"},
      {"iso-2022-jp", "\x1b$B%F%9%H\x1b(B", "ISO-2022-JP", "テスト"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailCharset::decode(c.bytes, c.declared), QString::fromUtf8(c.expected)) << c.name;
  EXPECT_TRUE(MailCharset::decode({}, "utf-8").isEmpty());
}

TEST(MailCharset, ShortUndeclaredTextReadsAsWords) {
  // Too short for the detector's statistics: a subject or a name alone.
  const struct {
    QByteArray bytes;
    const char* text;
    const char* charset;
  } cases[] = {
      {"\xd1\xf7\xb8\xf2 \xe7\xe0 \xe4\xe5\xea\xe0\xe1\xf0\xfc", "Счёт за декабрь", "cp1251"},
      {"\xcb\xc1\xcb \xc4\xc5\xcc\xc1", "как дела", "koi8_r"},
      {"\xd1\xd7\xa8\xd2", "СЧЁТ", "cp1251"},
      {"\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1 \xf3\xe1\xf2", "Καλημέρα σας", "cp1253"},
      {"Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1", "Zażółć gęślą jaźń", "cp1250"},
      {"R\xe9union \xe0 Gen\xe8ve", "Réunion à Genève", "latin-1"},
      {"Gr\xfc\xdf" "e aus M\xfcnchen", "Grüße aus München", "cp1252"},
      // Kana among the kanji: Japanese, though the same bytes spell four Chinese characters.
      {"\xb2\xf1\xb5\xc4\xa4\xce\xb7\xef", "会議の件", "euc-jp"},
      // Latin-1 gives "£ukasz W±sik": signs glued to letters are another table's letters.
      {"\xa3ukasz W\xb1sik", "Łukasz Wąsik", "iso-8859-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailCharset::decodeUnlabelled(c.bytes), QString::fromUtf8(c.text)) << c.charset;
}

TEST(MailCharset, Utf8WithAStrayByteStaysUtf8) {
  const QString expected = QStringLiteral("Sch\u00f6ne Gr\u00fc\uFFFDe");
  const QByteArray stray = "Sch\xc3\xb6ne Gr\xc3\xbc\xdf" "e";
  EXPECT_EQ(MailCharset::decode(stray, "utf-8"), expected) << "declared";
  EXPECT_EQ(MailCharset::decodeUnlabelled(stray), expected) << "undeclared";
  EXPECT_EQ(MailCharset::guess(stray), QByteArray("utf-8"));
  // In a message found to be UTF-8 as a whole, a value whose only 8-bit byte is bad keeps it too.
  EXPECT_EQ(MailCharset::decodeUnlabelled("Gr\xfc" "e", "utf-8"), QStringLiteral("Gr\uFFFDe"));
  // Legacy text that forms a well-formed sequence by chance is no UTF-8.
  EXPECT_EQ(MailCharset::decodeUnlabelled("\xc2\xb3\xe5\xf2\xe0 \xef\xf0\xe8\xe2\xe5\xf2"), QStringLiteral("Віета привет"));
}

// A character cut off, or a sequence no UTF-8 holds, is replaced as the WHATWG Encoding Standard
// does: one U+FFFD for the longest start of a sequence that could still have been good, one for
// each byte that starts none. Declared or not, however short the rest.
TEST(MailCharset, ACutOffCharacterIsOneReplacement) {
  const struct {
    QByteArray bytes;
    const char* text;
  } cases[] = {
      {"f\xc3\xbcr \xe2\x82 x", "für \uFFFD x"},           // cut before a blank
      {"f\xc3\xbcr \xe2\x82", "für \uFFFD"},               // cut at the end
      {"\xc3\xb6 \xe2\x82", "ö \uFFFD"},                    // short: one good, one cut
      {"f\xc3\xbcr \xf0\x9f\x98 x", "für \uFFFD x"},       // three of four
      {"f\xc3\xbcr \xe2\x82\xe2\x82\xac", "für \uFFFD€"},  // cut before a good one
      {"f\xc3\xbcr \xc0\x80", "für \uFFFD\uFFFD"},          // overlong: no sequence starts
      {"f\xc3\xbcr \xe0\x80 x", "für \uFFFD\uFFFD x"},      // E0 takes A0-BF next
      {"f\xc3\xbcr \xed\xa0\x80", "für \uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"f\xc3\xbcr \xf4\x90\x80\x80", "für \uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"f\xc3\xbcr \xf0\x9f\x98\x80", "für 😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailCharset::decode(c.bytes, "utf-8").toStdString(), c.text) << "declared: " << c.text;
    EXPECT_EQ(MailCharset::decodeUnlabelled(c.bytes).toStdString(), c.text) << "undeclared: " << c.text;
  }
  EXPECT_EQ(MailCharset::guess("\xc3\xb6 \xe2\x82"), QByteArray("utf-8"));
}

// Bytes said to need no decoding are exactly the UTF-8 of what decoding gives; the rest (other
// charsets' bytes, a byte-order mark, bad sequences) are left to decoding.
TEST(MailCharset, TextThatDecodesAsItsOwnUtf8) {
  const struct {
    QByteArray bytes, declared;
    bool asUtf8;
  } cases[] = {
      {"plain words\r\n", "", true},
      {"plain words", "US-ASCII", true},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1", "utf-8", true},
      {"Gr\xc3\xbc\xc3\x9f" "e", "\"UTF8\"", true},
      {"Gr\xc3\xbc\xc3\x9f" "e", "", true},
      {"ascii only", "iso-8859-1", true},
      {"", "koi8-r", true},
      {"Gr\xfc" "e", "iso-8859-1", false},
      {"Gr\xc3\xbc" "e", "iso-8859-1", false},
      {"ascii only", "utf-16", false},
      {"ascii +AGE-", "utf-7", false},
      {"\xef\xbb\xbf" "Gr\xc3\xbc" "e", "utf-8", false},
      {"Gr\xfc" "e and more \xc3\xbc", "utf-8", false},
      {"\xed\xa0\x80 surrogate", "utf-8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailCharset::decodesAsUtf8(c.bytes, c.declared), c.asUtf8) << c.bytes.toStdString() << " | " << c.declared.toStdString();
    if (MailCharset::decodesAsUtf8(c.bytes, c.declared))
      EXPECT_EQ(MailCharset::decode(c.bytes, c.declared), QString::fromUtf8(c.bytes)) << c.bytes.toStdString();
  }
}

TEST(MimeHeaderText, EncodedWords) {
  const struct {
    QByteArray raw;
    const char* expected;
  } cases[] = {
      {"=?utf-8?Q?J=C3=B6rg_M=C3=BCller?=", "Jörg Müller"},
      {"=?UTF-8?B?R3LDvMOfZQ==?=", "Grüße"},
      {"=?utf-8?B?R3LDvMOfZQ==?= =?utf-8?B?IGF1cyBCZXJsaW4=?=", "Grüße aus Berlin"},
      {"=?utf-8?Q?a?=\r\n =?utf-8?Q?b?=", "ab"},                          // adjacent across a fold
      {"=?utf-8?B?4oI=?= =?utf-8?B?rA==?=", "€"},                           // a character split over two words
      {"=?iso-8859-1?Q?=80?= and =?koi8-r?B?8NLJ18XU?=", "€ and Привет"},   // blanks between text kept
      {"Re: =?utf-8?Q?caf=C3=A9?=!", "Re: café!"},
      {"x=?utf-8?Q?=C3=A9?=y", "xéy"},                                      // glued to other text
      {"=?utf-8*en?Q?hi?=", "hi"},                                          // RFC 2231 language
      {"=?utf-8?Q?broken", "=?utf-8?Q?broken"},                             // malformed kept
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"=?utf-8?B?!!!?=", ""},
      {"plain \xc3\xa9t\xc3\xa9", "plain été"},                             // raw UTF-8
      {"Caf\xe9 \x80", "Café €"},                                           // raw Latin-1
      {"folded\r\n line", "folded line"},
      {"=?utf-8?Q?line=0Abreak?=", "line break"},
      {"=?UTF-8?Q?=C3?= =?utf-8?Q?=A9?=", "\u00e9"},                          // one charset, written two ways
      {"=?utf-8?Q?a?= \t =?iso-8859-1?Q?b?= x", "ab x"},                     // blanks dropped between charsets too
      {"=?utf-8?Q?a?= \xc3\xa9 =?utf-8?Q?b?=", "a \u00e9 b"},                 // raw 8-bit text between words
      {"\v=?utf-8?Q?caf=C3=A9?=\f", "caf\u00e9"},                           // trimmed without a line break
      {"=?utf-8?B?w6k=?==?utf-8?Q?!?=", "\u00e9!"},                          // words glued to each other
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MimeHeaderText::decode(c.raw), QString::fromUtf8(c.expected)) << c.raw.constData();
    // The same bytes as a view into a larger buffer, as a server's answer holds them.
    const QByteArray padded = c.raw + "=?utf-8?Q?tail?=";
    EXPECT_EQ(MimeHeaderText::decode(std::string_view(padded.constData(), size_t(c.raw.size()))), QString::fromUtf8(c.expected))
        << c.raw.constData();
  }
}

TEST(MimeHeaderText, PlainAsciiReadsAsItStands) {
  // Values without 8-bit bytes or "=?" take the short way; it must give what decoding gives.
  const struct {
    QByteArray raw;
    const char* expected;
  } cases[] = {
      {"Hello world", "Hello world"},
      {"  folded\r\n\tvalue  ", "folded\tvalue"},
      {"bare\nbreak", "bare break"},
      {"a = b ?= c", "a = b ?= c"},
      {QByteArray("nul\0byte", 8), "nul byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeHeaderText::decode(c.raw), QString::fromUtf8(c.expected)) << c.raw.constData();
}

TEST(MimeHeaderText, LongRunsOfUnterminatedWordsStayAsWritten) {
  // Each of these once made the decoder scan the rest of the value from every "=?" in it.
  QByteArray blanks, glued;
  for (int i = 0; i < 20000; ++i) {
    blanks += "=?utf-8?q?ab ";
    glued += "=?x?q?a";
  }
  EXPECT_EQ(MimeHeaderText::decode(blanks), QString::fromLatin1(blanks.trimmed()));
  EXPECT_EQ(MimeHeaderText::decode(glued), QString::fromLatin1(glued));
  EXPECT_EQ(MimeHeaderText::decode(glued + " =?utf-8?Q?caf=C3=A9?="), QString::fromLatin1(glued) + QStringLiteral(" café"));
}

TEST(MimeHeaderText, EncodingRoundTrips) {
  for (const QString& text : {QStringLiteral("plain"), QStringLiteral("Grüße aus Köln — ein langer Betreff mit Umlauten äöü"),
                              QStringLiteral("日本語のテキスト日本語のテキスト日本語のテキスト")}) {
    const QByteArray encoded = MimeHeaderText::encode(text);
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(MimeHeaderText::decode(encoded), text);
  }
}

TEST(MimeParameters, ContinuationsCharsetsAndEncodedWords) {
  const struct {
    QByteArray raw;
    const char* token;
    const char* name;
    const char* expected;
  } cases[] = {
      {"attachment; filename*0*=utf-8''%C3%9Cber; filename*1=\" die\"; filename*2*=%20Br%C3%BCcke", "attachment", "filename",
       "Über die Brücke"},
      {"attachment; filename*1=b; filename*0=a", "attachment", "filename", "ab"},            // out of order
      {"attachment; filename*0=a; filename*2=c", "attachment", "filename", "a"},             // a gap ends it
      {"attachment; filename=\"plain.txt\"; filename*=utf-8''%E2%82%AC.txt", "attachment", "filename", "€.txt"},
      {"Application/PDF; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9?=.pdf\"", "application/pdf", "name", "résumé.pdf"},
      {"text/plain; name=my file.txt; charset=utf-8", "text/plain", "name", "my file.txt"},
      {"text/plain; name=\"a\\\"b\"", "text/plain", "name", "a\"b"},
      {"text/plain; name*=iso-8859-1'fr'caf%E9", "text/plain", "name", "caf\u00e9"},
      {"text/plain; name*=caf%C3%A9", "text/plain", "name", "caf\u00e9"},                        // no quotes: as it is
      {"text/plain; name=\"unterminated", "text/plain", "name", "unterminated"},
      {"text/plain; NAME=\"x\xc3\xa9\"", "text/plain", "name", "xé"},                       // raw 8-bit
  };
  for (const auto& c : cases) {
    const MimeHeaderValue v = MimeParameters::split(c.raw);
    EXPECT_EQ(v.token, QByteArray(c.token)) << c.raw.constData();
    EXPECT_EQ(MimeParameters::decode(v.parameters).value(c.name), QString::fromUtf8(c.expected)) << c.raw.constData();
  }
}

TEST(MimeParameters, ParameterListsAreBounded) {
  QByteArray raw = "text/plain";
  for (int i = 0; i < 10000; ++i) raw += "; p" + QByteArray::number(i) + "=v";
  const MimeHeaderValue v = MimeParameters::split(raw);
  EXPECT_TRUE(v.truncated);
  EXPECT_EQ(v.parameters.size(), MimeParameters::kMaxParameters);
  QByteArray continued = "attachment";
  for (int i = 0; i < 10000; ++i) continued += "; filename*" + QByteArray::number(i) + "=x";
  const auto decoded = MimeParameters::decode(MimeParameters::split(continued).parameters);
  EXPECT_LE(decoded.value("filename").size(), MimeParameters::kMaxContinuations);
}

TEST(MCOAddress, LenientLists) {
  using A = MCOAddress;
  const struct {
    QByteArray raw;
    QList<MCOAddress> expected;
  } cases[] = {
      {"\"Doe, Jane\" <jane@example.com>, bob@example.com (Bob Smith)",
       {A::addressWithDisplayName("Doe, Jane", "jane@example.com"), A::addressWithDisplayName("Bob Smith", "bob@example.com")}},
      {"Friends: anna@example.net, Carl <carl@example.net>;, dave@example.org",
       {A::addressWithMailbox("anna@example.net"), A::addressWithDisplayName("Carl", "carl@example.net"),
        A::addressWithMailbox("dave@example.org")}},
      {"undisclosed-recipients:;", {}},
      {"=?utf-8?Q?J=C3=B6rg?= <j@example.de>", {A::addressWithDisplayName("Jörg", "j@example.de")}},
      {"\"=?utf-8?B?w4lsb2RpZQ==?=\" <e@example.fr>", {A::addressWithDisplayName("Élodie", "e@example.fr")}},
      {"John Doe john@example.com", {A::addressWithDisplayName("John Doe", "john@example.com")}},  // no brackets
      {"<only@example.com>", {A::addressWithMailbox("only@example.com")}},
      {"Name <broken@example.com", {A::addressWithDisplayName("Name", "broken@example.com")}},
      {"Ann (the (nested) boss) <ann@example.com>", {A::addressWithDisplayName("Ann", "ann@example.com")}},
      {"<@relay.example:route@example.com>", {A::addressWithMailbox("route@example.com")}},
      {"\xc3\x89lodie <e@example.fr>", {A::addressWithDisplayName("Élodie", "e@example.fr")}},
      {"Caf\xe9 <c@example.fr>", {A::addressWithDisplayName("Café", "c@example.fr")}},
      {"a@x.com,,, b@y.com\r\n\t, c@z.com", {A::addressWithMailbox("a@x.com"), A::addressWithMailbox("b@y.com"),
                                               A::addressWithMailbox("c@z.com")}},
      {"", {}},
      {"<>", {}},
      // The null sender of bounces keeps its name.
      {"Mail Delivery System <>", {A::addressWithDisplayName("Mail Delivery System", "")}},
      {"\"MAILER-DAEMON\" <>, b@y.com", {A::addressWithDisplayName("MAILER-DAEMON", ""), A::addressWithMailbox("b@y.com")}},
      // A quoted local part is another mailbox without its quotes.
      {"\"joe smith\"@example.com", {A::addressWithMailbox("\"joe smith\"@example.com")}},
      {"Joe <\"joe smith\"@example.com>", {A::addressWithDisplayName("Joe", "\"joe smith\"@example.com")}},
      {"\"Joe Smith\" \"joe smith\"@example.com", {A::addressWithDisplayName("Joe Smith", "\"joe smith\"@example.com")}},
      {"<\"a\\\"b\"@example.com>", {A::addressWithMailbox("\"a\\\"b\"@example.com")}},
  };
  for (const auto& c : cases) EXPECT_EQ(MCOAddress::addressesWithRFC822String(c.raw), c.expected) << c.raw.constData();
}

TEST(MCOAddress, RenderingQuotesAndEncodes) {
  EXPECT_EQ(MCOAddress::addressWithDisplayName("Doe, Jane", "j@x").nonEncodedRFC822String(), QStringLiteral("\"Doe, Jane\" <j@x>"));
  EXPECT_EQ(MCOAddress::addressWithMailbox("j@x").nonEncodedRFC822String(), QStringLiteral("j@x"));
  const MCOAddress jorg = MCOAddress::addressWithDisplayName(QStringLiteral("Jörg"), "j@x");
  EXPECT_EQ(MCOAddress::addressesWithRFC822String(jorg.RFC822String()), QList<MCOAddress>{jorg});
}

}  // namespace
