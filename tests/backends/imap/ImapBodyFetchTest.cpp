// Bodies and raw source against the loopback Dovecot with a real store: bodies with their parts,
// data that is not the record's own refused, every folder failing, one fetch per message at a
// time, renumbered folders, raw source kept as the server's bytes, imports.
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapRecordBuilder.h"

#include "ImapContentFixture.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/mail/QuillMessage.h"
#include "store/BodyStore.h"
#include "store/DetailLoader.h"
#include "store/MessageRows.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Most tests here append messages with one session, let the folder check make their records
// through stored(), then run ImapBodyFetch and look at excerptLoaded(), the hooks and the commands
// sent. The identity and excerpt tests need no server and call its static helpers directly. The
// hook duringFetch runs inside a body fetch, which lets a test start a second fetch while the
// first still holds its mark. storedAttachments cleans the record from the details cache before it
// asks for the list, and turns a null list into an empty one for the caller's size check to catch.
QList<AttachmentPtr> storedAttachments(ImapContentTest& t, const LightModelPtr& lm) {
  t.sync.store->details().CleanFullFromCache(lm->rowid());
  const auto list = t.sync.store->details().ExtendAttachmentsMessageForRowid(*lm);
  return list ? *list : QList<AttachmentPtr>{};
}

// A message larger than the store takes is refused before any form of its body is made, with an
// error that says so; one within it is stored whole, its excerpt from its first part.
TEST_F(ImapContentTest, ABodyOverTheStoreLimitIsRefusedBeforeItIsRendered) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(19);
  auto session = imapSession(19);
  const FolderPtr box = serverFolder(*admin, QStringLiteral("BodyLimit"));
  const QByteArray small = imapTestMessage(QStringLiteral("limit"));
  const LightModelPtr lm = stored(*admin, *session, box, {small})[0];
  ASSERT_TRUE(lm);
  const qint64 uid = lm->UidForFolderId(box->rowid());

  // The data starts as the stored message itself, so its headers still fit the record and size is
  // what sets it apart.
  QByteArray huge = small;
  // The loop adds 79 bytes a turn (77 letters and CRLF) and stops at the first size past the
  // limit, so it overshoots by at most 79 and the 100 spare bytes keep the buffer from growing
  // again.
  huge.reserve(BodyStore::kMaxMessageBytes + 100);
  const QByteArray line(77, 'a');
  while (huge.size() <= BodyStore::kMaxMessageBytes) huge += line + "\r\n";
  auto parser = MCOMessageParser::messageParserWithData(huge);
  ASSERT_TRUE(parser);
  // ParseBody is called directly with the record's uid and folder, so the oversized data never has
  // to pass through the server.
  const Result refused = body.ParseBody(parser, lm, uid, box);
  ASSERT_TRUE(refused.hasError());
  EXPECT_TRUE(refused.err->description.contains(QStringLiteral("too large to keep"))) << refused.err->description.toStdString();
  EXPECT_FALSE(lm->excerptLoaded());
  // The parser and the bytes are let go before the next large message is built, so the test need
  // not hold both at once.
  parser.reset();
  huge = QByteArray();

  // Within the limit (8 MB, more than the searched part): stored whole.
  QByteArray large = small;
  while (large.size() < (qsizetype(8) << 20)) large += line + "\r\n";
  parser = MCOMessageParser::messageParserWithData(large);
  const Result kept = body.ParseBody(parser, lm, uid, box);
  ASSERT_FALSE(kept.hasError()) << kept.err->description.toStdString();
  EXPECT_TRUE(lm->excerptLoaded());
  // The cached body is dropped first, so the size below does not rest on what ParseBody left in
  // memory.
  sync.store->details().CleanBodyFromCache(lm->rowid());
  EXPECT_GT(lm->htmlBody().size(), qsizetype(8) << 20);
}

