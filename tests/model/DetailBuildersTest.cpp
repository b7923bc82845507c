// The detail builders: header rules, the naming plan, IMAP and RFC 822 builds, opened files and
// re-parses, over hand-written messages, the MIME fixtures and the malformed-mail table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/DetailRules.h"
#include "model/ImapDetailBuilder.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/PartPlan.h"
#include "model/PrivateFolder.h"
#include "model/Rfc822DetailBuilder.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOMessageParser.h"
#include "DetailTestSupport.h"
#include "ModelFakes.h"

namespace skylark {
namespace {

using testing::mailText;

QString fixtureDir() {
  return qEnvironmentVariable("SKYLARK_TEST_DATA", QStringLiteral(SKYLARK_TESTS_DIR "/data")) + QStringLiteral("/platform/mail");
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kMixed = QStringLiteral(
    "From: Ann <ann@example.com>\nTo: Bob <bob@example.com>\nSubject: Parts\nMessage-ID: <parts-1@example.com>\n"
    "Date: Tue, 02 Jan 2024 10:00:00 +0000\nX-Priority: 1 (Highest)\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\n\n"
    "--m\nContent-Type: multipart/related; boundary=\"r\"\n\n"
    "--r\nContent-Type: text/html\n\n<p>Hi <img src=\"cid:one@x\"> <img src=\"cid:two@x\"></p>\n"
    "--r\nContent-Type: image/png\nContent-ID: <one@x>\nContent-Disposition: inline; filename=\"one.png\"\n"
    "Content-Transfer-Encoding: base64\n\naGVsbG8=\n"
    "--r\nContent-Type: image/png\nContent-ID: <two@x>\nContent-Disposition: inline; filename=\"two.png\"\n"
    "Content-Transfer-Encoding: base64\n\naGVsbG8=\n--r--\n"
    "--m\nContent-Type: application/pdf; name=\"report.pdf\"\nContent-Disposition: attachment; filename=\"report.pdf\"\n\n"
    "PDF\n--m--\n");

MCOIMAPMessage imapMessageOf(const QByteArray& data, uint32_t uid = 7, uint32_t flags = 2) {
  const auto parser = MCOMessageParser::messageParserWithData(data);
  MCOIMAPMessage m(parser ? parser->header() : std::make_shared<MCOMessageHeader>());
  m.setUid(uid);
  m.setFlags(flags);
  if (parser) m.setMainPart(parser->mainPart());
  return m;
}

struct DetailBuilders : ::testing::Test {
  testing::ScopedDetailPorts ports;
  std::shared_ptr<testing::FakeAccount> account = std::make_shared<testing::FakeAccount>();
  LightModelPtr record() { return LightModel::initWithAccount(account); }
};

// ---- Header rules ----

TEST_F(DetailBuilders, HeaderRules) {
  struct Case {
    const char* name;
    QString headers;
    bool senderPref;
    bool built;
    const char* messageId;  // "*" for a generated id
    qint64 priority;
    const char* sortFrom;   // "date", "received" or "now"
  };
  const QString date = QStringLiteral("Date: Tue, 02 Jan 2024 10:00:00 +0000\n");
  const QString received = QStringLiteral("Received: from a by b; Wed, 03 Jan 2024 10:00:00 +0000\n");
  const QList<Case> cases = {
      {"id and dates, received sort", QStringLiteral("Message-ID: <a@x>\n") + date + received, false, true, "a@x", 0, "received"},
      {"sender-date sort", QStringLiteral("Message-ID: <a@x>\n") + date + received, true, true, "a@x", 0, "date"},
      {"no received date", QStringLiteral("Message-ID: <a@x>\n") + date, false, true, "a@x", 0, "date"},
      {"no dates", QStringLiteral("Message-ID: <a@x>\n"), true, true, "a@x", 0, "now"},
      {"generated id", QStringLiteral("Subject: s\n") + date, false, true, "*", 0, "date"},
      {"priority with comment", QStringLiteral("Message-ID: <a@x>\nX-Priority: 1 (Highest)\n"), false, true, "a@x", 1, "now"},
      {"priority without digits", QStringLiteral("Message-ID: <a@x>\nX-Priority: x\n"), false, true, "a@x", 0, "now"},
      {"priority 12", QStringLiteral("Message-ID: <a@x>\nX-Priority: 12 high\n"), false, true, "a@x", 12, "now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ports.prefs->senderDate = c.senderPref;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    LightModelPtr lm = record();
    const DetailPtr d = BuildImapDetail(imapMessageOf(mailText(c.headers + QStringLiteral("\nbody\n"))), lm);
    ASSERT_EQ(bool(d), c.built);
    if (!d) continue;
    if (QLatin1String(c.messageId) == QLatin1String("*")) {
      EXPECT_TRUE(d->messageId.get().endsWith(QLatin1String("VadozaruZozuruder.ar"))) << d->messageId.get().toStdString();
    } else {
      EXPECT_EQ(d->messageId.get(), QLatin1String(c.messageId));
    }
    EXPECT_EQ(d->xPriority.load(), c.priority);
    EXPECT_EQ(d->tempUid.load(), 7);
    EXPECT_EQ(d->flags.load(), 2);
    EXPECT_TRUE(d->fullLoaded.load());
    EXPECT_TRUE(d->plainBody.get().value_or(QString()).isEmpty());
    EXPECT_TRUE(d->senderDatey.get().isValid());
    EXPECT_TRUE(d->rcvDatey.get().isValid());
    const QString sortFrom = QLatin1String(c.sortFrom);
    if (sortFrom == QLatin1String("date")) {
      EXPECT_EQ(lm->senderDate(), QDateTime::fromString("2024-01-02T10:00:00Z", Qt::ISODate));
    } else if (sortFrom == QLatin1String("received")) {
      EXPECT_EQ(lm->senderDate(), QDateTime::fromString("2024-01-03T10:00:00Z", Qt::ISODate));
    } else {
      EXPECT_GE(lm->senderDate(), before);
    }
  }
  // Neither a Message-ID nor any header text: no detail.
  MCOIMAPMessage empty;
  EXPECT_EQ(BuildImapDetail(empty, record()), nullptr);
  EXPECT_EQ(detail_rules::PriorityValue(QStringLiteral("99999999999999999999999")) > 0, true);
}

// ---- The naming plan ----

TEST(PartPlanTest, NamesAndFiles) {
  struct Case {
    const char* name;
    QList<PartSource> parts;
    QStringList names, files;
    QList<bool> internal;
  };
  const PartSource pdf{QStringLiteral("report.pdf"), {}, QStringLiteral("application/pdf"), false};
  const QList<Case> cases = {
      {"pdf and two inline images",
       {pdf, {QStringLiteral("a.png"), QStringLiteral("a@x"), QStringLiteral("image/png"), true},
        {QString(), QStringLiteral("b@x"), QStringLiteral("image/png"), true}},
       {QStringLiteral("report.pdf"), QStringLiteral("a.png"), QString()},
       {QStringLiteral("report.pdf"), QStringLiteral("a@x"), QStringLiteral("b@x")},
       {false, true, true}},
      {"inline without content id", {{QStringLiteral("c.png"), {}, QStringLiteral("image/png"), true}},
       {QStringLiteral("c.png")}, {QStringLiteral("c.png")}, {false}},
      {"bare calendar and unknown", {{{}, {}, QStringLiteral("TEXT/Calendar"), false}, {{}, {}, QStringLiteral("application/x"), false}},
       {QStringLiteral("calendar.vcs"), QStringLiteral("Unknown Name")}, {QStringLiteral("calendar.vcs"), QStringLiteral("Unknown Name")},
       {false, false}},
      {"same names", {pdf, pdf, {QStringLiteral("report_1.pdf"), {}, {}, false}},
       {QStringLiteral("report.pdf"), QStringLiteral("report.pdf"), QStringLiteral("report_1.pdf")},
       {QStringLiteral("report.pdf"), QStringLiteral("report_1.pdf"), QStringLiteral("report_1_1.pdf")}, {false, false, false}},
      {"three a.pdf", {{QStringLiteral("a.pdf"), {}, {}, false}, {QStringLiteral("a.pdf"), {}, {}, false}, {QStringLiteral("a.pdf"), {}, {}, false}},
       {QStringLiteral("a.pdf"), QStringLiteral("a.pdf"), QStringLiteral("a.pdf")},
       {QStringLiteral("a.pdf"), QStringLiteral("a_1.pdf"), QStringLiteral("a_2.pdf")}, {false, false, false}},
      {"hostile names and ids",
       {{QStringLiteral("../../x.desktop"), {}, {}, false}, {QStringLiteral(".."), {}, {}, false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), {}, {}, false}, {{}, QStringLiteral("../../x"), {}, true}},
       {QStringLiteral("../../x.desktop"), QStringLiteral(".."), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString()},
       {QStringLiteral(".._.._x.desktop"), QStringLiteral("__"), QStringLiteral("a_b"), QStringLiteral(".._.._x")},
       {false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<PartPlanEntry> plan = PlanParts(c.parts);
    ASSERT_EQ(plan.size(), c.names.size());
    for (qsizetype i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].name, c.names[i]) << i;
      EXPECT_EQ(plan[i].internal, c.internal[i]) << i;
      if (!c.files.isEmpty()) {
        EXPECT_EQ(plan[i].file, c.files[i]) << i;
      }
      EXPECT_FALSE(plan[i].file.contains(QLatin1Char('/')));
      EXPECT_NE(plan[i].file, QLatin1String(".."));
    }
  }
  // Long and bidirectional names stay one component of at most 255 bytes.
  const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
  const QString bidi = QStringLiteral("invoice") + QChar(0x202E) + QStringLiteral("fdp.exe");
  const QList<PartPlanEntry> plan = PlanParts({{longName, {}, {}, false}, {longName, {}, {}, false}, {bidi, {}, {}, false}});
  EXPECT_LE(plan[0].file.toUtf8().size(), 255);
  EXPECT_NE(plan[0].file, plan[1].file);
  EXPECT_LE(plan[1].file.toUtf8().size(), 255);
  EXPECT_FALSE(plan[2].file.contains(QLatin1Char('/')));
  // A file already in the folder is avoided by named parts, not by inline ones.
  const QList<PartPlanEntry> taken = PlanParts({pdf, {{}, QStringLiteral("i@x"), {}, true}},
                                               {QStringLiteral("report.pdf"), QStringLiteral("i@x")});
  EXPECT_EQ(taken[0].file, QLatin1String("report_1.pdf"));
  EXPECT_EQ(taken[1].file, QLatin1String("i@x"));
}

// ---- IMAP ----

TEST_F(DetailBuilders, ImapPartsInOrderWithoutFiles) {
  LightModelPtr lm = record();
  lm->setAttachmentCount(5);  // set, not added to
  const DetailPtr d = BuildImapDetail(imapMessageOf(mailText(kMixed)), lm);
  ASSERT_TRUE(d);
  const QList<AttachmentPtr> parts = d->attachments.get().value_or(QList<AttachmentPtr>());
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0]->fileName(), QLatin1String("report.pdf"));
  EXPECT_EQ(parts[0]->internalx(), 0);
  EXPECT_EQ(parts[1]->contentId(), QLatin1String("one@x"));
  EXPECT_EQ(parts[1]->internalx(), 1);
  EXPECT_EQ(parts[2]->contentId(), QLatin1String("two@x"));
  EXPECT_FALSE(parts[0]->partId().isEmpty());
  EXPECT_FALSE(parts[0]->data().has_value());
  // Each record knows its message, type and name; an unstored one has an empty path, set.
  for (const AttachmentPtr& part : parts) {
    EXPECT_EQ(part->lm(), lm);
    ASSERT_TRUE(part->path().has_value());
    EXPECT_TRUE(part->path()->isEmpty());
  }
  EXPECT_EQ(parts[0]->contentype(), QLatin1String("application/pdf"));
  EXPECT_EQ(parts[1]->contentype(), QLatin1String("image/png"));
  EXPECT_EQ(parts[1]->fileName(), QLatin1String("one.png"));
  EXPECT_EQ(parts[1]->encoding(), qint32(MCOEncodingBase64));
  EXPECT_EQ(parts[0]->contentId(), QString());
  EXPECT_EQ(lm->attachmentCount(), 1);
  EXPECT_EQ(d->xPriority.load(), 1);
  EXPECT_EQ(d->subjectExt(), QLatin1String("Parts"));
  ASSERT_TRUE(d->addr.get());
  EXPECT_EQ(d->addr.get()->mail(), QLatin1String("ann@example.com"));
  EXPECT_EQ(d->to.get()->size(), 1);
  EXPECT_TRUE(ports.settings->files().isEmpty());
  // A stored record gets paths in its row folder, still writing nothing.
  lm->setRowid(42);
  const DetailPtr stored = BuildImapDetail(imapMessageOf(mailText(kMixed)), lm);
  const QString folder = ports.settings->attachDir(nullptr) + QStringLiteral("/42/");
  EXPECT_EQ(stored->attachments.get()->at(0)->path(), folder + QStringLiteral("report.pdf"));
  EXPECT_EQ(stored->attachments.get()->at(1)->path(), folder + QStringLiteral("one@x"));
  EXPECT_TRUE(ports.settings->files().isEmpty());
}

// ---- RFC 822 ----

TEST_F(DetailBuilders, Rfc822BuildKeepsBytesAndPlacesNothingUntilStored) {
  LightModelPtr lm = record();
  const QByteArray data = mailText(kMixed);
  const DetailPtr d = BuildRfc822Detail(data, QString(), lm, false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->messageId.get(), QLatin1String("parts-1@example.com"));
  EXPECT_TRUE(d->htmlBody.get()->contains(QLatin1String("cid:one@x")));
  EXPECT_EQ(d->rfcData.get(), data);
  const QList<AttachmentPtr> parts = *d->attachments.get();
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0]->data(), QByteArray("PDF"));
  EXPECT_EQ(parts[0]->size(), 3);
  EXPECT_TRUE(parts[0]->path()->isEmpty());
  EXPECT_TRUE(parts[0]->partId().isNull());  // parsed parts keep their bytes, not a part id
  EXPECT_EQ(parts[0]->lm(), lm);
  EXPECT_TRUE(ports.settings->files().isEmpty());
  // The POP back end files a message under its UIDL.
  EXPECT_EQ(BuildRfc822Detail(data, QStringLiteral("UIDL-9"), record(), false)->messageId.get(), QLatin1String("UIDL-9"));
  // No Message-ID and no uidl: no detail (no generated id here).
  EXPECT_EQ(BuildRfc822Detail(mailText(QStringLiteral("Subject: x\n\nbody\n")), QString(), record(), false), nullptr);
  EXPECT_EQ(BuildRfc822Detail(QByteArray(), QStringLiteral("u"), record(), false), nullptr);
}

