// Table schemas: column upgrades of older message shards, the full-text table, unique indexes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "store/DbAccount.h"
#include "store/DbMsg.h"
#include "store/DbSearchNg.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

// The first version of the message table, before the four upgraded columns.
const QString kOldMessage = QStringLiteral(
    "CREATE TABLE Message (idx INTEGER PRIMARY KEY AUTOINCREMENT, messageid TEXT NOT NULL, subject TEXT NOT NULL, "
    "uidfolderid BLOB NOT NULL, senderMailInt INTEGER NOT NULL, senderAddr BLOB NOT NULL, senderDate INTEGER NOT NULL, "
    "rcvDate INTEGER NOT NULL, replyTox BLOB NOT NULL, tox BLOB NOT NULL, ccx BLOB NOT NULL, bccx BLOB NOT NULL, "
    "referencex BLOB NOT NULL, inReplyTox BLOB NOT NULL, attachmentsInternal BLOB NOT NULL, attachmentsExternal BLOB NOT NULL, "
    "attachmentscount INTEGER DEFAULT 0, excerptLoaded INTEGER DEFAULT 0, excerpt TEXT DEFAULT '', isShowFull INTEGER DEFAULT 0, "
    "isExpanded INTEGER DEFAULT 0, repliedByRowid INTEGER DEFAULT 0, forwarded INTEGER DEFAULT 0, xPriority INTEGER DEFAULT 0, "
    "threadid INTEGER DEFAULT 0, threadidSubj INTEGER DEFAULT 0, infox BLOB DEFAULT NULL%1)");

TEST(StoreSchema, OlderMessageShardsUpgradeOnceInOrder) {
  const struct {
    const char* what;
    QString extra;
    QStringList expectAdded;
  } cases[] = {
      {"first version", QString(), {"flagx", "meeting", "changekey", "encrypted"}},
      {"has all but encrypted", QStringLiteral(", flagx INTEGER DEFAULT 0, meeting BLOB, changekey TEXT"), {"encrypted"}},
      {"current", QStringLiteral(", flagx INTEGER DEFAULT 0, meeting BLOB, changekey TEXT, encrypted INTEGER"), {}},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Message_0_1_50000.db");
    {
      DbQuillPtr raw = DbQuill::initWithNameFullPath("Message", file, true);
      // The extra columns land right after infox, before the closing parenthesis, which is why
      // those that are given start with their own comma.
      ASSERT_TRUE(raw->Generic(kOldMessage.arg(c.extra))) << c.what;
      // The fifteen columns named here are the ones that are NOT NULL without a default. The row
      // has to exist before the upgrade, so that the added columns are tested on old data and not
      // just on an empty table.
      ASSERT_TRUE(raw->Generic(QStringLiteral("insert into Message (messageid, subject, uidfolderid, senderMailInt, senderAddr, "
                                              "senderDate, rcvDate, replyTox, tox, ccx, bccx, referencex, inReplyTox, "
                                              "attachmentsInternal, attachmentsExternal) values ('<a>','s',x'',0,x'',0,0,x'',x'',x'',"
                                              "x'',x'',x'',x'',x'')")));
    }
    // Opening as DbMsg is what runs the upgrade; the plain opening above leaves the layout as it
    // was made. The block has let go of its handle by now, so this opening works from what is in
    // the file.
    DbQuillPtr upgraded = DbQuill::initWithNameFullPath<DbMsg>("Message", file, true);
    const QStringList columns = upgraded->ColumnNames("Message");
    // The first version has 27 columns, idx to infox, at positions 0 to 26. The four upgraded ones
    // make 31 and must follow from position 27 in this fixed order, whichever of them the file
    // already had. The ASSERT also keeps mid(27) from being compared on a table that is too short.
    ASSERT_GE(columns.size(), 31) << c.what;
    EXPECT_EQ(columns.mid(27), (QStringList{"flagx", "meeting", "changekey", "encrypted"})) << c.what;
    if (c.expectAdded.contains("flagx")) {
      EXPECT_EQ(upgraded->Select(QStringLiteral("select flagx from Message"))[0].value("flagx").toLongLong(), 0) << c.what;
    }
    // A second opening finds nothing left to add.
    EXPECT_TRUE(StoreSchema::UpgradeMessageTable(*upgraded, "Message").isEmpty()) << c.what;
  }
}

