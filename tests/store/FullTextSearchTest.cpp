// Full-text search: AND/OR of tokens, phrase prefixes, quotes, case outside ASCII, the per-shard
// limit, operands that try to change the statement, and docid addressing.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "store/DbBody.h"
#include "store/DbConnection.h"
#include "store/DbSearchNg.h"
#include "store/FullTextSearch.h"
#include "store/StoreSchema.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/foundation/ThreadPool.h"

using namespace skylark;

namespace {

struct SearchFixture : ::testing::Test {
  QTemporaryDir dir;
  DbMultiPtr set = DbMulti::initWithName<DbSearchNg>("Search", dir.path(), 10, false);
  FullTextSearch search{set, nullptr};

  void add(qint64 rowid, const QString& subject, const QString& fromName = {}, const QString& from = {}, const QString& body = {}) {
    SearchRow row;
    row.idx = rowid;
    row.subject = FullTextSearch::safelowercasestring(subject);
    row.fromxnamex = FullTextSearch::safelowercasestring(fromName);
    row.fromx = FullTextSearch::safelowercasestring(from);
    row.body = FullTextSearch::safelowercasestring(body);
    ASSERT_TRUE(search.InsertSearchRow(row));
  }
  QList<qint64> find(const QList<SearchTerm>& terms, qint64 limit = 0) {
    QList<qint64> ids = search.SearchForSearchModels(terms, limit)->ids;
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  void SetUp() override {
    add(1, "Quarterly report", "Ann Smith", "ann@corp.example", "numbers inside");
    add(2, "Lunch", "Smith Ann", "bob@corp.example", "don't forget");
    add(3, "École d'été", "Zoë", "zoe@example.org", "plans");
    add(12, "report draft", "Bob", "annex@corp.example", "body text");
    add(25, "another report", "Carl", "carl@example.org", "report again");
  }
};

TEST_F(SearchFixture, TokensCombineWithAndColumnsWithOr) {
  const auto from = [](const char* t) { return SearchTerm::token(2, QString::fromUtf8(t)); };
  const struct {
    const char* what;
    QList<SearchTerm> terms;
    QList<qint64> ids;
  } cases[] = {
      {"whole row", {SearchTerm::text("report")}, {1, 12, 25}},
      {"From: name or address", {from("ann")}, {1, 2, 12}},
      {"phrase prefix in order", {from("ann smi")}, {1}},
      {"two tokens: AND", {SearchTerm::text("report"), from("ann")}, {1, 12}},
      {"subject only", {SearchTerm::token(8, QStringLiteral("report"))}, {1, 12, 25}},
      {"body only", {SearchTerm::token(20, QStringLiteral("report"))}, {25}},
      {"a quote breaks the word as the index does", {SearchTerm::text("don't")}, {2}},
      {"wrapped in double quotes", {SearchTerm::text("\"lunch\"")}, {2}},
      {"case outside ASCII", {SearchTerm::text("ÉCOLE")}, {3}},
      {"case outside ASCII 2", {SearchTerm::text("zoË")}, {3}},
      {"a lone digit is the whole number, not every number it starts", {SearchTerm::text("2")}, {2}},
      {"two digits match the idx prefix", {SearchTerm::text("25")}, {25}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.terms), c.ids) << c.what;
  }
}

TEST_F(SearchFixture, TokensWithoutConditionRunNothing) {
  for (const QList<SearchTerm>& terms : {QList<SearchTerm>{}, QList<SearchTerm>{SearchTerm::text("  '\" ")},
                                         QList<SearchTerm>{SearchTerm::token(30, QStringLiteral("x"))},
                                         QList<SearchTerm>{SearchTerm::token(2, 5)}}) {
    const QueryModelPtr q = search.SearchForSearchModels(terms);
    EXPECT_FALSE(q->queryExecuted);
    EXPECT_TRUE(q->ids.isEmpty());
  }
  EXPECT_TRUE(search.SearchForSearchModels({SearchTerm::text("nomatch")})->queryExecuted);
}

TEST_F(SearchFixture, LimitAppliesPerShard) {
  for (qint64 r : {4, 5, 13, 14, 26, 27}) add(r, "report");
  EXPECT_EQ(find({SearchTerm::text("report")}).size(), 9);
  EXPECT_EQ(find({SearchTerm::text("report")}, 2).size(), 6);  // three shards, two each
}

TEST_F(SearchFixture, OperandCannotChangeTheStatement) {
  const char* hostile[] = {"report OR lunch", "') ; drop table Search; --", "report\" OR \"lunch", "subject:lunch", "NEAR(report lunch)",
                           "-report", "report*"};
  for (const char* text : hostile) {
    const QueryModelPtr q = search.SearchForSearchModels({SearchTerm::text(QString::fromUtf8(text))});
    EXPECT_TRUE(q->queryExecuted) << text;
    // Lunch (row 2) only ever matches its own word: no operator reached the engine.
    EXPECT_FALSE(q->ids.contains(2)) << text;
  }
  EXPECT_EQ(find({SearchTerm::text("report")}), (QList<qint64>{1, 12, 25}));
  EXPECT_EQ(FullTextSearch::cleanParticle(QStringLiteral(" Don't \"Go\" ")), "\"don t go*\"");
  EXPECT_EQ(FullTextSearch::cleanParticle(QStringLiteral(" * ")), "");
  // A lone character is a whole word, never the prefix of nearly every word.
  EXPECT_EQ(FullTextSearch::cleanParticle(QStringLiteral(" F ")), "\"f\"");
  EXPECT_EQ(FullTextSearch::cleanParticle(QStringLiteral("'f")), "\"f\"");
  EXPECT_EQ(FullTextSearch::cleanParticle(QStringLiteral("fo")), "\"fo*\"");
  EXPECT_EQ(FullTextSearch::cleanParticle(std::nullopt), "");
}

// What is typed is words, never query syntax: a name with a quote is found as the index holds it,
// and operators, quotes, brackets and stars find what their words find, without an error.
TEST_F(SearchFixture, TypedQuotesAndOperatorsAreWordsAndNeverFailTheQuery) {
  add(40, "Meeting with O'Brien", "Seán O'Brien", "sean@corp.example", "see you");
  add(41, "Brien's notes", "Ann Other", "other@corp.example", "o is not here");
  const struct {
    const char* text;
    QList<qint64> ids;
  } cases[] = {
      {"O'Brien", {40}},
      {"o'bri", {40}},
      {"\"O'Brien\"", {40}},
      {"lunch OR report", {}},
      {"NOT lunch", {}},
      {"NEAR lunch", {}},
      {"subject:lunch", {}},
      {"-lunch", {2}},
      {"(lunch)", {2}},
      {"lunch*", {2}},
      {"\"", {}},
      {"*", {}},
      {"()", {}},
      // One character: the word "o" of O'Brien's name, never every word that starts with it.
      {"o", {40, 41}},
      {"O'", {40, 41}},
  };
  for (const auto& c : cases) {
    const QueryModelPtr q = search.SearchForSearchModels({SearchTerm::text(QString::fromUtf8(c.text))});
    QList<qint64> ids = q->ids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.text;
    // A text with words runs its query; one without any asks nothing.
    const bool words = QString::fromUtf8(c.text).contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]")));
    EXPECT_EQ(q->queryExecuted, words) << c.text;
  }
}

