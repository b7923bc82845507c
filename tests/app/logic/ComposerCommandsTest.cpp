// Links, the "compose" and "send" commands, files and replies turned into composer documents;
// what outside input gets: escaped text, no files from outside the share folder, no sending.
#include "app/logic/ComposerCommands.h"
#include "platform/foundation/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "LogicTestPorts.h"
#include "accounts/AccountReferences.h"
#include "accounts/AccountTestSupport.h"
#include "app/logic/DocumentTypes.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "support/HeldQueue.h"

namespace skylark {
namespace {

// Flattens an address list for comparison. An unset list and an empty one both give an empty
// result, while an address without a mail part stays as an empty string, so it still shows up as
// an extra entry.
QStringList mails(const std::optional<QList<AddressPtr>>& list) {
  QStringList out;
  for (const AddressPtr& a : list.value_or(QList<AddressPtr>())) out.append(a->mail().value_or(QString()));
  return out;
}

// Does the same for the attachments' paths. It reads the extended detail directly, so the message
// must have one.
QStringList paths(const LightModelPtr& m) {
  QStringList out;
  for (const AttachmentPtr& a : m->extReal()->attachments.get().value_or(QList<AttachmentPtr>()))
    out.append(a->path().value_or(QString()));
  return out;
}

struct Fixture {
  std::shared_ptr<logictest::Windows> windows = std::make_shared<logictest::Windows>();
  std::shared_ptr<logictest::Answers> dialogs = std::make_shared<logictest::Answers>();
  QStringList notices;
  QList<std::pair<int, LightModelPtr>> quickReplies;
  int sends = 0;
  QTemporaryDir dir;
  QList<qint64> writtenRows;  // the local drafts an open composer writes, by row
  QList<qint64> raised;
  std::shared_ptr<ComposerCommands> owned = std::make_shared<ComposerCommands>(hooks());
  ComposerCommands& commands = *owned;