TEST(StoreSchema, SearchTableIsMadeOnceAndIndexesCarryTheTableName) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Search_0_1_50000.db");
  DbQuillPtr first = DbQuill::initWithNameFullPath<DbSearchNg>("Search", file, false);
  EXPECT_TRUE(first->openError().ok());
  EXPECT_TRUE(first->CloseDb().ok());
  // The second opening meets a table that is already there. Creating it again without a check
  // would be an SQL error, which openError() would show.
  DbQuillPtr second = DbQuill::initWithNameFullPath<DbSearchNg>("Search", file, false);
  EXPECT_TRUE(second->openError().ok());
  EXPECT_EQ(second->ColumnNames("Search"), (QStringList{"idx", "subject", "body", "fromxnamex", "fromx", "tox", "ccx", "att"}));

  DbQuillPtr msg = DbQuill::initWithName<DbMsg>("Message", dir.path(), true);
  // The filter leaves out the indexes SQLite makes by itself, whose names start with sqlite_. The
  // order is SQLite's bytewise one, where a capital comes before a small letter, so
  // Message_threadId precedes Message_threadidSubj in the expected list.
  const DbRows indexes = msg->Select(QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = 'Message' "
                                                    "and name not like 'sqlite_%' order by name"));
  QStringList names;
  for (const DbRow& r : indexes) names << r.value("name").toString();
  EXPECT_EQ(names, (QStringList{"Message_messageid", "Message_threadId", "Message_threadidSubj"}));
  EXPECT_EQ(msg->Select(QStringLiteral("PRAGMA journal_mode"))[0].value("journal_mode").toString(), "wal");
}

