// A script's message handed over: the composer's prefill and the message sent at once, as one
// table of cases; the identity a send takes; files that are no regular readable file (a FIFO, a
// device, a dangling link, a missing file, a folder) refused before anything opens or is sent.
#include "app/logic/ScriptedHandover.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "accounts/AccountModel.h"
#include "accounts/AliasList.h"
#include "app/logic/ComposerCommands.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "send/ReplyWorldSupport.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

AccountModelPtr account(const QString& mail, qint64 keyProvider = 1) { return testing::identityAccount(mail, keyProvider); }

QStringList mails(const QList<MCOAddress>& list) {
  QStringList out;
  for (const MCOAddress& a : list) out << a.mailbox();
  return out;
}

// An address without a mail is listed as an empty string, so it still shows in a comparison
// instead of vanishing.
QStringList mails(const QList<AddressPtr>& list) {
  QStringList out;
  for (const AddressPtr& a : list) out << a->mail().value_or(QString());
  return out;
}

// Two real accounts (the first with an alias that copies itself to Bcc) as the registry's look-up
// finds their addresses, and a local one, which the account bar may show as the aggregate can:
// neither sends.
struct World {
  AccountModelPtr ann = account(QStringLiteral("ann@example.org"));
  AccountModelPtr bob = account(QStringLiteral("bob@example.net"));
  AccountModelPtr all = account(QStringLiteral("local@on.this.machine"), 300);
  AliasPtr sales = std::make_shared<AliasModel>();
  World() {
    sales->mail = QStringLiteral("sales@example.org");
    sales->autoCcBcc = QStringLiteral("archive@example.org");
    // With 0 selected the automatic address goes to Bcc, as the alias cases below check.
    sales->autoCcBccSel = 0;
    EXPECT_TRUE(ann->aliascontrollerx().AddModel(sales, ann->mail()));
  }
  // Builds a fresh world on each call, so a case may change its copy without touching the next
  // one. The local account is left out of both the look-up and realAccounts; it can only get in as
  // the selected account.
  ReplyWorld world(const AccountModelPtr& selected) const {
    ReplyWorld w;
    const QList<AccountModelPtr> accounts{ann, bob};
    w.lookUp = testing::lookUpIn(accounts);
    w.selected = selected;
    w.realAccounts = accounts;
    return w;
  }
};

ScriptedRecipient to(const char* address, const char* name = "") { return {QString::fromUtf8(address), QString::fromUtf8(name)}; }

// Stands for the identity's own signature, which outgoing puts in only when the script brings
// none.
const QString kBlock = QStringLiteral("<div class=\"quill_sign\">Ann's signature</div>");

// The send path's message, or the error, from the identity ScriptedSendChoice gives.
struct Sent {
  std::optional<AccountNameMail> identity;
  std::optional<OutgoingMessage> message;
  Error error;
};

// The identity is chosen first, since the message cannot be built without one. If none is found,
// message stays empty and error keeps its default, so a case tells this apart from a refused
// address by looking at identity. An absent sender is passed as an empty string.
Sent sendOf(const ScriptedMessage& m, const ReplyWorld& world) {
  Sent s;
  s.identity = reply_rules::ScriptedSendChoice(world, m.sender.value_or(QString()));
  if (s.identity) s.message = ScriptedHandover::outgoing(m, *s.identity, kBlock, &s.error);
  return s;
}

