// SyncFolderItems: the request's bytes against golden files, and the answer's reader over a table
// of fixture answers, each read compact and indented (the same records either way).
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsSync.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

// Stops inside the open response message, just after its code, so that a test supplies only the
// elements that vary; kTail closes what is open here, in reverse order.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:SyncFolderItemsResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
    "<m:SyncFolderItemsResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>";
const char* const kTail = "</m:SyncFolderItemsResponseMessage></m:ResponseMessages></m:SyncFolderItemsResponse></s:Body></s:Envelope>";

// Plain joining with no check: the inner text may use the m and t prefixes, which the head
// declares, and has to be balanced by itself.
QByteArray answer(const QByteArray& inner) { return kHead + inner + kTail; }

}  // namespace

TEST(EwsSyncEnvelope, MatchesItsGoldenBytes) {
  // An empty state is the first sync of a folder and the second call carries on from a state. The
  // count and both flags also differ between the calls, so two swapped flags would not go
  // unnoticed.
  EXPECT_EQ(syncFolderItemsEnvelope(QStringLiteral("AAMkId=="), QString(), 256, false, true).xmlData().toStdString(),
            golden(QStringLiteral("SyncFolderItems-first.xml")).toStdString());
  EXPECT_EQ(syncFolderItemsEnvelope(QStringLiteral("contacts"), QStringLiteral("H4sIAAAA"), 100, true, false).xmlData().toStdString(),
            golden(QStringLiteral("SyncFolderItems-state.xml")).toStdString());
}

TEST(EwsSyncKinds, NamesInAnyCaseAndTaskOnlyInTheTypesNamespace) {
  const QString t = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/types");
  const QString m = QStringLiteral("http://schemas.microsoft.com/exchange/services/2006/messages");
  struct Case {
    const char* local;
    QString ns;
    int kind;
    bool mime;
  };
  // Besides the plain names, the table has a name in capitals, "task" in the messages namespace, a
  // name that is no item and an empty name; the last three give kExItemNone. Contact and Task are
  // known kinds that still have no valid MIME form.
  for (const Case& c : {Case{"Message", t, kExItemMessage, true}, Case{"MESSAGE", t, kExItemMessage, true},
                        Case{"Item", t, kExItemItem, true}, Case{"CalendarItem", t, kExItemCalendarItem, true},
                        Case{"Contact", t, kExItemContact, false}, Case{"DistributionList", t, kExItemDistributionList, true},
                        Case{"MeetingMessage", t, kExItemMeetingMessage, true}, Case{"MeetingRequest", t, kExItemMeetingRequest, true},
                        Case{"MeetingResponse", t, kExItemMeetingResponse, true},
                        Case{"MeetingCancellation", t, kExItemMeetingCancellation, true}, Case{"Task", t, kExItemTask, false},
                        Case{"task", m, kExItemNone, false}, Case{"Folder", t, kExItemNone, false}, Case{"", t, kExItemNone, false}}) {
    EXPECT_EQ(exItemKind(c.ns, QString::fromUtf8(c.local)), c.kind) << c.local;
    // The second check feeds the kind just found into isMimeValidKind, so kExItemNone is covered
    // too: what is not an item has no MIME form.
    EXPECT_EQ(isMimeValidKind(exItemKind(c.ns, QString::fromUtf8(c.local))), c.mime) << c.local;
  }
}

