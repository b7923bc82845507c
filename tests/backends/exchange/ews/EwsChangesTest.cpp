// The requests that change items: their bytes against golden files, the mark table, and the
// per-input outcomes of their answers read compact and indented.
#include "backends/exchange/ews/EwsChanges.h"
#include "backends/exchange/ews/EwsFolderChanges.h"
#include "backends/exchange/ews/EwsMeetings.h"

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

// The number in each id matches the one in its key, so a key written next to the wrong id is
// visible.
const QList<MarkEntry> kThree{{QStringLiteral("AAMk1"), QStringLiteral("CK1")},
                              {QStringLiteral("AAMk2"), QStringLiteral("CK2")},
                              {QStringLiteral("AAMk3"), QStringLiteral("CK3")}};

// Turns a refusal into bytes that start with "refused: ", so a caller can compare a written
// envelope and an error message in the same way. By default there is one entry.
QByteArray mark(qint64 code, const QList<MarkEntry>& entries = {{QStringLiteral("AAMk1"), QStringLiteral("CK1")}}) {
  Error error;
  const auto envelope = markItemsEnvelope(entries, code, &error);
  return envelope ? envelope->xmlData() : QByteArray("refused: ") + error.description.toUtf8();
}

// An answer of the operation with these response messages.
EwsOutcome answer(const char* op, const QByteArray& messages) {
  // The operation's name is set into the opening and closing tags, which lets one helper serve the
  // item and the folder operations.
  const QByteArray body = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                     "<m:") + op + "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                          "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>" + messages +
                          "</m:ResponseMessages></m:" + op + "Response></s:Body></s:Envelope>";
  // Filled by hand in place of a network call: the body is kept only if the answer was read
  // without an error, and batchOutcomes and folderOutcomes work from this outcome alone.
  EwsOutcome out;
  out.answer = readAnswer(body);
  out.error = out.answer.error;
  if (!out.error) out.body = body;
  return out;
}

// One response message for one input that went well. The items may be empty, as for a delete,
// which returns none.
QByteArray success(const char* op, const QByteArray& items) {
  return QByteArray("<m:") + op + "ResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items>" + items +
         "</m:Items></m:" + op + "ResponseMessage>";
}

// One response message for one input that failed. It carries the error's code and an empty Items
// element, so the messages still count one per input.
QByteArray failure(const char* op, const char* code) {
  return QByteArray("<m:") + op + "ResponseMessage ResponseClass=\"Error\"><m:MessageText>no</m:MessageText><m:ResponseCode>" + code +
         "</m:ResponseCode><m:Items/></m:" + op + "ResponseMessage>";
}

}  // namespace

TEST(EwsChangesEnvelope, MatchTheirGoldenBytes) {
  const QStringList ids{QStringLiteral("AAMk1"), QStringLiteral("AAMk2")};
  // The two DeleteItem files differ by the flag alone: false deletes for good, true moves to the
  // trash.
  const struct {
    const char* file;
    QByteArray bytes;
  } cases[] = {
      {"CopyItem.xml", copyItemsEnvelope(QStringLiteral("AAMkTarget"), ids).xmlData()},
      {"MoveItem.xml", moveItemsEnvelope(QStringLiteral("AAMkTarget"), ids).xmlData()},
      {"DeleteItem-hard.xml", deleteItemsEnvelope(ids, false).xmlData()},
      {"DeleteItem-trash.xml", deleteItemsEnvelope(ids, true).xmlData()},
      {"UpdateItem-read-three.xml", mark(kMarkRead, kThree)},
      {"UpdateItem-flag.xml", mark(kMarkFlag)},
  };
  // Compared as strings so that a difference is printed as readable XML, with the file's name
  // beside it.
  for (const auto& c : cases) EXPECT_EQ(c.bytes.toStdString(), golden(QString::fromLatin1(c.file)).toStdString()) << c.file;
}

