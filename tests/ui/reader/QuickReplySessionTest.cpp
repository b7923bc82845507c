// The quick reply without its widgets: one draft per message written at most every few seconds,
// kept or removed as the reply is hidden, sent or discarded; Send refused on an empty text; Send
// and Archive archiving only after a send that succeeded; the null sender saying it cannot send
// yet; the addressing and subject rules.
#include "ui/reader/QuickReplySession.h"

#include <QFile>
#include <map>
#include <QTemporaryDir>

#include "platform/foundation/SerialQueue.h"
#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::waitFor;

// The program's clock for the draft waits, advanced by hand.
struct ManualAfter {
  // Virtual time counted from zero. It moves only in advance(), so no draft wait depends on how
  // fast the test runs.
  std::chrono::milliseconds now{0};
  // Keyed by absolute due time, earliest first. Blocks due at the same moment keep the order they
  // were scheduled in, because a multimap inserts equal keys after the ones already there.
  std::multimap<std::chrono::milliseconds, std::function<void()>> due;
  QuickReplySession::After after() {
    // The returned function holds this object's address, so the clock has to stay in place for as
    // long as a session may still schedule a wait.
    return [this](std::chrono::milliseconds delay, std::function<void()> block) { due.emplace(now + delay, std::move(block)); };
  }
  // Runs what falls due within the step, in time order. The time is set to each block's own due
  // moment before it runs, so a wait scheduled from inside a block counts from there and still
  // runs in this call if it ends by the target. For example, advancing 10 s over a block due at 5
  // s that asks for 5 s more runs both.
  void advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    while (!due.empty() && due.begin()->first <= until) {
      now = due.begin()->first;
      // The block is taken out and its entry erased before the call, because the block may
      // schedule another wait and so change the map; begin() could then be a different entry.
      auto block = std::move(due.begin()->second);
      due.erase(due.begin());
      block();
    }
    // The rest of the step passes even when nothing was due in it.
    now = until;
  }
  // An hour outlasts the waits of a few seconds used here, so whatever is pending runs, including
  // follow-up waits that end within the hour.
  void fire() { advance(std::chrono::hours(1)); }
};

// Answers inside send() itself, so a test can check the session's state, problem and archive calls
// right after send() returns, without waiting.
class ScriptedSending final : public QuickReplySending {
 public:
  Error answer;
  QList<QuickReplyOutgoing> sent;
  void send(const QuickReplyOutgoing& reply, std::function<void(Error)> done) override {
    // Recorded whatever the answer will be, so refused attempts are in the list as well as
    // accepted ones.
    sent << reply;
    done(answer);
  }
};

// Member order matters: the folder is declared first and so destroyed last, after the drafts that
// write into it. The ports hand out pointers to these members, so sessions and books are created
// after the fixture and go before it.
struct Fixture {
  QTemporaryDir dir;
  QuickReplyDrafts drafts{dir.filePath(QStringLiteral("QuickReplies")), SerialQueue::create(QStringLiteral("drafts"))};
  ManualAfter clock;
  ScriptedSending sending;
  QList<LightModelPtr> archived;
  MessageKey key{1, 42};
  LightModelPtr message = LightModel::init();