TEST(EwsSyncAnswer, FixtureAnswersCompactAndIndented) {
  // One list of changes serves all the cases. It holds three creates, one of them of an unknown
  // type, an update, a read flag and two deletes, one with a change key and one without. The two
  // dates differ in form: one has an offset and half a second, the other has no zone at all.
  const QByteArray changes =
      "<m:Changes><t:Create><t:Message><t:ItemId Id=\"new-1\" ChangeKey=\"CK1\"/>"
      "<t:DateTimeReceived>2024-05-01T10:11:12.5+02:00</t:DateTimeReceived></t:Message></t:Create>"
      "<t:Create><t:Contact><t:ItemId Id=\"new-2\" ChangeKey=\"CK2\"/></t:Contact></t:Create>"
      "<t:Create><t:Unknown><t:ItemId Id=\"odd\"/></t:Unknown></t:Create>"
      "<t:Update><t:MeetingRequest><t:ItemId Id=\"old-1\" ChangeKey=\"CK3\"/>"
      "<t:DateTimeReceived>2024-05-01T10:11:12</t:DateTimeReceived></t:MeetingRequest></t:Update>"
      "<t:ReadFlagChange><t:ItemId Id=\"old-2\"/><t:IsRead>true</t:IsRead></t:ReadFlagChange>"
      "<t:Delete><t:ItemId Id=\"gone-1\" ChangeKey=\"CK4\"/></t:Delete><t:Delete><t:ItemId Id=\"gone-2\"/></t:Delete></m:Changes>";
  // When ok is false the state and more columns are not looked at.
  struct Case {
    const char* name;
    QByteArray inner;
    bool ok;
    const char* state;
    bool more;
  };
  // moreToSync is the opposite of IncludesLastItemInRange, whose value is read in any case: FALSE
  // gives true. When the element is missing the answer counts as the last one, so a caller looping
  // on moreToSync comes to an end. The state is strict instead: it has to be there exactly once,
  // and with none or two the whole answer is refused.
  const QList<Case> cases{
      {"one state, more to come in capitals", "<m:SyncState>S1</m:SyncState><m:IncludesLastItemInRange>FALSE</m:IncludesLastItemInRange>" + changes,
       true, "S1", true},
      {"true", "<m:SyncState>S2</m:SyncState><m:IncludesLastItemInRange>true</m:IncludesLastItemInRange>" + changes, true, "S2", false},
      {"range missing", "<m:SyncState>S3</m:SyncState>" + changes, true, "S3", false},
      {"no state", "<m:IncludesLastItemInRange>false</m:IncludesLastItemInRange>" + changes, false, "", false},
      {"two states", "<m:SyncState>S4</m:SyncState><m:SyncState>S5</m:SyncState>" + changes, false, "", false},
  };
  for (const Case& c : cases) {
    for (const bool indent : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (indent ? ", indented" : ", compact"));
      // The indented form puts whitespace between the elements, which a reader that takes the next
      // token for the next element would trip over.
      const QByteArray body = indent ? indented(answer(c.inner)) : answer(c.inner);
      const SyncFolderItemsRead read = readSyncFolderItems(body);
      if (!c.ok) {
        EXPECT_TRUE(read.error);
        // The changes in these answers are well formed, yet they are dropped with the state. A
        // state without its changes would make the next sync skip them, and changes without a
        // state would come again.
        EXPECT_TRUE(read.items.syncState.isEmpty()) << "nothing of a refused answer is given";
        EXPECT_TRUE(read.items.created.isEmpty());
        continue;
      }
      // Fatal, because the checks below index into lists that an error leaves empty.
      ASSERT_FALSE(read.error) << read.error.description.toStdString();
      EXPECT_EQ(read.items.syncState, QLatin1String(c.state));
      EXPECT_EQ(read.items.moreToSync, c.more);
      // Two out of three creates: the one of unknown type is left out without failing the answer,
      // and the contact that comes before it keeps its place.
      ASSERT_EQ(read.items.created.size(), 2);
      EXPECT_EQ(read.items.created[0].idx, QStringLiteral("new-1"));
      EXPECT_EQ(read.items.created[0].changeKey, QStringLiteral("CK1"));
      EXPECT_EQ(read.items.created[0].itemType, kExItemMessage);
      ASSERT_TRUE(read.items.created[0].dateRcv.has_value());
      // The offset is taken off: 10:11:12.5 at +02:00 is 08:11:12.500 in UTC.
      EXPECT_EQ(*read.items.created[0].dateRcv, QDateTime(QDate(2024, 5, 1), QTime(8, 11, 12, 500), QTimeZone::utc()));
      EXPECT_EQ(read.items.created[1].itemType, kExItemContact);
      // An item without DateTimeReceived has no date at all, not a zero or a current one.
      EXPECT_FALSE(read.items.created[1].dateRcv.has_value());
      ASSERT_EQ(read.items.updated.size(), 1);
      EXPECT_EQ(read.items.updated[0].idx, QStringLiteral("old-1"));
      EXPECT_EQ(read.items.updated[0].itemType, kExItemMeetingRequest);
      // A time without a zone is read as UTC and not as local time, so 10:11:12 stays 10:11:12
      // whatever zone the machine is in.
      EXPECT_EQ(*read.items.updated[0].dateRcv, QDateTime(QDate(2024, 5, 1), QTime(10, 11, 12), QTimeZone::utc()));
      // Deletes give only their ids, in the order of the answer; the change key on the first one
      // is not needed.
      EXPECT_EQ(read.items.deleted, (QStringList{QStringLiteral("gone-1"), QStringLiteral("gone-2")}));
      ASSERT_EQ(read.items.readFlags.size(), 1);
      // A read flag comes as a pair of id and value in a list of its own and adds nothing to
      // updated, which holds one entry above.
      EXPECT_EQ(read.items.readFlags[0].first, QStringLiteral("old-2"));
      EXPECT_TRUE(read.items.readFlags[0].second);
    }
  }
}

