// GetAttachment: the request against its golden file, and the answer's reader over fixture answers
// read compact and indented.
#include "backends/exchange/ews/EwsAttachments.h"

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

QByteArray answer(const QByteArray& attachments) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<m:GetAttachmentResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
         "<m:GetAttachmentResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Attachments>" +
         attachments + "</m:Attachments></m:GetAttachmentResponseMessage></m:ResponseMessages></m:GetAttachmentResponse></s:Body></s:Envelope>";
}

}  // namespace

TEST(EwsAttachmentsEnvelope, MatchesItsGoldenBytes) {
  EXPECT_EQ(getAttachmentEnvelope({QStringLiteral("AAMkAtt1")}).xmlData().toStdString(),
            golden(QStringLiteral("GetAttachment.xml")).toStdString());
}

TEST(EwsAttachmentsAnswer, FieldsContentAndKindsCompactAndIndented) {
  const QByteArray compact = answer(
      "<t:ItemAttachment><t:AttachmentId Id=\"item1\"/><t:Name>Forwarded</t:Name></t:ItemAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"file1\"/><t:Name>a.png</t:Name><t:ContentType>image/png</t:ContentType>"
      "<t:ContentId>img1@x</t:ContentId><t:ContentLocation>loc</t:ContentLocation><t:IsInline>true</t:IsInline>"
      "<t:Size>10</t:Size><t:Content>AAEC/w==</t:Content></t:FileAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"empty\"/><t:Size>7</t:Size><t:Content></t:Content></t:FileAttachment>"
      "<t:FileAttachment><t:AttachmentId Id=\"listed\"/><t:Size>99</t:Size><t:IsInline>false</t:IsInline></t:FileAttachment>"
      "<FileAttachment><AttachmentId Id=\"unprefixed\"/></FileAttachment>");
  for (const QByteArray& body : {compact, indented(compact)}) {
    const AttachmentsRead read = readAttachments(body);
    ASSERT_FALSE(read.error) << read.error.description.toStdString();
    ASSERT_EQ(read.attachments.size(), 4);
    const auto& a = read.attachments;
    EXPECT_EQ(a[0].idx, QStringLiteral("file1"));  // files first
    EXPECT_TRUE(a[0].fileAttachment);
    EXPECT_TRUE(a[0].isInline);
    EXPECT_EQ(a[0].size, 4) << "the content's length, whatever Size said";
    EXPECT_EQ(*a[0].data, QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(a[0].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(a[0].contentId, QStringLiteral("img1@x"));
    EXPECT_EQ(a[0].contentlocation, QStringLiteral("loc"));
    EXPECT_EQ(a[1].idx, QStringLiteral("empty"));
    ASSERT_TRUE(a[1].data) << "a zero-byte attachment is kept";
    EXPECT_TRUE(a[1].data->isEmpty());
    EXPECT_EQ(a[1].size, 0);
    EXPECT_FALSE(a[2].data);
    EXPECT_EQ(a[2].size, 99);
    EXPECT_FALSE(a[2].isInline);
    EXPECT_EQ(a[3].idx, QStringLiteral("item1"));
    EXPECT_FALSE(a[3].fileAttachment);
  }
  const AttachmentsRead cut = readAttachments(compact.left(compact.size() / 2));
  EXPECT_TRUE(cut.error);
  EXPECT_TRUE(cut.attachments.isEmpty());
}