TEST_F(SearchFixture, BodyUpdateAndDeleteByDocidWithIdxFallback) {
  EXPECT_TRUE(search.UpdateSearchBody(1, "Fresh Body"));
  EXPECT_EQ(find({SearchTerm::token(20, QStringLiteral("fresh"))}), QList<qint64>{1});
  // A shard written by another version, whose docid is not the message's row id, is found so
  // when it is opened and answers by its idx column.
  {
    DbQuillPtr foreign = DbQuill::initWithNameFullPath("Search", dir.filePath("Search/Search_3_31_40.db"), false);
    ASSERT_TRUE(foreign->Generic(QStringLiteral("CREATE VIRTUAL TABLE Search USING fts4 (%1)").arg(StoreSchema::SearchColumns())));
    ASSERT_TRUE(foreign->Generic(QStringLiteral("insert into Search (docid, idx, subject, body) values (99, 37, 'old', 'old')")));
  }
  DbMultiPtr reopened = DbMulti::initWithName<DbSearchNg>("Search", dir.path(), 10, false);
  FullTextSearch again{reopened, nullptr};
  EXPECT_TRUE(again.UpdateSearchBody(37, "renewed"));
  QList<qint64> ids = again.SearchForSearchModels({SearchTerm::token(20, QStringLiteral("renewed"))})->ids;
  EXPECT_EQ(ids, QList<qint64>{37});
  ids = again.SearchForSearchModels({SearchTerm::text(QStringLiteral("report"))})->ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (QList<qint64>{1, 12, 25}));  // the other shards by docid
  EXPECT_TRUE(again.DeleteSearchRow(37));
  EXPECT_TRUE(again.SearchForSearchModels({SearchTerm::text(QStringLiteral("old"))})->ids.isEmpty());
  EXPECT_TRUE(search.DeleteSearchRow(7));
  EXPECT_TRUE(search.DeleteSearchRow(1));
  EXPECT_TRUE(find({SearchTerm::text("old")}).isEmpty());
  EXPECT_EQ(find({SearchTerm::text("report")}), (QList<qint64>{12, 25}));
}

}  // namespace