TEST(EwsSyncAnswer, AnInvalidStateIsAnErrorOfItsOwn) {
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:SyncFolderItemsResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\"><m:ResponseMessages>"
      "<m:SyncFolderItemsResponseMessage ResponseClass=\"Error\"><m:MessageText>Synchronization state data is corrupt.</m:MessageText>"
      "<m:ResponseCode>ErrorInvalidSyncStateData</m:ResponseCode></m:SyncFolderItemsResponseMessage></m:ResponseMessages>"
      "</m:SyncFolderItemsResponse></s:Body></s:Envelope>";
  const SyncFolderItemsRead read = readSyncFolderItems(body);
  ASSERT_TRUE(read.error);
  // The error has to keep the server's response code, since this is how a caller tells a state the
  // server no longer takes from other failures.
  EXPECT_TRUE(isInvalidSyncState(read.error));
  // The text comes from the server's MessageText, which stands before the ResponseCode in this
  // answer.
  EXPECT_EQ(read.error.description, QStringLiteral("Synchronization state data is corrupt."));
  // A successful answer without a state is an error too, but not this one: the server has not
  // rejected any state here.
  EXPECT_FALSE(isInvalidSyncState(readSyncFolderItems(answer("<m:IncludesLastItemInRange>true</m:IncludesLastItemInRange>")).error));
  // Cut anywhere, an answer gives nothing.
  const QByteArray whole = answer("<m:SyncState>S1</m:SyncState><m:Changes><t:Create><t:Message><t:ItemId Id=\"a\"/></t:Message>"
                                  "</t:Create></m:Changes>");
  // Cuts after one to ten elevenths, so the whole text is not among them; for 1100 bytes that is
  // 100, 200 and so on to 1000. The last cut falls in the closing tags, where the created item has
  // already been read in full and still must not be given.
  for (int i = 1; i <= 10; ++i) {
    const SyncFolderItemsRead cut = readSyncFolderItems(whole.left(whole.size() * i / 11));
    EXPECT_TRUE(cut.error) << i;
    EXPECT_TRUE(cut.items.created.isEmpty()) << i;
  }
}

TEST(EwsItemsEnvelope, ChangingFieldsMatchTheirGoldenBytes) {
  // Two ids with the flag set and one id without it, each against a golden file of its own.
  EXPECT_EQ(getItemsUpdateEnvelope({QStringLiteral("AAMkA"), QStringLiteral("AAMkB")}, true).xmlData().toStdString(),
            golden(QStringLiteral("GetItem-update-flags.xml")).toStdString());
  EXPECT_EQ(getItemsUpdateEnvelope({QStringLiteral("AAMkA")}, false).xmlData().toStdString(),
            golden(QStringLiteral("GetItem-update.xml")).toStdString());
}

TEST(EwsItemsEnvelope, WholeMessagesMatchTheirGoldenBytes) {
  // Both ids go into one request.
  EXPECT_EQ(getItemsMimeEnvelope({QStringLiteral("AAMkA"), QStringLiteral("AAMkB")}).xmlData().toStdString(),
            golden(QStringLiteral("GetItem-mime.xml")).toStdString());
}

// A whole message comes as Base64 text in MimeContent: decoded whole, also when the answer is
// indented or the text wrapped in lines.
TEST(EwsItemsAnswer, MimeContentIsDecodedWhole) {
  const QByteArray message = "From: a@x\r\nSubject: Hello\r\n\r\nBody\r\n";
  QByteArray wrapped = message.toBase64();
  // A line break after twelve characters falls inside the text, where trimming the ends would not
  // remove it; a decoder that stops at the first foreign character would give only 9 bytes.
  wrapped.insert(12, "\r\n");
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:GetItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
      "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
      "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items><t:Message>"
      "<t:MimeContent CharacterSet=\"UTF-8\">" + wrapped + "</t:MimeContent><t:ItemId Id=\"a\" ChangeKey=\"ka\"/>"
      "</t:Message></m:Items></m:GetItemResponseMessage></m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";
  for (const bool indent : {false, true}) {
    SCOPED_TRACE(indent ? "indented" : "compact");
    Error error;
    // The second argument is the number of ids asked for, here one.
    const QList<EwsItemOutcome> out = readItemOutcomes(indent ? indented(body) : body, 1, &error);
    ASSERT_FALSE(error) << error.description.toStdString();
    ASSERT_EQ(out.size(), 1);
    ASSERT_TRUE(out[0].item);
    EXPECT_EQ(out[0].item->idx, QStringLiteral("a"));
    // Compared byte for byte, with the CRLF line ends and the last empty line kept.
    EXPECT_EQ(out[0].item->mimeContent, message);
  }
}

