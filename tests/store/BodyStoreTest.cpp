// Bodies, their search text sources and the attachment lists of stored messages.
#include "MessageStoreFixture.h"

#include "model/AttachmentModel.h"
#include "platform/mail/MCOBodyRendering.h"
#include "store/BodyStore.h"
#include "store/DbQuill.h"
#include "store/FullTextSearch.h"

#include <future>
#include <thread>

namespace skylark::testing {
namespace {

class BodyStoreTest : public MessageStoreTest {
 protected:
  LightModelPtr stored(const QString& id) {
    LightModelPtr r = message(id, QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("Subject"));
    add({r});
    r->setExcerptLoaded(1);
    return r;
  }
  QString searchBody(qint64 rowid) {
    store->search().Flush();
    return store->dbMultiSearch()->SelectAll(QStringLiteral("select body from Search where docid = %1").arg(rowid))
        .value(0).value(QStringLiteral("body")).toString();
  }
  QVariant bodyColumn(qint64 rowid, const QString& column) {
    const auto rows = store->dbMultiBody()->Select(QStringLiteral("select %1 from Body where idx = ?").arg(column), {rowid}, rowid);
    return rows && rows->size() == 1 ? rows->first().value(column) : QVariant();
  }
};

TEST_F(BodyStoreTest, StoringTwiceUpdatesTheOneRow) {
  LightModelPtr r = stored(QStringLiteral("<b@x>"));
  EXPECT_TRUE(messages->bodies().AddBody(r, QStringLiteral("one"), QString(), QStringLiteral("ex"), false));
  EXPECT_TRUE(messages->bodies().AddBody(r, QStringLiteral("two"), QString(), QStringLiteral("ex2"), false));
  EXPECT_EQ(all(store->dbMultiBody()).size(), 1);
  EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("plainBody")).toString(), QStringLiteral("two"));
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerpt")).toString(), QStringLiteral("ex2"));
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerptLoaded")).toLongLong(), 1);
}

TEST_F(BodyStoreTest, SearchTextComesFromTheFlattenedHtmlElseThePlainBody) {
  const struct {
    const char* plain;
    const char* html;
    std::optional<QString> flattened;
    const char* expected;
  } cases[] = {
      {"Plain Words", "", std::nullopt, "plain words"},
      {"Plain Words", "<p>Html <b>Words</b></p>", std::nullopt, "html words"},
      {"Plain Words", "<p>Html</p>", QString(), "plain words"},  // an empty flattened text: the plain body
      {"Plain", "<p>Html</p>", QStringLiteral("Given Text"), "given text"},
      {"", "", std::nullopt, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    LightModelPtr r = stored(QStringLiteral("<s%1@x>").arg(n++));
    ASSERT_TRUE(messages->bodies().AddBody(r, QString::fromUtf8(c.plain), QString::fromUtf8(c.html), QString(), true, c.flattened));
    EXPECT_EQ(searchBody(r->rowid()).trimmed(), QString::fromUtf8(c.expected)) << c.plain << " | " << c.html;
  }
  // Without the search update the row keeps the text the intake gave it.
  LightModelPtr r = stored(QStringLiteral("<keep@x>"));
  const QString before = searchBody(r->rowid());
  messages->bodies().AddBody(r, QStringLiteral("changed"), QString(), QString(), false);
  EXPECT_EQ(searchBody(r->rowid()), before);
}

TEST_F(BodyStoreTest, AMissingBodyFailsAndAMissingExcerptFailsOnlyTheMark) {
  LightModelPtr r = stored(QStringLiteral("<m@x>"));
  EXPECT_FALSE(messages->bodies().AddBody(r, std::nullopt, QString(), QStringLiteral("ex"), true));
  EXPECT_EQ(all(store->dbMultiBody()).size(), 0);
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerptLoaded")).toLongLong(), 0);
  EXPECT_TRUE(messages->bodies().AddBody(r, QStringLiteral("p"), QString(), std::nullopt, false));
  EXPECT_EQ(all(store->dbMultiBody()).size(), 1);
  EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerptLoaded")).toLongLong(), 0);
}

TEST_F(BodyStoreTest, BatchStoresEveryBodyWithItsMarkAndSearchText) {
  QList<BodyStore::BodyEntry> entries;
  QList<LightModelPtr> records;
  for (int i = 0; i < 3; ++i) {
    records << stored(QStringLiteral("<batch%1@x>").arg(i));
    entries.append({records.last(), QStringLiteral("Body %1").arg(i), QString(), QStringLiteral("e%1").arg(i), std::nullopt});
  }
  QList<bool> written;
  EXPECT_TRUE(messages->bodies().AddBodyMultiple(entries, true, &written));
  EXPECT_EQ(written, (QList<bool>{true, true, true}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messageColumn(records[i]->rowid(), QStringLiteral("excerpt")).toString(), QStringLiteral("e%1").arg(i));
    EXPECT_EQ(searchBody(records[i]->rowid()).trimmed(), QStringLiteral("body %1").arg(i));
  }
}

// UTF-8 forms are stored as the same TEXT the UTF-16 forms give, one body or a batch: readers see
// no difference.
TEST_F(BodyStoreTest, Utf8FormsAreStoredAsTheSameText) {
  const QString plain = QStringLiteral("Grüße, 東京 \U0001F600 <x>");
  const QString html = QStringLiteral("<p>Grüße, 東京 \U0001F600 &lt;x&gt;</p>");
  LightModelPtr one = stored(QStringLiteral("<utf8-one@x>"));
  LightModelPtr two = stored(QStringLiteral("<utf8-two@x>"));
  BodyStore::BodyEntry entry{one, {}, {}, QStringLiteral("ex"), QStringLiteral("grüße")};
  entry.utf8 = true;
  entry.bodyUtf8 = plain.toUtf8();
  entry.htmlUtf8 = html.toUtf8();
  ASSERT_TRUE(messages->bodies().AddBodyEntry(entry, true));
  entry.message = two;
  QList<bool> written;
  ASSERT_TRUE(messages->bodies().AddBodyMultiple({entry}, true, &written));
  for (const LightModelPtr& r : {one, two}) {
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("typeof(plainBody)")).toString(), QStringLiteral("text"));
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("typeof(htmlBody)")).toString(), QStringLiteral("text"));
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("plainBody")).toString(), plain);
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("htmlBody")).toString(), html);
    EXPECT_EQ(messageColumn(r->rowid(), QStringLiteral("excerpt")).toString(), QStringLiteral("ex"));
    EXPECT_EQ(searchBody(r->rowid()).trimmed(), QStringLiteral("grüße"));
  }
}