  // Tests also call this again for a second set of hooks, override one or two and build their own
  // ComposerCommands from it. Notices, windows and counts still land in this fixture. Calling it
  // twice is harmless, since mkpath accepts a folder that already exists.
  ComposerCommands::Hooks hooks() {
    ComposerCommands::Hooks h;
    h.windows = windows;
    h.dialogs = dialogs;
    h.notice = [this](const QString& t) { notices.append(t); };
    // Quick replies are preferred by default, so a reply opens a window only when a test forces
    // it.
    h.prefersQuickReply = [](const LightModelPtr&) { return true; };
    h.replyAllPreferred = [] { return false; };
    h.quickReply = [this](int kind, const LightModelPtr& m) { quickReplies.append({kind, m}); };
    h.directlySend = [this](const AccountNameMail&, const LightModelPtr&) {
      ++sends;
      return Error();
    };
    // Returning true tells the caller that an open composer already writes this draft and has been
    // brought forward. Returning false leaves the caller to open the draft itself.
    h.raiseComposerOf = [this](const LightModelPtr& m) {
      if (!writtenRows.contains(m->rowid())) return false;
      raised << m->rowid();
      return true;
    };
    h.shareFolder = dir.filePath(QStringLiteral("Share"));
    QDir().mkpath(h.shareFolder);
    return h;
  }
  QString share(const QString& name) const { return dir.filePath(QStringLiteral("Share/") + name); }
};

// As a void helper with an ASSERT, it ends only itself when the file cannot be opened; the calling
// test goes on.
void write(const QString& path, const QByteArray& bytes = "data") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(ComposerCommands, AddressListsTable) {
  struct Case {
    QString text;
    QStringList expected;
  } const cases[] = {
      {QStringLiteral("a@example.org"), {QStringLiteral("a@example.org")}},
      {QStringLiteral("Ann <ann@example.org>;bob@example.org"), {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}},
      // "," wins over ";": the text is split only at ",".
      {QStringLiteral("a@example.org;b@example.org,c@example.org"), {QStringLiteral("a@example.org;b@example.org"), QStringLiteral("c@example.org")}},
      {QStringLiteral("a@example.org,,b@example.org"), {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}},
      {QString(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mails(ComposerCommands::AddrForMailtoString(c.text)), c.expected) << qPrintable(c.text);
}

// Only http, https and ftp addresses become links; other schemes stay text. The href is written in
// single quotes, so an apostrophe has to end the link and be escaped, or the text after it could
// add attributes to the tag. A full stop that closes a sentence stays outside the link, and "&" is
// escaped both in the href and in the visible text.
TEST(ComposerCommands, PlainTextBecomesEscapedHtml) {
  struct Case {
    QString text;
    QString html;
  } const cases[] = {
      {QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")},
      {QStringLiteral("a\nb"), QStringLiteral("a<br>b")},
      {QStringLiteral("see https://example.org/a?b=1&c=2."),
       QStringLiteral("see <a href='https://example.org/a?b=1&amp;c=2'>https://example.org/a?b=1&amp;c=2</a>.")},
      {QStringLiteral("ftp://files.example.org/x and http://e.org"),
       QStringLiteral("<a href='ftp://files.example.org/x'>ftp://files.example.org/x</a> and <a href='http://e.org'>http://e.org</a>")},
      // A link inside a longer one is not wrapped twice.
      {QStringLiteral("http://e.org http://e.org/more"),
       QStringLiteral("<a href='http://e.org'>http://e.org</a> <a href='http://e.org/more'>http://e.org/more</a>")},
      {QStringLiteral("javascript:alert(1)"), QStringLiteral("javascript:alert(1)")},
      {QStringLiteral("http://e.org/'onmouseover='x"), QStringLiteral("<a href='http://e.org/'>http://e.org/</a>&#39;onmouseover=&#39;x")},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposerCommands::htmlFromPlainText(c.text), c.html) << qPrintable(c.text);
}

// Field names are matched without regard to case, as the SUBJECT row shows, and a "to" field fills
// the recipients when the part before "?" has none. The body goes through the same conversion as
// plain text, so markup in a link arrives as visible characters.
TEST(ComposerCommands, MailtoTable) {
  Fixture f;
  struct Case {
    QString url;
    QStringList to, cc;
    std::optional<QString> subject;
    QString body;
  } const cases[] = {
      {QStringLiteral("mailto:ann@example.org"), {QStringLiteral("ann@example.org")}, {}, std::nullopt, QString()},
      {QStringLiteral("mailto:ann@example.org?SUBJECT=Hello%20there&body=one%0Atwo"), {QStringLiteral("ann@example.org")}, {},
       QStringLiteral("Hello there"), QStringLiteral("one<br>two")},
      // Decoded once: "%25" is a percent sign, not the start of another escape.
      {QStringLiteral("mailto:a@example.org?subject=100%2541"), {QStringLiteral("a@example.org")}, {}, QStringLiteral("100%41"), QString()},
      // No address, subject or body: the link itself is the body, as text.
      {QStringLiteral("mailto:?cc=c@example.org"), {}, {QStringLiteral("c@example.org")}, std::nullopt,
       QStringLiteral("mailto:?cc=c@example.org")},
      {QStringLiteral("mailto:?to=t@example.org&subject=x"), {QStringLiteral("t@example.org")}, {}, QStringLiteral("x"), QString()},
      {QStringLiteral("mailto:a@example.org?body=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"), {QStringLiteral("a@example.org")}, {},
       std::nullopt, QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")},
      {QStringLiteral("mailto:a@example.org?body=%3Ca%20href%3D%22javascript%3Ax%22%3Eclick%3C%2Fa%3E"), {QStringLiteral("a@example.org")},
       {}, std::nullopt, QStringLiteral("&lt;a href=&quot;javascript:x&quot;&gt;click&lt;/a&gt;")},
      {QStringLiteral("mailto:"), {}, {}, std::nullopt, QStringLiteral("mailto:")},
  };
  // Unset and empty values are compared as equal here, so the table does not tell a missing
  // subject or body from an empty one.
  for (const Case& c : cases) {
    const LightModelPtr m = f.commands.MessageForMailto(c.url);
    const DetailPtr ext = m->extReal();
    EXPECT_EQ(mails(ext->to.get()), c.to) << qPrintable(c.url);
    EXPECT_EQ(mails(ext->cc.get()), c.cc) << qPrintable(c.url);
    EXPECT_EQ(ext->_subject.get().value_or(QString()), c.subject.value_or(QString())) << qPrintable(c.url);
    EXPECT_EQ(ext->htmlBody.get().value_or(QString()), c.body) << qPrintable(c.url);
  }
}

// The composer type travels in the document's payload rather than in the message. The payloads
// list runs parallel to the list of open windows.
TEST(ComposerCommands, MailtoOpensAComposerOfTypeSix) {
  Fixture f;
  f.commands.NewWindowMessageForMailto(QStringLiteral("mailto:ann@example.org"));
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->open[0].typeId, kDocumentTypeComposer);
  EXPECT_EQ(f.windows->payloads[0].fields.value(kComposerTypeField).toLongLong(), ComposerType::FromLink);
}

TEST(ComposerCommands, MailLinkRefusesScriptLinks) {
  Fixture f;
  // The apostrophe is escaped because the href is enclosed in single quotes.
  EXPECT_EQ(f.commands.MessageForMailLink(QStringLiteral("Page"), QStringLiteral("https://e.org/'x"))->extReal()->htmlBody.get(),
            QStringLiteral("<a href='https://e.org/&#39;x'>Page</a>"));
  // A script address is not dropped: it follows the escaped title as plain text, so the user can
  // still see what the link was.
  EXPECT_EQ(f.commands.MessageForMailLink(QStringLiteral("<b>"), QStringLiteral("javascript:alert(1)"))->extReal()->htmlBody.get(),
            QStringLiteral("&lt;b&gt; javascript:alert(1)"));
  // No link: the title only.
  const LightModelPtr m = f.commands.MessageForMailLink(QStringLiteral("Only"), QString());
  EXPECT_EQ(m->extReal()->_subject.get(), QStringLiteral("Only"));
  EXPECT_FALSE(m->extReal()->htmlBody.get().has_value() && !m->extReal()->htmlBody.get()->isEmpty());
}

// An empty result means refused; otherwise the path may be attached. The outside file really
// exists, so its refusal is about the place and not about a missing file. The link inside Share
// and the path through "sub/.." both end at that file, so a check on the path's beginning alone
// would let them through.
TEST(ComposerCommands, AttachablePaths) {
  Fixture f;
  write(f.share(QStringLiteral("report.pdf")));
  const QString outside = f.dir.filePath(QStringLiteral("id_rsa"));
  write(outside, "secret");
  QFile::link(outside, f.share(QStringLiteral("link")));
  QDir().mkpath(f.share(QStringLiteral("sub")));
  const QString share = f.dir.filePath(QStringLiteral("Share"));
  EXPECT_FALSE(ComposerCommands::attachablePath(f.share(QStringLiteral("report.pdf")), share).isEmpty());
  EXPECT_TRUE(ComposerCommands::attachablePath(outside, share).isEmpty());
  EXPECT_TRUE(ComposerCommands::attachablePath(QDir::homePath() + QStringLiteral("/.ssh/id_rsa"), share).isEmpty());
  EXPECT_TRUE(ComposerCommands::attachablePath(QStringLiteral("~/.ssh/id_rsa"), share).isEmpty());
  EXPECT_TRUE(ComposerCommands::attachablePath(f.share(QStringLiteral("link")), share).isEmpty());
  EXPECT_TRUE(ComposerCommands::attachablePath(f.share(QStringLiteral("sub/../../id_rsa")), share).isEmpty());
  // A folder is refused even though it lies inside Share.
  EXPECT_TRUE(ComposerCommands::attachablePath(f.share(QStringLiteral("sub")), share).isEmpty());
}

TEST(ComposerCommands, ComposeFromAPublicLinkAttachesNothingAndSaysSo) {
  Fixture f;
  write(f.share(QStringLiteral("report.pdf")));
  // Decoded, the link asks for /home/u/.ssh/id_rsa and for the report under Share. The recipient
  // ends in an encoded semicolon, which must not produce a second, empty address.
  const QString url = QStringLiteral("skylark://compose?to=a%40example.org%3B&subject=Hi&attachment_0=%2Fhome%2Fu%2F.ssh%2Fid_rsa&attachment_1=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(f.share(QStringLiteral("report.pdf"))));
  f.commands.NewWindowMessageForCompose(url, CommandOrigin::Public);
  ASSERT_EQ(f.windows->open.size(), 1);
  // The same link is opened twice with different origins. Coming from a public link, even the file
  // under Share is left out, and a single notice covers what was not attached.
  EXPECT_TRUE(paths(f.windows->open[0].message).isEmpty());
  ASSERT_EQ(f.notices.size(), 1);
  EXPECT_TRUE(f.notices[0].contains(QStringLiteral("/home/u/.ssh/id_rsa")));

  // From the companions' channel only the file under Share comes along.
  f.notices.clear();
  f.commands.NewWindowMessageForCompose(url, CommandOrigin::Extension);
  ASSERT_EQ(f.windows->open.size(), 2);
  // The attached path is the resolved one, so the expectation is made canonical too; a temporary
  // folder may itself be reached through a symbolic link.
  EXPECT_EQ(paths(f.windows->open[1].message), QStringList{QFileInfo(f.share(QStringLiteral("report.pdf"))).canonicalFilePath()});
  EXPECT_EQ(mails(f.windows->open[1].message->extReal()->to.get()), QStringList{QStringLiteral("a@example.org")});
  ASSERT_EQ(f.notices.size(), 1);
}

// The compose companion's files come from a request folder of ShareFull; the folder's own files,
// a folder and anything outside are not taken.
TEST(ComposerCommands, CompanionFilesComeFromARequestFolderOfShareFull) {
  Fixture f;
  // The hooks name only the Share folder; ShareFull is created beside it in the same parent.
  const QString full = f.dir.filePath(QStringLiteral("ShareFull"));
  QDir().mkpath(full + QStringLiteral("/r1/sub"));
  write(full + QStringLiteral("/r1/minutes.txt"));
  write(full + QStringLiteral("/loose.txt"));
  const auto encoded = [](const QString& p) { return QString::fromLatin1(QUrl::toPercentEncoding(p)); };
  // Three candidates: a file inside the request folder r1, a file directly in ShareFull and a
  // folder inside r1. Only the first is taken.
  const QString url = QStringLiteral("skylark://compose?attachment_0=") + encoded(full + QStringLiteral("/r1/minutes.txt")) +
                      QStringLiteral("&attachment_1=") + encoded(full + QStringLiteral("/loose.txt")) +
                      QStringLiteral("&attachment_2=") + encoded(full + QStringLiteral("/r1/sub"));
  f.commands.NewWindowMessageForCompose(url, CommandOrigin::Extension);
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(paths(f.windows->open[0].message), QStringList{QFileInfo(full + QStringLiteral("/r1/minutes.txt")).canonicalFilePath()});
  // Both refusals are gathered into one notice, which has to name each of them.
  ASSERT_EQ(f.notices.size(), 1);
  EXPECT_TRUE(f.notices[0].contains(QStringLiteral("loose.txt"))) << qPrintable(f.notices[0]);
  EXPECT_TRUE(f.notices[0].contains(QStringLiteral("r1/sub"))) << qPrintable(f.notices[0]);
}

TEST(ComposerCommands, ComposeBodies) {
  Fixture f;
  // Fills a fresh message straight from a query, without opening a window, so that only the origin
  // and the fields decide the body.
  const auto body = [&](const QString& query, CommandOrigin origin) {
    const LightModelPtr m = LightModel::initVoidExtended();
    f.commands.FillFromExtensionMessage(m, ExtensionMessage::ExtensionMessageWithUrl(QStringLiteral("skylark://compose?") + query), origin);
    return m->extReal()->htmlBody.get().value_or(QString());
  };
  // From the extension, HTML is kept as markup and wins over the plain body given beside it. From
  // a public link the same HTML is escaped, so it appears as text.
  EXPECT_EQ(body(QStringLiteral("htmlBody=%3Cb%3Ex%3C%2Fb%3E&plainBody=y"), CommandOrigin::Extension), QStringLiteral("<b>x</b>"));
  EXPECT_EQ(body(QStringLiteral("htmlBody=%3Cb%3Ex%3C%2Fb%3E"), CommandOrigin::Public), QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));
  EXPECT_EQ(body(QStringLiteral("plainBody=a%0Ab"), CommandOrigin::Public), QStringLiteral("a<br>b"));
  EXPECT_EQ(body(QStringLiteral("subject=x"), CommandOrigin::Public), QStringLiteral(""));  // the empty detail's body
}

TEST(ComposerCommands, SendFromAPublicLinkIsRefusedAndShown) {
  Fixture f;
  // The origin alone decides here: the link names a sender, an account and a recipient, yet it is
  // turned down with an error and one notice, and no composer opens in its place.
  const Error e = f.commands.NewWindowMessageDirectSend(
      QStringLiteral("skylark://send?from=me%40example.org&account=me%40example.org&to=x%40example.org"), CommandOrigin::Public);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(f.sends, 0);
  EXPECT_EQ(f.notices.size(), 1);
  EXPECT_TRUE(f.windows->open.isEmpty());
}

// The extension origin is allowed to send, so this request gets as far as the sender and fails
// there.
TEST(ComposerCommands, SendWithAnUnknownSenderLogsAndSendsNothing) {
  Fixture f;
  const Error e = f.commands.NewWindowMessageDirectSend(QStringLiteral("skylark://send?from=nobody%40example.org"),
                                                        CommandOrigin::Extension);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(f.sends, 0);
  EXPECT_EQ(f.notices.size(), 1);  // shown, not only written to the console
}

// The companion's send: the message is a value handed on with the sender's identity; nothing is
// stored on the way (the outbox takes it from there).
TEST(ComposerCommands, ACompanionsSendHandsOnAMessageStoredNowhere) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("companion-sender@example.org"));
  Fixture f;
  // Starts from the fixture's hooks and replaces two of them, then builds separate commands. The
  // fixture's own commands are not used in this test.
  ComposerCommands::Hooks h = f.hooks();
  h.accountForMail = [account](const QString& mail) { return mail == account->mail() ? account : nullptr; };
  QList<std::pair<AccountNameMail, LightModelPtr>> handed;
  h.directlySend = [&](const AccountNameMail& id, const LightModelPtr& m) {
    handed.append({id, m});
    return Error::none();
  };
  const auto owned = std::make_shared<ComposerCommands>(h);
  ComposerCommands& commands = *owned;
  const QString me = QString::fromUtf8(QUrl::toPercentEncoding(account->mail()));
  // A single arg() call fills the lowest-numbered marker, here both places of %1. The "%40" in the
  // text also has the form of a marker but is left alone because its number is higher. A second
  // arg() call would replace it and break the address.
  const Error e = commands.NewWindowMessageDirectSend(
      QStringLiteral("skylark://send?from=%1&account=%1&to=x%40example.org&subject=Hi").arg(me), CommandOrigin::Extension);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0].first.mail, account->mail());
  const LightModelPtr m = handed[0].second;
  // Row 0 is the state of a message that was never written to a store.
  EXPECT_EQ(m->rowid(), 0) << "no draft row was made";
  EXPECT_EQ(m->acc(), account);
  EXPECT_EQ(m->subjectString(), QStringLiteral("Hi"));
  ASSERT_EQ(m->to().size(), 1);
  EXPECT_EQ(m->to().first()->mail().value_or(QString()), QStringLiteral("x@example.org"));
  EXPECT_TRUE(f.notices.isEmpty());
}

// A mailto: link's "attach=" only proposes its files: the message holds none of them, and each
// proposal says whether and why it cannot be attached.
TEST(ComposerCommands, AMailtoLinksFilesAreProposedNeverAttached) {
  // Two separate folders, so that a path is clearly either the user's own file or part of the data
  // folder passed to proposalRefusal.
  QTemporaryDir outside, data;
  ASSERT_TRUE(outside.isValid() && data.isValid());
  const QString report = outside.filePath(QStringLiteral("report.pdf"));
  write(report);
  QDir(outside.path()).mkpath(QStringLiteral("folder"));
  const QString fifo = outside.filePath(QStringLiteral("pipe"));
  // A named pipe exists and has a path like a file, but opening one for reading can block until
  // something writes to it. It has to be recognised by its type rather than by trying to read it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString secret = data.filePath(QStringLiteral("General/Secret.db"));
  QDir(data.path()).mkpath(QStringLiteral("General"));
  write(secret);
  const QString pointing = outside.filePath(QStringLiteral("innocent.txt"));
  ASSERT_TRUE(QFile::link(secret, pointing));
  struct Case {
    QString path;
    const char* refusal;  // a part of the reason; "" for none
  } const cases[] = {
      {report, ""},
      {QUrl::fromLocalFile(report).toString(), ""},
      {outside.filePath(QStringLiteral("folder")), "Folders can't be attached"},
      {fifo, "not a regular file"},
      {secret, "Skylark's own data"},
      {pointing, "Skylark's own data"},  // a link out of the data folder is the file it points at
      {data.path() + QStringLiteral("/General/../General/Secret.db"), "Skylark's own data"},
      {outside.filePath(QStringLiteral("missing.txt")), "no such file"},
      {QStringLiteral("report.pdf"), "not a file on this computer"},
  };
  // The plain path and its file: URL must give the same answer. A path with ".." has to be
  // resolved before it is compared with the data folder. The bare "report.pdf" is refused although
  // a file of that name was created, because a relative path does not say which folder it means.
  for (const Case& c : cases) {
    const QString refusal = ComposerCommands::proposalRefusal(c.path, data.path());
    // The unbraced if is fine around this macro: GoogleTest writes its assertions so that the else
    // below still belongs to this if.
    if (*c.refusal) EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << c.path.toStdString() << ": " << refusal.toStdString();
    else EXPECT_EQ(refusal, QString()) << c.path.toStdString();
  }

  Fixture f;
  ComposerCommands::Hooks h = f.hooks();
  h.dataFolder = data.path();
  const ComposerCommands commands(h);
  // Both values go into one arg() call on purpose. An encoded path contains "%2F", and with
  // chained calls the second one would take the "%2" in it for its own marker and garble the first
  // path.
  const QString url = QStringLiteral("mailto:a@example.org?subject=Files&attach=%1&attach=%2")
                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(report)), QString::fromUtf8(QUrl::toPercentEncoding(secret)));
  const LightModelPtr m = commands.MessageForMailto(url);
  EXPECT_EQ(paths(m), QStringList());
  const QList<ProposedFile> proposed = m->extReal()->proposedFiles.get();
  // The refused file is still listed, with its reason, instead of being left out. An empty
  // refusal, as in the first entry, means the file may be attached.
  ASSERT_EQ(proposed.size(), 2);
  EXPECT_EQ(proposed[0], (ProposedFile{report, QString()}));
  EXPECT_EQ(proposed[1].path, secret);
  EXPECT_FALSE(proposed[1].refusal.isEmpty());
  EXPECT_EQ(mails(m->extReal()->to.get()), QStringList{"a@example.org"});
}