namespace {

TEST_F(SearchFixture, ASearchFromABusySharedPoolWorkerNeedsNoFreeWorkerOfThatPool) {
  // Every worker of the shared pool is held by a task that waits for the search; the search runs
  // on one of them and reads three shards.
  ThreadPool& pool = ThreadPool::shared();
  const int n = pool.maxThreads();
  std::mutex m;
  std::condition_variable cv;
  int started = 0, finished = 0;
  bool release = false;
  std::promise<QList<qint64>> found;
  std::future<QList<qint64>> result = found.get_future();
  for (int i = 0; i < n; ++i) {
    pool.submit(QueuePriority::Default, [&] {
      std::unique_lock lock(m);
      const int me = started++;
      cv.notify_all();
      cv.wait(lock, [&] { return started == n || release; });
      if (me != 0) {
        cv.wait(lock, [&] { return release; });
      } else {
        lock.unlock();
        found.set_value(find({SearchTerm::text("report")}));
        lock.lock();
      }
      ++finished;
      cv.notify_all();
    });
  }
  const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(done) << "the search waited on tasks queued behind the workers it waited with";
  EXPECT_EQ(result.get(), (QList<qint64>{1, 12, 25}));
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished == n; });  // the tasks use this frame's lock
}

TEST_F(SearchFixture, QueuedRowsAreFoundAndKeepTheirLaterBodyAndDeletion) {
  QList<SearchRow> rows;
  for (qint64 id : {31, 32}) {
    SearchRow row;
    row.idx = id;
    row.finished = false;
    row.subject = QStringLiteral("Queued Thing %1").arg(id);
    row.html = QStringLiteral("<p>Orchard</p>");
    rows << row;
  }
  search.Enqueue(rows);
  search.UpdateSearchBody(31, QStringLiteral("Zebra"));
  search.DeleteSearchRow(32);
  search.Flush();
  EXPECT_EQ(search.PendingCount(), 0);
  EXPECT_EQ(find({SearchTerm::text("queued")}), (QList<qint64>{31}));
  EXPECT_EQ(find({SearchTerm::token(20, QStringLiteral("zebra"))}), (QList<qint64>{31}));
  EXPECT_TRUE(find({SearchTerm::token(20, QStringLiteral("orchard"))}).isEmpty());
}

// Bodies handed to the index without waiting: a queued row is written with its text, a written
// row is rewritten, the last text of a row wins, a deleted row gets none, and a direct update
// after them is not overwritten by them.
TEST_F(SearchFixture, QueuedBodiesReachQueuedAndWrittenRows) {
  SearchRow row;
  row.idx = 41;
  row.finished = false;
  row.subject = QStringLiteral("Waiting Row");
  row.html = QStringLiteral("<p>Walnut</p>");
  search.Enqueue({row});
  search.EnqueueBodies({{41, QStringLiteral("Heron")}, {12, QStringLiteral("Falcon")}, {2, QStringLiteral("first")}});
  search.EnqueueBodies({{2, QStringLiteral("Second")}, {25, QStringLiteral("Gone")}});
  EXPECT_TRUE(search.DeleteSearchRow(25));
  search.EnqueueBodies({{3, QStringLiteral("Queued")}});
  EXPECT_TRUE(search.UpdateSearchBody(3, QStringLiteral("Direct")));
  search.Flush();
  EXPECT_EQ(search.PendingCount(), 0);
  const auto body = [&](const char* word) { return find({SearchTerm::token(20, QString::fromUtf8(word))}); };
  EXPECT_EQ(body("heron"), QList<qint64>{41});
  EXPECT_TRUE(body("walnut").isEmpty());
  EXPECT_EQ(find({SearchTerm::text("waiting")}), QList<qint64>{41});
  EXPECT_EQ(body("falcon"), QList<qint64>{12});
  EXPECT_EQ(find({SearchTerm::text("report")}), (QList<qint64>{1, 12}));
  EXPECT_EQ(body("second"), QList<qint64>{2});
  EXPECT_TRUE(body("first").isEmpty());
  EXPECT_TRUE(body("gone").isEmpty());
  EXPECT_EQ(body("direct"), QList<qint64>{3});
  EXPECT_TRUE(body("queued").isEmpty());
}

// Past the queue's budget a body keeps only its id: its text is made again from the stored body.
TEST_F(SearchFixture, BodiesPastTheBudgetAreReadBackFromTheStore) {
  DbMultiPtr bodies = DbMulti::initWithName<DbBody>("Body", dir.path(), 10, true);
  ASSERT_TRUE(bodies->Generic(QStringLiteral("insert into Body (idx, plainBody, htmlBody) values (?,?,?)"),
                              {12, QStringLiteral("plain"), QStringLiteral("<p>Kestrel</p>")}, 12));
  search.SetBodies(bodies);
  const QString filler(FullTextSearch::kQueuedBodyChars, QLatin1Char('x'));
  search.EnqueueBodies({{1, filler}, {12, QStringLiteral("never kept")}});
  search.Flush();
  EXPECT_EQ(find({SearchTerm::token(20, QStringLiteral("kestrel"))}), QList<qint64>{12});
  EXPECT_TRUE(find({SearchTerm::token(20, QStringLiteral("never"))}).isEmpty());
}

}  // namespace