// The catch-up that indexes rows a stop left without search rows runs on the indexing queue while
// the intake goes on: it may read a message's stored row before the intake queued that message's
// own search row, and queue its stand-in before or after it. Either way the message's own row,
// with the body given to it while it waited, is the one searched.
TEST_F(BodyStoreTest, TheOwnSearchRowAndItsBodyTakeThePlaceOfACatchUpsStandIn) {
  FullTextSearch& search = store->search();
  int n = 0;
  for (const bool standInFirst : {true, false}) {
    SCOPED_TRACE(standInFirst ? "stand-in written first" : "stand-in queued after the own row");
    LightModelPtr r = stored(QStringLiteral("<stand-in%1@x>").arg(n++));
    const qint64 rowid = r->rowid();
    search.Flush();
    const SearchRow own = SearchRow::fromRecord(*r);
    ASSERT_TRUE(search.DeleteSearchRow(rowid));
    SearchRow standIn = own;
    standIn.standIn = true;
    standIn.body.clear();
    if (standInFirst) {
      ASSERT_EQ(search.CatchUp(store->dbMultiMessage(), store->dbMultiBody(), true), 1);  // written
    }
    // The indexing queue held by another catch-up, which waits for the Message shard.
    const DbQuillPtr messageShard = store->dbMultiMessage()->existingDbForRid(store->dbMultiMessage()->ridFromRowId(rowid));
    ASSERT_TRUE(messageShard);
    std::promise<void> inside, release;
    std::thread holder([&] {
      messageShard->inDatabase([&](DbConnection*) {
        inside.set_value();
        release.get_future().wait();
      });
    });
    inside.get_future().wait();
    search.CatchUp(store->dbMultiMessage(), store->dbMultiBody());
    search.Enqueue({own});  // the intake's own row
    const bool given = search.UpdateSearchBody(rowid, QStringLiteral("Heron Words %1").arg(n));
    if (!standInFirst) search.Enqueue({standIn});  // a stand-in made before the own row was queued
    release.set_value();
    holder.join();
    EXPECT_TRUE(given);
    EXPECT_EQ(searchBody(rowid), QStringLiteral("heron words %1").arg(n));
    EXPECT_EQ(store->dbMultiSearch()->SelectAll(QStringLiteral("select docid from Search where docid = %1").arg(rowid)).size(), 1);
    EXPECT_EQ(search.PendingCount(), 0);
  }
}

