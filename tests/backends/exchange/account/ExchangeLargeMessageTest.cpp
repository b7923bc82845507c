// A large message read from its file: its large parts taken out into files of their own, the
// rest of the message kept as it is, and nothing left behind when anything fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "backends/exchange/account/ExchangeLargeMessage.h"

namespace skylark {
namespace {

// The values run from 0 to 250 and start again. As 251 is prime, the pattern shifts against any
// power-of-two block: a block of 4096 bytes starts 80 further on than the one before it, so a
// chunk lost, repeated or swapped while decoding changes the result.
QByteArray everyByte(qint64 size) {
  QByteArray out;
  out.reserve(size);
  for (qint64 i = 0; i < size; ++i) out.append(char(i % 251));
  return out;
}

// Each full line of 76 characters carries 57 bytes of data, and mid() gives a shorter last line
// when the text does not divide evenly.
QByteArray base64Lines(const QByteArray& data) {
  const QByteArray text = data.toBase64();
  QByteArray out;
  for (qsizetype at = 0; at < text.size(); at += 76) out += text.mid(at, 76) + "\r\n";
  return out;
}

// Printable ASCII except '=' stands for itself; anything else, spaces and line breaks included,
// becomes three characters, so byte 10 gives "=0A".
QByteArray quotedPrintable(const QByteArray& data) {
  QByteArray out;
  int column = 0;
  for (const char c : data) {
    const auto u = static_cast<unsigned char>(c);
    QByteArray piece = (u >= 33 && u <= 126 && u != '=') ? QByteArray(1, c) : "=" + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    // At most 75 characters go on a line, which leaves room for the '=' of the soft line break
    // within the 76 the encoding allows. An escape is added whole or moved to the next line, never
    // split.
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += int(piece.size());
  }
  // This last line break belongs to the delimiter that follows, so the decoded part is exactly the
  // data passed in.
  return out + "\r\n";
}

// The marker text makes a missing file differ from an empty one when the contents are compared.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Ends with a complete small text part and its line break, so whatever is appended must begin with
// a delimiter line.
const QByteArray kHead =
    "From: Erin <erin@corp.example>\r\nSubject: Parts\r\nMessage-ID: <parts@corp.example>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\npreamble\r\n--outer\r\nContent-Type: text/plain\r\n\r\nHello.\r\n";

// The header must end with its own line break, since the one added here makes the blank line after
// it. The content must end with one too, or the next delimiter would not start a line.
QByteArray part(const QByteArray& header, const QByteArray& content, const QByteArray& boundary = "outer") {
  return "--" + boundary + "\r\n" + header + "\r\n" + content;
}

class LargeMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // Each call overwrites the same file; it is closed, and so flushed, when f goes out of scope,
  // before the caller reads the path.
  QString write(const QByteArray& message) {
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(message);
    return path;
  }
  // Empty also when the folder was never made, so a test that relies on it calls out() first.
  QStringList leftOver() const {
    return QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
  }
  QTemporaryDir dir;
  QString out() const {
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    return dir.filePath(QStringLiteral("out"));
  }
};

// Each encoding of a large part decodes into its file exactly; small parts stay byte for byte.
TEST_F(LargeMessageTest, EachEncodingOfALargePartIsDecodedIntoItsFile) {
  // The 7 extra bytes leave one byte over after the groups of three, so the base64 form ends in
  // padding.
  const QByteArray big = everyByte(3 * 1024 * 1024 + 7);
  QByteArray text8;  // an 8bit part: lines of text, its last line break the delimiter's
  while (text8.size() < 2 * 1024 * 1024) text8 += "A line of eight-bit text: caf\xc3\xa9.\r\n";
  // Every header here ends with its transfer encoding, because the check below expects that line
  // right before the blank one. The 8bit case is marked as an attachment, unlike the plain text
  // body of the next test, which is cut instead of taken out.
  struct Case {
    const char* name;
    QByteArray header, content, expected;
  } cases[] = {
      {"base64", "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n", base64Lines(big), big},
      {"quoted-printable", "Content-Type: application/pdf\r\nContent-Transfer-Encoding: Quoted-Printable\r\n",
       quotedPrintable(big), big},
      {"8bit", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\nContent-Transfer-Encoding: 8bit\r\n",
       text8, text8.chopped(2)},
  };
  for (const Case& c : cases) {
    // A small part after the large one shows that copying resumes at the right byte once the large
    // part ends.
    const QByteArray small = part("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n", "iVBORw0KGgo=\r\n");
    const QByteArray message = kHead + part(c.header, c.content) + small + "--outer--\r\nepilogue\r\n";
    SlimMessage slim = LargeMessage::slim(write(message), out());
    ASSERT_FALSE(slim.error) << c.name << ": " << slim.error.userInfo.value(QStringLiteral("reason")).toString().toStdString();
    ASSERT_EQ(slim.parts.size(), 1) << c.name;
    // The key is the text left in the message in place of the part's content.
    const QByteArray mark = slim.parts.keys().first();
    EXPECT_EQ(readAll(slim.parts.begin().value()->path()), c.expected) << c.name;
    EXPECT_EQ(slim.parts.begin().value()->size(), c.expected.size()) << c.name;
    EXPECT_TRUE(slim.bytes.startsWith(kHead)) << c.name;
    EXPECT_TRUE(slim.bytes.contains("Content-Transfer-Encoding: 7bit\r\n\r\n" + mark + "\r\n--outer\r\n")) << c.name;
    EXPECT_TRUE(slim.bytes.endsWith(small + "--outer--\r\nepilogue\r\n")) << c.name;
    EXPECT_LT(slim.bytes.size(), 4096) << c.name;
    const QString path = slim.parts.begin().value()->path();
    slim.parts.clear();
    EXPECT_FALSE(QFile::exists(path)) << c.name << ": the file goes with its last copy";
  }
}

// Parts nested in multiparts and in an attached message are found under their own boundaries; a
// boundary-like line of another multipart inside a part does not end it; a long text body is cut.
TEST_F(LargeMessageTest, NestedPartsAreTakenOutAndALongBodyIsCut) {
  // A multiple of three bytes, so this base64 text ends without padding.
  const QByteArray big = everyByte(1536 * 1024);
  QByteArray longText;
  while (longText.size() < 3 * 1024 * 1024) longText += "Line of a long body\r\n";
  const QByteArray inner = "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: multipart/related; boundary=in\r\n\r\n" +
                           part("Content-Type: text/html\r\n", "<p>inner</p>\r\n", "in") +
                           part("Content-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n", base64Lines(big), "in") +
                           "--in--\r\n";
  const QByteArray message = kHead + "--outer\r\n" + inner +
                             part("Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n", "--not-a-boundary\r\n" + longText) +
                             "--outer--\r\n";
  const SlimMessage slim = LargeMessage::slim(write(message), out());
  ASSERT_FALSE(slim.error);
  ASSERT_EQ(slim.parts.size(), 1);
  EXPECT_EQ(readAll(slim.parts.begin().value()->path()), big);
  EXPECT_TRUE(slim.bodyCut);
  EXPECT_TRUE(slim.bytes.contains("<p>inner</p>\r\n--in\r\n"));
  EXPECT_TRUE(slim.bytes.contains("--in--\r\n--outer\r\n"));
  EXPECT_TRUE(slim.bytes.contains("--not-a-boundary\r\nLine of a long body\r\n"));
  // The kept text ends with a whole line, so the closing delimiter still starts a line of its own.
  EXPECT_TRUE(slim.bytes.endsWith("Line of a long body\r\n--outer--\r\n"));
  // The 8192 bytes allow for headers, delimiters and the small parts around the one body that is
  // cut.
  EXPECT_LE(slim.bytes.size(), LargeMessage::kKeptPartBytes + 8192);
}

// A folder where no file can be made is an error and leaves nothing; so is a missing message.
TEST_F(LargeMessageTest, AFileThatCannotBeWrittenOrReadIsAnErrorAndLeavesNothing) {
  const QByteArray message = kHead + part("Content-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n",
                                          base64Lines(everyByte(2 * 1024 * 1024))) + "--outer--\r\n";
  const SlimMessage unwritable = LargeMessage::slim(write(message), dir.filePath(QStringLiteral("missing/folder")));
  EXPECT_TRUE(unwritable.error);
  EXPECT_TRUE(unwritable.parts.isEmpty());
  EXPECT_TRUE(unwritable.bytes.isEmpty());
  // out() makes the folder even though the message is missing, so the empty listing below means
  // that no file was left in it.
  const SlimMessage unreadable = LargeMessage::slim(dir.filePath(QStringLiteral("none.eml")), out());
  EXPECT_TRUE(unreadable.error);
  EXPECT_TRUE(leftOver().isEmpty());
}

}  // namespace
}  // namespace skylark