// A companion's send from an alias of the account goes out as the alias, not as the account's
// own address.
TEST(ComposerCommands, ACompanionsSendFromAnAliasSendsAsTheAlias) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("alias-owner@example.org"));
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("kept-back@example.org");
  alias->name = QStringLiteral("Kept Back");
  // The alias has to be added to the account before the send, since the sender is checked against
  // the account's aliases.
  ASSERT_TRUE(account->aliascontrollerx().AddModel(alias, account->mail()));
  Fixture f;
  ComposerCommands::Hooks h = f.hooks();
  // This finds the account by its own address only. The alias in "from" finds nothing here, so the
  // account has to come from the link's "account" field.
  h.accountForMail = [account](const QString& mail) { return mail == account->mail() ? account : nullptr; };
  QList<AccountNameMail> identities;
  h.directlySend = [&](const AccountNameMail& id, const LightModelPtr&) {
    identities.append(id);
    return Error::none();
  };
  const auto commands = std::make_shared<ComposerCommands>(h);
  const Error e = commands->NewWindowMessageDirectSend(
      QStringLiteral("skylark://send?from=kept-back%40example.org&account=alias-owner%40example.org&to=x%40example.org"),
      CommandOrigin::Extension);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  ASSERT_EQ(identities.size(), 1);
  EXPECT_EQ(identities[0].mail, QStringLiteral("kept-back@example.org"));
  EXPECT_TRUE(identities[0].isAlias);
  // The identity carries the alias's address while still pointing to the account that owns it,
  // which is the one that does the sending.
  EXPECT_EQ(identities[0].acc, account);
  // An address that is neither the account's nor one of its aliases is still refused.
  EXPECT_FALSE(commands->NewWindowMessageDirectSend(
      QStringLiteral("skylark://send?from=stranger%40example.org&account=alias-owner%40example.org&to=x%40example.org"),
      CommandOrigin::Extension).ok());
  // The count is unchanged, so the refused stranger never reached directlySend.
  EXPECT_EQ(identities.size(), 1);
}