  QuickReplySession::Ports ports(QuickReplySending* s = nullptr) {
    QuickReplySession::Ports p;
    p.drafts = &drafts;
    // Without an argument the scripted sender is used. A sender passed in must outlive the session
    // that gets these ports.
    p.sending = s ? s : &sending;
    p.after = clock.after();
    p.archive = [this](const LightModelPtr& m) { archived << m; };
    return p;
  }
  // Reads the file itself rather than asking the drafts, so it shows what really reached the disk.
  // A missing file gives a null string, which compares equal to an empty one; exists() tells the
  // two apart. Call settle() first, as writes happen on the drafts' queue.
  QString stored() const {
    QFile f(drafts.pathFor(key));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  bool exists() const { return QFile::exists(drafts.pathFor(key)); }
  bool settle() {
    // The drafts queue's work and its answer on the main thread.
    bool done = false;
    // The queue is serial, so the answer to this load comes only after the writes and removals
    // queued before it. The key 0, 0 belongs to no message of these tests.
    drafts.load(MessageKey{0, 0}, [&](const QString&) { done = true; });
    return waitFor([&] { return done; });
  }
};

TEST(QuickReplySession, TheDraftIsWrittenWhenTypingPausesOrEveryFewSecondsHiddenTextStaysAndEmptyOrDiscardedGoes) {
  using namespace std::chrono_literals;
  Fixture f;
  QuickReplyBook book(f.ports());
  QuickReplySession& s = book.sessionFor(f.key, f.message);
  s.show({});
  QString typed;
  // 100 keys, 8 a second without a pause: written every five seconds, then once it pauses.
  for (int i = 0; i < 100; ++i) {
    // Each key passes the whole text so far, not just the new letter.
    s.textChanged(typed += QLatin1Char('a' + i % 26));
    f.clock.advance(125ms);
  }
  EXPECT_EQ(f.drafts.writes(), 2) << "12.5 s of typing: at 5 s and 10 s";
  // The last key came at 12.375 s and the clock now goes to 13.0 s: 625 ms of silence, too short
  // for the pause to count.
  f.clock.advance(500ms);
  EXPECT_EQ(f.drafts.writes(), 2);
  // At 13.5 s the pause of one second, over at 13.375 s, has passed, while the next five-second
  // write would not be due before 15 s. The third write is therefore the pause's.
  f.clock.advance(500ms);
  EXPECT_EQ(f.drafts.writes(), 3) << "one second after the last key";
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.stored(), typed);
  // Waits left over from earlier keys run out here and must find the text already stored.
  f.clock.fire();
  EXPECT_EQ(f.drafts.writes(), 3) << "nothing left to write";

  // Hidden with text: written at once and kept; shown again, the same session gives it back.
  s.textChanged(typed + QStringLiteral(" more"));
  // The clock has not moved since the last change, so the write checked below can only come from
  // hiding.
  s.hide();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.stored(), typed + QStringLiteral(" more"));
  EXPECT_EQ(&book.sessionFor(f.key, f.message), &s) << "one session per message";
  QString restored;
  // The result is checked on the next line without waiting, so a session that still has its text
  // must call back before show() returns.
  s.show([&](const QString& t) { restored = t; });
  EXPECT_EQ(restored, typed + QStringLiteral(" more"));

  // After a restart the draft comes back from its file.
  QuickReplyBook later(f.ports());
  // A second book knows no sessions yet, so it makes a new one for the same key. That one has to
  // read the file on the drafts' queue, and its callback comes later, hence the wait below.
  QuickReplySession& again = later.sessionFor(f.key, f.message);
  bool loaded = false;
  again.show([&](const QString& t) {
    restored = t;
    loaded = true;
  });
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  EXPECT_EQ(restored, typed + QStringLiteral(" more"));

  // Hidden empty: the draft goes.
  again.textChanged(QString());
  again.hide();
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(f.exists());

  // Discarded: the draft goes and nothing comes back.
  s.textChanged(QStringLiteral("to throw away"));
  // Writes without waiting for the clock. The file's presence is asserted before the discard, so
  // that its absence afterwards is the discard's doing.
  s.flush();
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(f.exists());
  s.discard();
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(f.exists());
  // The variable still holds the earlier text, so finding it empty proves that the callback ran
  // and passed an empty text.
  s.show([&](const QString& t) { restored = t; });
  EXPECT_TRUE(restored.isEmpty());
}

TEST(QuickReplySession, SendIsRefusedWhenEmptyTheNullSenderSaysNotYetAndKeepsTheDraft) {
  Fixture f;
  NoQuickReplySending none;
  // The sender is declared before the session because the session keeps using it through its port.
  QuickReplySession s(f.key, f.message, f.ports(&none));
  int changes = 0;
  s.setChanged([&] { ++changes; });
  s.show({});
  EXPECT_FALSE(s.canSend());
  EXPECT_FALSE(s.send(false)) << "an empty reply is never sent";
  // Spaces alone count as empty.
  s.textChanged(QStringLiteral("   "));
  EXPECT_FALSE(s.canSend());
  s.textChanged(QStringLiteral("Thanks, see you then"));
  Error answer;
  bool answered = false;
  // True means only that the attempt was started. Whether it succeeded comes through the callback,
  // here with an error.
  ASSERT_TRUE(s.send(false, [&](const Error& e) {
    answer = e;
    answered = true;
  }));
  ASSERT_TRUE(waitFor([&] { return answered; }));
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(s.problem(), NoQuickReplySending::notYetText()) << "the view says why nothing was sent";
  // Back to open after the failure, so the same text can be sent again.
  EXPECT_EQ(s.state(), QuickReplySession::State::Open);
  EXPECT_GT(changes, 0);
  // The clock was never advanced in this test, so the stored draft was not written by a typing
  // pause but on the way through the failed send.
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.stored(), QStringLiteral("Thanks, see you then")) << "the text is kept";
}