// A plain body shown as it stands is stored without its HTML; it reads back with the same text,
// the same HTML and the same search text as a row that stores the HTML made from it, one body or
// a batch, while a row that stores its HTML still reads it as it stands.
TEST_F(BodyStoreTest, APlainOnlyRowReadsAsTheRowWithItsHtml) {
  const QString plain = QStringLiteral("Grüße & <b>\"東京\"</b>\nline two\n\nend");
  const QString html = MCOBodyRendering::htmlFromPlainText(plain);
  LightModelPtr withHtml = stored(QStringLiteral("<with-html@x>"));
  ASSERT_TRUE(messages->bodies().AddBody(withHtml, plain, html, QStringLiteral("ex"), true));
  LightModelPtr one = stored(QStringLiteral("<plain-one@x>"));
  LightModelPtr two = stored(QStringLiteral("<plain-two@x>"));
  BodyStore::BodyEntry entry{one, {}, {}, QStringLiteral("ex"), std::nullopt};
  entry.utf8 = true;
  entry.bodyUtf8 = plain.toUtf8();
  entry.htmlIsPlain = true;
  ASSERT_TRUE(messages->bodies().AddBodyEntry(entry, true));
  entry.message = two;
  ASSERT_TRUE(messages->bodies().AddBodyMultiple({entry}, true));
  const auto before = messages->details().ExtendBodiesForRowid(*withHtml);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->htmlBody, html);
  for (const LightModelPtr& r : {one, two}) {
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("typeof(htmlBody)")).toString(), QStringLiteral("null"));
    EXPECT_EQ(bodyColumn(r->rowid(), QStringLiteral("typeof(plainBody)")).toString(), QStringLiteral("text"));
    const auto body = messages->details().ExtendBodiesForRowid(*r);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->plainBody, before->plainBody);
    EXPECT_EQ(body->htmlBody, before->htmlBody);
    EXPECT_EQ(searchBody(r->rowid()), searchBody(withHtml->rowid()));
  }
  // Indexed again from the stored rows (their search rows lost), the texts stay alike.
  ASSERT_TRUE(store->dbMultiSearch()->Generic(QStringLiteral("delete from Search")));
  EXPECT_EQ(store->search().CatchUp(store->dbMultiMessage(), store->dbMultiBody(), true), 3);
  EXPECT_FALSE(searchBody(withHtml->rowid()).isEmpty());
  for (const LightModelPtr& r : {one, two}) EXPECT_EQ(searchBody(r->rowid()), searchBody(withHtml->rowid()));
  EXPECT_EQ(BodyStore::ShownHtml(plain, QStringLiteral("<p>kept</p>")), QStringLiteral("<p>kept</p>"));
  EXPECT_EQ(BodyStore::ShownHtml(std::nullopt, std::nullopt), std::nullopt);
}

// The leading text of a UTF-8 body is cut at a character, never inside one.
TEST_F(BodyStoreTest, LeadingTextOfUtf8StopsAtACharacter) {
  const QByteArray utf8 = "a" + QString(BodyStore::kSearchTextChars + 10, QChar(0x6771)).toUtf8();
  const QString lead = BodyStore::LeadingText(utf8);
  EXPECT_EQ(lead.size(), BodyStore::kSearchTextChars);
  EXPECT_FALSE(lead.contains(QChar::ReplacementCharacter));
  EXPECT_EQ(BodyStore::LeadingText("short é"), QStringLiteral("short é"));
}

AttachmentPtr attachment(const QString& name, qint64 internalx) {
  AttachmentPtr a = AttachmentModel::init();
  a->setFileName(name);
  a->setInternalx(internalx);
  return a;
}