// Ids with markup characters are escaped in the written bytes; one outside plain ASCII (or with a
// control character) sends the whole envelope through the general writer, with its escapes.
TEST(EwsChangesEnvelope, ItemIdsAreEscapedWhateverWriterTheyTake) {
  // The difficult id is second in two cases and first in the last one. Whichever place it has, the
  // plain id next to it must come out unchanged.
  const struct {
    QString first, second;
    const char* firstSent;
    const char* secondSent;
  } cases[] = {
      {QStringLiteral("AAMk1"), QStringLiteral("a&b\"c<d>e"), "<t:ItemId Id=\"AAMk1\"/>", "<t:ItemId Id=\"a&amp;b&quot;c&lt;d&gt;e\"/>"},
      {QStringLiteral("AAMk1"), QStringLiteral("caf\u00e9&"), "<t:ItemId Id=\"AAMk1\"/>", "<t:ItemId Id=\"caf\xc3\xa9&amp;\"/>"},
      {QStringLiteral("tab\there"), QStringLiteral("AAMk2"), "<t:ItemId Id=\"tab&#9;here\"/>", "<t:ItemId Id=\"AAMk2\"/>"},
  };
  for (const auto& c : cases) {
    const QStringList ids{c.first, c.second};
    // Joined without a gap, so the check also fixes the order of the ids and that nothing stands
    // between them.
    const QByteArray both = QByteArray(c.firstSent) + c.secondSent;
    for (const QByteArray& b : {moveItemsEnvelope(QStringLiteral("AAMkTarget"), ids).xmlData(),
                                copyItemsEnvelope(QStringLiteral("AAMkTarget"), ids).xmlData(), deleteItemsEnvelope(ids, true).xmlData()}) {
      EXPECT_TRUE(b.contains(both)) << b.toStdString();
      // The opening and the end, with its line break, must be the same for both writers, or the
      // bytes sent would depend on which characters an id happens to contain.
      EXPECT_TRUE(b.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope ")) << b.toStdString();
      EXPECT_TRUE(b.endsWith("</soap:Body></soap:Envelope>\n")) << b.toStdString();
    }
    // The change keys are empty here, and the expected ItemId then has no ChangeKey attribute at
    // all, not an empty one.
    const QByteArray marked = mark(kMarkRead, {{c.first, QString()}, {c.second, QString()}});
    EXPECT_TRUE(marked.contains(QByteArray("<t:ItemChange>") + c.firstSent + "<t:Updates>")) << marked.toStdString();
    EXPECT_TRUE(marked.contains(QByteArray("<t:ItemChange>") + c.secondSent + "<t:Updates>")) << marked.toStdString();
  }
  // The target's id is escaped the same way.
  EXPECT_TRUE(moveItemsEnvelope(QStringLiteral("A&B"), {QStringLiteral("AAMk1")}).xmlData().contains("<t:FolderId Id=\"A&amp;B\"/>"));
}

TEST(EwsChangesEnvelope, EveryMarkCodeOfTheTableAndNoOther) {
  // Codes 1 to 4 and 11 to 14 are accepted; 5 to 10 and those outside the range are refused. 258
  // is there because its low byte is 2: cut down to eight bits it would pass as the code for
  // marking as read. Codes 12 and 14 write the same value.
  const struct {
    qint64 code;
    const char* sent;  // the change's field and value; empty: refused
  } cases[] = {
      {1, "<t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>false</t:IsRead></t:Message>"},
      {2, "<t:FieldURI FieldURI=\"message:IsRead\"/><t:Message><t:IsRead>true</t:IsRead></t:Message>"},
      {3, "PropertyTag=\"0x1090\" PropertyType=\"Integer\"/><t:Value>2</t:Value>"},
      {4, "PropertyTag=\"0x1090\" PropertyType=\"Integer\"/><t:Value>0</t:Value>"},
      {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""},
      {11, "PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>102</t:Value>"},
      {12, "PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>0</t:Value>"},
      {13, "PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>104</t:Value>"},
      {14, "PropertyTag=\"0x1081\" PropertyType=\"Integer\"/><t:Value>0</t:Value>"},
      {0, ""}, {-1, ""}, {15, ""}, {258, ""},
  };
  for (const auto& c : cases) {
    const QByteArray sent = mark(c.code);
    if (!*c.sent) {
      // The message names the code as it was given, so -1 and 258 must appear unshortened.
      EXPECT_EQ(sent.toStdString(), "refused: Unknown mark code " + std::to_string(c.code)) << c.code;
      continue;
    }
    // Only the part that depends on the code is compared here; the envelope around it is covered
    // by the golden files.
    EXPECT_TRUE(sent.contains(c.sent)) << c.code << " " << sent.toStdString();
    EXPECT_TRUE(sent.contains("<t:ItemId Id=\"AAMk1\" ChangeKey=\"CK1\"/>")) << "Id before ChangeKey";
    // One code changes one property, so a second field in the same change would be a side effect.
    EXPECT_EQ(sent.count("<t:SetItemField>"), 1) << c.code;
  }
  // Three entries: three changes of the same kind, each with its own id and key.
  const QByteArray three = mark(kMarkUnflag, kThree);
  // An update names its change per item, so the kind of change is repeated for each entry and not
  // shared.
  EXPECT_EQ(three.count("<t:ItemChange>"), 3);
  EXPECT_EQ(three.count("<t:Value>0</t:Value>"), 3);
  // QString::arg replaces both places marked %1, so for i = 2 this looks for AAMk2 together with
  // CK2.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(three.contains(QStringLiteral("<t:ItemId Id=\"AAMk%1\" ChangeKey=\"CK%1\"/>").arg(i).toUtf8()));
}

TEST(EwsChangesAnswer, OneOutcomePerInputOfEveryKindCompactAndIndented) {
  // Four kinds of result in a known order: a message, an id not found, a meeting request and a
  // calendar item. The failure is second, so the outcomes after it show whether the positions
  // hold.
  const QByteArray mixed = success("MoveItem", "<t:Message><t:ItemId Id=\"N1\" ChangeKey=\"K1\"/></t:Message>") +
                           failure("MoveItem", "ErrorItemNotFound") +
                           success("MoveItem", "<t:MeetingRequest><t:ItemId Id=\"N3\" ChangeKey=\"K3\"/></t:MeetingRequest>") +
                           success("MoveItem", "<t:CalendarItem><t:ItemId Id=\"N4\" ChangeKey=\"K4\"/></t:CalendarItem>");
  // For the indented round only the response messages are indented; the envelope around them stays
  // as the helper writes it.
  for (const bool indent : {false, true}) {
    EwsOutcome out = answer("MoveItem", mixed);
    if (indent) out = answer("MoveItem", indented(mixed));
    Error error;
    // The number of inputs is passed in because the answer's messages carry no input id: position
    // is the only link between the two.
    const auto outcomes = batchOutcomes(out, 4, &error);
    ASSERT_TRUE(outcomes) << error.description.toStdString();
    ASSERT_EQ(outcomes->size(), 4);
    EXPECT_EQ((*outcomes)[0].item->idx, QStringLiteral("N1"));
    EXPECT_EQ((*outcomes)[0].item->changeKey, QStringLiteral("K1"));
    EXPECT_TRUE((*outcomes)[1].gone());
    // The outcome of a failed input has no item, so callers must check before they dereference it.
    EXPECT_FALSE((*outcomes)[1].item);
    EXPECT_EQ((*outcomes)[2].item->itemType, kExItemMeetingRequest) << "a meeting keeps its new id";
    EXPECT_EQ((*outcomes)[2].item->idx, QStringLiteral("N3"));
    // The type comes from the element's name, CalendarItem here, and not from a field inside it.
    EXPECT_EQ((*outcomes)[3].item->itemType, kExItemCalendarItem);
    // Fewer messages than inputs: the whole call fails, nothing is bound to the wrong item.
    Error short_;
    // Four messages for five inputs leave no way to tell which input went unanswered.
    EXPECT_FALSE(batchOutcomes(out, 5, &short_));
    EXPECT_TRUE(short_);
  }
  // Deletes: no items; a gone item counts as deleted, another error does not.
  const EwsOutcome deletes = answer("DeleteItem", success("DeleteItem", "") + failure("DeleteItem", "ErrorItemNotFound") +
                                                      failure("DeleteItem", "ErrorAccessDenied"));
  Error error;
  // Here success comes without any item, so deleted has to go by the response code and cannot
  // require an item.
  const auto d = batchOutcomes(deletes, 3, &error);
  ASSERT_TRUE(d) << error.description.toStdString();
  EXPECT_TRUE(deleted((*d)[0]));
  EXPECT_TRUE(deleted((*d)[1]));
  // Access denied means the item is still there, and treating it as deleted would lose track of
  // it.
  EXPECT_FALSE(deleted((*d)[2]));
  // A batch of one whose message is an error: its outcome, not a failed call.
  const auto one = batchOutcomes(answer("DeleteItem", failure("DeleteItem", "ErrorItemNotFound")), 1, &error);
  // With a single input the one error message could be mistaken for an error of the whole answer.
  // The result must be set, with the error inside its outcome.
  ASSERT_TRUE(one);
  EXPECT_TRUE(deleted(one->first()));
}

TEST(EwsFolderChangesEnvelope, MatchTheirGoldenBytes) {
  // The second name in CreateFolder-parent.xml contains &, < and >, so that file also fixes how a
  // folder's name is escaped. An empty parent id, in CreateFolder-root.xml, selects the root.
  const struct {
    const char* file;
    QByteArray bytes;
  } cases[] = {
      {"CreateFolder-parent.xml", createFoldersEnvelope({QStringLiteral("Plans"), QStringLiteral("Q&A <2027>")}, QStringLiteral("AAMkInbox")).xmlData()},
      {"CreateFolder-root.xml", createFoldersEnvelope({QStringLiteral("Plans")}, QString()).xmlData()},
      {"UpdateFolder.xml", updateFolderEnvelope(QStringLiteral("Projects 2027"), QStringLiteral("AAMkProjects")).xmlData()},
      {"MoveFolder.xml", moveFolderEnvelope(QStringLiteral("AAMkProjects"), QStringLiteral("AAMkSent")).xmlData()},
      {"MoveFolder-root.xml", moveFolderToRootEnvelope(QStringLiteral("AAMkProjects")).xmlData()},
      {"DeleteFolder.xml", deleteFoldersEnvelope({QStringLiteral("AAMkA"), QStringLiteral("AAMkB")}).xmlData()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes.toStdString(), golden(QString::fromLatin1(c.file)).toStdString()) << c.file;
}

TEST(EwsFolderChangesAnswer, OneOutcomePerInputCompactAndIndented) {
  // The first message has no Folders element, the second carries an Items element although this is
  // a folder operation, and the third returns a folder. All three are valid and must count as one
  // outcome each.
  const QByteArray messages =
      QByteArray("<m:DeleteFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode></m:DeleteFolderResponseMessage>") +
      failure("DeleteFolder", "ErrorItemNotFound") +
      "<m:DeleteFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Folders>"
      "<t:ContactsFolder><t:FolderId Id=\"F3\" ChangeKey=\"K3\"/><t:DisplayName>People</t:DisplayName></t:ContactsFolder>"
      "</m:Folders></m:DeleteFolderResponseMessage>";
  for (const bool indent : {false, true}) {
    const EwsOutcome out = answer("DeleteFolder", indent ? indented(messages) : messages);
    Error error;
    // Works like batchOutcomes, by position and with the number of inputs given, but yields
    // folders.
    const auto outcomes = folderOutcomes(out, 3, &error);
    ASSERT_TRUE(outcomes) << error.description.toStdString();
    ASSERT_EQ(outcomes->size(), 3);
    EXPECT_TRUE((*outcomes)[0].succeeded());
    EXPECT_FALSE((*outcomes)[1].succeeded());
    EXPECT_EQ((*outcomes)[1].responseCode, QStringLiteral("ErrorItemNotFound"));
    // Fatal, because the lines after it dereference the folder.
    ASSERT_TRUE((*outcomes)[2].folder);
    EXPECT_EQ((*outcomes)[2].folder->idx, QStringLiteral("F3"));
    EXPECT_EQ((*outcomes)[2].folder->changeKey, QStringLiteral("K3"));
    // The 1 is derived from the element being a ContactsFolder; nothing else in the message gives
    // the type.
    EXPECT_EQ((*outcomes)[2].folder->folderType, 1);
    EXPECT_EQ((*outcomes)[2].folder->displayName, QStringLiteral("People"));
    Error miscounted;
    // Three messages for two inputs. Too many is an error just as too few is, since the positions
    // can no longer be trusted.
    EXPECT_FALSE(folderOutcomes(out, 2, &miscounted));
    EXPECT_TRUE(miscounted);
  }
}

TEST(EwsMeetingsEnvelope, TheThreeRepliesMatchTheirGoldenBytes) {
  // The same id and key go into all three replies, so the golden files differ only by the reply's
  // kind and its body.
  const QString id = QStringLiteral("AAMkMeet1"), key = QStringLiteral("CKM");
  // The result is optional because the code may be unknown, and it is dereferenced directly here
  // since the three named codes must give an envelope.
  EXPECT_EQ(meetingReplyEnvelope(kMeetingAccept, id, key, QStringLiteral("<p>Invite: Accepted</p>"))->xmlData().toStdString(),
            golden(QStringLiteral("CreateItem-accept.xml")).toStdString());
  EXPECT_EQ(meetingReplyEnvelope(kMeetingTentative, id, key, QStringLiteral("<p>Invite: Tentative</p>"))->xmlData().toStdString(),
            golden(QStringLiteral("CreateItem-tentative.xml")).toStdString());
  EXPECT_EQ(meetingReplyEnvelope(kMeetingDecline, id, key, QString())->xmlData().toStdString(),
            golden(QStringLiteral("CreateItem-decline-nobody.xml")).toStdString())
      << "no body: an empty HTML body";
  // Any other code gives no envelope, so there is nothing that could be sent by mistake.
  for (const int code : {0, 4, -1}) EXPECT_FALSE(meetingReplyEnvelope(code, id, key, QString())) << code;
}