TEST(QuickReplySession, SendAndArchiveArchivesOnlyAfterASuccessfulSendWhichRemovesTheDraft) {
  Fixture f;
  QuickReplySession s(f.key, f.message, f.ports());
  s.show({});
  // The angle brackets and the line break are there for the HTML check at the end.
  s.textChanged(QStringLiteral("Fine <by> me\nA."));
  f.sending.answer = Error(kSkylarkErrorDomain, 5, QStringLiteral("The server refused the message"));
  // Accepted as an attempt although the sender refuses it; the archive request must then be
  // dropped, not kept for later.
  ASSERT_TRUE(s.send(true));
  EXPECT_TRUE(f.archived.isEmpty()) << "a failed send leaves the conversation where it is";
  EXPECT_EQ(s.problem(), QStringLiteral("The server refused the message"));
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(f.exists());

  f.sending.answer = Error();
  // Sent again without typing: the failed attempt left the text in the session.
  ASSERT_TRUE(s.send(true));
  ASSERT_EQ(f.archived.size(), 1);
  EXPECT_EQ(f.archived[0], f.message);
  EXPECT_EQ(s.state(), QuickReplySession::State::Sent);
  // Both attempts were recorded, so index 1 is the one that succeeded.
  ASSERT_EQ(f.sending.sent.size(), 2);
  EXPECT_EQ(f.sending.sent[1].html, QStringLiteral("Fine &lt;by&gt; me<br>A."));
  ASSERT_TRUE(f.settle());
  EXPECT_FALSE(f.exists()) << "a sent reply leaves no draft";
}

// A sent reply taken back in its send delay: the text is the session's again, stored as its
// draft, and the editor opening again shows it.
TEST(QuickReplySession, ASentReplyTakenBackGetsItsTextAndDraftAgain) {
  Fixture f;
  QuickReplySession s(f.key, f.message, f.ports());
  s.show({});
  s.textChanged(QStringLiteral("On my way"));
  ASSERT_TRUE(s.send(false));
  ASSERT_EQ(s.state(), QuickReplySession::State::Sent);
  EXPECT_TRUE(s.text().isEmpty());

  // Restoring gives the text back but opens nothing: the session is hidden until show() is called.
  // The draft is written without the clock moving.
  s.restore(QStringLiteral("On my way"));
  EXPECT_EQ(s.state(), QuickReplySession::State::Hidden);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.stored(), QStringLiteral("On my way")) << "the draft holds it again";
  QString shown;
  s.show([&](const QString& text) { shown = text; });
  EXPECT_EQ(shown, QStringLiteral("On my way"));
  EXPECT_EQ(s.state(), QuickReplySession::State::Open);
  EXPECT_TRUE(s.canSend());
}

TEST(QuickReplySession, OfflineTheButtonSaysOutboxAndSendAndArchiveIsDisabled) {
  Fixture f;
  QuickReplyBook book(f.ports());
  QuickReplySession& s = book.sessionFor(f.key, f.message);
  s.show({});
  s.textChanged(QStringLiteral("x"));
  EXPECT_EQ(s.sendTitle(), QStringLiteral("Send"));
  EXPECT_TRUE(s.sendAndArchiveEnabled());
  // Set on the book after the session was made, so the change has to reach sessions that already
  // exist.
  book.setOnline(false);
  EXPECT_EQ(s.sendTitle(), QStringLiteral("Outbox"));
  EXPECT_FALSE(s.sendAndArchiveEnabled());
  // Refused although there is text to send, since archiving has to wait for a send that succeeded.
  EXPECT_FALSE(s.send(true));
  book.setOnline(true);
  EXPECT_EQ(s.sendTitle(), QStringLiteral("Send"));
  EXPECT_TRUE(s.sendAndArchiveEnabled());
}