TEST_F(DetailBuilders, OpenedFileWritesIntoAPrivateFolderOnly) {
  const QString hostile = QStringLiteral(
      "From: <script>alert(1)</script> <x@example.com>\nSubject: <img src=x onerror=alert(1)>\n"
      "Message-ID: <../../x>\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m\"\n\n"
      "--m\nContent-Type: text/html\n\n<img src=\"cid:../../y\">\n"
      "--m\nContent-Type: image/png\nContent-ID: <../../y>\nContent-Disposition: inline\n\nPNG\n"
      "--m\nContent-Type: application/x-desktop\nContent-Disposition: attachment; filename=\"../../../.config/autostart/x.desktop\"\n\nEXEC\n"
      "--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n\nA\n"
      "--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n\nB\n--m--\n");
  LightModelPtr first = record();
  const DetailPtr d = BuildRfc822Detail(mailText(hostile), QStringLiteral("../../uuid"), first, true);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isEml.load());
  const QStringList files = ports.settings->files();
  ASSERT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
  const QString folder = files[0].section(QLatin1Char('/'), 0, 1);
  EXPECT_TRUE(folder.startsWith(QLatin1String("tmp/skylark-")));
  for (const QString& f : files) EXPECT_TRUE(f.startsWith(folder + QLatin1Char('/'))) << f.toStdString();
  EXPECT_EQ(d->partsFolder.get(), ports.settings->root.path() + QLatin1Char('/') + folder) << "the window that shows it removes it";
  EXPECT_TRUE(QFileInfo(ports.settings->root.path() + QLatin1Char('/') + folder).permissions() ==
              (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
  EXPECT_EQ(readFile(ports.settings->root.path() + QLatin1Char('/') + folder + QStringLiteral("/a_1.txt")), QByteArray("B"));
  // A second opening gets a folder of its own; nothing is replaced.
  ASSERT_TRUE(BuildRfc822Detail(mailText(hostile), QStringLiteral("../../uuid"), record(), true));
  EXPECT_EQ(ports.settings->files().size(), 8);
  EXPECT_EQ(first->attachmentCount(), 3);

  // A megabyte on one line is a body like any other: no file, a short excerpt.
  const QByteArray line(1 << 20, 'a');
  const DetailPtr big = BuildRfc822Detail(mailText(QStringLiteral("Subject: big\nMessage-ID: <big@x>\n\n")) + line, QString(),
                                          record(), true);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->plainBody.get()->size(), line.size());
  EXPECT_LE(big->excerptExt().size(), 260);
  EXPECT_EQ(ports.settings->files().size(), 8);
}