TEST(ComposerCommands, QuickReplyActsOnTheMessageGiven) {
  Fixture f;
  const LightModelPtr m = LightModel::initVoidExtended();
  // The quick reply must receive the very message passed in, which is why pointers are compared
  // below. The kind is 1 for a reply and 2 for a reply to all.
  f.commands.NewWindowMessageForType(ComposerType::Reply, m);
  ASSERT_EQ(f.quickReplies.size(), 1);
  EXPECT_EQ(f.quickReplies[0].first, 1);
  EXPECT_EQ(f.quickReplies[0].second, m);
  EXPECT_TRUE(f.windows->open.isEmpty());
  f.commands.NewWindowMessageForType(ComposerType::ReplyAll, m);
  EXPECT_EQ(f.quickReplies[1].first, 2);
  // Forced into a window: a composer, no quick reply.
  f.commands.NewWindowMessageForType(ComposerType::Reply, m, QStringLiteral("typed"), true);
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->payloads[0].fields.value(kComposerTextField).toString(), QStringLiteral("typed"));
}

// A message of a conversation, sent at `at` (ms).
LightModelPtr ofConversation(qint64 threadid, qint64 at) {
  const LightModelPtr m = LightModel::initVoidExtended();
  m->setThreadid(threadid);
  m->setSenderDateMSecs(at);
  return m;
}