// Follows one rich message from the server to the store: the image named by cid: must be on disk
// once the body is fetched, while the PDF is listed without a path.
TEST_F(ImapContentTest, BodyIsStoredWithItsInlinePartWrittenAndItsAttachmentListed) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(68);
  auto session = imapSession(68);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyRich"));
  const LightModelPtr lm = stored(*admin, *session, inbox, {richMessage(QStringLiteral("rich"), "rich-1@example.org")})[0];
  ASSERT_TRUE(lm);
  // The folder check alone leaves the body unloaded, so the same question after the fetch shows
  // that the fetch filled it.
  EXPECT_FALSE(lm->excerptLoaded());

  const Result r = body.FetchBody(*session, lm);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  // A fetch that stored the body gives 1; one that finds another under way gives 0 without an
  // error.
  EXPECT_EQ(r.ret, 1);
  EXPECT_TRUE(lm->excerptLoaded());
  EXPECT_EQ(hooks.bodies.size(), 1);
  EXPECT_TRUE(lm->htmlBody().contains(QStringLiteral("Hello rich world")));

  const QList<AttachmentPtr> list = storedAttachments(*this, lm);
  // At least two, as the loop below asks for the inline image and the PDF and leaves open whether
  // the calendar part is listed as well.
  ASSERT_GE(list.size(), 2);
  const QString dir = MessageRows::attachmentFolderForRow(attachDir(), lm->rowid());
  bool sawInline = false, sawPdf = false;
  for (const AttachmentPtr& a : list) {
    if (a->IsInternal()) {
      sawInline = true;
      // The file is named by the part's Content-ID without its angle brackets, inside the record's
      // own attachment folder.
      EXPECT_EQ(a->path().value_or(QString()), dir + QStringLiteral("/img1@x"));
      EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/img1@x")));
    } else if (a->fileName() == QStringLiteral("a.pdf")) {
      sawPdf = true;
      EXPECT_TRUE(a->path().value_or(QString()).isEmpty()) << "attachments wait for a download request";
    }
  }
  EXPECT_TRUE(sawInline);
  EXPECT_TRUE(sawPdf);
}

TEST_F(ImapContentTest, DataOfAnotherMessageIsNotStoredEvenWithTheSameSubject) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(68);
  auto session = imapSession(68);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyStranger"));
  const QByteArray first = imapTestMessage(QStringLiteral("same"), "", "First body.\r\n");
  // The test message's id is the hex of its subject: "same" gives 73 61 6d 65. Swapping that id
  // leaves two messages with equal subject, date and sender, so the Message-ID is what tells them
  // apart.
  const QByteArray second = QByteArray(first).replace("<73616d65@example.org>", "<other@example.org>");
  const QList<LightModelPtr> two = stored(*admin, *session, inbox, {first, second});
  ASSERT_EQ(two.size(), 2);
  ASSERT_TRUE(two[0] && two[1] && two[0] != two[1]);
  // The second record's uid now names the first message, as after a renumbering nobody saw:
  // same subject, another Message-ID.
  const LightModelPtr lm = two[1];
  // Points the second record at the first message's uid, so the server answers with valid data
  // that belongs to another record.
  lm->AddForcingFolder(inbox, two[0]->UidForFolderId(inbox->rowid()));
  const Result r = body.FetchBody(*session, lm, inbox);
  ASSERT_TRUE(r.hasError());
  EXPECT_EQ(r.err->code, OpGetBody);
  EXPECT_FALSE(lm->excerptLoaded());
  EXPECT_TRUE(hooks.bodies.isEmpty());
}