TEST(StoreSchema, UniqueIndexesOfTheDataFile) {
  QTemporaryDir dir;
  DbQuillPtr data = DbQuill::initWithName("Data", dir.path(), true);
  ASSERT_TRUE(StoreSchema::InitalizeFolders(*data));
  ASSERT_TRUE(StoreSchema::InitializeMessageIds(*data));
  ASSERT_TRUE(StoreSchema::InitalizeThreads(*data));
  ASSERT_TRUE(StoreSchema::InitializeSubjectThreads(*data));
  ASSERT_TRUE(StoreSchema::InitializeReply(*data));
  // Each statement runs twice with the same arguments. The first must succeed on the fresh table;
  // the second shows whether a unique index stands in the way. Reply is the one that accepts a
  // repeat, so one replied message can have several rows.
  const struct {
    const char* insert;
    QVariantList args;
    bool secondAccepted;
  } cases[] = {
      {"insert into Folder (name, standardFolderid, fetched, infox) values (?,0,0,x'')", {"INBOX"}, false},
      {"insert into MessageId (messageid) values (?)", {"<a@b>"}, false},
      {"insert into Thread (messageid, threadid) values (?, 1)", {"<a@b>"}, false},
      {"insert into SubjectThread (subject, threadid, rowidPresent) values (?, 1, x'')", {"hello"}, false},
      {"insert into Reply (messageidReplied, messageidReply) values (?, 'x')", {"<a@b>"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(data->Generic(QString::fromLatin1(c.insert), c.args)) << c.insert;
    // Generic() answers false when SQLite refuses the row, so a rejected duplicate shows up as a
    // return value and the loop can go on with the next table.
    EXPECT_EQ(data->Generic(QString::fromLatin1(c.insert), c.args), c.secondAccepted) << c.insert;
  }
  // The accounts live in a file of their own, and opening it as DbAccount is enough to have the
  // table: no schema call is made here, unlike for the Data file above.
  DbQuillPtr accounts = DbQuill::initWithName<DbAccount>("Accounts", dir.path(), false);
  EXPECT_TRUE(accounts->Generic(QStringLiteral("insert into Accounts (mail, infox) values ('a@b', x'')")));
  EXPECT_FALSE(accounts->Generic(QStringLiteral("insert into Accounts (mail, infox) values ('a@b', x'')")));
}

TEST(StoreSchema, LocalDatabaseTables) {
  QTemporaryDir dir;
  DbQuillPtr local = DbQuill::initWithName("Local", dir.path(), false);
  StoreSchema::InitLocalDb(*local);
  for (const char* t : {"Local", "Operation", "Rule"}) EXPECT_TRUE(local->ExistTable(t)) << t;
  // The names are compared in table order, so moving a column fails here as much as dropping one.
  EXPECT_EQ(local->ColumnNames("Operation"), (QStringList{"idx", "opType", "status", "datex", "infox"}));
}

}  // namespace

namespace {

// A message shard as the store wrote it before files carried a version: every column, its
// indexes, one row, and PRAGMA user_version 0.
void writeUnversionedShard(const QString& file) {
  // The columns and indexes come from StoreSchema itself, so this fixture follows later edits of
  // those lists, whereas kOldMessage is fixed text that stays at the first version.
  DbQuillPtr raw = DbQuill::initWithNameFullPath("Message", file, true);
  ASSERT_TRUE(raw->Generic(QStringLiteral("CREATE TABLE Message (%1, flagx INTEGER DEFAULT 0, meeting BLOB, changekey TEXT, "
                                          "encrypted INTEGER)")
                               .arg(StoreSchema::MessageColumns())));
  for (const StoreSchema::Index& index : StoreSchema::MessageIndexes()) {
    raw->Generic(QStringLiteral("CREATE %1INDEX Message%2 ON Message (%3)")
                     .arg(index.unique ? "UNIQUE " : "", index.suffix, index.columns));
  }
  // The flagx of 3 differs from the column's default of 0, so a step that made the column or the
  // table anew would be noticed by the caller.
  ASSERT_TRUE(raw->Generic(QStringLiteral("insert into Message (messageid, subject, uidfolderid, senderMailInt, senderAddr, "
                                          "senderDate, rcvDate, replyTox, tox, ccx, bccx, referencex, inReplyTox, "
                                          "attachmentsInternal, attachmentsExternal, flagx) values ('<a>','s',x'',0,x'',0,0,x'',"
                                          "x'',x'',x'',x'',x'',x'',x'',3)")));
  // The plain DbQuill opening must not stamp a version. The test below depends on starting from 0,
  // or the numbered steps would not run at all.
  ASSERT_EQ(StoreSchema::UserVersion(*raw), 0);
}

}  // namespace

TEST(StoreSchema, AnUnversionedFileOfTheCurrentLayoutTakesTheNumberedStepsOnce) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Message_0_1_50000.db");
  writeUnversionedShard(file);
  // The handle is a temporary that goes at the end of this statement, so it is not held while the
  // file is opened for the upgrade.
  const QStringList before = DbQuill::initWithNameFullPath("Message", file, true)->ColumnNames("Message");
  {
    DbQuillPtr upgraded = DbQuill::initWithNameFullPath<DbMsg>("Message", file, true);
    // The steps run on a file that already has all they would add, so each must accept finding its
    // column or index in place and still let the version move on.
    EXPECT_EQ(StoreSchema::UserVersion(*upgraded), StoreSchema::kMessageVersion);
    EXPECT_EQ(upgraded->ColumnNames("Message"), before);  // nothing added, nothing reordered
    const DbRows rows = upgraded->Select(QStringLiteral("select messageid, flagx from Message"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("flagx").toLongLong(), 3);
  }
  // A file at the current version runs no step: a table dropped behind its back stays dropped.
  DbQuillPtr raw = DbQuill::initWithNameFullPath("Message", file, true);
  // The rename takes Message away but leaves user_version alone. If the next opening ran the steps
  // again, a table named Message would come back and the check below would fail.
  ASSERT_TRUE(raw->Generic(QStringLiteral("ALTER TABLE Message RENAME TO Kept")));
  // Closed by hand because raw stays in scope to the end of the test, while the file is opened
  // again below.
  EXPECT_TRUE(raw->CloseDb().ok());
  DbQuillPtr again = DbQuill::initWithNameFullPath<DbMsg>("Message", file, true);
  EXPECT_FALSE(again->ExistTable("Message"));
  EXPECT_EQ(StoreSchema::UserVersion(*again), StoreSchema::kMessageVersion);
}

TEST(StoreSchema, AFailedStepKeepsTheFileAtTheVersionBeforeIt) {
  QTemporaryDir dir;
  DbQuillPtr db = DbQuill::initWithNameFullPath("Any", dir.filePath("any.db"), false);
  int ran = 0;
  // Each step counts itself in ran and answers whether it worked; ++ran > 0 is just a count that
  // succeeds. Step 1 makes ran 1 and is recorded, step 2 makes it 2 and fails, step 3 is not
  // reached. Hence version 1 with ran at 2, and the same 1 stored in the file.
  const int version = StoreSchema::UpgradeFile(*db, {{1, [&](DbQuill&) { return ++ran > 0; }},
                                                     {2, [&](DbQuill&) { ++ran; return false; }},
                                                     {3, [&](DbQuill&) { return ++ran > 0; }}});
  EXPECT_EQ(version, 1);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(StoreSchema::UserVersion(*db), 1);
  // The next opening tries the failed step again, and only the steps from it on.
  ran = 0;
  // The file stands at 1, so step 1 is passed over and step 2, now succeeding, is the only one to
  // count: ran ends at 1 and the version at 2.
  EXPECT_EQ(StoreSchema::UpgradeFile(*db, {{1, [&](DbQuill&) { return ++ran > 0; }}, {2, [&](DbQuill&) { return ++ran > 0; }}}), 2);
  EXPECT_EQ(ran, 1);
}

TEST(StoreSchema, SearchShardsAnswerByDocidOnlyWhenEveryRowsDocidIsItsIdx) {
  // Both rows have idx 7; only the docid differs. With 7 the two agree, with 1 they do not.
  const struct {
    const char* what;
    qint64 docid;
    bool byDocid;
  } cases[] = {{"written by this store", 7, true}, {"written with a docid of its own", 1, false}};
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Search_0_1_50000.db");
    {
      DbQuillPtr raw = DbQuill::initWithNameFullPath("Search", file, false);
      // In an FTS4 table idx is an ordinary column beside the built-in docid, and nothing in
      // SQLite ties the two together. The file is written through a plain DbQuill so that the pair
      // can be chosen freely.
      ASSERT_TRUE(raw->Generic(QStringLiteral("CREATE VIRTUAL TABLE Search USING fts4 (%1)").arg(StoreSchema::SearchColumns())));
      ASSERT_TRUE(raw->Generic(QStringLiteral("insert into Search (docid, idx, subject) values (?, 7, 'hello')"), {c.docid}));
    }
    // Declared with auto to keep the DbSearchNg type, which has docidIsIdx(); a DbQuillPtr would
    // not offer it.
    auto shard = DbQuill::initWithNameFullPath<DbSearchNg>("Search", file, false);
    EXPECT_EQ(shard->docidIsIdx(), c.byDocid) << c.what;
    // A shard whose numbers disagree still opens, but stays at version 1 instead of reaching
    // kSearchVersion.
    EXPECT_EQ(StoreSchema::UserVersion(*shard), c.byDocid ? StoreSchema::kSearchVersion : 1) << c.what;
  }
  QTemporaryDir dir;
  // A new shard has no row that could disagree, so it answers by docid from the start.
  EXPECT_TRUE(DbQuill::initWithNameFullPath<DbSearchNg>("Search", dir.filePath("Search_0_1_50000.db"), false)->docidIsIdx());
}

