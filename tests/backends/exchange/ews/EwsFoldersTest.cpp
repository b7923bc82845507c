// The folder reads: GetFolder of several, FindFolder and SyncFolderHierarchy requests against their
// golden files, and their answers' readers over fixture answers read compact and indented.
#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsFolders.h"

#include <gtest/gtest.h>

#include "EwsGolden.h"

using namespace skylark;
using namespace skylark::ews;

namespace {

using skylark::ews::testing::golden;
using skylark::ews::testing::indented;

QByteArray wrapped(const char* op, const QByteArray& inner) {
  return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<m:") + op + "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages><m:" + op +
         "ResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>" + inner + "</m:" + op +
         "ResponseMessage></m:ResponseMessages></m:" + op + "Response></s:Body></s:Envelope>";
}

QByteArray folder(const char* element, const char* id, const char* name) {
  return QByteArray("<t:") + element + "><t:FolderId Id=\"" + id + "\" ChangeKey=\"ck\"/><t:ParentFolderId Id=\"root\"/>"
         "<t:DisplayName>" + name + "</t:DisplayName><t:TotalCount>3</t:TotalCount><t:ChildFolderCount>1</t:ChildFolderCount>"
         "<t:UnreadCount>x</t:UnreadCount></t:" + element + ">";
}

}  // namespace

TEST(EwsFoldersEnvelope, MatchTheirGoldenBytes) {
  EXPECT_EQ(findFolderEnvelope(QStringLiteral("msgfolderroot"), QStringLiteral("Deep")).xmlData().toStdString(),
            golden(QStringLiteral("FindFolder-deep.xml")).toStdString());
  EXPECT_EQ(getFoldersEnvelope({QStringLiteral("inbox"), QStringLiteral("sentitems"), QStringLiteral("drafts")})
                .xmlData()
                .toStdString(),
            golden(QStringLiteral("GetFolder-several.xml")).toStdString());
  EXPECT_EQ(syncFolderHierarchyEnvelope(QString()).xmlData().toStdString(),
            golden(QStringLiteral("SyncFolderHierarchy-first.xml")).toStdString());
  EXPECT_EQ(syncFolderHierarchyEnvelope(QStringLiteral("H4sIAAA=")).xmlData().toStdString(),
            golden(QStringLiteral("SyncFolderHierarchy-state.xml")).toStdString());
}

TEST(EwsFoldersAnswer, FindFolderKindsCompactAndIndented) {
  const QByteArray compact = wrapped(
      "FindFolder",
      "<m:RootFolder TotalItemsInView=\"6\" IncludesLastItemInRange=\"true\"><t:Folders>" + folder("Folder", "A", "Inbox") +
          folder("CalendarFolder", "B", "Calendar") + folder("SearchFolder", "S", "Search") +
          "<t:Folder><t:DisplayName>No id</t:DisplayName></t:Folder>" + folder("Folder", "C", "Same") +
          folder("TasksFolder", "C", "Tasks") + folder("ContactsFolder", "D", "Contacts") + "</t:Folders></m:RootFolder>");
  for (const QByteArray& body : {compact, indented(compact)}) {
    const EwsAnswer answer = readAnswer(body);
    ASSERT_FALSE(answer.error) << answer.error.description.toStdString();
    ASSERT_EQ(answer.folders.size(), 4);
    EXPECT_EQ(answer.folders[0].idx, QStringLiteral("A"));
    EXPECT_EQ(answer.folders[0].folderType, 0);
    EXPECT_EQ(answer.folders[0].displayName, QStringLiteral("Inbox"));
    EXPECT_EQ(answer.folders[0].parentFolderIdx, QStringLiteral("root"));
    EXPECT_EQ(answer.folders[0].totalcount, 3);
    EXPECT_EQ(answer.folders[0].childrenCount, 1);
    EXPECT_EQ(answer.folders[0].unreacount, 0);
    EXPECT_EQ(answer.folders[1].folderType, 3);
    EXPECT_EQ(answer.folders[2].idx, QStringLiteral("C"));
    EXPECT_EQ(answer.folders[2].folderType, 2);  // the later record with the same id replaces
    EXPECT_EQ(answer.folders[3].folderType, 1);
  }
}

TEST(EwsFoldersAnswer, HierarchyChangesCompactAndIndented) {
  struct Case {
    const char* what;
    QByteArray inner;
    QString state;
    bool more;
    int created, updated;
    QStringList deleted;
  };
  const QByteArray changes = "<m:Changes><t:Create>" + folder("Folder", "N1", "New") + "</t:Create><t:Create>" +
                             folder("CalendarFolder", "N2", "Cal") + "</t:Create><t:Update>" + folder("Folder", "U1", "Renamed") +
                             "</t:Update><t:Delete><t:FolderId Id=\"D1\"/></t:Delete><t:Delete><t:FolderId Id=\"D2\"/></t:Delete>"
                             "</m:Changes>";
  const QList<Case> cases = {
      {"one state, more", "<m:SyncState>s1</m:SyncState><m:IncludesLastFolderInRange>False</m:IncludesLastFolderInRange>" + changes,
       QStringLiteral("s1"), true, 1, 1, {QStringLiteral("D1"), QStringLiteral("D2")}},
      {"last", "<m:SyncState>s2</m:SyncState><m:IncludesLastFolderInRange>true</m:IncludesLastFolderInRange><m:Changes/>",
       QStringLiteral("s2"), false, 0, 0, {}},
      {"no state", "<m:IncludesLastFolderInRange>FALSE</m:IncludesLastFolderInRange><m:Changes/>", QString(), true, 0, 0, {}},
      {"two states", "<m:SyncState>a</m:SyncState><m:SyncState>b</m:SyncState><m:Changes/>", QString(), false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const QByteArray compact = wrapped("SyncFolderHierarchy", c.inner);
    for (const QByteArray& body : {compact, indented(compact)}) {
      SCOPED_TRACE(c.what);
      const SyncFolderHierarchyRead read = readSyncFolderHierarchy(body);
      ASSERT_FALSE(read.error) << read.error.description.toStdString();
      EXPECT_EQ(read.changes.syncState, c.state);
      EXPECT_EQ(read.changes.moreToSync, c.more);
      ASSERT_EQ(read.changes.created.size(), c.created);
      ASSERT_EQ(read.changes.updated.size(), c.updated);
      EXPECT_EQ(read.changes.deleted, c.deleted);
      if (c.created) {
        EXPECT_EQ(read.changes.created[0].idx, QStringLiteral("N1"));
        EXPECT_EQ(read.changes.created[0].folderType, 0);
        EXPECT_EQ(read.changes.updated[0].displayName, QStringLiteral("Renamed"));
      }
    }
  }
  // A cut answer gives nothing.
  const QByteArray whole = wrapped("SyncFolderHierarchy", cases[0].inner);
  const SyncFolderHierarchyRead cut = readSyncFolderHierarchy(whole.left(whole.size() / 2));
  EXPECT_TRUE(cut.error);
  EXPECT_TRUE(cut.changes.created.isEmpty());
  EXPECT_TRUE(cut.changes.deleted.isEmpty());
}