TEST_F(DetailBuilders, ExistingFilesAreNeverReplaced) {
  const QString path = ports.settings->root.path() + QStringLiteral("/f");
  EXPECT_TRUE(WriteNewFile(path, "one"));
  EXPECT_FALSE(WriteNewFile(path, "two"));
  EXPECT_EQ(readFile(path), QByteArray("one"));
  QFile::link(path, path + QStringLiteral("-link"));
  EXPECT_FALSE(WriteNewFile(path + QStringLiteral("-link"), "three"));
  EXPECT_EQ(readFile(path), QByteArray("one"));
}

TEST_F(DetailBuilders, APrivateFolderIsRemovedWithoutFollowingLinksAndNothingElseIs) {
  const QString root = ports.settings->root.path();
  const QString outside = root + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(WriteNewFile(outside + QStringLiteral("/keep"), "kept"));
  const QString folder = CreatePrivateFolder(root);
  ASSERT_FALSE(folder.isEmpty());
  ASSERT_TRUE(WriteNewFile(folder + QStringLiteral("/part"), "part"));
  ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/linked")));
  // Only a folder of ours, never a link to one, nor any other folder.
  ASSERT_TRUE(QFile::link(folder, root + QStringLiteral("/skylark-link")));
  EXPECT_FALSE(RemovePrivateFolder(root + QStringLiteral("/skylark-link")));
  EXPECT_FALSE(RemovePrivateFolder(outside));
  EXPECT_FALSE(RemovePrivateFolder(QString()));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/part")));
  EXPECT_TRUE(RemovePrivateFolder(folder));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(readFile(outside + QStringLiteral("/keep")), QByteArray("kept"));
}

