// GetAttachment: the request against its golden file, and the answer's reader over fixture answers
// read compact and indented.
#include "backends/exchange/ews/EwsAttachments.h"
#include "backends/exchange/ews/EwsAnswer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

// Wraps attachment markup in one successful GetAttachment answer. The caller's elements must carry
// the t prefix bound here: no default namespace is declared, so a name without a prefix belongs to
// none. The pieces are joined without white space, which makes every answer built here a compact
// one.
QByteArray answer(const QByteArray& attachments) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<m:GetAttachmentResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
         "<m:GetAttachmentResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Attachments>" +
         attachments + "</m:Attachments></m:GetAttachmentResponseMessage></m:ResponseMessages></m:GetAttachmentResponse></s:Body></s:Envelope>";
}

}  // namespace

// The request is written in memory and compared whole, so a change in attribute order, prefix or
// line end fails it as surely as a wrong id.
TEST(EwsAttachmentsEnvelope, MatchesItsGoldenBytes) {
  EXPECT_EQ(getAttachmentEnvelope({QStringLiteral("AAMkAtt1")}).xmlData().toStdString(),
            golden(QStringLiteral("GetAttachment.xml")).toStdString());
}

TEST(EwsAttachmentsAnswer, FieldsContentAndKindsCompactAndIndented) {
  // Five elements go in and four records are expected. The item attachment stands first so that
  // the reader's own order shows, and the last element has no namespace and must be passed over.
  // Among the files, one has content, one has an empty Content element and one has no Content
  // element.
  const QByteArray compact = answer(
      "<t:ItemAttachment><t:AttachmentId Id=\"item1\"/><t:Name>Forwarded</t:Name></t:ItemAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"file1\"/><t:Name>a.png</t:Name><t:ContentType>image/png</t:ContentType>"
      "<t:ContentId>img1@x</t:ContentId><t:ContentLocation>loc</t:ContentLocation><t:IsInline>true</t:IsInline>"
      "<t:Size>10</t:Size><t:Content>AAEC/w==</t:Content></t:FileAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"empty\"/><t:Size>7</t:Size><t:Content></t:Content></t:FileAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"listed\"/><t:Size>99</t:Size><t:IsInline>false</t:IsInline></t:FileAttachment>"
      "<FileAttachment><AttachmentId Id=\"unprefixed\"/></FileAttachment>");
  // The indented form adds white space around the elements, which must not end up in a name, an id
  // or the content.
  for (const QByteArray& body : {compact, indented(compact)}) {
    const AttachmentsRead read = readAttachments(body);
    ASSERT_FALSE(read.error) << read.error.description.toStdString();
    // Fatal on a wrong count, because the checks below index up to a[3].
    ASSERT_EQ(read.attachments.size(), 4);
    const auto& a = read.attachments;
    EXPECT_EQ(a[0].idx, QStringLiteral("file1"));  // files first
    EXPECT_TRUE(a[0].fileAttachment);
    EXPECT_TRUE(a[0].isInline);
    // AAEC decodes to 00 01 02 and /w== to ff, so the size is 4 although the answer says 10.
    EXPECT_EQ(a[0].size, 4) << "the content's length, whatever Size said";
    // The length is given because the first byte is zero, and a plain C string would end there.
    EXPECT_EQ(*a[0].data, QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(a[0].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(a[0].contentId, QStringLiteral("img1@x"));
    EXPECT_EQ(a[0].contentlocation, QStringLiteral("loc"));
    EXPECT_EQ(a[1].idx, QStringLiteral("empty"));
    ASSERT_TRUE(a[1].data) << "a zero-byte attachment is kept";
    EXPECT_TRUE(a[1].data->isEmpty());
    // The empty Content element counts as content of length 0 and overrides the 7 in Size.
    EXPECT_EQ(a[1].size, 0);
    // Without a Content element data stays unset, which tells a listed attachment from an empty
    // one, and the size falls back to the 99 of Size.
    EXPECT_FALSE(a[2].data);
    EXPECT_EQ(a[2].size, 99);
    EXPECT_FALSE(a[2].isInline);
    EXPECT_EQ(a[3].idx, QStringLiteral("item1"));
    EXPECT_FALSE(a[3].fileAttachment);
  }
  // The cut falls inside the first file attachment, after the item attachment is complete. Even
  // that complete record is not handed out, so a caller cannot take half an answer for a whole
  // one.
  const AttachmentsRead cut = readAttachments(compact.left(compact.size() / 2));
  EXPECT_TRUE(cut.error);
  EXPECT_TRUE(cut.attachments.isEmpty());
}

// The decoder of content as it arrives, fed in pieces of every size: the same bytes as a whole
// decoding, or an error for text that is not Base64.
TEST(EwsContentSink, DecodesBase64FedInAnyPiecesAndRefusesWhatIsNotBase64) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    QByteArray text;
    // An optional is needed because an empty text decodes to zero bytes successfully, which is not
    // the same as being refused.
    std::optional<QByteArray> decoded;  // none: an error
  };
  // Padding may be left out but not misplaced. QQ gives 16 and 16, and 16 * 4 + 1 is 65, the
  // letter A; a single Q has six bits, too few for a byte. In QQ=A text follows the padding, and
  // in QUJD& the wrong character comes after a complete group, when three bytes are already
  // decoded.
  const QList<Case> cases = {
      {"", QByteArray()},
      {"QQ==", QByteArray("A")},
      {"QUI=", QByteArray("AB")},
      {"QUJD", QByteArray("ABC")},
      {"QUJD\r\nREVG\r\n", QByteArray("ABCDEF")},
      {" Q Q = = ", QByteArray("A")},
      {"QQ", QByteArray("A")},  // padding left out
      {"QUJ", QByteArray("AB")},
      {"Q", std::nullopt},
      {"QQ=A", std::nullopt},
      {"Q===", std::nullopt},
      {"QQ===", std::nullopt},
      {"QU!D", std::nullopt},
      {"QUJD&", std::nullopt},
  };
  for (const Case& c : cases) {
    // One character at a time splits every group of four, three at a time shifts the cut from
    // group to group, and 1000 passes each of these texts in one call.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(1000)}) {
      Base64ContentSink sink(folder.path());
      Error e;
      // Feeding stops at the first error. For the empty text the loop body does not run, so finish
      // alone has to produce the empty result.
      for (qsizetype at = 0; at < c.text.size() && !e; at += piece) e = sink.take(c.text.constData() + at, std::min(piece, c.text.size() - at));
      // Some errors can be known only here: a lone Q could still be continued by the next piece.
      if (!e) e = sink.finish();
      EXPECT_EQ(!e, c.decoded.has_value()) << c.text.toStdString() << " in pieces of " << piece;
      if (!e && c.decoded) {
        EXPECT_EQ(sink.data(), *c.decoded) << c.text.toStdString();
        EXPECT_EQ(sink.size(), c.decoded->size());
      }
    }
  }
  // None of these texts comes near the in-memory bound, so no file may have been left, whether the
  // case decoded or was refused.
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(EwsContentSink, ContentAboveOneMebibyteIsAFileAndAFailureOrTheBoundLeavesNone) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Five bytes over what is held in memory, the smallest kind of content that must go to a file.
  const QByteArray content(Base64ContentSink::kInMemoryBytes + 5, 'x');
  const QByteArray text = content.toBase64();
  // Declared outside the block so that it outlives the sink: the finished file belongs to the
  // shared pointer and not to the sink that wrote it.
  std::shared_ptr<const ContentFile> kept;
  {
    Base64ContentSink sink(folder.path());
    ASSERT_FALSE(sink.take(text.constData(), text.size()));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1) << "a .part while it is written";
    ASSERT_FALSE(sink.finish());
    kept = sink.file();
  }
  ASSERT_TRUE(kept);
  // By now the sink is destroyed, and finish has left the file under a name that no longer marks
  // it as partial.
  EXPECT_FALSE(kept->path().endsWith(QLatin1String(".part")));
  QFile file(kept->path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), content);
  // Closed before the last owner goes, since Windows does not delete a file that is open.
  file.close();
  // The path is copied first because the object that knows it is gone after the reset.
  const QString path = kept->path();
  kept.reset();
  EXPECT_FALSE(QFile::exists(path)) << "removed with the last copy";

  {
    // Given up half way: the .part goes with the reader.
    Base64ContentSink sink(folder.path());
    // Half the text, rounded down to whole groups of four characters: a length of 10 would give 10
    // / 2 / 4 * 4 = 4. The sink is then dropped without finish.
    ASSERT_FALSE(sink.take(text.constData(), text.size() / 2 / 4 * 4));
  }
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
  {
    // Past the bound: an error at once, and nothing left.
    Base64ContentSink sink(folder.path(), Base64ContentSink::kInMemoryBytes + 1);
    // The content is four bytes longer than this bound, and the bound is one byte above the
    // in-memory limit, so the refusal comes at a size that already calls for a file.
    const Error e = sink.take(text.constData(), text.size());
    EXPECT_TRUE(e);
    // Checked while the sink still exists: the failure itself must clear the folder, without
    // waiting for the destructor.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
  }
  {
    // A folder where no file can be made.
    Base64ContentSink sink(folder.filePath(QStringLiteral("missing")));
    // The error has to come from take, when the file is first needed, and not wait for finish.
    EXPECT_TRUE(sink.take(text.constData(), text.size()));
  }
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// Read as it arrives, an answer's content goes through the request's reader, and an answer cut
// inside it is an error with no file.
TEST(EwsAttachmentsStreamed, ReadsTheSameRecordsFedInPiecesAndCutLeavesNoFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Twice the in-memory bound, so the first attachment goes to a file while the second, two bytes
  // long, stays in memory.
  const QByteArray big(Base64ContentSink::kInMemoryBytes * 2, 'y');
  const QByteArray body = answer("<t:FileAttachment><t:AttachmentId Id=\"a1\"/><t:Name>a.bin</t:Name><t:Content>" + big.toBase64() +
                                 "</t:Content></t:FileAttachment><t:FileAttachment><t:AttachmentId Id=\"a2\"/>"
                                 "<t:Content>aGk=</t:Content></t:FileAttachment>");
  {
    // The reader is declared before the stream because the stream holds a pointer to its handler;
    // destruction in reverse order keeps that pointer valid.
    AttachmentsReader reader(folder.path());
    EwsAnswerStream stream(&reader.handler());
    // 7001 leaves a remainder of 1 when divided by 4, so successive cuts fall at different places
    // within the Base64 groups.
    for (qsizetype at = 0; at < body.size(); at += 7001) ASSERT_FALSE(stream.feed(body.constData() + at, std::min<qsizetype>(7001, body.size() - at)));
    const EwsAnswer a = stream.finish();
    ASSERT_FALSE(a.error) << a.error.description.toStdString();
    // The records are taken after the stream has finished, when the answer is known to be
    // complete.
    const AttachmentsRead read = reader.take();
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.attachments.size(), 2);
    ASSERT_TRUE(read.attachments[0].file);
    EXPECT_EQ(read.attachments[0].size, big.size());
    // Comparing the optional itself is enough: an unset one equals no value, so nothing is
    // dereferenced.
    EXPECT_EQ(read.attachments[1].data, QByteArray("hi"));
  }
  // The file was owned by the record, and the record ended with the block.
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
  {
    AttachmentsReader reader(folder.path());
    EwsAnswerStream stream(&reader.handler());
    // Half the body ends inside the first content, which is nearly all of it. What has arrived is
    // still well formed, so feed reports nothing and the error comes from finish.
    ASSERT_FALSE(stream.feed(body.constData(), body.size() / 2));
    EXPECT_TRUE(stream.finish().error);
  }
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// A streamed content means the same whatever XML spells it with (references, CDATA, comments,
// line breaks) and however the answer is cut into pieces; markup inside it that is not well formed
// or text that is not Base64 fails the answer and leaves no file.
TEST(EwsAttachmentsStreamed, AContentSpelledAnyWayXmlAllowsReadsTheSameInAnyPieces) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QByteArray big(Base64ContentSink::kInMemoryBytes + 4099, '\0');
  // The second term shifts the pattern every 251 bytes; with n * 7 alone it would repeat every
  // 256, and a lost or doubled block could go unnoticed. Byte 1 is 7 and byte 251 is 1758 & 0xff =
  // 222.
  for (qsizetype n = 0; n < big.size(); ++n) big[n] = char((n * 7 + n / 251) & 0xff);
  const QByteArray base64 = big.toBase64();
  // 90000 is a multiple of four, so the inserted markup stands between two Base64 groups.
  const QByteArray head = base64.left(90000), tail = base64.mid(90000);
  struct Case {
    const char* what;
    QByteArray content;
    bool ok;
  };
  // Each accepted entry must decode to the same bytes as the plain text. A character reference
  // writes the next character as its decimal code, A as &#65; for instance. The x inside the child
  // element is itself a Base64 letter, so counting it would shift everything after it.
  QList<Case> cases = {
      {"in one piece", base64, true},
      {"in lines", base64.left(76) + "\r\n" + base64.mid(76, 76) + "\n" + base64.mid(152), true},
      {"a character reference", head + "&#" + QByteArray::number(int(tail[0])) + ";" + tail.mid(1), true},
      {"a CDATA section", head + "<![CDATA[" + tail.left(5000) + "]]>" + tail.mid(5000), true},
      {"a comment", head + "<!-- between -->" + tail, true},
      {"an entity the answer never declared", head + "&x;" + tail, false},
      {"a child element (its direct text is the content)", head + "<t:Other>x</t:Other>" + tail, true},
      {"a character not Base64", head + "*" + tail, false},
      {"an end tag that is not its own", head + tail + "</t:Name>", false},
  };
  // The text is scanned many bytes a step: the markup that ends a run of Base64 is found at every place in a step.
  static const std::array<std::string, 16> kPlaces = [] {
    // The cases keep bare pointers to these names, so the strings have to stay in place for the
    // whole test; the static array does that.
    std::array<std::string, 16> names;
    for (int k = 0; k < 16; ++k) names[k] = "a character reference " + std::to_string(k + 1) + " bytes further";
    return names;
  }();
  // The character at 90001 + k is replaced by its reference and the text resumes at 90002 + k.
  // Sixteen neighbouring places cover every remainder modulo 16.
  for (int k = 0; k < 16; ++k) cases.append({kPlaces[k].c_str(), base64.left(90001 + k) + "&#" + QByteArray::number(int(base64[90001 + k])) + ";" + base64.mid(90002 + k), true});
  for (const Case& c : cases) {
    const QByteArray body = answer("<t:FileAttachment><t:AttachmentId Id=\"a1\"/><t:Content>" + c.content +
                                   "</t:Content></t:FileAttachment>");
    for (const qsizetype piece : {qsizetype(1000), qsizetype(4096), qsizetype(70001), body.size()}) {
      SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
      {
        AttachmentsReader reader(folder.path());
        EwsAnswerStream stream(&reader.handler());
        Error e;
        // After an error no more is fed, but finish and take are still called, and a case counts
        // as read only if all three report no error.
        for (qsizetype at = 0; at < body.size() && !e; at += piece) e = stream.feed(body.constData() + at, std::min(piece, body.size() - at));
        const EwsAnswer a = stream.finish();
        const AttachmentsRead read = reader.take();
        const bool ok = !e && !a.error && !read.error;
        ASSERT_EQ(ok, c.ok) << a.error.description.toStdString();
        if (ok) {
          ASSERT_EQ(read.attachments.size(), 1);
          ASSERT_TRUE(read.attachments[0].file);
          QFile file(read.attachments[0].file->path());
          ASSERT_TRUE(file.open(QIODevice::ReadOnly));
          // Compared inside EXPECT_TRUE, so a mismatch does not print more than a mebibyte of
          // bytes.
          EXPECT_TRUE(file.readAll() == big);
        }
      }
      // The reader and its records are gone with the inner block, so a file found here was left
      // behind by this case, accepted or refused.
      EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
  }
}