TEST(ImapBodyIdentity, DataMatchesTheRecordByMessageIdOrForMadeUpIdsByDateAndSender) {
  // The same instant as the test data's 10:00 +0200, so date comparisons must allow for the time
  // zone.
  const QDateTime date = QDateTime::fromString(QStringLiteral("2024-06-03T08:00:00Z"), Qt::ISODate);
  const QByteArray withId = imapTestMessage(QStringLiteral("x"));  // id: hex of "x"
  const QByteArray withoutId =
      "From: Sender <sender@example.org>\r\nDate: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: x\r\n\r\nHi\r\n";
  const auto parsedWithout = MCOMessageParser::messageParserWithData(withoutId);
  // Taken from the parsed header itself, so it is the id this very message gets when it has none
  // of its own.
  const QString madeUp = *quill::alternativeMessageId(*parsedWithout->header());
  // Has the suffix of a made-up id but was not derived from this message, so the ids differ and
  // date and sender must decide.
  const QString madeUpOther = QStringLiteral("0123@") + QLatin1String(quill::kGeneratedMessageIdSuffix);
  const QByteArray bare = "X-Nothing: here\r\n\r\nA message that names nothing.\r\n";
  const QString place = ImapRecordBuilder::placeMessageId(QStringLiteral("me@example.com"), QStringLiteral("INBOX"), 7, 3);
  // Equal ids settle the match even with another sender, as the "nobody" case shows. A real id on
  // one side and a made-up one on the other never match here, even when the sender agrees. The
  // "SENDER" case shows that the address is compared without regard to case.
  struct Case {
    const char* name;
    QByteArray data;
    QString storedId, from;
    bool matches;
  } cases[] = {
      {"same real id", withId, QStringLiteral("78@example.org"), QStringLiteral("sender@example.org"), true},
      {"other real id", withId, QStringLiteral("79@example.org"), QStringLiteral("sender@example.org"), false},
      {"real id where the record's was made up", withId, madeUp, QStringLiteral("sender@example.org"), false},
      {"no id, same made-up id", withoutId, madeUp, QStringLiteral("nobody@example.org"), true},
      {"no id, date and sender agree", withoutId, madeUpOther, QStringLiteral("SENDER@example.org"), true},
      {"no id, another sender", withoutId, madeUpOther, QStringLiteral("else@example.org"), false},
      {"no id where the record has one", withoutId, QStringLiteral("78@example.org"), QStringLiteral("sender@example.org"), false},
      // An id made from the message's place: the data must name nothing either.
      {"nothing named, id of its place", bare, place, QString(), true},
      {"a date and sender where the record had none", withoutId, place, QString(), false},
      {"a real id where the record had none", withId, place, QString(), false},
  };
  for (const Case& c : cases) {
    const auto parser = MCOMessageParser::messageParserWithData(c.data);
    ASSERT_TRUE(parser) << c.name;
    EXPECT_EQ(ImapBodyFetch::DataMatchesMessage(*parser->header(), c.storedId, c.from, date), c.matches) << c.name;
  }
}

TEST_F(ImapContentTest, EveryFolderFailingGivesTheLastErrorAndAFolderWithoutUidIsPassedOver) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(69);
  // The record is made over a direct session, so the folder check's own commands do not use up the
  // faults set for the body fetch.
  auto direct = imapSession(69);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyFirst"));
  const FolderPtr other = serverFolder(*admin, QStringLiteral("BodyOther"));
  const FolderPtr third = serverFolder(*admin, QStringLiteral("BodyThird"));
  const LightModelPtr lm = stored(*admin, *direct, inbox, {imapTestMessage(QStringLiteral("everywhere"))})[0];
  ASSERT_TRUE(lm);
  uint32_t uidOther = 0, uidThird = 0;
  ASSERT_TRUE(admin->appendMessage(other->name(), imapTestMessage(QStringLiteral("everywhere")), 0, &uidOther).ok());
  ASSERT_TRUE(admin->appendMessage(third->name(), imapTestMessage(QStringLiteral("everywhere")), 0, &uidThird).ok());
  lm->AddFolderReal(other, uidOther, 0);
  lm->AddFolderReal(third, uidThird, 0);
  lm->AddForcingFolder(inbox, -5);  // a placeholder there: passed over
  FaultProxy proxy;
  // The first UID FETCH through the proxy is answered NO and the second BAD, one for each folder
  // with a usable uid. The third command meets no fault.
  ASSERT_TRUE(proxy.start({QStringLiteral("UID FETCH:1:NO"), QStringLiteral("UID FETCH:2:BAD")}));
  auto session = imapSession(69, proxy.port);

  Result r = body.FetchBody(*session, lm);
  ASSERT_TRUE(r.hasError()) << "every folder failing is a failure";
  EXPECT_FALSE(lm->excerptLoaded());
  EXPECT_EQ(proxy.commands("UID FETCH").size(), 2) << "the placeholder folder sent nothing";

  // Both faults are spent, so this fetch succeeds. It also shows that the failed one released its
  // mark, since a mark left behind would give 0 and leave the body unloaded.
  r = body.FetchBody(*session, lm);
  ASSERT_FALSE(r.hasError()) << r.err->description.toStdString();
  EXPECT_TRUE(lm->excerptLoaded());
}

