// The composer window, offscreen, over the program's outbox against the loopback servers: a new
// message, a reply, a reply to all and a forward, each written and sent through the window,
// reach the SMTP server with the From, To, Cc, In-Reply-To and References of their kind, the
// forward with the message's file. A forward saved twice with Ctrl+S and closed with Save leaves
// one copy in Drafts, with its file; reopened from the outbox and sent, it leaves none in Drafts,
// one copy in Sent, and goes with its file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEnginePage>

#include "AppOutboxDraftsFixture.h"
#include "accounts/SignatureList.h"
#include "app/outbox/AppComposerPorts.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/EditorWebView.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/MCOMessageParser.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KTokenField.h"
#include "platform/web/TestWebProfile.h"
#include "support/ComposerBody.h"

namespace skylark {
namespace {

namespace ct = composer_type;
using draftstest::pump;

constexpr int kUser = 171;

// A header of the message, its folded lines joined.
QString headerOf(const QByteArray& message, const QString& name) {
  const qsizetype end = message.indexOf("\r\n\r\n");
  QString head = QString::fromUtf8(message.left(end < 0 ? message.size() : end));
  head.replace(QRegularExpression(QStringLiteral("\r\n[ \t]+")), QStringLiteral(" "));
  const QRegularExpression line(QStringLiteral("^%1:[ \t]*(.*)$").arg(QRegularExpression::escape(name)),
                                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  const auto match = line.match(head.remove(u'\r'));
  return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The message the SMTP server recorded that holds the text; empty when none does yet.
QByteArray spooledWith(const QByteArray& text) {
  const QDir spool(testing::TestServers::get().smtpSpool);
  for (const QString& name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
    QFile f(spool.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray data = f.readAll();
    if (data.contains(text)) return data;
  }
  return {};
}

class ComposerWindowServers : public draftstest::OutboxOnServers {
 public:
  ComposerWindowServers() { user = kUser; }

  QString report;  // a file the forwarded message has on this computer
  QTemporaryDir files;

  ComposerController::Ports ports() {
    ComposerController::Ports p;
    p.web = testing::testWebProfile();
    p.outbox = std::make_shared<AppComposerOutbox>(outbox);
    p.world = [a = account] {
      ReplyWorld w;
      w.lookUp = [a](const QString& mail) {
        AccountsController::MailMatch m;
        if (mail.compare(a->mail(), Qt::CaseInsensitive) == 0) m.account = a;
        return m;
      };
      w.realAccounts = {a};
      w.selected = a;
      return w;
    };
    p.dataFolder = outbox->store()->folder();
    p.autosaveInterval = std::chrono::hours(1);  // the test saves with the keys
    return p;
  }
  // The message answered or forwarded: from `sender`, to this account and Bob, Cc Carol, with
  // a file when asked.
  LightModelPtr original(const QString& sender, bool withFile) {
    LightModelPtr m = LightModel::initVoidExtended();
    m->setIsLocal(false);  // a message of a server folder
    m->setAcc(account);
    const DetailPtr d = m->extReal();
    d->_subject.set(QStringLiteral("Plans"));
    d->addr.set(AddressModel::initWithMailName(sender, QStringLiteral("Ann Sender")));
    d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(address(), QString()),
                                AddressModel::initWithMailName(QStringLiteral("bob@example.org"), QStringLiteral("Bob"))});
    d->cc.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("carol@example.org"), QString())});
    d->messageId.set(QStringLiteral("<plans@example.org>"));
    d->reference.set(QStringList{QStringLiteral("<root@example.org>")});
    d->plainBody.set(QStringLiteral("Shall we meet at noon?"));
    if (withFile) {
      report = files.filePath(QStringLiteral("report.pdf"));
      QFile f(report);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4 the quarterly report") > 0);
      auto a = std::make_shared<AttachmentModel>();
      a->setInternalx(0);
      a->setFileName(QStringLiteral("report.pdf"));
      a->setPath(report);
      d->attachments.set(QList<AttachmentPtr>{a});
      d->fullLoaded = true;  // as a message whose body was read
    }
    return m;
  }
  // A window for the type, shown, once its first content is whole.
  ComposerWindow* window(qint64 type, const LightModelPtr& message) {
    auto* w = new ComposerWindow(ports(), type, message, QString());
    w->show();
    EXPECT_TRUE(pump([&] { return w->controller()->contentComplete(); }));
    return w;
  }
  // Types at the start of the body, as a user begins a reply above the quote.
  static void typeAtTop(ComposerWindow* w, const QString& text) {
    QWidget* body = testing::composerTypingTarget(w);
    QTest::keyClick(body, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(body, text);
    // The page takes keys on its own time: the text is in once the editor reads it back.
    EXPECT_TRUE(pump([&] { return testing::composerBodyText(w).contains(text, Qt::CaseInsensitive); }));
  }
  // Ctrl+Return in the body; true once the window went.
  static bool sendWithKeys(ComposerWindow* w) {
    QPointer<ComposerWindow> shown(w);
    QTest::keyClick(testing::composerTypingTarget(w), Qt::Key_Return, Qt::ControlModifier);
    return pump([&] { return !shown || !shown->isVisible(); });
  }
};

struct TypeCase {
  const char* name;
  qint64 type;
  bool typedTo;  // the recipient is typed (new, forward); else the reply rules fill it
  bool answers;  // In-Reply-To and References name the original
  bool all;      // the original's other recipients, Bob and Carol, are among To and Cc
  bool file;     // the original's file goes with it
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class ComposerWindowSends : public ComposerWindowServers, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ComposerWindowSends, TheMessageReachesTheServerWithTheHeadersOfItsKind) {
  SKYLARK_REQUIRE_SERVERS();
  const TypeCase& c = GetParam();
  makeFolders(QStringLiteral("Window ") + QString::fromLatin1(c.name));
  open();
  const QString sender = accountstest::recipient(QStringLiteral("ann"));
  const QString typed = accountstest::recipient(QStringLiteral("typed"));
  const LightModelPtr m = c.type == ct::kNew ? nullptr : original(sender, c.file);
  ComposerWindow* w = window(c.type, m);
  if (c.typedTo) QTest::keyClicks(w->header()->to(), typed);
  if (c.type == ct::kNew) QTest::keyClicks(w->header()->subject(), QStringLiteral("Plans"));
  const QString text = QStringLiteral("Written in the window as a %1, %2.").arg(QString::fromLatin1(c.name), typed);
  typeAtTop(w, text);
  if (c.file) {
    ASSERT_TRUE(pump([&] { return w->controller()->attachmentPaths().size() == 1; }));
  }
  ASSERT_TRUE(sendWithKeys(w)) << "the window stayed after Send";

  QByteArray data;
  ASSERT_TRUE(pump([&] { return !(data = spooledWith(text.toUtf8())).isEmpty(); })) << "never received";
  EXPECT_TRUE(data.contains(text.toUtf8()));
  EXPECT_TRUE(headerOf(data, QStringLiteral("From")).contains(address())) << headerOf(data, QStringLiteral("From")).toStdString();
  const QString to = headerOf(data, QStringLiteral("To"));
  EXPECT_TRUE(to.contains(c.typedTo ? typed : sender)) << to.toStdString();
  EXPECT_FALSE(to.contains(address())) << "never to this account itself";
  const QString cc = headerOf(data, QStringLiteral("Cc"));
  const QString others = to + QLatin1Char(' ') + cc;
  EXPECT_EQ(others.contains(QStringLiteral("bob@example.org")) && others.contains(QStringLiteral("carol@example.org")), c.all)
      << others.toStdString();
  EXPECT_FALSE(cc.contains(address()));
  const QString inReplyTo = headerOf(data, QStringLiteral("In-Reply-To"));
  const QString references = headerOf(data, QStringLiteral("References"));
  if (c.answers) {
    EXPECT_EQ(inReplyTo, QStringLiteral("<plans@example.org>"));
    EXPECT_EQ(references, QStringLiteral("<root@example.org> <plans@example.org>"));
    EXPECT_TRUE(headerOf(data, QStringLiteral("Subject")).startsWith(QStringLiteral("Re: ")));
    EXPECT_TRUE(data.contains("> Shall we meet at noon?")) << "the quote went with it";
  } else {
    EXPECT_TRUE(inReplyTo.isEmpty()) << inReplyTo.toStdString();
    EXPECT_TRUE(references.isEmpty()) << references.toStdString();
  }
  EXPECT_EQ(data.contains("filename=\"report.pdf\"") || data.contains("filename=report.pdf"), c.file);
  if (c.file) {
    EXPECT_TRUE(data.contains(QByteArray("%PDF-1.4 the quarterly report").toBase64().left(16)));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ComposerWindowSends,
                         ::testing::Values(TypeCase{"New", ct::kNew, true, false, false, false},
                                           TypeCase{"Reply", ct::kReply, false, true, false, false},
                                           TypeCase{"ReplyAll", ct::kReplyAll, false, true, true, false},
                                           TypeCase{"Forward", ct::kForward, true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposerWindowServers, SaveSaveAndCloseWithSaveLeaveOneDraftWithItsFileAndSentNoneAndOneSentCopy) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Window Drafts Round"));
  open();
  const QString typed = accountstest::recipient(QStringLiteral("forwarded"));
  ComposerWindow* w = window(ct::kForward, original(accountstest::recipient(QStringLiteral("ann")), true));
  ASSERT_TRUE(pump([&] { return w->controller()->attachmentPaths().size() == 1; }));
  QTest::keyClicks(w->header()->to(), typed);
  const auto saveWithKeys = [&](const QString& text) {
    typeAtTop(w, text);
    QTest::keyClick(testing::composerTypingTarget(w), Qt::Key_S, Qt::ControlModifier);
    return pump([&] { return w->controller()->savedWhere() == 2 && !w->controller()->edited(); });
  };
  ASSERT_TRUE(saveWithKeys(QStringLiteral("first save "))) << "Ctrl+S did not save the draft to the server";
  ASSERT_EQ(inFolder(drafts).size(), 1);
  ASSERT_TRUE(saveWithKeys(QStringLiteral("second save ")));
  ASSERT_EQ(inFolder(drafts).size(), 1) << "the second save replaces the first";
  const qint64 rowid = w->controller()->draftRowid();
  ASSERT_GT(rowid, 0);

  // Typed on, then closed: the question, answered Save.
  typeAtTop(w, QStringLiteral("closed with save "));
  QPointer<ComposerWindow> shown(w);
  w->close();
  ASSERT_TRUE(pump([&] { return shown && shown->question(); })) << "closing over an edit asks";
  shown->question()->pressButton(0);
  ASSERT_TRUE(pump([&] { return !shown; })) << "the window stayed after Save";
  const QList<QByteArray> there = inFolder(drafts);
  ASSERT_EQ(there.size(), 1) << "one copy in Drafts";
  // The first letter typed into the forward's empty part became its capital.
  EXPECT_TRUE(there.first().contains("closed with save second save First save"));
  EXPECT_TRUE(there.first().contains("report.pdf")) << "the draft's copy carries the file";

  // Reopened from the outbox, as the Drafts list opens it: its file is there, taken over.
  const LightModelPtr draft = outbox->store()->model(rowid);
  ASSERT_TRUE(draft && draft->isLocal());
  ComposerWindow* again = window(ct::kEditDraft, draft);
  EXPECT_EQ(again->controller()->draftRowid(), rowid);
  ASSERT_EQ(again->controller()->attachmentPaths().size(), 1);
  EXPECT_EQ(QFileInfo(again->controller()->attachmentPaths().first()).fileName(), QStringLiteral("report.pdf"));
  EXPECT_TRUE(testing::composerBodyText(again).startsWith(QStringLiteral("closed with save second save First save"))) << testing::composerBodyText(again).toStdString();
  ASSERT_TRUE(sendWithKeys(again));
  QByteArray data;
  ASSERT_TRUE(pump([&] { return accountstest::spooled(typed, &data); })) << "never received";
  EXPECT_TRUE(data.contains("filename=\"report.pdf\"") || data.contains("filename=report.pdf"));
  ASSERT_TRUE(pump([&] { return !outbox->store()->row(rowid); })) << "sent, copied and done";
  EXPECT_TRUE(inFolder(drafts).isEmpty()) << "no draft once sent";
  EXPECT_EQ(inFolder(sent).size(), 1) << "one copy in Sent";
}

// A reply with a bold word and a pasted picture reaches the SMTP server with both: the word bold in
// its HTML, the picture as a related part the HTML names by "cid:", and no address of the
// editor's own or path of this computer in it.
// The fixture on a mailbox of its own, which no other test uses.
template <int kMailbox>
class OnOwnMailbox : public ComposerWindowServers {
 public:
  OnOwnMailbox() { user = kMailbox; }
};
using ComposerWindowRich = OnOwnMailbox<229>;

TEST_F(ComposerWindowRich, AReplyWithABoldWordAndAPastedImageArrivesWithBothTheImageAsACidPart) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Window Rich Reply"));
  open();
  ComposerWindow* w = window(ct::kReply, original(accountstest::recipient(QStringLiteral("ann")), false));
  auto* editor = qobject_cast<EditorWebView*>(w->body());
  ASSERT_TRUE(editor) << "the body is not the rich editor";
  const QString text = QStringLiteral("Rich reply %1").arg(QDateTime::currentMSecsSinceEpoch());
  typeAtTop(w, text + QLatin1Char(' '));
  QWidget* body = testing::composerTypingTarget(w);
  QTest::keyClick(body, Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(body, QStringLiteral("boldly"));
  QTest::keyClick(body, Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(body, QStringLiteral(" pictured: "));
  QImage picture(24, 12, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QApplication::clipboard()->setImage(picture);
  QSignalSpy pasted(editor, &EditorWebView::pasted);
  editor->paste();
  ASSERT_TRUE(pump([&] { return pasted.count() == 1; })) << "the paste never went in";
  ASSERT_TRUE(pump([&] {
    std::optional<QString> html;
    editor->finalHtml([&](const QString& h) { html = h; });
    return pump([&] { return html.has_value(); }) && html->contains(QStringLiteral("skylark-edit://"));
  })) << "the picture is not in the body";
  ASSERT_TRUE(sendWithKeys(w)) << "the window stayed after Send";

  QByteArray data;
  ASSERT_TRUE(pump([&] { return !(data = spooledWith(text.toUtf8())).isEmpty(); })) << "never received";
  EXPECT_FALSE(data.contains("skylark-edit")) << "no address of the editor's own leaves";
  EXPECT_FALSE(data.contains("file:")) << "no file URL leaves";
  const auto parsed = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parsed);
  const QString html = parsed->htmlBodyRendering();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("<b>boldly</b>|<strong>boldly</strong>")).match(html).hasMatch()) << html.toStdString();
  const auto inlineParts = parsed->htmlInlineAttachments();
  ASSERT_EQ(inlineParts.size(), 1) << data.left(4000).toStdString();
  EXPECT_EQ(inlineParts.first()->mimeType(), QStringLiteral("image/png"));
  EXPECT_FALSE(inlineParts.first()->contentID().isEmpty());
  EXPECT_TRUE(html.contains(QStringLiteral("cid:") + inlineParts.first()->contentID())) << html.toStdString();
  EXPECT_TRUE(data.contains("multipart/related"));
}

// A new message whose account's default signature has a picture: the window draws the picture
// in the body, and the message reaches the SMTP server with it as a related part the HTML names
// by "cid:", and no signature address in it.
using ComposerWindowSignature = OnOwnMailbox<254>;

TEST_F(ComposerWindowSignature, ASignaturesPictureIsDrawnInTheBodyAndArrivesAsACidPart) {
  SKYLARK_REQUIRE_SERVERS();
  makeFolders(QStringLiteral("Window Signature"));
  open();
  SignatureList& list = account->signatureControllerx();
  list.calculateSignaturePath(files.path(), address());
  const SignaturePtr s = SignatureModel::initSign(address(), QStringLiteral("Ann"), QStringLiteral("Pictured"));
  s->attachments = {QStringLiteral("mark.png")};
  s->html = QStringLiteral("<div>Ann of the garden <img src=\"%1\" alt=\"mark\"></div>").arg(s->imageUrl(QStringLiteral("mark.png")));
  s->defaultSign = true;
  list.AddSignatureRam(s);
  ASSERT_TRUE(QDir().mkpath(list.imageFolder(*s)));
  QImage mark(11, 7, QImage::Format_RGB32);
  mark.fill(Qt::darkMagenta);
  ASSERT_TRUE(mark.save(QDir(list.imageFolder(*s)).filePath(QStringLiteral("mark.png")), "PNG"));

  ComposerWindow* w = window(ct::kNew, nullptr);
  auto* editor = qobject_cast<EditorWebView*>(w->body());
  ASSERT_TRUE(editor) << "the body is not the rich editor";
  const auto drawn = [&] {
    std::optional<QVariant> size;
    editor->page()->runJavaScript(QStringLiteral("(function(){var i=document.querySelector('#skylark-signature img');"
                                                 "return i&&i.complete?i.naturalWidth+'x'+i.naturalHeight:'';})()"),
                                  QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { size = v; });
    return pump([&] { return size.has_value(); }) ? size->toString() : QString();
  };
  EXPECT_TRUE(pump([&] { return drawn() == QStringLiteral("11x7"); })) << drawn().toStdString();
  QTest::keyClicks(w->header()->to(), accountstest::recipient(QStringLiteral("typed")));
  QTest::keyClicks(w->header()->subject(), QStringLiteral("Signed"));
  const QString text = QStringLiteral("Signed with a picture %1").arg(QDateTime::currentMSecsSinceEpoch());
  typeAtTop(w, text);
  ASSERT_TRUE(sendWithKeys(w)) << "the window stayed after Send";

  QByteArray data;
  ASSERT_TRUE(pump([&] { return !(data = spooledWith(text.toUtf8())).isEmpty(); })) << "never received";
  EXPECT_FALSE(data.contains("skylark-sig")) << "no signature address leaves";
  const auto parsed = MCOMessageParser::messageParserWithData(data);
  ASSERT_TRUE(parsed);
  const QString html = parsed->htmlBodyRendering();
  EXPECT_TRUE(html.contains(QStringLiteral("Ann of the garden"))) << html.toStdString();
  const auto inlineParts = parsed->htmlInlineAttachments();
  ASSERT_EQ(inlineParts.size(), 1) << data.left(4000).toStdString();
  EXPECT_EQ(inlineParts.first()->mimeType(), QStringLiteral("image/png"));
  EXPECT_FALSE(inlineParts.first()->contentID().isEmpty());
  EXPECT_TRUE(html.contains(QStringLiteral("cid:") + inlineParts.first()->contentID())) << html.toStdString();
  EXPECT_EQ(QImage::fromData(inlineParts.first()->data()).size(), QSize(11, 7));
}

}  // namespace
}  // namespace skylark
