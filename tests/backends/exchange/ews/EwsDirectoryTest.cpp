// ResolveNames and ExpandDL: the requests against their golden files, and the answers' readers over
// fixture answers read compact and indented.
#include "backends/exchange/ews/EwsDirectory.h"

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

QByteArray wrapped(const char* op, const QByteArray& responseClass, const QByteArray& inner) {
  return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<m:") + op + "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages><m:" + op +
         "ResponseMessage ResponseClass=\"" + responseClass + "\"><m:ResponseCode>NoError</m:ResponseCode>" + inner + "</m:" + op +
         "ResponseMessage></m:ResponseMessages></m:" + op + "Response></s:Body></s:Envelope>";
}

QByteArray mailbox(const char* name, const char* mail, const char* type) {
  return QByteArray("<t:Mailbox><t:Name>") + name + "</t:Name><t:EmailAddress>" + mail +
         "</t:EmailAddress><t:RoutingType>SMTP</t:RoutingType><t:MailboxType>" + type + "</t:MailboxType></t:Mailbox>";
}

}  // namespace

TEST(EwsDirectoryEnvelope, MatchTheirGoldenBytes) {
  EXPECT_EQ(resolveNamesEnvelope(QStringLiteral("ali")).xmlData().toStdString(),
            golden(QStringLiteral("ResolveNames.xml")).toStdString());
  EXPECT_EQ(expandDlEnvelope(QStringLiteral("AAMkDL=="), false).xmlData().toStdString(),
            golden(QStringLiteral("ExpandDL-id.xml")).toStdString());
  EXPECT_EQ(expandDlEnvelope(QStringLiteral("team@corp.example"), true).xmlData().toStdString(),
            golden(QStringLiteral("ExpandDL-address.xml")).toStdString());
}

TEST(EwsDirectoryAnswer, ResolutionsCompactAndIndented) {
  const QByteArray inner =
      "<m:ResolutionSet TotalItemsInView=\"6\" IncludesLastItemInRange=\"true\">"
      // a person whose contact names differ from the mailbox's
      "<t:Resolution>" + mailbox("alice", "alice@corp.example", "Mailbox") +
      "<t:Contact><t:DisplayName>Alice Smith</t:DisplayName><t:GivenName>Alice</t:GivenName><t:Surname>Smith</t:Surname>"
      "<t:ContactSource>ActiveDirectory</t:ContactSource></t:Contact></t:Resolution>"
      // a public list in odd case, its contact written without prefix and with an empty display name
      "<t:Resolution>" + mailbox("All Staff", "all@corp.example", "pUbLiCdL") +
      "<t:Contact><DisplayName/><Surname>Staff</Surname></t:Contact></t:Resolution>"
      // a private list
      "<t:Resolution>" + mailbox("Friends", "friends@corp.example", "PrivateDL") + "</t:Resolution>"
      // no mailbox; a resolution child without prefix is not a mailbox
      "<t:Resolution><Mailbox><t:Name>x</t:Name></Mailbox><t:Contact><t:DisplayName>Only Contact</t:DisplayName>"
      "</t:Contact></t:Resolution>"
      "<t:Resolution></t:Resolution>"
      "</m:ResolutionSet>";
  const QByteArray compact = wrapped("ResolveNames", "Warning", inner);
  for (const QByteArray& body : {compact, indented(compact)}) {
    const ResolveNamesRead read = readResolveNames(body);
    ASSERT_FALSE(read.error) << read.error.description.toStdString();
    ASSERT_EQ(read.resolutions.size(), 5);
    const auto& r = read.resolutions;
    EXPECT_EQ(r[0].mail(), QStringLiteral("alice@corp.example"));
    EXPECT_EQ(r[0].fullName(), QStringLiteral("Alice Smith"));
    EXPECT_EQ(r[0].contact->givenname, QStringLiteral("Alice"));
    EXPECT_EQ(r[0].contact->source, QStringLiteral("ActiveDirectory"));
    EXPECT_EQ(r[0].mailbox->routingType, QStringLiteral("SMTP"));
    EXPECT_FALSE(r[0].isGroup);
    EXPECT_TRUE(r[1].isGroup);
    EXPECT_EQ(r[1].fullName(), QStringLiteral("All Staff"));
    EXPECT_EQ(r[1].contact->surname, QStringLiteral("Staff"));
    EXPECT_FALSE(r[2].isGroup);
    EXPECT_FALSE(r[3].mailbox);
    EXPECT_EQ(r[3].mail(), QString());
    EXPECT_EQ(r[3].fullName(), QStringLiteral("Only Contact"));
    EXPECT_FALSE(r[3].isGroup);
    EXPECT_EQ(r[4].fullName(), QString());
  }
  // No match is the server's error answer; a cut answer gives nothing.
  QByteArray none = wrapped("ResolveNames", "Error", "<m:MessageText>No results were found.</m:MessageText>");
  none.replace("NoError", "ErrorNameResolutionNoResults");
  EXPECT_TRUE(readResolveNames(none).error);
  const ResolveNamesRead cut = readResolveNames(compact.left(compact.size() * 2 / 3));
  EXPECT_TRUE(cut.error);
  EXPECT_TRUE(cut.resolutions.isEmpty());
}

TEST(EwsDirectoryAnswer, ListMembersCompactAndIndented) {
  const QByteArray compact = wrapped(
      "ExpandDL", "Success",
      "<m:DLExpansion TotalItemsInView=\"3\" IncludesLastItemInRange=\"true\">" + mailbox("Bob", "bob@corp.example", "Mailbox") +
          mailbox("Carol", "carol@corp.example", "Contact") + mailbox("Sub List", "sub@corp.example", "PublicDL") +
          "</m:DLExpansion>");
  for (const QByteArray& body : {compact, indented(compact)}) {
    const ExpandDlRead read = readExpandDl(body);
    ASSERT_FALSE(read.error) << read.error.description.toStdString();
    ASSERT_EQ(read.members.size(), 3);
    EXPECT_EQ(read.members[0].mail, QStringLiteral("bob@corp.example"));
    EXPECT_EQ(read.members[1].name, QStringLiteral("Carol"));
    EXPECT_EQ(read.members[2].type, QStringLiteral("PublicDL"));
  }
}
