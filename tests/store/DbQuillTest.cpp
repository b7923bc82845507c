// The database file: binding, row values, argument counts, pragmas, key/value rows, reopening, and
// a connection's transaction that keeps all or nothing.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

#include "core/LogSink.h"
#include "platform/foundation/KeyedArchive.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"

using namespace skylark;

namespace {

// The folder is declared before the database: its path is ready when db is built, and members are
// destroyed in reverse order, so the handle goes before the folder is removed.
struct DbFixture : ::testing::Test {
  QTemporaryDir dir;
  DbQuillPtr db = DbQuill::initWithName(QStringLiteral("T"), dir.path(), true);
};

// An invalid stored value stands for SQL null; the loop then checks that the column is there and
// null.
struct BindCase {
  const char* what;
  QVariant value;
  const char* sqlType;
  QVariant stored;
};

TEST_F(DbFixture, BindsEachKindAsItsColumnType) {
  // Dates are stored as seconds: 1700000000500 ms becomes 1700000000.5. Half a second is exact in
  // a double, so the comparison needs no tolerance.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000500LL, QTimeZone::utc());
  // The blob starts with a zero byte and has an explicit length of 3, so a binding that stopped at
  // the first zero would lose it. A QUrl comes back as its text.
  const BindCase cases[] = {
      {"bool", true, "integer", qint64(1)},
      {"false", false, "integer", qint64(0)},
      {"int", 42, "integer", qint64(42)},
      {"int64", qint64(1) << 40, "integer", qint64(1) << 40},
      {"double", 2.5, "real", 2.5},
      {"text", QStringLiteral("héllo"), "text", QStringLiteral("héllo")},
      {"blob", QByteArray("\0\1\2", 3), "blob", QByteArray("\0\1\2", 3)},
      {"null", QVariant(), "null", QVariant()},
      {"date", when, "real", 1700000000.5},
      {"other", QUrl(QStringLiteral("http://a/")), "text", QStringLiteral("http://a/")},
  };
  for (const BindCase& c : cases) {
    // The value is bound twice, once for typeof to name its storage class and once to be read
    // back. No table is involved, so no column affinity can convert it.
    const DbRows rows = db->Select(QStringLiteral("select typeof(?) as t, ? as v"), {c.value, c.value});
    ASSERT_EQ(rows.size(), 1) << c.what;
    EXPECT_EQ(rows[0].value("t").toString(), QString::fromLatin1(c.sqlType)) << c.what;
    if (c.stored.isValid()) {
      EXPECT_EQ(rows[0].value("v"), c.stored) << c.what;
    } else {
      // value() gives an invalid variant for an absent key too, so contains() is needed to tell a
      // null column from a missing one.
      EXPECT_TRUE(rows[0].contains("v") && rows[0].value("v").isNull()) << c.what;
    }
  }
}

TEST_F(DbFixture, ArgumentCountMustMatchParameters) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table t (a, b)")));
  // SQLite itself would treat an unbound parameter as null and insert the row, so the count has to
  // be checked before the statement runs.
  EXPECT_FALSE(db->Generic(QStringLiteral("insert into t values (?,?)"), {1}));
  EXPECT_FALSE(db->Generic(QStringLiteral("insert into t values (?,?)"), {1, 2, 3}));
  EXPECT_EQ(db->GenericLastRowid(QStringLiteral("insert into t values (?,?)"), {1}), -1);
  // None of the three refused inserts left a row behind.
  EXPECT_EQ(db->Count(QStringLiteral("t")), 0);
  EXPECT_TRUE(db->Generic(QStringLiteral("insert into t values (?,?)"), {1, 2}));
  // Named arguments: every placeholder needs its key.
  EXPECT_FALSE(db->Generic(QStringLiteral("insert into t values (:a, :b)"), QVariantList{}));
  // Select has no separate failure value here: a missing argument gives an empty list, the same as
  // a query that matches nothing.
  EXPECT_EQ(db->Select(QStringLiteral("select * from t where a = :a and b = :b"), QVariantMap{{"a", 1}}).size(), 0);
  EXPECT_EQ(db->Select(QStringLiteral("select * from t where a = :a and b = :b"), QVariantMap{{"a", 1}, {"b", 2}}).size(), 1);
}

TEST_F(DbFixture, RowKeysAreColumnNamesAndLaterDuplicateWins) {
  const DbRows rows = db->Select(QStringLiteral("select 1 as a, 2 as a, 3 as idx"));
  ASSERT_EQ(rows.size(), 1);
  // A row is a map by column name, so three columns with two names leave two keys, and the second
  // a overwrites the first.
  EXPECT_EQ(rows[0].size(), 2);
  EXPECT_EQ(rows[0].value("a").toLongLong(), 2);
  EXPECT_EQ(rows[0].value("idx").typeId(), QMetaType::LongLong);
}