TEST_F(ImapContentTest, OneFetchPerMessageAtATimeAndARenumberedFolderSendsNoUidCommand) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(69);
  SentCommands sent;
  auto session = imapSession(69);
  session->setConnectionLogger(sent.logger());
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyOnce"));
  const LightModelPtr lm = stored(*admin, *session, inbox, {imapTestMessage(QStringLiteral("once"))})[0];
  ASSERT_TRUE(lm);

  int refused = 0;
  // Runs within the first fetch on the same thread, so the inner call has to return rather than
  // wait for the outer one, which could not go on. It gets a session of its own because the outer
  // fetch is still using the first.
  hooks.duringFetch = [&](const LightModelPtr& m) {
    auto second = imapSession(69);
    const Result inner = body.FetchBody(*second, m);
    if (!inner.hasError() && inner.ret == 0 && body.isDownloading(m->rowid())) ++refused;
  };
  ASSERT_FALSE(body.FetchBody(*session, lm).hasError());
  EXPECT_EQ(refused, 1);
  EXPECT_FALSE(body.isDownloading(lm->rowid()));
  // The hook refers to this test's locals and must not run in the fetch below.
  hooks.duringFetch = nullptr;

  const qint64 validity = inbox->uidValidity();
  // The stored validity now differs from the server's, so the record's uid belongs to another
  // numbering and could name a different message.
  inbox->setUidValidity(validity + 1);
  sent.clear();
  const Result r = body.FetchBody(*session, lm, inbox);
  // Put back before the assertions, which may leave the test early.
  inbox->setUidValidity(validity);
  ASSERT_TRUE(r.hasError());
  EXPECT_EQ(sent.count("UID FETCH"), 0);
}

// A second fetch of a body already on its way returns at once, the body not stored yet: its
// caller, waiting for the fetch's end, hears it once the body is stored, never before; with no
// fetch under way it hears at once.
TEST_F(ImapContentTest, AFetchThatFoundAnotherUnderWayHearsItsEndWithTheBodyStored) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(69);
  auto session = imapSession(69);
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyJoined"));
  const LightModelPtr lm = stored(*admin, *session, inbox, {imapTestMessage(QStringLiteral("joined"))})[0];
  ASSERT_TRUE(lm);

  std::atomic<int> heard{0};
  std::atomic<bool> storedWhenHeard{false};
  hooks.duringFetch = [&](const LightModelPtr& m) {
    auto second = imapSession(69);
    const Result inner = body.FetchBody(*second, m);
    EXPECT_FALSE(inner.hasError());
    EXPECT_FALSE(m->excerptLoaded()) << "the second fetch stored the body itself";
    // The record is captured by value because the callback runs after this hook has returned; the
    // two atomics live in the test body and outlast the fetch.
    body.afterDownload(m->rowid(), [&, m] {
      storedWhenHeard = m->excerptLoaded() != 0;
      ++heard;
    });
    EXPECT_EQ(heard.load(), 0) << "heard before the fetch under way ended";
  };
  ASSERT_FALSE(body.FetchBody(*session, lm).hasError());
  hooks.duringFetch = nullptr;
  EXPECT_EQ(heard.load(), 1);
  EXPECT_TRUE(storedWhenHeard.load()) << "heard before the body was stored";

  bool atOnce = false;
  // With no mark held the callback runs before afterDownload returns, so a plain bool captured by
  // reference is enough.
  body.afterDownload(lm->rowid(), [&] { atOnce = true; });
  EXPECT_TRUE(atOnce);
}

