// Table creation and column upgrades of every store file.
#include "store/StoreSchema.h"

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/SentAwaitingRules.h"

namespace skylark {

// Creates an ordinary table and then its indexes, and is the common path for the stores' plain
// tables; the FTS4 search table is made separately. IF NOT EXISTS in both statements lets a step
// that broke off half way run again. A table that is already there is left as it is, with no
// comparison of columns, so a column added to a list here reaches old files only through a
// numbered step with ALTER TABLE. The answer speaks for the table; the results of the index
// statements do not enter it.
bool StoreSchema::CreateTable(DbQuill& db, const QString& table, const QString& columns, const QList<Index>& indexes,
                              bool errorLevel) {
  if (!db.Generic(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns))) {
    SystemLog(errorLevel ? kLogWordError : kLogWordDebug, QStringLiteral("Cannot Create Table %1").arg(table));
    return false;
  }
  for (const Index& index : indexes) {
    // For Message with the suffix _messageid this gives CREATE UNIQUE INDEX IF NOT EXISTS
    // Message_messageid ON Message (messageId). The blank inside "UNIQUE " is needed because %1
    // touches INDEX. SQLite keeps index names per database, not per table, so the table prefix is
    // what keeps Thread_messageid and MessageId_messageid apart within Data.db.
    db.Generic(QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2%3 ON %2 (%4)")
                   .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), table, index.suffix, index.columns));
  }
  return true;
}

// The table as step 1 of a shard makes it. The columns of MessageUpgrades are not listed here: a
// new file gets them from step 2, just as an old one does, so both end with the same columns. The
// NOT NULL columns have no default, so an insert must give each of them a value.
const QString& StoreSchema::MessageColumns() {
  static const QString columns = QStringLiteral(
      "idx INTEGER PRIMARY KEY AUTOINCREMENT, messageid TEXT NOT NULL, subject TEXT NOT NULL, uidfolderid BLOB NOT NULL, "
      "senderMailInt INTEGER NOT NULL, senderAddr BLOB NOT NULL, senderDate INTEGER NOT NULL, rcvDate INTEGER NOT NULL, "
      "replyTox BLOB NOT NULL, tox BLOB NOT NULL, ccx BLOB NOT NULL, bccx BLOB NOT NULL, referencex BLOB NOT NULL, "
      "inReplyTox BLOB NOT NULL, attachmentsInternal BLOB NOT NULL, attachmentsExternal BLOB NOT NULL, "
      "attachmentscount INTEGER DEFAULT 0, excerptLoaded INTEGER DEFAULT 0, excerpt TEXT DEFAULT '', "
      "isShowFull INTEGER DEFAULT 0, isExpanded INTEGER DEFAULT 0, repliedByRowid INTEGER DEFAULT 0, "
      "forwarded INTEGER DEFAULT 0, xPriority INTEGER DEFAULT 0, threadid INTEGER DEFAULT 0, "
      "threadidSubj INTEGER DEFAULT 0, infox BLOB DEFAULT NULL");
  return columns;
}

// The unique index allows one row per Message-ID in a shard, while the two thread indexes are
// plain because many messages share a thread. SQLite compares column names without regard to case,
// so messageId here is the messageid column of the table.
const QList<StoreSchema::Index>& StoreSchema::MessageIndexes() {
  static const QList<Index> indexes{{QStringLiteral("_messageid"), QStringLiteral("messageId"), true},
                                    {QStringLiteral("_threadId"), QStringLiteral("threadid"), false},
                                    {QStringLiteral("_threadidSubj"), QStringLiteral("threadidSubj"), false}};
  return indexes;
}