TEST_F(DbFixture, TableTestsAndExtremesOnEmptyAndMissingTables) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table e (x)")));
  // Zero is the answer for an empty table and for a missing one; only ExistTable tells the two
  // apart.
  for (const char* table : {"e", "missing"}) {
    EXPECT_EQ(db->Count(table), 0) << table;
    EXPECT_EQ(db->Max(table), 0) << table;
    EXPECT_EQ(db->Min(table), 0) << table;
  }
  EXPECT_TRUE(db->ExistTable("e"));
  EXPECT_FALSE(db->ExistTable("missing"));
  EXPECT_FALSE(db->ExistTable(QString()));
  EXPECT_TRUE(db->ColumnNames("missing").isEmpty());
  EXPECT_EQ(db->ColumnNames("e"), QStringList{"x"});
  EXPECT_EQ(db->CacheSize(), 10);
  // One placeholder for each value, joined by commas, so the list's length fits the argument count
  // check.
  EXPECT_EQ(DbQuill::MultiWhere(QVariantList{1}), "?");
  EXPECT_EQ(DbQuill::MultiWhere(QVariantList{1, 2, 3}), "?,?,?");
}

TEST_F(DbFixture, LastRowidOfIgnoredInsertIsThePreviousOne) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table u (k TEXT UNIQUE)")));
  EXPECT_EQ(db->GenericLastRowid(QStringLiteral("insert into u values (?)"), {"a"}), 1);
  // The ignored insert succeeds but adds no row, and SQLite's last row id stays at 1. A caller
  // cannot learn from the id whether a row was added; only -1 means failure.
  EXPECT_EQ(db->GenericLastRowid(QStringLiteral("insert or ignore into u values (?)"), {"a"}), 1);
  EXPECT_EQ(db->GenericLastRowid(QStringLiteral("insert into nope values (?)"), {"a"}), -1);
}

TEST_F(DbFixture, KeyValueRows) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table kv (keyx TEXT NOT NULL, valuex BLOB)")));
  // This index is what makes a second plain Insert of the same key fail.
  ASSERT_TRUE(db->Generic(QStringLiteral("create unique index kv_keyx on kv (keyx)")));
  EXPECT_TRUE(db->Insert("k", ArchiveValue(QStringLiteral("one")), "kv"));
  EXPECT_FALSE(db->Insert("k", ArchiveValue(QStringLiteral("two")), "kv"));
  // With the flag a duplicate key counts as success, but the old value stays: the next line still
  // reads "one", not "two".
  EXPECT_TRUE(db->Insert("k", ArchiveValue(QStringLiteral("two")), true, "kv"));
  EXPECT_EQ(db->ObjectForKey("k", "kv")->toString(), "one");
  // An update that matches no row is still true, and it does not add the key.
  EXPECT_TRUE(db->Update("missing", ArchiveValue(1), "kv"));
  EXPECT_FALSE(db->ObjectForKey("missing", "kv").has_value());
  EXPECT_FALSE(db->Insert(QString(), ArchiveValue(1), "kv"));

  // Bytes that are no archive give nothing (and a line), never the raw bytes.
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  // Plain SQL goes round ArchiveValue, so the column holds bytes that cannot be decoded.
  ASSERT_TRUE(db->Generic(QStringLiteral("insert into kv values (?, ?)"), {"bad", QByteArray("not a plist")}));
  EXPECT_FALSE(db->ObjectForKey("bad", "kv").has_value());
  EXPECT_TRUE(sink->lines().join("\n").contains("ObjectForKey"));
  EXPECT_TRUE(db->RemoveObjectForKey("k", "kv"));
  EXPECT_FALSE(db->ObjectForKey("k", "kv").has_value());
}

TEST_F(DbFixture, ReopensAfterCloseAndRefusesReentry) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table r (x)")));
  ASSERT_TRUE(db->Generic(QStringLiteral("insert into r values (1)")));
  EXPECT_TRUE(db->CloseDb().ok());
  // Closing does not end the handle: the next statement opens the file again, and the row written
  // before is there.
  EXPECT_EQ(db->Select(QStringLiteral("select * from r")).size(), 1);
  EXPECT_EQ(db->description(), "T.db");

  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  // The list starts with one row, so finding it empty at the end proves that the nested Select ran
  // and returned nothing.
  DbRows nested{{{"sentinel", 1}}};
  db->inDatabase([&](DbConnection* connection) {
    // An ASSERT inside a closure leaves only the closure; the test goes on after inDatabase.
    ASSERT_NE(connection, nullptr);
    nested = db->Select(QStringLiteral("select * from r"));  // would wait for itself
  });
  EXPECT_TRUE(nested.isEmpty());
}

TEST_F(DbFixture, TransactionsCommitOrRollBack) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table tx (x)")));
  // The return value tells whether the work was kept, so a rollback asked for by the block gives
  // false even though no statement failed.
  EXPECT_FALSE(db->inTransaction("undo", [](DbConnection* c, bool* rollback) {
    c->executeUpdate(QStringLiteral("insert into tx values (1)"));
    *rollback = true;
  }));
  EXPECT_TRUE(db->inTransaction("keep", [](DbConnection* c, bool*) { c->executeUpdate(QStringLiteral("insert into tx values (2)")); }));
  EXPECT_EQ(db->Count("tx"), 1);
}

