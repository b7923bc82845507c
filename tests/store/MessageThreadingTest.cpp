// Threading on one small graph of Message-IDs and References: adoption, merges across shards,
// counters across restarts, subject cleaning and reply links.
#include "MessageStoreFixture.h"

#include "store/DbConnection.h"

namespace skylark::testing {
namespace {

using ThreadingTest = MessageStoreTest;

// Gives 0 when the Message-ID has no Thread row: value() on an empty result yields an empty row,
// and the column then falls back to 0. A check against 0 therefore means "not in the table".
qint64 threadOf(MessageStoreTest& t, const QString& messageId) {
  return t.data(QStringLiteral("select threadid from Thread where messageid = ?"), {messageId})
      .value(0)
      .value(QStringLiteral("threadid"), 0)
      .toLongLong();
}

// The base case for the rest: a message without references keeps thread id 0 in its record and
// leaves the Thread table empty, so a row there shows that some reference was involved.
TEST_F(ThreadingTest, ALoneMessageReferringToNothingIsInNoThread) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  add({a});
  EXPECT_EQ(a->threadid(), 0);
  EXPECT_EQ(dataCount(StoreSchema::kThread), 0);
  // Called directly with no Message-ID and no references, Threading() answers with an empty
  // optional rather than with a thread id of 0.
  EXPECT_FALSE(messages->threading().Threading(QString(), {}, {}).has_value());
}

TEST_F(ThreadingTest, AReplyAdoptsTheStoredMessageItAnswers) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T10:00:00Z"));
  add({a});
  // The reply names <a@x> in both References and In-Reply-To, as mail programs usually do, so the
  // count below also covers the duplicate.
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re: Hello"),
                            {QStringLiteral("<a@x>")}, {QStringLiteral("<a@x>")});
  add({b});
  ASSERT_GT(b->threadid(), 0);
  EXPECT_EQ(dataCount(StoreSchema::kThread), 2);  // one row for b, one for a (listed twice, counted once)
  // Adoption has to reach three places that are read separately: the Thread table, the thread
  // column of a's Message row, and the record a that was already in memory when b arrived.
  EXPECT_EQ(threadOf(*this, QStringLiteral("<a@x>")), b->threadid());
  EXPECT_EQ(messageColumn(a->rowid(), QStringLiteral("threadid")).toLongLong(), b->threadid());
  EXPECT_EQ(a->threadid(), b->threadid());
  // The thread's list holds both, newest first, without a rescan of the index.
  const auto list = store->threadDict().objectForKey(b->threadid());
  // The optional must be checked before it is dereferenced on the next line; it is empty when the
  // dictionary holds no list for that thread.
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (QList<LightModelPtr>{b, a}));
}

TEST_F(ThreadingTest, AMessageNamedInEarlierReferencesJoinsThatThreadWhenItArrives) {
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re: Hello"),
                            {QStringLiteral("<missing@x>")});
  add({b});
  // Taken after b is stored, when <missing@x> is already in the table as a referenced id. The
  // message that later arrives under that id must use that row, so the count may not grow.
  const qint64 rows = dataCount(StoreSchema::kThread);
  LightModelPtr missing = message(QStringLiteral("<missing@x>"), QStringLiteral("2024-05-01T09:00:00Z"));
  add({missing});
  EXPECT_EQ(missing->threadid(), b->threadid());
  EXPECT_EQ(dataCount(StoreSchema::kThread), rows);
}