TEST_F(ImapContentTest, RawSourceIsKeptAsTheServersBytesAndServedLocallyAfterwards) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(68);
  SentCommands sent;
  auto session = imapSession(68);
  session->setConnectionLogger(sent.logger());
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyRaw"));
  // Latin-1 bytes that are not valid UTF-8. The literal is split after \xdf because the following
  // "e" is a hex digit and would be read as part of the escape.
  const QByteArray latin = imapTestMessage(QStringLiteral("latin"), "", "Gr\xfc\xdf" "e \xe9t\xe9\r\n");
  const LightModelPtr lm = stored(*admin, *session, inbox, {latin})[0];
  ASSERT_TRUE(lm);
  // Drops the commands of the folder check, so the counts below are those of FetchRfc alone.
  sent.clear();
  Error e;
  const auto data = body.FetchRfc(*session, lm, &e);
  ASSERT_TRUE(data) << e.description.toStdString();
  EXPECT_EQ(*data, latin);
  EXPECT_EQ(sent.count("UID FETCH"), 1);
  // Going to text and back must give the same bytes; decoding as UTF-8 would replace the invalid
  // ones and lose them.
  EXPECT_EQ(ImapBodyFetch::RfcText(*data).toLatin1(), latin) << "not UTF-8: every byte kept";

  const auto again = body.FetchRfc(*session, lm, &e);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, latin);
  EXPECT_EQ(sent.count("UID FETCH"), 1) << "the second read comes from the store";
  EXPECT_EQ(body.LocalRfc(lm).value_or(QByteArray()), latin);
}

TEST_F(ImapContentTest, ImportUploadsAMessageOnceAndRefusesWhatIsNoMessage) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(68);
  SentCommands sent;
  auto session = imapSession(68);
  session->setConnectionLogger(sent.logger());
  const FolderPtr inbox = serverFolder(*admin, QStringLiteral("BodyImport"));
  Error e;
  EXPECT_TRUE(body.ImportData(*session, imapTestMessage(QStringLiteral("imported")), inbox, &e));
  EXPECT_FALSE(body.ImportData(*session, QByteArray(), inbox, &e));
  EXPECT_FALSE(e.ok());
  // One APPEND for two calls: the empty data was refused before anything was sent.
  EXPECT_EQ(sent.count("APPEND"), 1);
  uint32_t count = 0;
  ASSERT_TRUE(admin->messageCount(inbox->name(), &count).ok());
  EXPECT_EQ(count, 1u);
}

}  // namespace

// The list's second line is the body's text as the reader shows it: what the mail typed as text
// stays, angle brackets and ampersands included, and only real markup goes.
TEST(ImapBodyExcerpt, TextThatLooksLikeMarkupStaysInTheExcerpt) {
  struct Case {
    const char* body;
    bool plain;
    const char* excerpt;
  };
  // In the third case <b> goes as markup while &lt;img src=x&gt; stays as typed text, so entities
  // must not be decoded before the tags are removed. In the last, the paragraph break becomes a
  // space that keeps the words apart.
  const Case cases[] = {
      {"The <b> in the subject is typed, not markup.", true, "The <b> in the subject is typed, not markup."},
      {"if a < b && c > d", true, "if a < b && c > d"},
      {"<p>if a &lt; b &amp;&amp; <b>bold</b> &lt;img src=x&gt;</p>", false, "if a < b && bold <img src=x>"},
      {"<p>Hello</p><p>world</p>", false, "Hello world"},
  };
  for (const Case& c : cases) {
    BodyStore::BodyEntry entry;
    entry.utf8 = true;
    entry.htmlIsPlain = c.plain;
    if (c.plain) entry.bodyUtf8 = QByteArray(c.body);
    else {
      // Must not show up in the excerpt: when the entry has HTML, the excerpt comes from there.
      entry.bodyUtf8 = QByteArray("unused");
      entry.htmlUtf8 = QByteArray(c.body);
    }
    ImapBodyFetch::AddSearchForms(&entry);
    EXPECT_EQ(entry.excerpt, QString::fromUtf8(c.excerpt)) << c.body;
  }
}