// A threaded list's selection holds each conversation whole: a reply answers each conversation
// once, at its latest message (the user's own answer when that came last); a forward takes
// every message.
TEST(ComposerCommands, AReplyToASelectionAnswersEachConversationOnceAtItsLatestMessage) {
  // The latest message of conversation 7 (time 3000) stands neither first nor last in the
  // selection, so taking either end of the group would pick the wrong one. The message with thread
  // id 0 and the single message of conversation 9 are each answered on their own.
  const LightModelPtr first = ofConversation(7, 1000), ownAnswer = ofConversation(7, 3000), between = ofConversation(7, 2000);
  const LightModelPtr alone = ofConversation(0, 500), other = ofConversation(9, 100);
  const QList<LightModelPtr> selection{first, ownAnswer, alone, between, other};
  struct Case {
    qint64 type;
    QList<LightModelPtr> answered;
  };
  // For both kinds of reply, the five selected messages shrink to three answers in the order of
  // the selection. A forward keeps all five.
  for (const Case& c : {Case{ComposerType::Reply, {ownAnswer, alone, other}}, Case{ComposerType::ReplyAll, {ownAnswer, alone, other}},
                        Case{ComposerType::Forward, selection}}) {
    // A new fixture for each type, so replies and windows recorded for one type are not counted
    // for the next.
    Fixture f;
    f.commands.NewWindowMessageForType(c.type, selection);
    // A forward reads the messages' files off the main thread first.
    EXPECT_TRUE(MainQueue::shared()->pumpUntil(
        [&] { return f.quickReplies.size() + f.windows->open.size() >= c.answered.size(); }, std::chrono::seconds(20)));
    // Replies arrive as quick replies and forwards as windows, so both lists are joined before
    // comparing. The comparison covers the order and the identity of the messages, not only their
    // number.
    QList<LightModelPtr> got;
    for (const auto& [kind, m] : f.quickReplies) got << m;
    for (const DocumentInfo& d : f.windows->open) got << d.message;
    EXPECT_EQ(got.size(), c.answered.size()) << "type " << c.type;
    EXPECT_TRUE(got == c.answered) << "type " << c.type;
  }
}