TEST_F(DetailBuilders, EveryFixtureAndMalformedMessageBuildsOrFailsCleanly) {
  QStringList names;
  const QStringList dirs{fixtureDir(), fixtureDir() + QStringLiteral("/malformed")};
  for (const QString& dir : dirs) {
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*.eml")}, QDir::Files)) names << dir + QLatin1Char('/') + f;
  }
  ASSERT_GE(names.size(), 20);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray data = readFile(name);
    LightModelPtr lm = record();
    const DetailPtr d = BuildRfc822Detail(data, QStringLiteral("uid"), lm, true);
    if (!d) continue;
    EXPECT_EQ(d->rfcData.get(), data);
    const QList<AttachmentPtr> parts = d->attachments.get().value_or(QList<AttachmentPtr>());
    for (const AttachmentPtr& a : parts) {
      EXPECT_TRUE(a->path()->startsWith(ports.settings->tmpDir() + QStringLiteral("/skylark-"))) << a->path()->toStdString();
    }
    // The raw source reads whole, whatever its bytes.
    ASSERT_TRUE(lm->extReal());
    lm->set_realExt(d);
    const auto text = lm->rfc();
    ASSERT_TRUE(text.has_value());
    EXPECT_GE(text->size(), data.size() / 4);
  }
  for (const QString& f : ports.settings->files()) EXPECT_TRUE(f.startsWith(QLatin1String("tmp/skylark-"))) << f.toStdString();
}