// Each case changes a default message and world through set, then check looks at the sent message
// and the composer's prefill made from the same input. Both are checked together because they may
// differ on purpose, as with the account for an unknown sender.
TEST(ScriptedHandover, TheMessageSentAndThePrefillFollowTheScriptsFields) {
  World w;
  struct Case {
    const char* what;
    std::function<void(ScriptedMessage&, ReplyWorld&)> set;
    std::function<void(const Sent&, const LightModelPtr& prefill)> check;
  } const cases[] = {
      {"HTML and plain contents: the HTML is used, the plain dropped",
       [](ScriptedMessage& m, ReplyWorld&) {
         m.contents = QStringLiteral("plain words");
         m.htmlContents = QStringLiteral("<p>rich <b>words</b></p>");
       },
       [](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         EXPECT_TRUE(s.message->html->startsWith(QStringLiteral("<p>rich <b>words</b></p>")));
         EXPECT_FALSE(s.message->html->contains(QStringLiteral("plain words")));
         EXPECT_FALSE(s.message->text.contains(QStringLiteral("plain words")));
         EXPECT_EQ(p->extReal()->htmlBody.get(), QStringLiteral("<p>rich <b>words</b></p>"));
         EXPECT_TRUE(p->extReal()->plainBody.get().value_or(QString()).isEmpty());
       }},
      {"the same URL twice: one link each, none inside another; the plain body stays plain",
       [](ScriptedMessage& m, ReplyWorld&) {
         m.contents = QStringLiteral("see https://example.com/a and https://example.com/a again <b>");
       },
       [](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         const QString html = *s.message->html;
         // Two complete links and just two opening tags together show that neither address was
         // linked again inside the other's markup.
         EXPECT_EQ(html.count(QStringLiteral("<a href='https://example.com/a'>https://example.com/a</a>")), 2) << html.toStdString();
         EXPECT_EQ(html.count(QStringLiteral("<a ")), 2);
         EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;"))) << "text never becomes markup";
         EXPECT_TRUE(s.message->text.startsWith(QStringLiteral("see https://example.com/a and https://example.com/a again <b>")));
         EXPECT_EQ(p->extReal()->plainBody.get(), QStringLiteral("see https://example.com/a and https://example.com/a again <b>"));
       }},
      {"a URL holding ' stays inside its attribute",
       [](ScriptedMessage& m, ReplyWorld&) { m.contents = QStringLiteral("go to http://example.com/x'onmouseover='alert(1) now"); },
       [](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         for (const QString& html : {*s.message->html, p->extReal()->htmlBody.get().value_or(QString())}) {
           // Two spellings are looked for because the links put their address in single quotes: a
           // raw quote from the URL would end the attribute and let the rest become a new one.
           EXPECT_FALSE(html.contains(QStringLiteral("'onmouseover"))) << html.toStdString();
           EXPECT_FALSE(html.contains(QStringLiteral("onmouseover='"))) << html.toStdString();
         }
       }},
      {"a blank recipient is left out, the others keep their order",
       [](ScriptedMessage& m, ReplyWorld&) {
         // Blank means empty or only spaces. Neither kind counts as an invalid address, so the
         // message still goes to the other two.
         m.to = {to("z@example.com"), to("   "), to(""), to("a@example.com", "Ay")};
         m.cc = {to(" "), to("c@example.com")};
       },
       [](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         EXPECT_EQ(mails(s.message->to), (QStringList{QStringLiteral("z@example.com"), QStringLiteral("a@example.com")}));
         EXPECT_EQ(mails(s.message->cc), QStringList{QStringLiteral("c@example.com")});
         EXPECT_EQ(s.message->to[1].displayName(), QStringLiteral("Ay"));
         EXPECT_EQ(mails(p->to()), (QStringList{QStringLiteral("z@example.com"), QStringLiteral("a@example.com")}));
       }},
      {"a sender that is an alias: the alias sends, its automatic Bcc added once",
       [](ScriptedMessage& m, ReplyWorld&) {
         // The case differs from the stored alias on purpose: the look-up ignores case, and the
         // message carries the address as the alias has it.
         m.sender = QStringLiteral("Sales@Example.org");
         // The script already names the address that the alias would add, so the Bcc list has to
         // end with one entry.
         m.bcc = {to("archive@example.org")};
       },
       [&w](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         EXPECT_TRUE(s.identity->isAlias);
         EXPECT_EQ(s.message->identityAddress, QStringLiteral("sales@example.org"));
         EXPECT_TRUE(s.message->identityIsAlias);
         EXPECT_EQ(mails(s.message->bcc), QStringList{QStringLiteral("archive@example.org")}) << "never twice";
         // The prefill belongs to the account that owns the alias, while its address is the alias
         // itself.
         EXPECT_EQ(p->acc(), w.ann);
         // Lowered before comparing, so the test does not fix which spelling the prefill keeps.
         EXPECT_EQ(p->addr()->mail().value_or(QString()).toLower(), QStringLiteral("sales@example.org"));
       }},
      {"the alias's automatic Bcc joins a message without one",
       [](ScriptedMessage& m, ReplyWorld&) { m.sender = QStringLiteral("sales@example.org"); },
       [](const Sent& s, const LightModelPtr&) {
         ASSERT_TRUE(s.message);
         EXPECT_EQ(mails(s.message->bcc), QStringList{QStringLiteral("archive@example.org")});
       }},
      {"a sender of no account: the selected real account sends",
       [&w](ScriptedMessage& m, ReplyWorld& world) {
         m.sender = QStringLiteral("stranger@example.com");
         world.selected = w.bob;
         // A usable preference is set so that the case can show it being passed over: a sender
         // that is named but unknown falls to the selected account, here bob, and not to ann.
         world.savedSender = QStringLiteral("ann@example.org");
       },
       [&w](const Sent& s, const LightModelPtr& p) {
         ASSERT_TRUE(s.message);
         EXPECT_EQ(s.identity->acc, w.bob) << "the preferences are skipped";
         EXPECT_EQ(s.message->identityAddress, QStringLiteral("bob@example.net"));
         EXPECT_EQ(p->acc(), w.ann) << "the prefill keeps the first real account";
       }},
      {"no sender: Global Send with, then Default Sender",
       [](ScriptedMessage&, ReplyWorld& world) {
         // Only spaces count as no preference, so the choice moves on to savedSenderLastChance.
         // Ann is still the selected account here, yet bob sends: with no sender named, the
         // preferences come before the selection.
         world.savedSender = QStringLiteral("  ");
         world.savedSenderLastChance = QStringLiteral("bob@example.net");
       },
       [&w](const Sent& s, const LightModelPtr&) {
         ASSERT_TRUE(s.identity);
         EXPECT_EQ(s.identity->acc, w.bob);
       }},
      {"no sender, no real account selected, both preferences blank: nothing is sent",
       [&w](ScriptedMessage&, ReplyWorld& world) { world.selected = w.all; },
       [](const Sent& s, const LightModelPtr&) { EXPECT_FALSE(s.identity); }},
      {"the script's signature ends the body after a line break",
       [](ScriptedMessage& m, ReplyWorld&) {
         m.sender = QStringLiteral("ann@example.org");
         m.contents = QStringLiteral("Hello");
         // The script's signature is plain text, so its markup is escaped and its newline becomes
         // <br>. The identity's block is then not added, which the exact comparisons below would
         // show.
         m.signature = QStringLiteral("-- \nA <script>");
       },
       [](const Sent& s, const LightModelPtr&) {
         ASSERT_TRUE(s.message);
         EXPECT_EQ(s.message->text, QStringLiteral("Hello\n-- \nA <script>"));
         EXPECT_EQ(*s.message->html, QStringLiteral("Hello<br>-- <br>A &lt;script&gt;"));
       }},
      {"without one, the identity's signature block after <br/>",
       [](ScriptedMessage& m, ReplyWorld&) {
         m.sender = QStringLiteral("ann@example.org");
         m.contents = QStringLiteral("Hello");
       },
       [](const Sent& s, const LightModelPtr&) {
         ASSERT_TRUE(s.message);
         EXPECT_EQ(*s.message->html, QStringLiteral("Hello<br/>") + kBlock);
         // The text part is the same body without markup: the <br/> turns into a newline and the
         // div leaves only its words.
         EXPECT_EQ(s.message->text, QStringLiteral("Hello\nAnn's signature"));
       }},
      {"an address that cannot be sent to is refused",
       [](ScriptedMessage& m, ReplyWorld&) {
         m.sender = QStringLiteral("ann@example.org");
         // One bad address refuses the whole message, the good recipient included, and the error
         // names the bad one.
         m.to = {to("x@example.com"), to("not an address")};
       },
       [](const Sent& s, const LightModelPtr&) {
         EXPECT_FALSE(s.message);
         EXPECT_TRUE(s.error.description.contains(QStringLiteral("not an address"))) << s.error.description.toStdString();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMessage m;
    m.subject = QStringLiteral("From a script");
    m.to = {to("friend@example.com")};
    // Ann is selected unless the case changes it, and both preferences start unset.
    ReplyWorld world = w.world(w.ann);
    c.set(m, world);
    const Sent s = sendOf(m, world);
    // Some cases expect no message, so the fields common to all are compared only when there is
    // one.
    if (s.message) {
      EXPECT_EQ(s.message->composerType, ComposerType::Handover);
      EXPECT_EQ(s.message->subject, QStringLiteral("From a script"));
    }
    // The prefill is made even when the send was refused, since the composer can still open with
    // what the script gave.
    const LightModelPtr p = ScriptedHandover::prefill(m, world);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rowid(), 0) << "stored nowhere";
    EXPECT_EQ(p->subjectString(), QStringLiteral("From a script"));
    // An ASSERT that fails inside check leaves only that lambda, so the remaining cases still run.
    c.check(s, p);
  }
}

// Files made for one test: regular ones, a FIFO, a dangling link, a folder.
struct Files {
  // The directory and all in it are removed with this object, so it has to outlive every use of
  // the paths it hands out.
  QTemporaryDir dir;
  // Makes missing parent folders, so a name such as "a/report.pdf" works, and replaces the content
  // of a file that exists. The file is closed on return, so its bytes are written out before the
  // path is used.
  QString make(const QString& name, const QByteArray& bytes) const {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Nobody ever writes to this pipe, so a plain open for reading would wait for good. The test can
  // only finish if the file's kind is checked before that.
  QString fifo() const {
    const QString path = dir.filePath(QStringLiteral("pipe.txt"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  }
  // The link itself exists but its target is never made, so a check that does not follow the link
  // would let it pass.
  QString dangling() const {
    const QString path = dir.filePath(QStringLiteral("gone.pdf"));
    EXPECT_TRUE(QFile::link(dir.filePath(QStringLiteral("never-there.pdf")), path));
    return path;
  }
};

// Records what a hand-over does instead of opening a composer or sending. The hooks capture this,
// so the object must not move, and handover comes last because the hooks use the members above it.
struct Handover {
  World w;
  QList<std::pair<qint64, LightModelPtr>> opened;
  QList<OutgoingMessage> sent;
  ScriptedHandover handover{hooks()};
  ScriptedHandover::Hooks hooks() {
    ScriptedHandover::Hooks h;
    h.world = [this] { return w.world(w.ann); };
    h.openComposer = [this](qint64 type, const LightModelPtr& m) { opened << std::pair{type, m}; };
    // Reports success at once, so an error that a send gives in these tests comes from the
    // hand-over itself and not from the transport.
    h.sendNow = [this](OutgoingMessage m, std::function<void(Error)> done) {
      sent << std::move(m);
      done(Error::none());
    };
    return h;
  }
  // The answer may come later on the main queue, so the queue is pumped until it arrives or the
  // time limit passes. A missing answer is turned into an error of its own, so a test fails rather
  // than hangs.
  Error run(bool send, const ScriptedMessage& m) {
    std::optional<Error> answer;
    const auto done = [&](Error e) { answer = e; };
    if (send) handover.send(m, done);
    else handover.compose(m, done);
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return answer.has_value(); }, testing::kWaitBound));
    return answer.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
};

TEST(ScriptedHandover, AFileThatIsNoRegularReadableFileIsRefusedAndNothingOpensOrGoes) {
  Files files;
  const QString good = files.make(QStringLiteral("ok.txt"), "fine");
  const struct Case {
    const char* what;
    QString path;
  } cases[] = {
      {"a FIFO", files.fifo()},
      {"a device", QStringLiteral("/dev/zero")},
      {"a dangling link", files.dangling()},
      {"a missing file", files.dir.filePath(QStringLiteral("missing.doc"))},
      {"a folder", files.dir.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Composing and sending have to refuse alike, each with a new Handover so that no record
    // carries over.
    for (const bool send : {false, true}) {
      Handover h;
      ScriptedMessage m;
      m.to = {to("friend@example.com")};
      // The good file comes first, so refusing the second must also hold back the one already
      // accepted.
      m.attachments = {good, c.path};
      const Error e = h.run(send, m);
      EXPECT_FALSE(e.ok());
      EXPECT_TRUE(e.description.contains(c.path)) << e.description.toStdString();
      EXPECT_TRUE(h.opened.isEmpty());
      EXPECT_TRUE(h.sent.isEmpty());
    }
  }
}

// Two files of one name from two folders, to a friend.
ScriptedMessage twoReports(const Files& files) {
  ScriptedMessage m;
  m.sender = QStringLiteral("ann@example.org");
  m.to = {to("friend@example.com")};
  // The same name in two folders with different contents lets the tests tell the files apart by
  // path and by bytes, and check their order.
  m.attachments = {files.make(QStringLiteral("a/report.pdf"), "first"), files.make(QStringLiteral("b/report.pdf"), "second")};
  return m;
}

TEST(ScriptedHandover, ComposeOpensOneComposerOfTypeNineWithAMessageStoredNowhere) {
  Files files;
  Handover h;
  ASSERT_TRUE(h.run(false, twoReports(files)).ok());
  ASSERT_EQ(h.opened.size(), 1);
  EXPECT_EQ(h.opened[0].first, ComposerType::Handover);
  const LightModelPtr p = h.opened[0].second;
  EXPECT_EQ(p->rowid(), 0);
  EXPECT_FALSE(p->isLocal()) << "no local draft: the composer's own message is the only one stored";
  EXPECT_TRUE(h.sent.isEmpty());
  const QList<AttachmentPtr> attached = p->extReal()->attachments.get().value_or(QList<AttachmentPtr>{});
  ASSERT_EQ(attached.size(), 2) << "two files of one name from two folders";
  EXPECT_EQ(attached[0]->fileName(), QStringLiteral("report.pdf"));
  EXPECT_EQ(attached[1]->fileName(), QStringLiteral("report.pdf"));
  // The names are equal, so only the paths show that the second file did not take the first one's
  // place.
  EXPECT_NE(attached[0]->path(), attached[1]->path());
}

TEST(ScriptedHandover, SendTakesTheFilesAsTheyWereAtTheHandOverAndGoesAtOnce) {
  Files files;
  Handover h;
  const ScriptedMessage m = twoReports(files);
  const QString path = m.attachments.first();
  ASSERT_TRUE(h.run(true, m).ok());
  ASSERT_EQ(h.sent.size(), 1);
  // A change after the hand-over reaches nothing.
  files.make(QStringLiteral("a/report.pdf"), "changed later");
  // The file on disk has new content by now, so "first" below shows that the bytes were read
  // during the hand-over and not when the message is looked at.
  const OutgoingMessage& sent = h.sent[0];
  ASSERT_EQ(sent.attachments.size(), 2);
  EXPECT_EQ(sent.attachments[0]->data(), QByteArray("first"));
  EXPECT_EQ(sent.attachments[1]->data(), QByteArray("second"));
  EXPECT_EQ(sent.attachments[0]->filename(), QStringLiteral("report.pdf"));
  EXPECT_EQ(sent.identityAddress, QStringLiteral("ann@example.org"));

  // A set of files over the cap is refused whole.
  const QString big = files.make(QStringLiteral("big.bin"), QByteArray(1000, 'x'));
  // The first file now holds the 13 bytes of "changed later", so the set comes to 1013. Each file
  // alone is under the cap of 1005; only the sum goes over it, and the error names big, the file
  // that crosses it.
  Error tooMuch;
  EXPECT_FALSE(ScriptedHandover::readFiles({path, big}, 1005, &tooMuch));
  EXPECT_TRUE(tooMuch.description.contains(big)) << tooMuch.description.toStdString();
  // Gives the same verdict as readFiles for the same paths and cap; 1013 fits under 2000.
  EXPECT_FALSE(ScriptedHandover::checkFiles({path, big}, 1005).ok());
  EXPECT_TRUE(ScriptedHandover::checkFiles({path, big}, 2000).ok());

  // Without any identity nothing goes, and the script hears why.
  Handover none;
  // Keeps the recording hooks and replaces only the world, where the local account is selected.
  // With no sender and no preferences set, no account is left that could send.
  none.handover = ScriptedHandover([&none] {
    ScriptedHandover::Hooks hooks = none.hooks();
    hooks.world = [&none] { return none.w.world(none.w.all); };
    return hooks;
  }());
  ScriptedMessage anonymous;
  anonymous.to = {to("friend@example.com")};
  const Error refused = none.run(true, anonymous);
  // run also returns an error when no answer comes, so the empty sent list below is what shows
  // that nothing went.
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(none.sent.isEmpty());
}

}  // namespace
}  // namespace skylark