TEST(QuickReplyAddressing, RecipientsOfReplyAndReplyAll) {
  struct Case {
    const char* name;
    QuickReplyAddressing in;
    // 1 is a reply and 2 a reply to all, as the cases use them.
    qint64 type;
    QStringList to, cc, bcc;
  };
  const QString me = QStringLiteral("me@example.org");
  const QStringList own{me, QStringLiteral("alias@example.org")};
  QuickReplyAddressing base;
  base.sender = QStringLiteral("ann@example.com");
  base.to = {me, QStringLiteral("bob@example.com")};
  // Written with a capital while the own address is in lower case: reply all must still drop it,
  // so addresses are compared without regard to case. A plain reply keeps it in Cc.
  base.cc = {QStringLiteral("Alias@example.org"), QStringLiteral("carl@example.com")};
  base.bcc = {QStringLiteral("dora@example.com")};
  base.own = own;
  // Changes a copy, so each case differs from the base only in what its own line sets.
  auto with = [&](auto change) {
    QuickReplyAddressing a = base;
    change(a);
    return a;
  };
  const Case cases[] = {
      {"reply goes to the sender, keeps Cc and Bcc", base, 1, {"ann@example.com"},
       {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
      {"reply to a Reply-To", with([](auto& a) { a.replyTo = {"list@example.net"}; }), 1, {"list@example.net"},
       {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
      {"own Reply-To: the sender", with([&](auto& a) { a.replyTo = {me}; }), 1, {"ann@example.com"},
       {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
      {"a Sent message goes to its To", with([&](auto& a) { a.sender = me; a.inSentFolder = true; }), 1,
       {me, "bob@example.com"}, {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
      {"own sender outside Sent: still the sender", with([&](auto& a) { a.sender = me; }), 1, {me},
       {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
      {"reply all drops own addresses", base, 2, {"bob@example.com", "ann@example.com"}, {"carl@example.com"},
       {"dora@example.com"}},
      {"automatic Bcc (sel 0)", with([](auto& a) { a.automatic = "archive@example.org"; a.automaticSel = 0; }), 1,
       {"ann@example.com"}, {"Alias@example.org", "carl@example.com"}, {"dora@example.com", "archive@example.org"}},
      {"automatic Cc (sel 1)", with([](auto& a) { a.automatic = "archive@example.org"; a.automaticSel = 1; }), 2,
       {"bob@example.com", "ann@example.com"}, {"carl@example.com", "archive@example.org"}, {"dora@example.com"}},
      {"automatic off (sel 2)", with([](auto& a) { a.automatic = "archive@example.org"; a.automaticSel = 2; }), 1,
       {"ann@example.com"}, {"Alias@example.org", "carl@example.com"}, {"dora@example.com"}},
  };
  for (const Case& c : cases) {
    const QuickReplyAddresses r = c.in.recipients(c.type);
    // Lists are compared in order too: for a reply to all, the remaining To addresses come first
    // and the sender after them, bob before ann.
    EXPECT_EQ(r.to, c.to) << c.name;
    EXPECT_EQ(r.cc, c.cc) << c.name;
    EXPECT_EQ(r.bcc, c.bcc) << c.name;
  }
}

// An existing prefix is found whatever its case and after leading spaces, and the subject then
// comes back untouched, spaces included. Only "Re:" counts: "Fwd:" and "AW:" get one in front. A
// null subject becomes the bare prefix with its trailing space.
TEST(QuickReplyAddressing, SubjectGetsReUnlessItHasOne) {
  EXPECT_EQ(QuickReplyAddressing::subject(QStringLiteral("RE: plan")), QStringLiteral("RE: plan"));
  EXPECT_EQ(QuickReplyAddressing::subject(QStringLiteral("  re: plan")), QStringLiteral("  re: plan"));
  EXPECT_EQ(QuickReplyAddressing::subject(QStringLiteral("Fwd: plan")), QStringLiteral("Re: Fwd: plan"));
  EXPECT_EQ(QuickReplyAddressing::subject(QStringLiteral("AW: plan")), QStringLiteral("Re: AW: plan"));
  EXPECT_EQ(QuickReplyAddressing::subject(QString()), QStringLiteral("Re: "));
}

TEST(QuickReplySession, HtmlEscapesTheTextAndTheFont) {
  // A carriage return with its line feed makes one break, not two.
  EXPECT_EQ(QuickReplySession::htmlForText(QStringLiteral("a<b>&\"c\"\r\nd")), QStringLiteral("a&lt;b&gt;&amp;&quot;c&quot;<br>d"));
  // The font name sits in single quotes inside a double-quoted attribute, so both kinds of quote
  // must be escaped or the name would end early and spill into the markup. Without a font, as
  // above, there is no span at all.
  EXPECT_EQ(QuickReplySession::htmlForText(QStringLiteral("x"), QStringLiteral("Evil'\"<Font"), 13),
            QStringLiteral("<span style=\"font-family: 'Evil&#39;&quot;&lt;Font'; font-size: 13px;\">x</span>"));
}

}  // namespace
}  // namespace skylark