// The item's fields from a GetItem answer, one outcome per response message, compact and indented.
TEST(EwsItemsAnswer, FieldsAndOutcomesCompactAndIndented) {
  // Three response messages: a found item, one that is gone, and a second found item. The first
  // has its element name and IsRead value in capitals and its 0x1090 property with two values; the
  // third has the two properties in the other order and a message id without angle brackets.
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:GetItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
      "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
      "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items><t:MESSAGE>"
      "<t:ItemId Id=\"a\" ChangeKey=\"ka\"/><t:IsRead>TRUE</t:IsRead><t:InternetMessageId>&lt;one@x&gt;</t:InternetMessageId>"
      "<t:Importance>High</t:Importance>"
      "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>103</t:Value></t:ExtendedProperty>"
      "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1090\" PropertyType=\"Integer\"/><t:Value>2</t:Value><t:Value>9</t:Value>"
      "</t:ExtendedProperty></t:MESSAGE></m:Items></m:GetItemResponseMessage>"
      "<m:GetItemResponseMessage ResponseClass=\"Error\"><m:MessageText>gone</m:MessageText><m:ResponseCode>ErrorItemNotFound"
      "</m:ResponseCode><m:Items/></m:GetItemResponseMessage>"
      "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items><t:Message>"
      "<t:ItemId Id=\"b\"/><t:IsRead>true</t:IsRead><t:InternetMessageId>bare@x</t:InternetMessageId>"
      "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1090\" PropertyType=\"Integer\"/><t:Value>2</t:Value></t:ExtendedProperty>"
      "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>104</t:Value></t:ExtendedProperty>"
      "</t:Message></m:Items></m:GetItemResponseMessage></m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";
  for (const bool indent : {false, true}) {
    SCOPED_TRACE(indent ? "indented" : "compact");
    Error error;
    const QList<EwsItemOutcome> out = readItemOutcomes(indent ? indented(body) : body, 3, &error);
    // The failed message in the middle is no error of the whole answer; it belongs to its own
    // outcome, and the items around it are still read.
    ASSERT_FALSE(error) << error.description.toStdString();
    ASSERT_EQ(out.size(), 3);
    ASSERT_TRUE(out[0].item);
    EXPECT_EQ(out[0].item->itemType, kExItemMessage);
    EXPECT_EQ(out[0].item->changeKey, QStringLiteral("ka"));
    // Names are matched in any case, as the MESSAGE element shows, but this value is not: TRUE
    // leaves the item unread.
    EXPECT_FALSE(out[0].item->isRead) << "only \"true\" reads as read";
    // The entities are decoded first and the angle brackets then taken off, so "<one@x>" and the
    // bare form further down give ids of the same shape.
    EXPECT_EQ(out[0].item->messageId, QStringLiteral("one@x"));
    EXPECT_EQ(out[0].item->importance, 2);
    // The value 103 in property 0x1081 reads as replied, and 104 in the third message as
    // forwarded; one item is not both.
    EXPECT_TRUE(out[0].item->isReplied);
    // The first value is 2, which alone would mean starred as it does in the third message. The
    // second value makes the property malformed, and it is passed over without touching the
    // replied mark from the property before it.
    EXPECT_FALSE(out[0].item->isStarred()) << "a property of three children is ignored";
    // ErrorItemNotFound gives an outcome without an item that still holds its place, so the third
    // id's item stays at index 2.
    EXPECT_TRUE(out[1].gone());
    EXPECT_FALSE(out[1].item);
    ASSERT_TRUE(out[2].item);
    EXPECT_TRUE(out[2].item->isRead);
    EXPECT_EQ(out[2].item->messageId, QStringLiteral("bare@x"));
    // Here 0x1090 comes before 0x1081, so each property is found by its tag and not by its
    // position.
    EXPECT_TRUE(out[2].item->isStarred());
    EXPECT_TRUE(out[2].item->isForwarded);
    EXPECT_FALSE(out[2].item->isReplied);
    // An answer that does not give one outcome per id asked for is an error.
    Error short_;
    // The body has three response messages and four are expected. Outcomes are matched to ids by
    // position, so with one lacking there is no telling whose it is, and the whole list is
    // withheld.
    EXPECT_TRUE(readItemOutcomes(indent ? indented(body) : body, 4, &short_).isEmpty());
    EXPECT_TRUE(short_);
  }
}