TEST_F(DetailBuilders, ExcerptsOfLongBodiesAreThoseOfTheWholeBody) {
  QString html = QStringLiteral("<html><head><style>p{color:red}</style></head><body>");
  QString plain;
  for (int i = 0; i < 3000; ++i) {
    html += QStringLiteral("<p>word%1 <b>bold</b> &amp; more</p>").arg(i);
    plain += QStringLiteral("line %1 of the text\n").arg(i);
  }
  const QString headers = QStringLiteral("Subject: long\nMessage-ID: <long@x>\nContent-Type: ");
  const DetailPtr h = BuildRfc822Detail(mailText(headers + QStringLiteral("text/html\n\n") + html), QString(), record(), false);
  const DetailPtr p = BuildRfc822Detail(mailText(headers + QStringLiteral("text/plain\n\n") + plain), QString(), record(), false);
  ASSERT_TRUE(h && p);
  EXPECT_EQ(h->excerptExt(), quill::CalculateExcerpt(*h->htmlBody.get()));
  EXPECT_EQ(p->excerptExt(), quill::CalculateExcerptPlainBody(*p->plainBody.get()));
  EXPECT_FALSE(h->excerptExt().isEmpty());
}

TEST_F(DetailBuilders, RawSourceOfEightBitBytesIsText) {
  LightModelPtr lm = record();
  const QByteArray data = "Subject: caf\xe9 \xc3\xa9\r\nMessage-ID: <l@x>\r\n\r\n\xff\xfe body\r\n";
  const DetailPtr d = BuildRfc822Detail(data, QString(), lm, false);
  ASSERT_TRUE(d);
  lm->set_realExt(d);
  EXPECT_EQ(lm->rfc(), QStringLiteral("Subject: caf\u00e9 \u00e9\r\nMessage-ID: <l@x>\r\n\r\n\u00ff\u00fe body\r\n"));
  EXPECT_EQ(lm->rfcData(), data);
}