// A forward looks at its attachments on a worker, then opens on the main queue: commands gone
// before either step open nothing, and the steps of commands still there open the forward.
TEST(ComposerCommands, AForwardWhoseCommandsWentMeanwhileOpensNothing) {
  for (const bool goBeforeTheCheck : {true, false}) {
    SCOPED_TRACE(goBeforeTheCheck ? "gone before the check" : "gone before the main queue's turn");
    Fixture f;
    // The held queue keeps the attachment check from running until runNext is called, which lets
    // the test decide what happens before and after it.
    const auto checks = std::make_shared<testing::HeldQueue>();
    ComposerCommands::Hooks h = f.hooks();
    h.checks = checks;
    auto commands = std::make_shared<ComposerCommands>(h);
    commands->NewWindowMessageForType(ComposerType::Forward, LightModel::initVoidExtended());
    ASSERT_EQ(checks->blocks.size(), 1);
    // First case: the commands are gone while the check is still waiting, so the check itself has
    // to cope with their absence.
    if (goBeforeTheCheck) commands.reset();
    // Runs the check on another thread, as a real worker would. Joining it makes sure that
    // whatever it posts to the main queue is already there, yet has not run, because this thread
    // is not pumping.
    std::thread([&] { checks->runNext(); }).join();
    // Second case: the commands go after the check but before the main queue's turn. In the first
    // case the pointer is already empty and this does nothing.
    commands.reset();
    bool marker = false;
    // The marker is queued behind anything the check posted. Once it has run, a step that would
    // open the forward has had its turn, so the empty window list below is a real result and not
    // just an early look.
    MainQueue::shared()->async([&] { marker = true; });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return marker; }, std::chrono::seconds(20)));
    EXPECT_TRUE(f.windows->open.isEmpty());
  }
  // The counterpart with the commands kept alive. Without it, the loop above would also pass if a
  // forward never opened at all.
  Fixture f;
  const auto checks = std::make_shared<testing::HeldQueue>();
  ComposerCommands::Hooks h = f.hooks();
  h.checks = checks;
  const auto commands = std::make_shared<ComposerCommands>(h);
  commands->NewWindowMessageForType(ComposerType::Forward, LightModel::initVoidExtended());
  std::thread([&] { checks->runNext(); }).join();
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return f.windows->open.size() == 1; }, std::chrono::seconds(20)));
}