TEST_F(DbFixture, AConnectionsTransactionKeepsAllOrNothing) {
  ASSERT_TRUE(db->Generic(QStringLiteral("create table t (a integer unique)")));
  // This goes through db, so it may only be called after the closure below has ended; inside it
  // the call would be a re-entry.
  const auto count = [&] { return db->Count(QStringLiteral("t")); };
  db->inDatabase([&](DbConnection* c) {
    ASSERT_TRUE(c);
    // Committed when the block answers none.
    EXPECT_TRUE(c->transaction([&]() -> Error {
                   return c->executeUpdate(QStringLiteral("insert into t values (1)")) ? Error() : c->lastError();
                 }).ok());
    // A statement refused half way: the rows before it go too, with the database's words.
    const Error refused = c->transaction([&]() -> Error {
      // The 2 goes in, then the second 1 breaks the unique column. Returning that error makes the
      // transaction roll back, which takes the 2 with it.
      if (!c->executeUpdate(QStringLiteral("insert into t values (2)"))) return c->lastError();
      if (!c->executeUpdate(QStringLiteral("insert into t values (1)"))) return c->lastError();
      return {};
    });
    // The caller gets the error of the refused insert, not one left by the rollback that followed.
    EXPECT_TRUE(refused.description.contains(QStringLiteral("UNIQUE"))) << refused.description.toStdString();
    // A throw rolls back and reaches the caller.
    EXPECT_THROW((void)c->transaction([&]() -> Error {
                   (void)c->executeUpdate(QStringLiteral("insert into t values (3)"));
                   throw std::runtime_error("gave up");
                 }),
                 std::runtime_error);
    // Inside a transaction already: refused, and the outer one is left to its owner.
    ASSERT_TRUE(c->executeUpdate(QStringLiteral("begin")));
    // The block itself answers no error, so the failure can only come from transaction() refusing
    // to start.
    EXPECT_FALSE(c->transaction([] { return Error(); }).ok());
    // SQLite refuses a rollback when no transaction is open, so success here shows that the outer
    // one was still running.
    ASSERT_TRUE(c->executeUpdate(QStringLiteral("rollback")));
  });
  // Only the first block's row is left; 2 and 3 went with their rollbacks.
  EXPECT_EQ(count(), 1);
  const DbRows rows = db->Select(QStringLiteral("select a from t"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().value(QStringLiteral("a")).toLongLong(), 1);
}

TEST(DbQuillOpen, FileThatCannotBeOpenedHasNoQueue) {
  // A failed open still gives an object, not null: callers must look at openError() or dbQueue().
  // Its methods then answer with their failure values, such as false, -1 or an empty string.
  const DbQuillPtr db = DbQuill::initWithName(QStringLiteral("X"), QStringLiteral("/nonexistent/folder"), false);
  EXPECT_FALSE(db->dbQueue());
  EXPECT_FALSE(db->openError().ok());
  EXPECT_EQ(db->path(), "");
  EXPECT_EQ(db->description(), "");
  EXPECT_EQ(db->CacheSize(), -1);
  EXPECT_FALSE(db->Generic(QStringLiteral("select 1")));
  EXPECT_EQ(db->GenericLastRowid(QStringLiteral("select 1")), -1);
  EXPECT_FALSE(db->ObjectForKey("k", "kv").has_value());
}

TEST_F(DbFixture, BulkLoadReadsDatesFromRealAndIntegerColumns) {
  // The column names match no field of DbBulkRow, so values are taken by position: the first is
  // idx, the third uidfolderid, the seventh threadid and the eighth senderDate.
  ASSERT_TRUE(db->Generic(QStringLiteral("create table m (a INTEGER, b, c BLOB, d, e, f, g, h INTEGER)")));
  // 1 << 35 and 5 << 33 do not fit in 32 bits, so a narrower read would show. The INTEGER column h
  // keeps 1700000000.75 as a real, because SQLite converts only when nothing is lost; the next
  // row's whole number is stored as an integer.
  ASSERT_TRUE(db->Generic(QStringLiteral("insert into m values (?,?,?,?,?,?,?,?)"),
                          {qint64(1) << 35, 1, QByteArray("x"), 2, 3, 4, qint64(5) << 33, 1700000000.75}));
  ASSERT_TRUE(db->Generic(QStringLiteral("insert into m values (?,?,?,?,?,?,?,?)"), {2, 1, QByteArray("y"), 2, 3, 4, 5, 1700000000}));
  const QList<DbBulkRow> rows = db->SelectBulkLoad(QStringLiteral("select * from m order by rowid"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].idx, qint64(1) << 35);
  EXPECT_EQ(rows[0].threadid, qint64(5) << 33);
  EXPECT_DOUBLE_EQ(rows[0].senderDate, 1700000000.75);
  EXPECT_DOUBLE_EQ(rows[1].senderDate, 1700000000.0);
  EXPECT_EQ(rows[1].toDictionary().value("uidfolderid").toByteArray(), "y");
}

}  // namespace