// ---- Re-parse ----

TEST_F(DetailBuilders, ExtendCases) {
  const QString signedMail = QStringLiteral(
      "From: Ann <ann@example.com>\nSubject: Signed\nMessage-ID: <s@x>\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"m\"\n\n"
      "--m\nContent-Type: text/plain\n\nhello\n"
      "--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n\nONE\n"
      "--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n\nTWO\n"
      "--m\nContent-Type: application/pgp-signature\nContent-Disposition: attachment; filename=\"sig.asc\"\n\nSIG\n--m--\n");
  LightModelPtr lm = record();
  lm->setRowid(5);
  DetailPtr first = BuildRfc822Detail(mailText(signedMail), QString(), lm, false);
  ASSERT_TRUE(first);
  first->isExpanded.store(true);
  first->isShowingFull.store(true);
  lm->set_realExt(first);
  EXPECT_EQ(lm->attachmentCount(), 3);

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ExtendDetail(mailText(signedMail), lm, 2, {QStringLiteral("application/pgp-signature")}));
    const DetailPtr d = lm->_realExt();
    ASSERT_NE(d, first);
    const QList<AttachmentPtr> parts = *d->attachments.get();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]->fileName(), QLatin1String("a.pdf"));
    EXPECT_NE(parts[0]->path(), parts[1]->path());  // one file each
    EXPECT_TRUE(d->isExpanded.load());
    EXPECT_TRUE(d->isShowingFull.load());
    EXPECT_FALSE(d->fullLoaded.load());
    EXPECT_EQ(lm->attachmentCount(), 2);  // set anew, never grows
  }
  EXPECT_EQ(readFile(ports.settings->attachDir(nullptr) + QStringLiteral("/5/a_1.pdf")), QByteArray("TWO"));
  EXPECT_EQ(ports.settings->files().size(), 2);  // the second round reused the files

  // A decrypted inner message without From or Subject keeps the outer identity; its parts go to
  // a private folder, never beside the stored mail.
  const QString inner = QStringLiteral(
      "Content-Type: multipart/mixed; boundary=\"i\"\n\n--i\nContent-Type: text/plain\n\nsecret text\n"
      "--i\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"clear.pdf\"\n\nCLEAR\n--i--\n");
  ASSERT_TRUE(ExtendDetail(mailText(inner), lm, 1, {}));
  const DetailPtr dec = lm->_realExt();
  EXPECT_EQ(dec->messageId.get(), QLatin1String("s@x"));
  EXPECT_EQ(dec->subjectExt(), QLatin1String("Signed"));
  EXPECT_EQ(dec->addr.get()->mail(), QLatin1String("ann@example.com"));
  EXPECT_TRUE(dec->plainBody.get()->contains(QLatin1String("secret text")));
  const QString path = dec->attachments.get()->at(0)->path().value_or(QString());
  EXPECT_TRUE(path.startsWith(ports.settings->tmpDir() + QStringLiteral("/skylark-"))) << path.toStdString();
  EXPECT_EQ(readFile(path), QByteArray("CLEAR"));

  // A plain re-parse writes nothing and points at the stored message's files.
  ASSERT_TRUE(ExtendDetail(mailText(signedMail), lm, 0, {}));
  EXPECT_EQ(lm->_realExt()->attachments.get()->at(1)->path(), ports.settings->attachDir(nullptr) + QStringLiteral("/5/a_1.pdf"));
  EXPECT_EQ(lm->attachmentCount(), 3);

  // Bytes without a parser leave the record as it was.
  const DetailPtr plainReparse = lm->_realExt();
  EXPECT_FALSE(ExtendDetail(QByteArray(), lm, 1, {}));
  EXPECT_EQ(lm->_realExt(), plainReparse);
}

}  // namespace
}  // namespace skylark