TEST_F(BodyStoreTest, AttachmentListsSplitByKindAndAPartialWriteFails) {
  LightModelPtr r = stored(QStringLiteral("<att@x>"));
  EXPECT_FALSE(messages->bodies().AddAttachments(r, {}));
  EXPECT_TRUE(messages->bodies().AddAttachments(r, {attachment(QStringLiteral("logo.png"), 1)}));
  EXPECT_EQ(UnarchiveAttachments(messageColumn(r->rowid(), QStringLiteral("attachmentsInternal")).toByteArray())->size(), 1);
  EXPECT_EQ(UnarchiveAttachments(messageColumn(r->rowid(), QStringLiteral("attachmentsExternal")).toByteArray())->size(), 0);
  EXPECT_TRUE(messages->bodies().AddAttachments(r, {attachment(QStringLiteral("odd"), 2), attachment(QStringLiteral("odd2"), 2)}));
  EXPECT_EQ(UnarchiveAttachments(messageColumn(r->rowid(), QStringLiteral("attachmentsInternal")).toByteArray())->size(), 0);

  // The second of the two writes is refused by the file: the call must not report success.
  ASSERT_TRUE(store->dbMultiMessage()->Generic(
      QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF attachmentsExternal ON Message BEGIN SELECT RAISE(ABORT, 'no'); END")));
  EXPECT_FALSE(messages->bodies().AddAttachments(r, {attachment(QStringLiteral("a.pdf"), 0), attachment(QStringLiteral("i.png"), 1)}));
  EXPECT_EQ(UnarchiveAttachments(messageColumn(r->rowid(), QStringLiteral("attachmentsInternal")).toByteArray())->size(), 1);
}

// A batch writes each message's lists with its excerpt mark in the shard's one transaction: a
// message whose lists the file refuses is left unmarked (its body is fetched again), the others
// of the batch keep theirs, and writing it again stores its lists once, not beside old ones.
TEST_F(BodyStoreTest, ABatchWritesEachListWithItsMarkAndARefusedOneLeavesOnlyThatMessageUnmarked) {
  QList<LightModelPtr> records;
  QList<BodyStore::BodyEntry> entries;
  for (int i = 0; i < 3; ++i) {
    LightModelPtr r = stored(QStringLiteral("<parts%1@x>").arg(i));
    ASSERT_TRUE(store->dbMultiMessage()->Generic(QStringLiteral("update Message set excerptLoaded = 0 where idx = ?"),
                                                 {r->rowid()}, r->rowid()));
    records << r;
    BodyStore::BodyEntry e{r, QStringLiteral("Body %1").arg(i), QString(), QStringLiteral("e%1").arg(i), std::nullopt};
    // The middle message has no parts: its mark goes alone.
    if (i != 1)
      e.attachments = QList<AttachmentPtr>{attachment(QStringLiteral("logo%1.png").arg(i), 1),
                                           attachment(QStringLiteral("r%1.pdf").arg(i), 0)};
    entries << e;
  }
  const qint64 refused = records[2]->rowid();
  ASSERT_TRUE(store->dbMultiMessage()->Generic(
      QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF attachmentsExternal ON Message WHEN new.idx = %1 "
                     "BEGIN SELECT RAISE(ABORT, 'no'); END")
          .arg(refused),
      {}, refused));
  QList<bool> written;
  EXPECT_FALSE(messages->bodies().AddBodyMultiple(entries, true, &written));
  EXPECT_EQ(written, (QList<bool>{true, true, false}));
  auto lists = [&](qint64 rowid) {
    return std::pair{UnarchiveAttachments(messageColumn(rowid, QStringLiteral("attachmentsInternal")).toByteArray()).value_or(QList<AttachmentPtr>()).size(),
                     UnarchiveAttachments(messageColumn(rowid, QStringLiteral("attachmentsExternal")).toByteArray()).value_or(QList<AttachmentPtr>()).size()};
  };
  EXPECT_EQ(lists(records[0]->rowid()), std::pair(qsizetype(1), qsizetype(1)));
  EXPECT_EQ(messageColumn(records[0]->rowid(), QStringLiteral("excerptLoaded")).toLongLong(), 1);
  EXPECT_EQ(messageColumn(records[1]->rowid(), QStringLiteral("excerptLoaded")).toLongLong(), 1);
  EXPECT_EQ(messageColumn(records[1]->rowid(), QStringLiteral("excerpt")).toString(), QStringLiteral("e1"));
  EXPECT_EQ(lists(refused), std::pair(qsizetype(0), qsizetype(0)));
  EXPECT_EQ(messageColumn(refused, QStringLiteral("excerptLoaded")).toLongLong(), 0);

  // Fetched again: the one message is written, once.
  ASSERT_TRUE(store->dbMultiMessage()->Generic(QStringLiteral("DROP TRIGGER refuse"), {}, refused));
  ASSERT_TRUE(messages->bodies().AddBodyMultiple({entries[2]}, true, &written));
  EXPECT_EQ(written, QList<bool>{true});
  EXPECT_EQ(lists(refused), std::pair(qsizetype(1), qsizetype(1)));
  EXPECT_EQ(messageColumn(refused, QStringLiteral("excerptLoaded")).toLongLong(), 1);
  const auto stored = messages->details().ExtendAttachmentsMessageForRowid(*records[2]);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2);
  EXPECT_EQ(stored->at(0)->fileName(), QStringLiteral("logo2.png"));
  EXPECT_EQ(stored->at(1)->fileName(), QStringLiteral("r2.pdf"));
  EXPECT_EQ(all(store->dbMultiBody()).size(), 3);
}

using DetailLoaderTest = BodyStoreTest;