// Shards of two rows each: the two threads and the message that joins them live in three files.
TEST_F(ThreadingTest, AMessageTouchingTwoThreadsMergesThemInEveryShardAndInMemory) {
  // SetUp has already opened a store with the default shard size. The new size is set while that
  // store is closed, and open() then builds another store over the same folder.
  close();
  account->settings().bunch = 2;
  open();
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("One"));
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: One"),
                            {QStringLiteral("<a@x>")});
  add({a});
  add({b});
  // The second pair's dates fall between those of the first (08:00, 08:30, 09:00, 09:30), so the
  // merged list has to be interleaved by date; appending one list to the other would give the
  // wrong order.
  LightModelPtr c = message(QStringLiteral("<c@x>"), QStringLiteral("2024-05-01T08:30:00Z"), QStringLiteral("Two"));
  LightModelPtr d = message(QStringLiteral("<d@x>"), QStringLiteral("2024-05-01T09:30:00Z"), QStringLiteral("Re: Two"),
                            {QStringLiteral("<c@x>")});
  add({c});
  add({d});
  const qint64 first = b->threadid(), second = d->threadid();
  // Without two distinct threads here the merge below would prove nothing, so the test stops if
  // they are equal.
  ASSERT_NE(first, second);
  // One reference into each thread is what forces the merge: b belongs to the first and d to the
  // second.
  LightModelPtr e = message(QStringLiteral("<e@x>"), QStringLiteral("2024-05-01T12:00:00Z"), QStringLiteral("Both"),
                            {QStringLiteral("<b@x>"), QStringLiteral("<d@x>")});
  add({e});
  // Five messages at two rows a shard need at least three shards, which makes sure the merge has
  // to update rows in more than one file.
  EXPECT_GE(store->dbMultiMessage()->dictdbs().size(), 3);
  // The larger thread id survives a merge. The messages of the other thread are renumbered to it,
  // both in their rows and in their records.
  const qint64 winner = std::max(first, second);
  EXPECT_EQ(e->threadid(), winner);
  for (const LightModelPtr& m : {a, b, c, d, e}) {
    EXPECT_EQ(m->threadid(), winner) << m->rowid();
    EXPECT_EQ(messageColumn(m->rowid(), QStringLiteral("threadid")).toLongLong(), winner) << m->rowid();
  }
  // Counts Thread rows that still carry any other id. One left behind would send a later reply
  // into a thread that no longer has messages.
  EXPECT_EQ(data(QStringLiteral("select count(*) as n from Thread where threadid <> ?"), {winner})
                .value(0).value(QStringLiteral("n")).toLongLong(),
            0);
  // The losing thread's list must leave the dictionary, and the winner's must hold all five
  // records, newest first by sender date: e 12:00, d 09:30, b 09:00, c 08:30, a 08:00.
  EXPECT_FALSE(store->threadDict().objectForKey(std::min(first, second)).has_value());
  EXPECT_EQ(store->threadDict().objectForKey(winner).value_or(QList<LightModelPtr>{}), (QList<LightModelPtr>{e, d, b, c, a}));
}

TEST_F(ThreadingTest, ReferencesAndInReplyToNamingOneIdGiveOneRow) {
  // <a@x> is named three times, twice in References and once in In-Reply-To. The two rows expected
  // are one for it and one for <b@x> itself.
  add({message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re"),
               {QStringLiteral("<a@x>"), QStringLiteral("<a@x>")}, {QStringLiteral("<a@x>")})});
  EXPECT_EQ(dataCount(StoreSchema::kThread), 2);
}