TEST(ComposerCommands, FilesAndEditing) {
  Fixture f;
  // An empty list of files still opens a composer, just without attachments.
  f.commands.NewWindowMessageForFiles({});
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->payloads[0].fields.value(kComposerTypeField).toLongLong(), ComposerType::WithFiles);
  EXPECT_TRUE(paths(f.windows->open[0].message).isEmpty());

  // A draft whose composer is open comes forward; no second composer.
  const LightModelPtr draft = f.windows->open[0].message;
  // The draft is the message object of the window opened above. The raise hook knows no rows in
  // this test, so the composer is found among the open windows.
  f.commands.EditMessage(draft);
  EXPECT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->raised(), QList<quint64>{f.windows->open[0].id});
  // A null message is ignored and opens nothing.
  f.commands.EditMessage(nullptr);
  EXPECT_EQ(f.windows->open.size(), 1);
}

// A composer that started from nothing writes a draft row of its own: opening that draft brings
// the composer forward; a draft no composer writes opens in one.
TEST(ComposerCommands, ADraftAnOpenComposerWritesBringsThatComposerForward) {
  Fixture f;
  // This draft belongs to no open window, so comparing messages cannot find its composer. Only the
  // row number links the two, through the raise hook.
  const LightModelPtr draft = LightModel::initVoidExtended();
  draft->setIsLocal(true);
  draft->setRowid(7);
  f.writtenRows = {7};
  f.commands.EditMessage(draft);
  EXPECT_EQ(f.raised, QList<qint64>{7});
  EXPECT_TRUE(f.windows->open.isEmpty()) << "no second composer";
  // With the row gone, the hook answers false, and the same draft now opens in a composer of its
  // own for editing.
  f.writtenRows.clear();
  f.commands.EditMessage(draft);
  ASSERT_EQ(f.windows->open.size(), 1);
  EXPECT_EQ(f.windows->payloads[0].fields.value(kComposerTypeField).toLongLong(), ComposerType::EditDraft);
}

TEST(ComposerCommands, ADocumentThatCannotBeMadeIsShown) {
  Fixture f;
  // Makes the window list refuse the new document. The error's description has to reach the user
  // as the dialog's message text.
  f.windows->openError = Error(QStringLiteral("doc"), 1, QStringLiteral("No composer"));
  f.commands.NewWindowMessage();
  ASSERT_EQ(f.dialogs->errors.size(), 1);
  EXPECT_EQ(f.dialogs->errors[0].messageText, QStringLiteral("No composer"));
}

}  // namespace
}  // namespace skylark