TEST_F(DetailLoaderTest, LoadsAreCachedUntilCleaned) {
  LightModelPtr r = stored(QStringLiteral("<d@x>"));
  DetailLoader& details = messages->details();
  const quint64 before = details.statementsRun();
  auto first = details.ExtendPartialMessageForRowid(*r);
  auto second = details.ExtendPartialMessageForRowid(*r);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->messageid.value_or(QString()), QStringLiteral("<d@x>"));
  EXPECT_EQ(details.statementsRun(), before + 1);
  details.CleanPartialFromCache(r->rowid());
  details.ExtendPartialMessageForRowid(*r);
  EXPECT_EQ(details.statementsRun(), before + 2);

  // A missing row: an empty full detail, asked again each time.
  LightModelPtr ghost = LightModel::initWithAccount(account);
  ghost->setRowid(999);
  const quint64 missing = details.statementsRun();
  EXPECT_FALSE(details.ExtendFullMessageForRowid(*ghost)->tox.has_value());
  details.ExtendFullMessageForRowid(*ghost);
  EXPECT_EQ(details.statementsRun(), missing + 2);
}

TEST_F(DetailLoaderTest, BodiesNeedTheExcerptMarkAndCleaningBodiesDropsTheAttachmentList) {
  LightModelPtr r = stored(QStringLiteral("<d@x>"));
  ASSERT_TRUE(messages->bodies().AddBody(r, QStringLiteral("p"), QStringLiteral("<b>h</b>"), QStringLiteral("e"), false));
  DetailLoader& details = messages->details();
  auto body = details.ExtendBodiesForRowid(*r);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->plainBody.value_or(QString()), QStringLiteral("p"));
  r->setExcerptLoaded(0);
  EXPECT_FALSE(details.ExtendBodiesForRowid(*r));
  r->setExcerptLoaded(1);

  ASSERT_TRUE(messages->bodies().AddAttachments(r, {attachment(QStringLiteral("a.pdf"), 0)}));
  auto list = details.ExtendAttachmentsMessageForRowid(*r);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1);
  EXPECT_EQ(list->first()->lm(), r);
  details.CleanPartialFromCache(r->rowid());
  EXPECT_EQ(details.ExtendAttachmentsMessageForRowid(*r), list);
  details.CleanBodyFromCache(r->rowid());
  EXPECT_NE(details.ExtendAttachmentsMessageForRowid(*r), list);
}

// A conversation's rows are laid out on the main thread, which never reads the store: there the
// record's attachment list answers from the cache only and notes a list not there.
TEST_F(DetailLoaderTest, FromMemoryTheAttachmentListIsTheCachedOneAndAMissIsNoted) {
  LightModelPtr r = stored(QStringLiteral("<m@x>"));
  ASSERT_TRUE(messages->bodies().AddBody(r, QStringLiteral("p"), QStringLiteral("<b>h</b>"), QStringLiteral("e"), false));
  ASSERT_TRUE(messages->bodies().AddAttachments(r, {attachment(QStringLiteral("a.pdf"), 0)}));
  DetailLoader& details = messages->details();
  details.CleanBodyFromCache(r->rowid());
  const quint64 before = details.statementsRun();
  {
    const LightModel::DetailsFromMemory fromMemory;
    EXPECT_TRUE(r->attachments().isEmpty());
    EXPECT_TRUE(fromMemory.missed());
  }
  EXPECT_EQ(details.statementsRun(), before) << "nothing read";
  ASSERT_EQ(r->attachments().size(), 1);  // off the main thread: read and cached
  const LightModel::DetailsFromMemory fromMemory;
  EXPECT_EQ(r->attachments().size(), 1);
  EXPECT_FALSE(fromMemory.missed());
}

}  // namespace
}  // namespace skylark::testing

namespace skylark::testing {
namespace {

TEST_F(DetailLoaderTest, AWriteCleanedWhileARowWasBeingReadIsNotUndoneByTheOldValue) {
  LightModelPtr r = stored(QStringLiteral("<d@x>"));
  DetailLoader& details = messages->details();
  bool once = true;
  details.setAfterReadForTests([&](qint64 rowid) {
    if (!once) return;
    once = false;
    // Another thread marks the message answered and drops its cached row in between.
    ASSERT_TRUE(messages->rows().FakeReply(rowid, 1));
    details.CleanPartialFromCache(rowid);
  });
  auto raced = details.ExtendPartialMessageForRowid(*r);
  ASSERT_TRUE(raced);
  EXPECT_EQ(raced->repliedByRowid.value_or(-1), 0);  // what the read saw
  details.setAfterReadForTests({});
  auto next = details.ExtendPartialMessageForRowid(*r);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->repliedByRowid.value_or(-1), 1);
}

}  // namespace
}  // namespace skylark::testing
