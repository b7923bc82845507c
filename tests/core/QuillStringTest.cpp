// The string helpers: trimming, cropping, lines, URL finding and escaping, Base64, MD5, random texts,
// modified UTF-7 and the URL shortener.
#include "core/QuillString.h"
#include "core/UrlShortener.h"
#include "platform/foundation/TextDigest.h"
#include "platform/foundation/Utf7.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace skylark {
namespace {

using namespace quill;

// Checks the string helpers against exact expected text, from trimming and cropping to escaping,
// Base64, file appending, modified UTF-7 and URL shortening. Decoders return an optional, so a
// valid empty text differs from refused input. The UTF-7 tests convert the same names in both
// directions, then feed malformed input, then probe the length limit. The shortener test swaps the
// network for a transport that records requests and returns a prepared reply; transport and
// endpoint are set through free functions, so they must be in place before the first call.
TEST(QuillStringText, TrimSplitContainsCapitalise) {
  EXPECT_EQ(Trim(" \n\t \r\n"), "");
  EXPECT_EQ(Trim("  a b \n"), "a b");
  EXPECT_EQ(Normalize(" x "), "x");
  EXPECT_EQ(TrimLastCharacter(""), "");
  EXPECT_EQ(TrimLastCharacter("abc"), "ab");
  EXPECT_EQ(Split("a,,b", ","), QStringList({"a", "", "b"}));
  EXPECT_EQ(Split("abc", ","), QStringList({"abc"}));
  // An empty search text counts as not contained, the opposite of what QString::contains answers.
  for (const char* receiver : {"", "abc"}) EXPECT_FALSE(Contains(receiver, "")) << receiver;
  EXPECT_TRUE(Contains("abc", "bc"));
  EXPECT_FALSE(Contains("abc", "BC"));
  EXPECT_EQ(stringWithSentenceCapitalization("a"), "a");
  EXPECT_EQ(stringWithSentenceCapitalization("hello world"), "Hello world");
  EXPECT_EQ(stringWithSentenceCapitalization("\u00e9t\u00e9"), "\u00c9t\u00e9");
  EXPECT_EQ(ToData("\u00fc"), QByteArray("\xc3\xbc"));
}

TEST(QuillStringText, CropKeepsSurrogatePairsWhole) {
  const QString text = "abcdef";
  EXPECT_EQ(Crop(text, 6), text);
  // The dots are added after the cut, so the result has 8 characters and is longer than the
  // original 6. A negative length means no cropping.
  EXPECT_EQ(Crop(text, 5), "abcde...");
  EXPECT_EQ(Crop(text, -1), text);
  EXPECT_EQ(CropSimple(text, 5), "abcde");
  EXPECT_EQ(CropSimple(text, -3), text);
  // The literal is split because a hex escape takes every hex digit that follows, and c and d are
  // hex digits. The pair fills positions 2 and 3, so a cut at 3 moves back to 2 and a cut at 4
  // keeps it whole.
  const QString face = QString::fromUtf8("ab\xf0\x9f\x98\x80" "cd");  // a, b, a pair, c, d
  EXPECT_EQ(Crop(face, 3), "ab...");
  EXPECT_EQ(CropSimple(face, 3), "ab");
  EXPECT_EQ(Crop(face, 4), face.left(4) + "...");
}

TEST(QuillStringText, Lines) {
  // A carriage return with its line feed is one separator. A separator at the end yields a last
  // empty line, whereas empty text yields no lines.
  const std::pair<QString, QStringList> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {QString("a") + QChar(0x2028) + "b" + QChar(0x85) + "c" + QChar(0x2029), {"a", "b", "c", ""}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(componentsSeparatedByLineSeparators(text), lines);
}

TEST(QuillStringUrls, FindAndRemove) {
  EXPECT_EQ(SearchUrl("no link here, ftp://x.org"), "");
  const QString full = "https://user:pw@host.example.com:8080/a/b.html?x=1&y=2";
  EXPECT_EQ(SearchUrl("see " + full + " now"), full);
  EXPECT_EQ(SearchUrls("a http://a.org/x b https://b.org c"), QStringList({"http://a.org/x", "https://b.org"}));
  // Both blanks around the link stay inside the text; the next case shows that the ends are
  // trimmed.
  EXPECT_EQ(CleanFromUrl("left http://a.org/x right"), "left  right");
  EXPECT_EQ(CleanFromUrl(" http://a.org/x "), "");
  EXPECT_TRUE(validateUrl("http://www.example.com/path"));
  EXPECT_FALSE(validateUrl("www.example.com"));
  EXPECT_FALSE(validateUrl("http://" + QString(60, u'a') + "!"));  // nested quantifiers give up, not hang
  // The detector adds the missing scheme, http or mailto, and leaves out the comma, full stop or
  // bracket after an address.
  EXPECT_EQ(SearchUrlsDetector("Go to www.example.com, or write to bob@example.org. Or https://x.org/a)."),
            QStringList({"http://www.example.com", "mailto:bob@example.org", "https://x.org/a"}));
  EXPECT_TRUE(SearchUrlsDetector("nothing").isEmpty());
}

TEST(QuillStringUrls, ThreeEscapingSets) {
  const QString all = "a-_.~ %!*'();:@&=+$,/?#[]\"\u00e9";
  // The three sets differ in what they leave alone. encodeURL also escapes the tilde, while
  // urlencode keeps the tilde, blank, percent sign, double quote and non-ASCII letters. In its
  // result, "%%21" is therefore a plain percent sign followed by an escaped exclamation mark.
  EXPECT_EQ(urlEncoded(all), "a-_.~%20%25%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%22%C3%A9");
  EXPECT_EQ(encodeURL(all), "a-_.%7E%20%25%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%22%C3%A9");
  EXPECT_EQ(encodeURL("<>{}|\\^`"), "%3C%3E%7B%7D%7C%5C%5E%60");
  EXPECT_EQ(urlencode(all), "a-_.~ %%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D\"\u00e9");
}

TEST(QuillStringUrls, PercentDecoding) {
  // A plus sign stays a plus sign and does not turn into a blank as in form data.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"%2B+", QString("++")},
      {"a%20b", QString("a b")},
      {"%C3%A9t%c3%a9", QString("\u00e9t\u00e9")},
      {"", QString("")},
      {"%C3", std::nullopt},     // half a character
      {"%FF", std::nullopt},     // no UTF-8
      {"%2", std::nullopt},      // broken escape
      {"%zz", std::nullopt},
      {"100%", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(URLDecodedString(text), expected) << text;
}

TEST(QuillStringCodes, Base64WrapsAt64) {
  const QString b48(48, u'x'), b49(49, u'x');
  // Three bytes become four characters, so 48 bytes fill one line of 64 and the 49th starts a
  // second. Breaks stand between lines, never at the end: 96 bytes give two full lines.
  EXPECT_EQ(base64Encode(b48).size(), 64);
  EXPECT_FALSE(base64Encode(b48).contains("\r\n"));
  const QStringList lines = base64Encode(b49).split("\r\n");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].size(), 64);
  EXPECT_EQ(lines[1], "eA==");
  EXPECT_FALSE(base64Encode(QString(96, u'y')).endsWith("\r\n"));
  for (const QString& text : {QString(""), QString("a"), QString("\u00e9t\u00e9"), QString(200, u'z')})
    EXPECT_EQ(base64Decode(base64Encode(text)), text);
  // Characters outside the alphabet are skipped, both the line break and the mark after the
  // padding.
  EXPECT_EQ(base64Decode("aGVs\r\nbG8=!"), QString("hello"));
  EXPECT_EQ(base64Decode("/w=="), std::nullopt);  // 0xFF is no UTF-8
}

TEST(QuillStringCodes, Md5UuidRandom) {
  EXPECT_EQ(returnMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(returnMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Hashing stops at the zero character, so this equals the digest of "abc". The md5 function for
  // byte arrays covers the bytes after a zero too, so the two are not interchangeable.
  EXPECT_EQ(returnMD5Hash(QString("abc") + QChar(0) + "def"), "900150983cd24fb0d6963f7d28e17f72");
  const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  EXPECT_TRUE(uuid.match(UUIDString()).hasMatch());
  EXPECT_NE(UUIDString(), UUIDString());
  EXPECT_EQ(randomStringWithLength(0), "");
  EXPECT_EQ(randomStringWithLength(-4), "");
  const QString random = randomStringWithLength(500);
  EXPECT_EQ(random.size(), 500);
  EXPECT_TRUE(QRegularExpression("^[a-zA-Z0-9]+$").match(random).hasMatch());
}

TEST(QuillStringFiles, AppendsAndCreates) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  EXPECT_TRUE(appendToFile("one\n", path, QStringConverter::Utf8));
  // The encoding applies per call: in Latin-1 the letter is the single byte E9, appended after the
  // UTF-8 line.
  EXPECT_TRUE(appendToFile("\u00e9\n", path, QStringConverter::Latin1));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("one\n\xe9\n"));
  // A missing file is created, a missing folder is not.
  EXPECT_FALSE(appendToFile("x", dir.filePath("missing/log.txt"), QStringConverter::Utf8));
  EXPECT_FALSE(appendToFile("x", dir.path(), QStringConverter::Utf8));
}

struct Utf7Case {
  QString name;
  QByteArray encoded;
};

TEST(ModifiedUtf7, KnownForms) {
  // The u with umlaut is 00FC, 16 bits. With two zero bits added it splits into 000000 001111
  // 110000, or 0, 15 and 48, which are A, P and w. A literal ampersand becomes "&-", because the
  // ampersand opens a shift.
  const Utf7Case cases[] = {
      {"INBOX", "INBOX"},
      {"&", "&-"},
      {"Tom & Jerry", "Tom &- Jerry"},
      {"Entw\u00fcrfe", "Entw&APw-rfe"},
      {QString::fromUtf8("~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),
       "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {QString::fromUtf8("\xf0\x9f\x98\x80"), "&2D3eAA-"},
      {"", ""},
  };
  for (const Utf7Case& c : cases) {
    EXPECT_EQ(ToModifiedUtf7(c.name), c.encoded) << c.encoded.constData();
    EXPECT_EQ(FromModifiedUtf7(c.encoded), c.name) << c.encoded.constData();
    EXPECT_EQ(FromUTF7String(ToUTF7String(c.name).value()), c.name);
  }
}

TEST(ModifiedUtf7, RoundTrips) {
  // Tab and 0x7f are ASCII but not printable, so they too must go through a shift.
  const QString names[] = {
      "a&b&&c-", "\u00e4\u00f6\u00fc&\u00df", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x93\xa7 &" "\xf0\x90\x8d\x88"),
      QString::fromUtf8("\xd0\x9f\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0/\xd0\x92\xd1\x85\xd0\xbe\xd0\xb4\xd1\x8f"),
      QString("tab\there"), QString(QChar(0x7f)),
  };
  for (const QString& name : names) {
    const auto encoded = ToModifiedUtf7(name);
    ASSERT_TRUE(encoded.has_value());
    // A byte of 0x80 or more fails either way: it is negative where char is signed and above 0x7e
    // where it is not.
    for (char c : *encoded) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
    EXPECT_EQ(FromModifiedUtf7(*encoded), name);
  }
}

TEST(ModifiedUtf7, RejectsWhatIsNotModifiedUtf7) {
  // Accepting these would give one name several spellings or produce broken text. In "&APx-" the
  // last character is 49, or 110001, so the two padding bits are 01 instead of 00; "&AP-" holds 12
  // bits where a code unit needs 16.
  const QByteArray bad[] = {
      "&Jjo",       // shift never closed
      "&AGE-",      // printable ASCII inside a shift
      "&2D0-",      // a high surrogate alone
      "&3gA-",      // a low surrogate alone
      "&APw!-",     // not in the alphabet
      "&APx-",      // padding bits not zero
      "&AP-",       // not a whole code unit
      "a\x80z",     // not ASCII
      "a\tb",       // a control character written as itself
      "&APw/-",     // "/" belongs to plain Base64, not to the modified alphabet
  };
  for (const QByteArray& text : bad) EXPECT_FALSE(FromModifiedUtf7(text).has_value()) << text.constData();
  EXPECT_FALSE(ToModifiedUtf7(QString(QChar(0xd83d))).has_value());
  EXPECT_FALSE(ToModifiedUtf7(QString("a") + QChar(0xde00)).has_value());
}

TEST(ModifiedUtf7, LengthLimit) {
  // Six bits go into each encoded character: 380 x 16 / 6 rounds up to 1014, in total 1016 bytes,
  // within the limit of 1023. For 384 letters the total is 1026.
  const QString fits(380, QChar(0x00fc));   // 1 + 1014 + 1 bytes
  const QString tooLong(384, QChar(0x00fc));  // 1 + 1024 + 1 bytes
  ASSERT_TRUE(ToUTF7String(fits).has_value());
  EXPECT_LE(ToUTF7String(fits)->size(), 1023);
  EXPECT_EQ(FromUTF7String(*ToUTF7String(fits)), fits);
  EXPECT_FALSE(ToUTF7String(tooLong).has_value());
  EXPECT_FALSE(UTF7String(tooLong).has_value());
  EXPECT_TRUE(ToModifiedUtf7(tooLong).has_value());  // the plain form has no limit
  EXPECT_EQ(ToUTF7String(QString(1023, u'a'))->size(), 1023);
  EXPECT_FALSE(ToUTF7String(QString(1024, u'a')).has_value());
}

// Records each request before answering, so a test can tell a refused reply from a request that
// was never made. An empty reply stands for a failed transfer.
class FakeTransport : public UrlShortenerTransport {
 public:
  std::optional<QByteArray> reply;
  QList<QUrl> requests;
  std::optional<QByteArray> get(const QUrl& url) override {
    requests.append(url);
    return reply;
  }
};

TEST(UrlShortener, HttpsOnlyAndOnlyUrlsBack) {
  auto transport = std::make_shared<FakeTransport>();
  SetUrlShortenerTransport(transport);
  SetUrlShortenerEndpoint(QUrl("https://short.example"));
  // The line feed at the end of the reply must not reach the result.
  transport->reply = QByteArray("https://short.example/abc\n");
  EXPECT_EQ(tinyIt("http://a.org/x?y=1&z"), QString("https://short.example/abc"));
  ASSERT_EQ(transport->requests.size(), 1);
  // The long address is escaped as a whole; a bare ampersand would end the url parameter and lose
  // the "z".
  EXPECT_EQ(transport->requests[0].toString(QUrl::FullyEncoded),
            "https://short.example/api-create.php?url=http%3A%2F%2Fa.org%2Fx%3Fy%3D1%26z");

  for (const char* reply : {"Error: rate limited", "javascript:alert(1)", "https://a b", "", "file:///etc/passwd"}) {
    transport->reply = QByteArray(reply);
    EXPECT_FALSE(tinyIt("http://a.org").has_value()) << reply;
  }
  transport->reply.reset();
  EXPECT_FALSE(tinyIt("http://a.org").has_value());

  // With the list cleared and a good reply prepared, the failures below can come from the endpoint
  // alone: first one without https, then an empty one. Neither may reach the transport.
  transport->requests.clear();
  transport->reply = QByteArray("https://short.example/abc");
  SetUrlShortenerEndpoint(QUrl("http://short.example"));
  EXPECT_FALSE(tinyIt("http://a.org").has_value());
  SetUrlShortenerEndpoint(QUrl());
  EXPECT_FALSE(tinyIt("http://a.org").has_value());
  EXPECT_TRUE(transport->requests.isEmpty());
  // The transport outlives the test unless it is reset, and later tests would then talk to this
  // fake.
  SetUrlShortenerTransport(nullptr);
}

}  // namespace
}  // namespace skylark