TEST_F(ThreadingTest, ALongReferencesHeaderKeepsItsNewestHundredIds) {
  QStringList refs;
  // The ids run from <r0@x> to <r149@x>, and the end of the header counts as newest. Keeping the
  // last hundred leaves r50 to r149, and the message's own id makes 101 rows. r49 is the last one
  // dropped and r50 the first one kept.
  for (int i = 0; i < 150; ++i) refs << QStringLiteral("<r%1@x>").arg(i);
  add({message(QStringLiteral("<long@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("Re"), refs)});
  EXPECT_EQ(dataCount(StoreSchema::kThread), 101);
  EXPECT_EQ(threadOf(*this, QStringLiteral("<r49@x>")), 0);
  EXPECT_GT(threadOf(*this, QStringLiteral("<r50@x>")), 0);
}

// Subject thread ids are handed out when a subject's second message arrives, so they outrun the
// table's row ids; after a restart the next id must still be a new one.
TEST_F(ThreadingTest, CountersStartAboveEveryStoredIdAfterARestart) {
  const QStringList subjects{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
  int n = 0;
  // n numbers the Message-IDs through the whole test, so each message gets its own: 0 to 2 here, 3
  // for c2, 4 for a2 and 5 for b2 after the restart.
  for (const QString& s : subjects) add({message(QStringLiteral("<%1@x>").arg(n++), QStringLiteral("2024-05-01T08:00:00Z"), s)});
  // The second messages come in the order C, then A, the reverse of how the subjects were first
  // stored. The highest subject thread id therefore sits on A, the oldest subject, and B has none
  // yet.
  LightModelPtr c2 = message(QStringLiteral("<%1@x>").arg(n++), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("C"));
  LightModelPtr a2 = message(QStringLiteral("<%1@x>").arg(n++), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("A"));
  add({c2});
  add({a2});
  const qint64 cThread = messageColumn(c2->rowid(), QStringLiteral("threadidSubj")).toLongLong();
  const qint64 aThread = messageColumn(a2->rowid(), QStringLiteral("threadidSubj")).toLongLong();
  ASSERT_GT(cThread, 0);
  ASSERT_GT(aThread, cThread);
  const qint64 referenceBefore = store->maxThreadId.load();
  // Reference threads have their own counter, maxThreadId. A subject not used before and a
  // reference to an unknown id open exactly one new thread, so the id is the old counter plus one.
  add({message(QStringLiteral("<ref1@x>"), QStringLiteral("2024-05-01T11:00:00Z"), QStringLiteral("zz"), {QStringLiteral("<gone@x>")})});
  const qint64 referenceThread = threadOf(*this, QStringLiteral("<ref1@x>"));
  EXPECT_EQ(referenceThread, referenceBefore + 1);

  restart();
  // B had one message before the restart, so this second one asks for a new subject thread id. A
  // counter restored too low would give it the id of A's or C's thread and mix unrelated subjects.
  LightModelPtr b2 = message(QStringLiteral("<%1@x>").arg(n++), QStringLiteral("2024-05-01T12:00:00Z"), QStringLiteral("B"));
  add({b2});
  const qint64 bThread = messageColumn(b2->rowid(), QStringLiteral("threadidSubj")).toLongLong();
  EXPECT_GT(bThread, aThread);
  // The same check for the reference counter: a new thread opened after the restart must lie above
  // the one opened before it.
  add({message(QStringLiteral("<ref2@x>"), QStringLiteral("2024-05-01T13:00:00Z"), QStringLiteral("yy"), {QStringLiteral("<other@x>")})});
  EXPECT_GT(threadOf(*this, QStringLiteral("<ref2@x>")), referenceThread);
}

// Cleaning trims the subject, lowercases it and takes off at most one prefix, so "Re: Re: Hello"
// becomes "re: hello" and not "hello". A subject that is only a prefix or only blanks becomes
// empty.
TEST(SubjectCleaning, PrefixesComeOffOnceInTheirOrder) {
  const struct {
    const char* subject;
    const char* cleaned;
  } cases[] = {
      {"Re: Hello", "hello"},       {"RE:Hello", "hello"},         {"Re: Re: Hello", "re: hello"},
      {"Re: Fwd: Hello", "fwd: hello"}, {"Fwd: Hello", "hello"},   {"Fw: Re: Hello", "re: hello"},
      {"Res: Re: Hello", "re: hello"}, {"R: Hello", "hello"},       {"Re:", ""},
      {"Fwd:", ""},                 {"   ", ""},                   {"  Hello  ", "hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageThreading::cleanSubject(QString::fromUtf8(c.subject)), QString::fromUtf8(c.cleaned)) << c.subject;
  }
}

TEST_F(ThreadingTest, SubjectThreadsFormOnTheSecondMessageAndForgetDeletedOnes) {
  LightModelPtr first = message(QStringLiteral("<h1@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Hello"));
  // The false is the helper's unload argument. This test reads the subject thread id from
  // extReal() of the records after they are stored, while other tests read it from the Message
  // row.
  add({first}, inbox, false);
  EXPECT_EQ(first->extReal()->threadIdSubjy.load(), 0);
  LightModelPtr second = message(QStringLiteral("<h2@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("RE:hello"));
  add({second}, inbox, false);
  const qint64 id = second->extReal()->threadIdSubjy.load();
  EXPECT_GT(id, 0);
  // The first message was stored with subject thread 0; the second one's arrival must go back and
  // write the new id into that earlier row.
  EXPECT_EQ(messageColumn(first->rowid(), QStringLiteral("threadidSubj")).toLongLong(), id);
  LightModelPtr third = message(QStringLiteral("<h3@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re: Hello"));
  add({third}, inbox, false);
  EXPECT_EQ(third->extReal()->threadIdSubjy.load(), id);
  // Only one prefix comes off, which leaves "re: hello". That is a different subject from "hello",
  // so this is the first message of its subject and gets 0.
  LightModelPtr other = message(QStringLiteral("<h4@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re: Re: Hello"));
  add({other}, inbox, false);
  EXPECT_EQ(other->extReal()->threadIdSubjy.load(), 0);

  // A subject whose only message went away starts a thread of its own with its next message.
  LightModelPtr lone = message(QStringLiteral("<l1@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Lonely"));
  add({lone}, inbox, false);
  EXPECT_TRUE(messages->rows().DeleteMessageAndBodyForMessage(lone));
  LightModelPtr next = message(QStringLiteral("<l2@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Lonely"));
  add({next}, inbox, false);
  // Unlike the very first "Hello", which stayed at 0, this message gets an id at once, although
  // the only earlier message of its subject has been deleted.
  EXPECT_GT(next->extReal()->threadIdSubjy.load(), 0);
}

// The account's own answer and the message it answers, stored in either order.
TEST_F(ThreadingTest, ReplyLinksAreMadeInBothOrders) {
  for (bool replyFirst : {false, true}) {
    // The bool is formatted as 0 or 1, giving <orig0@x> and <orig1@x>. Both rounds share one
    // store, so without distinct ids the second would find the first one's messages and links.
    const QString o = QStringLiteral("<orig%1@x>").arg(replyFirst), r = QStringLiteral("<mine%1@x>").arg(replyFirst);
    LightModelPtr original = message(o, QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Q%1").arg(replyFirst));
    LightModelPtr reply = message(r, QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: Q"), {o}, {o},
                                  QStringLiteral("Me@Example.com"));
    if (replyFirst) {
      add({reply});
      add({original});
    } else {
      add({original});
      add({reply});
    }
    // The link is kept on the original's row and holds the row id of the answer. When the answer
    // came first, it can be written only once the original has arrived.
    EXPECT_EQ(messageColumn(original->rowid(), QStringLiteral("repliedByRowid")).toLongLong(), reply->rowid()) << replyFirst;
    EXPECT_EQ(data(QStringLiteral("select count(*) as n from Reply where messageidReplied = ?"), {o})
                  .value(0).value(QStringLiteral("n")).toLongLong(),
              1);
  }
  // Another sender makes no link.
  add({message(QStringLiteral("<x@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re"), {}, {QStringLiteral("<orig0@x>")})});
  EXPECT_EQ(dataCount(StoreSchema::kReply), 2);
}

// With two of the account's own answers waiting for the same id, neither is chosen when the
// original arrives, and its repliedByRowid reads as 0.
TEST_F(ThreadingTest, AMessageAnsweredTwiceBeforeItArrivesGetsNoLink) {
  const QString o = QStringLiteral("<twice@x>");
  add({message(QStringLiteral("<m1@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re"), {}, {o}, QStringLiteral("me@example.com")),
       message(QStringLiteral("<m2@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Re"), {}, {o}, QStringLiteral("me@example.com"))});
  LightModelPtr original = message(o, QStringLiteral("2024-05-01T08:00:00Z"));
  add({original});
  EXPECT_EQ(messageColumn(original->rowid(), QStringLiteral("repliedByRowid")).toLongLong(), 0);
}

// One batch holding several messages of one subject, answers and their originals (some stored
// before it): its subject threads and reply links are those of the messages stored one by one.
TEST_F(ThreadingTest, OneBatchThreadsSubjectsAndLinksAnswersAsSingleMessagesDo) {
  const QString me = QStringLiteral("me@example.com");
  LightModelPtr earlier = message(QStringLiteral("<e1@x>"), QStringLiteral("2024-05-01T07:00:00Z"), QStringLiteral("Earlier"));
  LightModelPtr storedOriginal = message(QStringLiteral("<o2@x>"), QStringLiteral("2024-05-01T07:00:00Z"), QStringLiteral("Q2"));
  LightModelPtr storedAnswer = message(QStringLiteral("<r3@x>"), QStringLiteral("2024-05-01T07:30:00Z"), QStringLiteral("Re: Q3"), {},
                                       {QStringLiteral("<o3@x>")}, me);
  // Stored beforehand so that the batch meets each kind of earlier row: a subject with one
  // message, an original without its answer, and an answer whose original <o3@x> has not arrived.
  add({earlier, storedOriginal, storedAnswer});

  LightModelPtr s1 = message(QStringLiteral("<s1@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Plans"));
  LightModelPtr s2 = message(QStringLiteral("<s2@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: plans"));
  LightModelPtr s3 = message(QStringLiteral("<s3@x>"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("RE: Plans"));
  LightModelPtr again = message(QStringLiteral("<e2@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Re: Earlier"));
  LightModelPtr original = message(QStringLiteral("<o1@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("Q1"));
  LightModelPtr answer = message(QStringLiteral("<r1@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: Q1"),
                                 {QStringLiteral("<o1@x>")}, {QStringLiteral("<o1@x>")}, me);
  LightModelPtr answerToStored = message(QStringLiteral("<r2@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: Q2"), {},
                                         {QStringLiteral("<o2@x>")}, me);
  LightModelPtr answeredBefore = message(QStringLiteral("<o3@x>"), QStringLiteral("2024-05-01T07:00:00Z"), QStringLiteral("Q3"));
  // The order is mixed on purpose for the checks: s2 stands before s1, and the answer before its
  // original. Results must not depend on a message's place in the batch.
  const MessageIntake::Result result =
      add({s2, answer, s1, again, original, answerToStored, answeredBefore, s3}, inbox, false);
  // The checks below look rows up by row id, so all eight messages have to be stored before they
  // mean anything.
  ASSERT_EQ(result.inserted.size(), 8);

  auto subjectThread = [&](const LightModelPtr& r) { return messageColumn(r->rowid(), QStringLiteral("threadidSubj")).toLongLong(); };
  const qint64 plans = subjectThread(s1);
  EXPECT_GT(plans, 0);
  EXPECT_EQ(subjectThread(s2), plans);
  EXPECT_EQ(subjectThread(s3), plans);
  // "Plans", "Re: plans" and "RE: Plans" all clean to "plans", so the three must share a single
  // SubjectThread row, even though none of them was in the table when the batch began.
  EXPECT_EQ(data(QStringLiteral("select count(*) as n from SubjectThread where subject = 'plans'")).value(0).value(QStringLiteral("n")).toLongLong(), 1);
  // The stored message of a subject and the batch's second of it share one thread, in both rows.
  EXPECT_GT(subjectThread(again), 0);
  EXPECT_EQ(subjectThread(earlier), subjectThread(again));
  EXPECT_NE(subjectThread(again), plans);

  auto repliedBy = [&](const LightModelPtr& r) { return messageColumn(r->rowid(), QStringLiteral("repliedByRowid")).toLongLong(); };
  // The three links cover each pairing: both messages in the batch, the answer in the batch with
  // its original stored, and the original in the batch with its answer stored. Each adds one Reply
  // row, hence three in all.
  EXPECT_EQ(repliedBy(original), answer->rowid());
  EXPECT_EQ(repliedBy(storedOriginal), answerToStored->rowid());
  EXPECT_EQ(repliedBy(answeredBefore), storedAnswer->rowid());
  EXPECT_EQ(dataCount(StoreSchema::kReply), 3);
}

}  // namespace
}  // namespace skylark::testing

namespace skylark::testing {
namespace {

// A statement that makes the next commit of Data.db fail (a deferred constraint broken by every
// new Thread row), while every statement before the commit succeeds.
void failNextDataCommits(AccountStore& store) {
  store.dbData()->inDatabase([](DbConnection* c) {
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->executeStatements(QStringLiteral(
        "PRAGMA foreign_keys = ON;"
        "CREATE TEMP TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TEMP TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TEMP TRIGGER breaks AFTER INSERT ON main.Thread BEGIN INSERT INTO child VALUES (42); END;")));
  });
}

TEST_F(ThreadingTest, AFailedDataCommitLeavesOtherMessagesRowsAndRecordsAsTheyWere) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("One"));
  ASSERT_EQ(add({a}).inserted.size(), 1);
  ASSERT_EQ(a->threadid(), 0);
  // Set up after a is stored. The reply that follows writes Thread rows, which fire the trigger,
  // so its commit is the one that fails.
  failNextDataCommits(*store);
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: One"),
                            {QStringLiteral("<a@x>")});
  messages->intake().setRowsWrittenAtOnceForTests(true);  // b's row is in before Data.db commits
  // The failed message must not be reported as inserted. SQLite keeps a transaction open when a
  // deferred key stops its commit, so the checks below hold only if the store rolls its work back.
  EXPECT_TRUE(add({b}).inserted.isEmpty());
  // The adoption of <a@x> into the reply's thread went with the commit: not in its row, not in
  // its record, not in the thread map.
  EXPECT_EQ(messageColumn(a->rowid(), QStringLiteral("threadid")).toLongLong(), 0);
  // The record in memory is checked apart from the row, since a database rollback cannot undo a
  // change already made to an object.
  EXPECT_EQ(a->threadid(), 0);
  EXPECT_EQ(store->index().LightMessagesByThreadId(store->maxThreadId.load()).size(), 0);
  EXPECT_EQ(dataCount(StoreSchema::kThread), 0);
  // The reply's own row, written while its threading went on, went with the commit too.
  EXPECT_EQ(all(store->dbMultiMessage(), QStringLiteral("idx")).size(), 1);
}

TEST_F(ThreadingTest, AJoinWhileAThreadListIsBuiltIsKept) {
  LightModelPtr a = message(QStringLiteral("<a@x>"), QStringLiteral("2024-05-01T08:00:00Z"), QStringLiteral("One"));
  LightModelPtr b = message(QStringLiteral("<b@x>"), QStringLiteral("2024-05-01T09:00:00Z"), QStringLiteral("Re: One"),
                            {QStringLiteral("<a@x>")});
  add({a, b});
  const qint64 thread = b->threadid();
  ASSERT_GT(thread, 0);
  // Drops the finished list so that the next Members() call has to build it again from the index,
  // which is the moment this test is about.
  store->threadDict().removeObjectForKey(thread);
  ThreadMembers& members = messages->threading().members();
  // c is only a record, with the row id, thread id and date that the index and the list order
  // need; it is not written to the database.
  LightModelPtr c = LightModel::initWithAccount(account);
  c->setRowid(777);
  c->setThreadid(thread);
  c->setSenderDate(QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate));
  // The hook may run again if Members() reads the index a second time. The flag makes c enter the
  // index and join the list just once.
  bool once = true;
  // Runs between the index read and the end of the build. That read saw only a and b, so
  // publishing its result as it stands would lose c, which joined in between.
  members.setAfterIndexReadForTests([&](qint64 id) {
    if (!once) return;
    once = false;
    // Another thread stores c meanwhile: it enters the index and joins the (missing) list.
    store->index().AddLightMessages({c});
    members.Join(c, id, false);
  });
  const QList<LightModelPtr> list = members.Members(thread);
  // The hook captures local variables by reference, and the store's objects live on until
  // TearDown, so it is removed before those variables go out of scope.
  members.setAfterIndexReadForTests({});
  EXPECT_EQ(list.size(), 3);
  // c has the latest date, 10:00 against 09:00 and 08:00, so it heads the list. This second call
  // also shows that the list kept after the build includes it.
  EXPECT_EQ(members.Members(thread).value(0), c);
}

}  // namespace
}  // namespace skylark::testing