TEST(StoreSchema, AnUnversionedDataFileKeepsItsRowsAndTakesItsStepOnce) {
  // Data.db as the store wrote it before the file carried a version: its five tables made one by
  // one, rows in them, and PRAGMA user_version 0.
  QTemporaryDir dir;
  {
    DbQuillPtr old = DbQuill::initWithName("Data", dir.path(), true);
    ASSERT_TRUE(StoreSchema::InitalizeFolders(*old));
    ASSERT_TRUE(StoreSchema::InitializeMessageIds(*old));
    ASSERT_TRUE(StoreSchema::InitalizeThreads(*old));
    ASSERT_TRUE(StoreSchema::InitializeSubjectThreads(*old));
    ASSERT_TRUE(StoreSchema::InitializeReply(*old));
    ASSERT_TRUE(old->Generic(QStringLiteral("insert into MessageId (messageid) values ('<a@b>')")));
    ASSERT_TRUE(old->Generic(QStringLiteral("insert into Thread (messageid, threadid) values ('<a@b>', 7)")));
    // The single table makers do not touch user_version; only the numbered steps do. This confirms
    // that the file really starts as an unversioned one.
    ASSERT_EQ(StoreSchema::UserVersion(*old), 0);
  }
  const QString schema = QStringLiteral("select type, name, sql from sqlite_master order by name");
  DbQuillPtr data = DbQuill::initWithName("Data", dir.path(), true);
  // Taken through a plain opening, before InitDataFile, and including the sql text, so a changed
  // column or index definition shows as well as a missing table.
  const DbRows before = data->Select(schema);
  EXPECT_EQ(StoreSchema::InitDataFile(*data), StoreSchema::kDataVersion);
  EXPECT_EQ(StoreSchema::UserVersion(*data), StoreSchema::kDataVersion);
  // No table or index of the five changed; the later step added only its own table.
  const QString others = QStringLiteral(
      "select type, name, sql from sqlite_master where tbl_name not in ('PassedOver', 'ExchangeIndex', 'ExchangeReset', 'ExchangeInFlight', 'ExchangeFieldsDue', "
      "'ExchangeDeletionsDue') "
      "order by name");
  EXPECT_EQ(data->Select(others), before);
  EXPECT_TRUE(data->ExistTable("PassedOver"));
  // The row count and the threadid of 7 together show that the table was kept and not made again
  // empty.
  const DbRows rows = data->Select(QStringLiteral("select threadid from Thread where messageid = '<a@b>'"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().value("threadid").toLongLong(), 7);
  EXPECT_EQ(data->Select(QStringLiteral("select idx from MessageId")).size(), 1);
  // At its version the file runs no step: a table dropped behind its back stays dropped.
  ASSERT_TRUE(data->Generic(QStringLiteral("DROP TABLE Reply")));
  EXPECT_EQ(StoreSchema::InitDataFile(*data), StoreSchema::kDataVersion);
  EXPECT_FALSE(data->ExistTable("Reply"));
}

TEST(StoreSchema, ANewDataFileGetsEveryTableAndItsVersion) {
  QTemporaryDir dir;
  DbQuillPtr data = DbQuill::initWithName("Data", dir.path(), true);
  // SQLite gives a new file user_version 0, so it goes through the same numbered steps as an old
  // unversioned one.
  EXPECT_EQ(StoreSchema::InitDataFile(*data), StoreSchema::kDataVersion);
  for (const char* table : {"Folder", "MessageId", "Thread", "SubjectThread", "Reply", "PassedOver", "ExchangeIndex", "ExchangeReset", "ExchangeDeletionsDue"})
    EXPECT_TRUE(data->ExistTable(table)) << table;
}

// A file of the version before gains the Exchange tables once, its rows kept; an item id is held
// once, and the index's row numbers are never handed out again after a delete.
TEST(StoreSchema, ADataFileOfTheVersionBeforeGainsTheExchangeIndexOnce) {
  QTemporaryDir dir;
  {
    DbQuillPtr old = DbQuill::initWithName("Data", dir.path(), true);
    // The steps are spelled out here to stop the file at version 2. Step 1 makes the Folder table
    // alone, and InitDataFile will not run steps 1 and 2 again, so the steps after them have to
    // work without the other tables of the first version.
    ASSERT_EQ(StoreSchema::UpgradeFile(*old, {{1, [](DbQuill& f) { return StoreSchema::InitalizeFolders(f); }},
                                              {2, [](DbQuill& f) { return StoreSchema::InitializePassedOver(f); }}}),
              2);
    ASSERT_TRUE(old->Generic(QStringLiteral("insert into PassedOver (folder, key, tries) values (3, 9, 1)")));
    // Checks the starting point: were the table here already, finding it later would prove nothing
    // about the upgrade.
    ASSERT_FALSE(old->ExistTable("ExchangeIndex"));
  }
  DbQuillPtr data = DbQuill::initWithName("Data", dir.path(), true);
  EXPECT_EQ(StoreSchema::InitDataFile(*data), StoreSchema::kDataVersion);
  EXPECT_TRUE(data->ExistTable("ExchangeInFlight"));
  EXPECT_TRUE(data->ExistTable("ExchangeIndex"));
  EXPECT_TRUE(data->ExistTable("ExchangeReset"));
  EXPECT_EQ(data->Select(QStringLiteral("select key from PassedOver")).size(), 1);
  const QString insert = QStringLiteral("insert into ExchangeIndex (uniqueIdx, folderIdx, rcvDatex) values (?, 1, 0)");
  // Gives back the idx of the new row, needed below both to delete it and to compare with the next
  // one.
  const qint64 first = data->GenericLastRowid(insert, {QStringLiteral("AAMk1")});
  EXPECT_GT(first, 0);
  EXPECT_FALSE(data->Generic(insert, {QStringLiteral("AAMk1")})) << "an item id is held once";
  ASSERT_TRUE(data->Generic(QStringLiteral("delete from ExchangeIndex where idx = ?"), {first}));
  // The delete has emptied the table. With a plain INTEGER PRIMARY KEY SQLite would number from
  // the highest row present and give 1 again; AUTOINCREMENT remembers the highest number ever
  // used. If first is 1, the next must be 2 or more.
  EXPECT_GT(data->GenericLastRowid(insert, {QStringLiteral("AAMk2")}), first) << "a row number is never given twice";
  const QStringList indexes{"ExchangeIndex_uniqueIdx", "ExchangeIndex_folderIdx", "ExchangeIndex_rcvDatex", "ExchangeIndex_downloadx",
                            "ExchangeIndex_pending"};
  // Each index is looked up by its full name, table name first, so a changed suffix fails here;
  // the columns it covers are not compared.
  for (const QString& name : indexes)
    EXPECT_EQ(data->Select(QStringLiteral("select name from sqlite_master where type = 'index' and name = ?"), {name}).size(), 1) << name.toStdString();
}