// Adding a NOT NULL column to an existing table needs a non-null default in SQLite, so these are
// nullable: rows stored before the upgrade read 0 for flagx and NULL for the other three. ALTER
// TABLE appends at the end, so the order of this list becomes the column order.
const QList<StoreSchema::ColumnUpgrade>& StoreSchema::MessageUpgrades() {
  static const QList<ColumnUpgrade> upgrades{
      {QStringLiteral("flagx"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER DEFAULT 0")},
      {QStringLiteral("meeting"), QStringLiteral("ALTER TABLE %1 ADD %2 BLOB")},
      {QStringLiteral("changekey"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT")},
      {QStringLiteral("encrypted"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER")},
  };
  return upgrades;
}

// Reads the column names once and adds what is missing: a table that has flagx and meeting gets
// changekey and encrypted, and those two are the answer. A statement that fails does not stop the
// loop; its column is just absent from the answer, which therefore cannot tell a failure from a
// column that was there before.
QStringList StoreSchema::UpgradeMessageTable(DbQuill& db, const QString& table) {
  QStringList added;
  const QStringList present = db.ColumnNames(table);
  for (const ColumnUpgrade& upgrade : MessageUpgrades()) {
    // SQLite refuses to add a column whose name exists already, in whatever case, so the
    // comparison ignores case as well.
    if (present.contains(upgrade.column, Qt::CaseInsensitive)) continue;
    if (db.Generic(upgrade.statement.arg(table, upgrade.column))) added << upgrade.column;
  }
  return added;
}

int StoreSchema::UserVersion(DbQuill& db) {
  const DbRows rows = db.Select(QStringLiteral("PRAGMA user_version"));
  return rows.isEmpty() ? -1 : int(rows.first().value(QStringLiteral("user_version")).toLongLong());
}

// The steps must be listed by rising version, since the loop neither sorts nor looks back. With
// the seven steps of Data.db and a file at 3, steps 4 to 7 run; if 6 fails, the answer is 5 and
// the next opening resumes at 6. A released step is not run again on files that recorded it, so a
// change to the tables belongs in a new step at the end.
int StoreSchema::UpgradeFile(DbQuill& db, const QList<Step>& steps) {
  int version = UserVersion(db);
  if (version < 0) return version;  // the file cannot be read: nothing to upgrade
  for (const Step& step : steps) {
    if (step.version <= version) continue;
    // Stopping matters here: if a later step ran and recorded its higher number, the failed one
    // would be skipped from then on.
    if (!step.run(db)) break;
    // The pragma takes no bound value; the version is our own number.
    if (!db.Generic(QStringLiteral("PRAGMA user_version = %1").arg(step.version))) break;
    // Moves only once the file holds the number, so the answer agrees with the file. When
    // recording fails, the step's work may be in place under the old number, and the step runs
    // again at the next opening; this is why each step has to bear repetition.
    version = step.version;
  }
  return version;
}

// The table bears the name of its file, taken from db.name(). The steps capture it by reference,
// which holds because UpgradeFile runs them before this method returns; they must not be kept for
// later.
int StoreSchema::InitMessageShard(DbQuill& db) {
  const QString table = db.name();
  return UpgradeFile(db, {{1, [&](DbQuill& f) { return CreateTable(f, table, MessageColumns(), MessageIndexes(), false); }},
                          {2, [&](DbQuill& f) {
                             // The answer is not used, because it lists what was added now and not
                             // what is present. The column names are read again below to decide.
                             UpgradeMessageTable(f, table);
                             // Every later column must be there for the step to count as done.
                             const QStringList present = f.ColumnNames(table);
                             // One missing column leaves the file at version 1, so step 2 runs
                             // again at the next opening and adds just what is still missing.
                             for (const ColumnUpgrade& u : MessageUpgrades()) {
                               if (!present.contains(u.column, Qt::CaseInsensitive)) return false;
                             }
                             return true;
                           }}});
}

// No index is listed because idx, as INTEGER PRIMARY KEY, is SQLite's own rowid and is found
// directly.
int StoreSchema::InitBodyShard(DbQuill& db) {
  const QString table = db.name();
  return UpgradeFile(db, {{1, [&](DbQuill& f) { return CreateTable(f, table, BodyColumns(), {}, false); }}});
}

int StoreSchema::InitRfcFile(DbQuill& db) {
  const QString table = db.name();
  return UpgradeFile(db, {{1, [&](DbQuill& f) { return CreateTable(f, table, RfcColumns(), {}, false); }}});
}

// The version reached carries meaning for the search: 2 says that docid and idx agree in the
// checked rows, 1 that the table exists but the check has not passed. Staying at 1 is thus a
// normal state, and the check is repeated at each opening until it succeeds.
int StoreSchema::InitSearchShard(DbQuill& db) {
  const QString table = db.name();
  return UpgradeFile(
      db, {{1,
            [&](DbQuill& f) {
              // FTS4 has no IF NOT EXISTS.
              if (f.ExistTable(table)) return true;
              // FTS4 ignores the declared types and constraints, so idx is a plain column of the
              // table here and no alias of docid. Nothing in the table itself makes the two equal,
              // hence the check in step 2.
              if (f.Generic(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts4 (%2)").arg(table, SearchColumns()))) return true;
              SystemLog(kLogWordDebug, QStringLiteral("Cannot Create Table %1").arg(table));
              return false;
            }},
           {2, [&](DbQuill& f) {
              // Rows written by other versions may carry a docid of their own; such a shard keeps
              // answering by its idx column and is checked again at its next opening.
              const DbRows rows = f.Select(QStringLiteral("select count(*) as n from (select 1 from %1_content where "
                                                          "docid <> cast(c0idx as integer) limit 1)")
                                               .arg(table));
              // The inner limit 1 ends the search at the first difference, so n is 0 or 1. A row
              // with docid 7 and idx 9 gives 1 and the step fails; an empty table gives 0 and
              // passes. A query that failed has no row, and the size test keeps that from counting
              // as agreement.
              return rows.size() == 1 && rows.first().value(QStringLiteral("n")).toLongLong() == 0;
            }}});
}

const QString& StoreSchema::BodyColumns() {
  static const QString columns =
      QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, plainBody TEXT DEFAULT '', htmlBody TEXT DEFAULT ''");
  return columns;
}

// idx must stay first: FTS4 names the columns of its content table by position and name, and the
// check in InitSearchShard reads c0idx, the column at position 0.
const QString& StoreSchema::SearchColumns() {
  static const QString columns = QStringLiteral(
      "idx INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT, body TEXT, fromxnamex TEXT, fromx TEXT, tox TEXT, ccx TEXT, "
      "att TEXT");
  return columns;
}

const QString& StoreSchema::RfcColumns() {
  static const QString columns = QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, rfc TEXT DEFAULT ''");
  return columns;
}

const QString& StoreSchema::AccountsColumns() {
  static const QString columns = QStringLiteral(
      "idx INTEGER PRIMARY KEY AUTOINCREMENT, mail TEXT NOT NULL, typex INTEGER DEFAULT 0, aliases BLOB, signatures BLOB, "
      "accountVersion INTEGER, dbBunch INTEGER, infox BLOB NOT NULL");
  return columns;
}

// The order of the steps matters: step 5 puts an index on the table that step 3 makes. A step
// added here takes the number 8, and kDataVersion is to rise with it.
int StoreSchema::InitDataFile(DbQuill& data) {
  return UpgradeFile(data, {{1, [](DbQuill& f) {
                               // Every table is tried, so one that fails does not keep the others away.
                               bool all = InitalizeFolders(f);
                               // The call stands left of && on purpose. Written as all &&
                               // InitializeMessageIds(f), it would be skipped once an earlier
                               // table had failed.
                               all = InitializeMessageIds(f) && all;
                               all = InitalizeThreads(f) && all;
                               all = InitializeSubjectThreads(f) && all;
                               return InitializeReply(f) && all;
                             }},
                            {2, [](DbQuill& f) { return InitializePassedOver(f); }},
                            {3, [](DbQuill& f) { return InitializeExchangeIndex(f); }},
                            {4, [](DbQuill& f) { return InitializeExchangeInFlight(f); }},
                            {5, [](DbQuill& f) { return IndexExchangePending(f); }},
                            {6, [](DbQuill& f) { return InitializeExchangeFieldsDue(f); }},
                            {7, [](DbQuill& f) { return InitializeExchangeDeletionsDue(f); }}});
}

// The unique index on name allows one row per folder name in an account's file.
bool StoreSchema::InitalizeFolders(DbQuill& data) {
  return CreateTable(data, kFolder,
                     QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, uniqueIdx TEXT, "
                                    "standardFolderid INTEGER NOT NULL, orderx INTEGER DEFAULT 0, fetched INTEGER NOT NULL, "
                                    "uidvalidity INTEGER DEFAULT 0, selectable INTEGER DEFAULT 0, infox BLOB NOT NULL"),
                     {{QStringLiteral("_Idx"), QStringLiteral("name"), true}}, true);
}

// Gives each Message-ID one number, its idx; the unique index keeps a text from getting a second
// one.
bool StoreSchema::InitializeMessageIds(DbQuill& data) {
  return CreateTable(data, kMessageId, QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, messageid TEXT NOT NULL"),
                     {{QStringLiteral("_messageid"), QStringLiteral("messageId"), true}}, true);
}

// Message-ID to thread: the unique index gives a message one thread at most, and the plain one
// finds the messages of a thread.
bool StoreSchema::InitalizeThreads(DbQuill& data) {
  return CreateTable(data, kThread,
                     QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, messageid TEXT NOT NULL, threadid INTEGER DEFAULT 0"),
                     {{QStringLiteral("_messageid"), QStringLiteral("messageId"), true},
                      {QStringLiteral("_threadid"), QStringLiteral("threadid"), false}},
                     true);
}

// One row per subject, by the unique index. rowidPresent is an archived list of row ids, so SQL
// cannot search inside it; it is read and written whole.
bool StoreSchema::InitializeSubjectThreads(DbQuill& data) {
  return CreateTable(data, kSubjectThread,
                     QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT NOT NULL, threadid INTEGER DEFAULT 0, "
                                    "rowidPresent BLOB NOT NULL"),
                     {{QStringLiteral("_subject"), QStringLiteral("subject"), true},
                      {QStringLiteral("_threadid"), QStringLiteral("threadid"), false}},
                     true);
}

// Neither index is unique, since a message can have several replies. They serve lookups from
// either side of the pair.
bool StoreSchema::InitializeReply(DbQuill& data) {
  return CreateTable(data, kReply,
                     QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, messageidReplied TEXT NOT NULL, "
                                    "messageidReply TEXT NOT NULL"),
                     {{QStringLiteral("_messageidReplied"), QStringLiteral("messageidReplied"), false},
                      {QStringLiteral("_messageidReply"), QStringLiteral("messageidReply"), false}},
                     true);
}

// The pair as primary key gives one count of tries per message and folder, and SQLite indexes it
// by itself. The sign keeps the two kinds of key apart: message number 12 without a readable UID
// is stored as -12 and cannot meet UID 12.
bool StoreSchema::InitializePassedOver(DbQuill& data) {
  // `key` is the message's UID, or minus its number for an answer that named no readable UID.
  return CreateTable(data, kPassedOver,
                     QStringLiteral("folder INTEGER NOT NULL, key INTEGER NOT NULL, tries INTEGER NOT NULL, "
                                    "PRIMARY KEY (folder, key)"),
                     {}, true);
}

// AUTOINCREMENT matters here because idx serves as the message's uid: SQLite does not hand out the
// number of a deleted row again, so a new item cannot take the uid of one that is gone.
bool StoreSchema::InitializeExchangeIndex(DbQuill& data) {
  // `generation`: the reset of its folder that last saw the item (0: before any reset).
  const bool index = CreateTable(data, kExchangeIndex,
                                 QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uniqueIdx TEXT NOT NULL, "
                                                "folderIdx INTEGER NOT NULL, rcvDatex INTEGER NOT NULL, downloadx INTEGER DEFAULT 0, "
                                                "changeKey TEXT DEFAULT '', generation INTEGER DEFAULT 0"),
                                 {{QStringLiteral("_uniqueIdx"), QStringLiteral("uniqueIdx"), true},
                                  {QStringLiteral("_folderIdx"), QStringLiteral("folderIdx"), false},
                                  {QStringLiteral("_rcvDatex"), QStringLiteral("rcvDatex"), false},
                                  {QStringLiteral("_downloadx"), QStringLiteral("downloadx"), false}},
                                 false);
  // Made even when the first table failed; the step counts as done only with both. The folder's
  // row is the key itself, so a folder has at most one reset under way.
  const bool reset = CreateTable(data, kExchangeReset,
                                 QStringLiteral("folderIdx INTEGER PRIMARY KEY NOT NULL, generation INTEGER NOT NULL"), {}, false);
  return index && reset;
}

// The key pair holds an item once per operation, while two operations may each have a row for it.
bool StoreSchema::InitializeExchangeInFlight(DbQuill& data) {
  // A chunk of an operation sent and not yet answered: the operation, the item's row, the bare
  // Message-ID a check of the target looks for, and the target folder's row.
  return CreateTable(data, kExchangeInFlight,
                     QStringLiteral("opIdx INTEGER NOT NULL, idx INTEGER NOT NULL, messageId TEXT NOT NULL, "
                                    "target INTEGER NOT NULL, PRIMARY KEY (opIdx, idx)"),
                     {}, false);
}

// With idx as the key, a row changed again before its states were read is still due just once.
bool StoreSchema::InitializeExchangeFieldsDue(DbQuill& data) {
  // The rows another device changed whose states are still to be read: a synchronisation page
  // stores its state with them, and they leave once their states are written.
  return CreateTable(data, kExchangeFieldsDue, QStringLiteral("idx INTEGER PRIMARY KEY NOT NULL"), {}, false);
}

bool StoreSchema::InitializeExchangeDeletionsDue(DbQuill& data) {
  // The uids of a folder whose items a synchronisation page deleted: stored with the page (whose
  // index rows are gone then), they leave once their messages have left the store.
  return CreateTable(data, kExchangeDeletionsDue,
                     QStringLiteral("folderIdx INTEGER NOT NULL, idx INTEGER NOT NULL, PRIMARY KEY (folderIdx, idx)"), {}, false);
}

// The column order serves the query: folderIdx and downloadx are matched by equality, and within
// them the entries lie by rcvDatex, so reading backwards gives the newest first without a sort. It
// is a step of its own because files past step 3 would not pick up an index added to that step's
// list.
bool StoreSchema::IndexExchangePending(DbQuill& data) {
  // The rows a folder has still to download, newest first, found without reading the folder's others.
  return data.Generic(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_pending ON %1 (folderIdx, downloadx, rcvDatex)").arg(kExchangeIndex));
}

// Each column has a constant default, so rows written before the upgrade read 0 or an empty text
// instead of NULL.
const QList<StoreSchema::ColumnUpgrade>& StoreSchema::LocalSendColumns() {
  static const QList<ColumnUpgrade> columns{
      {QStringLiteral("sendAfter"), QStringLiteral("ALTER TABLE %1 ADD %2 REAL DEFAULT 0")},
      {QStringLiteral("sendAttempts"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER DEFAULT 0")},
      {QStringLiteral("sendFailure"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER DEFAULT 0")},
      {QStringLiteral("sendError"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT DEFAULT ''")},
      {QStringLiteral("firstFailureAt"), QStringLiteral("ALTER TABLE %1 ADD %2 REAL DEFAULT 0")},
      {QStringLiteral("identity"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT DEFAULT ''")},
      {QStringLiteral("spoolSize"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER DEFAULT 0")},
      {QStringLiteral("sentAt"), QStringLiteral("ALTER TABLE %1 ADD %2 REAL DEFAULT 0")},
      {QStringLiteral("draftMessageId"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT DEFAULT ''")},
      {QStringLiteral("pendingDraftMessageId"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT DEFAULT ''")},
      {QStringLiteral("sentCopyMessageId"), QStringLiteral("ALTER TABLE %1 ADD %2 TEXT DEFAULT ''")},
      {QStringLiteral("hasEverEdited"), QStringLiteral("ALTER TABLE %1 ADD %2 INTEGER DEFAULT 0")},
  };
  return columns;
}

// A new file runs all four steps; one at version 2 runs the last two. Steps 2 and 4 alter the
// table of step 1, so they rely on its success.
int StoreSchema::InitLocalDb(DbQuill& local) {
  return UpgradeFile(
      local,
      {{1,
        [](DbQuill& f) {
          bool all = CreateTable(
              f, kLocal,
              QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, sendingStatus INTEGER DEFAULT 0, appendedDraft INTEGER DEFAULT 0, "
                             "appendedPostSend INTEGER DEFAULT 0, uidDraft INTEGER DEFAULT 0, uidPostSend INTEGER DEFAULT 0, "
                             "messageId TEXT DEFAULT '', uniqueIdxExch TEXT DEFAULT '', flagx INTEGER DEFAULT 0, "
                             "threadid INTEGER DEFAULT 0, senderDate INTEGER NOT NULL, accRowId INTEGER NOT NULL, "
                             "uidfolderid BLOB NOT NULL, attachmentscount INTEGER DEFAULT 0, signId TEXT NOT NULL, "
                             "infox BLOB NOT NULL"),
              {}, true);
          // CreateTable comes before && all, so Operation is tried even when Local could not be
          // made.
          all = CreateTable(f, kOperation,
                            QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, opType INTEGER, status INTEGER, datex INTEGER, "
                                           "infox BLOB NOT NULL"),
                            {{QStringLiteral("_opType"), QStringLiteral("opType"), false},
                             {QStringLiteral("_status"), QStringLiteral("status"), false},
                             {QStringLiteral("_datex"), QStringLiteral("datex"), false}},
                            true) &&
                all;
          // The rule table was optional from the start: its failure is only a debug line.
          CreateTable(f, kRule, QStringLiteral("idx INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, infox BLOB NOT NULL"), {}, false);
          return all;
        }},
       {2, [](DbQuill& f) {
          // The outbox's send-once record, all in one step: every column is there or the step
          // counts as not done and runs again at the next opening.
          const QStringList present = f.ColumnNames(kLocal);
          for (const ColumnUpgrade& u : LocalSendColumns()) {
            // Lets the step resume: if it broke off at sendError, the three columns before it are
            // found here and passed over next time.
            if (present.contains(u.column, Qt::CaseInsensitive)) continue;
            // Ends the step at the first failure, so no check of the columns is needed after the
            // loop.
            if (!f.Generic(u.statement.arg(kLocal, u.column))) return false;
          }
          return true;
        }},
       // The sent messages whose copy in Sent has not met the outgoing rules yet.
       {3, [](DbQuill& f) { return SentAwaitingRules::ensure(f); }},
       {4, [](DbQuill& f) {
          // The column can be there while the file still says 3, when the ALTER succeeded and
          // recording the version did not. Adding it again would fail and hold the file at 3.
          if (f.ColumnNames(kLocal).contains(QStringLiteral("draftChanged"), Qt::CaseInsensitive)) return true;
          return f.Generic(QStringLiteral("ALTER TABLE %1 ADD draftChanged INTEGER DEFAULT 0").arg(kLocal));
        }}});
}

}  // namespace skylark
