// The quick reply's message as the outbox gets it: the typed text is its plain body, the answered
// message's Bcc list is never copied, the subject and the references follow the answered message,
// and the identity is the address the message came to. Then the user's commands on the outbox
// against the loopback SMTP server: Cancel Sending and the strip's Cancel, exact until the gate;
// Send Again, Mark as Sent and Edit for a message whose outcome is unknown, Send Again looking
// in Sent first; and "sent" told once a message, also at the start after a run that ended before
// the mark of an answered message. Trash in Sending takes waiting messages out of the outbox and
// says what stays, a message on the wire at the first press; the accounts' redo and intake reach
// the outbox; an outbox that cannot be read is said, and its rows stay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include "OutboxTestSupport.h"
#include <QTemporaryDir>

#include <algorithm>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountServices.h"
#include "accounts/AliasList.h"
#include "accounts/NewMailNotifier.h"
#include "app/life/AppNotificationTargets.h"
#include "app/outbox/AppOutbox.h"
#include "model/AddressModel.h"
#include "model/LightModelExtension.h"
#include "support/WaitFor.h"
#include "send/OutboxRedoSink.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using namespace OutboxState;
using outboxtest::received;
using outboxtest::spooled;
using testing::waitFor;

AddressPtr address(const char* mail) { return AddressModel::initWithMailName(QString::fromLatin1(mail), QString()); }

TEST(AppOutbox, AQuickReplyTakesTheTypedTextAndNeverTheAnsweredBccList) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  LightModelPtr answered = LightModel::initVoidExtended();
  answered->setAcc(account);
  answered->setRowid(7);
  answered->setIsLocal(false);  // a message of a server folder
  const DetailPtr d = answered->extReal();
  d->addr.set(address("friend@example.com"));
  d->to.set(QList<AddressPtr>{address("me@example.org"), address("other@example.com")});
  d->cc.set(QList<AddressPtr>{address("cc@example.com")});
  d->bcc.set(QList<AddressPtr>{address("hidden@example.com")});
  d->_subject.set(QStringLiteral("Lunch\r\non Friday"));
  d->messageId.set(QStringLiteral("lunch@example.com"));
  d->inReplyTo.set(QStringList{QStringLiteral("<first@example.com>")});

  for (const qint64 type : {1, 2}) {
    QuickReplyOutgoing reply{answered, type, QStringLiteral("Yes <b>gladly</b>\nSee you."), QStringLiteral("Yes &lt;b&gt;gladly&lt;/b&gt;<br>See you.")};
    QString why;
    const auto m = AppOutbox::quickReplyMessage(reply, &why);
    ASSERT_TRUE(m) << why.toStdString();
    EXPECT_EQ(m->composerType, 7);
    EXPECT_EQ(m->text, reply.text) << "the typed text as it stands";
    EXPECT_EQ(m->identityAddress, QStringLiteral("me@example.org"));
    EXPECT_TRUE(m->bcc.isEmpty()) << "type " << type << ": the answered message's hidden recipients stay hidden";
    QStringList all;
    for (const auto* list : {&m->to, &m->cc, &m->bcc})
      for (const MCOAddress& a : *list) all << a.mailbox();
    EXPECT_FALSE(all.contains(QStringLiteral("hidden@example.com")));
    EXPECT_FALSE(all.contains(QStringLiteral("me@example.org"))) << "no copy to oneself";
    EXPECT_TRUE(all.contains(QStringLiteral("friend@example.com")));
    EXPECT_TRUE(all.contains(QStringLiteral("cc@example.com"))) << "a reply keeps the Cc list, as reply all does";
    EXPECT_TRUE(m->subject.startsWith(QStringLiteral("Re: Lunch")));
    EXPECT_EQ(m->inReplyTo, QStringList{QStringLiteral("lunch@example.com")});
    EXPECT_EQ(m->references, (QStringList{QStringLiteral("first@example.com"), QStringLiteral("lunch@example.com")}));
    EXPECT_EQ(m->repliedByRowid, 7);
  }
}

// A quick reply to a row of the outbox's store (its own numbering) names no answered row: the
// mark is given in the account's store, where that number is another message.
TEST(AppOutbox, AQuickReplyToAnOutboxRowMarksNothingAnswered) {
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("me@example.org"));
  LightModelPtr answered = LightModel::initVoidExtended();
  answered->setAcc(account);
  answered->setRowid(7);
  answered->setIsLocal(true);
  answered->extReal()->addr.set(address("friend@example.com"));
  answered->extReal()->_subject.set(QStringLiteral("Lunch"));
  QString why;
  const auto m = AppOutbox::quickReplyMessage({answered, 1, QStringLiteral("Yes"), QStringLiteral("Yes")}, &why);
  ASSERT_TRUE(m) << why.toStdString();
  EXPECT_EQ(m->repliedByRowid, 0);
}

TEST(AppOutbox, AMessageWithoutAnAccountIsRefusedWithAReason) {
  LightModelPtr answered = LightModel::initVoidExtended();
  QString why;
  EXPECT_FALSE(AppOutbox::quickReplyMessage({answered, 1, QStringLiteral("Hi"), QStringLiteral("Hi")}, &why));
  EXPECT_FALSE(why.isEmpty());
}

// The search of Sent as the test sets it; the copy is always made at once.
class ScriptedCopies final : public OutboxCopies {
 public:
  std::atomic<int> found{0};  // 0 not there, 1 there
  std::atomic<int> searches{0};
  std::atomic<bool> wanted{true};  // false: the identity keeps no copy on its server
  bool wantsCopy(const OutboxRow&, const LightModelPtr&) override { return wanted; }
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override {
    Result r;
    r.ret = 1;
    return r;
  }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override {
    ++searches;
    return found.load() == 1;
  }
};

// A quick reply's message from the test user to `to`, answering row `answered`.
OutgoingMessage quickReply(const AccountModelPtr& account, const QString& to, const QString& subject, const QString& text,
                           qint64 answered = 0) {
  OutgoingMessage m;
  m.accRowId = 1;
  m.identityAddress = account->mail();
  m.to = {MCOAddress::addressWithMailbox(to)};
  m.subject = subject;
  m.text = text;
  m.composerType = 7;
  m.repliedByRowid = answered;
  return m;
}

// Hands the message over as Send does; whether it is in the outbox, the main thread pumped meanwhile.
bool handOver(AppOutbox& outbox, const OutgoingMessage& m) {
  std::optional<Error> done;
  outbox.send(m, [&](Error e) { done = e; });
  const bool answered = waitFor([&] {
    QCoreApplication::processEvents();
    return done.has_value();
  });
  EXPECT_TRUE(answered);
  if (done && !done->ok()) ADD_FAILURE() << done->description.toStdString();
  return done && done->ok();
}

// The outbox as the program opens it, on a Local.db of its own, sending through one test user.
struct OpenOutbox {
  QTemporaryDir dir;
  AccountModelPtr account;
  std::shared_ptr<ScriptedCopies> copies = std::make_shared<ScriptedCopies>();
  std::shared_ptr<AppOutbox> outbox;
  std::mutex mutex;
  QList<qint64> sent;  // the rows told "sent"

  QList<QStringList> ruled;  // each call of the outgoing rules: the copies' Message-IDs
  QStringList sentIds;       // the Message-IDs of the messages told "sent"

  // `home`: the Local.db folder, when it must outlive this launch of the outbox.
  explicit OpenOutbox(int user, int windowDelayMs = 0, const QString& home = {}) : account(outboxtest::smtpAccount(user)) {
    account->setRowid(1);
    // Test builds pause in the gate's windows, so that a command lands in them.
    qputenv("SKYLARK_SEND_WINDOW_DELAY_MS", QByteArray::number(windowDelayMs));
    AppOutbox::Hooks hooks;
    hooks.account = [this](qint64 id) { return id == 1 ? account : nullptr; };
    hooks.copies = copies;
    hooks.sent = [this](const LightModelPtr& m) {
      const DetailPtr d = m->_realExt();
      std::lock_guard lock(mutex);
      sent << m->rowid();
      if (d) sentIds << d->messageId.get();
    };
    hooks.outgoingRules = [this](const QList<LightModelPtr>& copies, const FolderPtr&) {
      QStringList ids;
      for (const LightModelPtr& c : copies) ids << c->messageId();
      std::lock_guard lock(mutex);
      ruled << ids;
      return QList<LightModelPtr>{};
    };
    outbox = AppOutbox::create(std::move(hooks));
    const QDir at(home.isEmpty() ? dir.path() : home);
    auto db = DbQuill::initWithName(QStringLiteral("Local"), at.path(), false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, at.filePath(QStringLiteral("Outbox")));
    qunsetenv("SKYLARK_SEND_WINDOW_DELAY_MS");
  }
  // The hooks reach this fixture: a run still ending after the stop (its answer's record, a copy)
  // must be over before the fixture goes.
  ~OpenOutbox() {
    outbox->close();
    const auto scheduler = outbox->scheduler();
    EXPECT_TRUE(pump([&] { return !scheduler || scheduler->running() == 0; })) << "a run outlived the test";
  }

  // Enqueues as the quick reply does; the row id once it is in the outbox.
  qint64 send(const QString& to) {
    if (!handOver(*outbox, quickReply(account, to, QStringLiteral("Outbox commands"), QStringLiteral("Hello.")))) return 0;
    // Every state a row can hold while it is in the outbox: under load the transfer may already be under way.
    const auto rows = outbox->store()->rowsIn({kDelayed, kQueued, kSending, kProgress, kOffline, kUnknown, kSent, kFailed});
    qint64 newest = 0;
    for (const OutboxRow& r : rows) newest = std::max(newest, r.rowid);
    return newest;
  }
  // The answer of one command, on the main thread.
  QString answer(const std::function<void(AppOutbox::Answer)>& command) {
    std::optional<QString> why;
    command([&](const QString& w) { why = w; });
    EXPECT_TRUE(pump([&] { return why.has_value(); }));
    return why.value_or(QStringLiteral("no answer"));
  }
  qint64 state(qint64 rowid) const {
    const auto r = outbox->store()->row(rowid);
    return r ? r->state : -1;
  }
  // Stored as waiting for the user's answer, and the transfer that stored it has ended.
  bool waitingForTheUser(qint64 rowid) const {
    const auto r = outbox->store()->row(rowid);
    const auto scheduler = outbox->scheduler();
    return r && r->state == kUnknown && r->failure == kFailureUnknown && scheduler && scheduler->running() == 0;
  }
  int sentCount(qint64 rowid) {
    std::lock_guard lock(mutex);
    return int(sent.count(rowid));
  }
  static bool pump(const std::function<bool()>& done) {
    return waitFor([&] {
      QCoreApplication::processEvents();
      return done();
    });
  }
};

TEST(AppOutboxCommands, CancelAndTrashAreExactBeforeTheGateAndCancelIsRefusedAfterIt) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  OpenOutbox o(90, 1500);
  // The strip's Cancel during the pause before the terminator: nothing reaches the server.
  const QString first = accountstest::recipient(QStringLiteral("app-cancel-strip"));
  const qint64 a = o.send(first);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(a) == kSending && o.outbox->isSending(); }));
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->cancelTransfers(done); }), QString());
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(a) == kCancelled && !o.outbox->isSending(); }));

  // Trash in Sending on a message in the same pause: one press, and its row goes once its
  // transfer has ended.
  const QString trashed = accountstest::recipient(QStringLiteral("app-trash-wire"));
  const qint64 t = o.send(trashed);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(t) == kSending && o.outbox->transfers() == 1; }));
  EXPECT_TRUE(o.outbox->sendingQueue()->EmptySend({o.outbox->store()->model(t)}).ok());
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(t) == -1 && o.outbox->transfers() == 0; })) << "gone without a second press";

  // The row's Cancel Sending past the gate is refused with the reason, and the message arrives once.
  const QString second = accountstest::recipient(QStringLiteral("app-cancel-late"));
  const qint64 b = o.send(second);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(b) == kUnknown; }));
  const LightModelPtr lm = o.outbox->store()->model(b);
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->cancel({lm}, done); }), OutboxScheduler::tooLateText());
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(b) == -1; }));
  EXPECT_EQ(o.sentCount(b), 1);
  EXPECT_EQ(received(first), 0) << "cancelled before the terminator left";
  EXPECT_EQ(received(trashed), 0);
  EXPECT_EQ(received(second), 1);
  // A cancelled message is never told sent.
  EXPECT_EQ(o.sentCount(a), 0);
}

TEST(AppOutboxCommands, AnUnknownOutcomeWaitsForTheUsersAnswer) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  OpenOutbox o(91);
  // The server keeps the message and drops the link before its answer.
  const QString lost = accountstest::recipient(QStringLiteral("lost-reply-app"));
  const qint64 id = o.send(lost);
  // After each lost answer the outbox looks in Sent once by itself, on its worker; the user's
  // commands below come after that look, or it could take the test's next answer of the search.
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.waitingForTheUser(id) && o.copies->searches.load() >= 1; }));
  EXPECT_EQ(received(lost), 1);
  const QString oldId = o.outbox->store()->row(id)->messageId;
  const LightModelPtr lm = o.outbox->store()->model(id);

  // Send Again looks in Sent first: not there, so the same message goes again, with its Message-ID.
  const int searched = o.copies->searches.load();
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->sendAgain(lm, done); }), QString());
  EXPECT_GT(o.copies->searches.load(), searched);
  ASSERT_TRUE(OpenOutbox::pump([&] { return received(lost) == 2 && o.waitingForTheUser(id) && o.copies->searches.load() >= searched + 2; }));
  EXPECT_EQ(o.outbox->store()->row(id)->messageId, oldId);

  // Found in Sent this time: it counts as sent, and the server gets no third copy.
  o.copies->found = 1;
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->sendAgain(lm, done); }), QString());
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(id) == -1; }));
  EXPECT_EQ(received(lost), 2);
  EXPECT_EQ(o.sentCount(id), 1);

  // Mark as Sent: no transfer, the row goes, "sent" is told once.
  o.copies->found = 0;
  const QString marked = accountstest::recipient(QStringLiteral("lost-reply-marked"));
  const qint64 m = o.send(marked);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.waitingForTheUser(m); }));
  const LightModelPtr mm = o.outbox->store()->model(m);
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->markAsSent(mm, done); }), QString());
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(m) == -1; }));
  EXPECT_EQ(received(marked), 1);
  EXPECT_EQ(o.sentCount(m), 1);
  // Said again, it finds nothing to do.
  EXPECT_FALSE(o.answer([&](AppOutbox::Answer done) { o.outbox->markAsSent(mm, done); }).isEmpty());

  // Edit: back to editing as another message (its first form may have arrived).
  const QString edited = accountstest::recipient(QStringLiteral("lost-reply-edited"));
  const qint64 e = o.send(edited);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.waitingForTheUser(e); }));
  const QString firstId = o.outbox->store()->row(e)->messageId;
  EXPECT_EQ(o.answer([&](AppOutbox::Answer done) { o.outbox->edit(o.outbox->store()->model(e), done); }), QString());
  EXPECT_EQ(o.state(e), kEditing);
  EXPECT_NE(o.outbox->store()->row(e)->messageId, firstId);
  EXPECT_EQ(received(edited), 1);
  EXPECT_EQ(o.sentCount(e), 0);
}


// One header field of a message, unfolded.
QByteArray field(const QByteArray& message, const QByteArray& name) {
  const qsizetype end = message.indexOf("\r\n\r\n");
  for (QByteArray line : message.left(end).split('\n')) {
    if (line.toLower().startsWith(name.toLower() + ':')) return line.mid(name.size() + 1).trimmed();
  }
  return {};
}

// The notification's targets as the program has them for the answer; the rest records.
struct AnswerTargets final : NotificationTargets {
  LightModelPtr answered;
  std::shared_ptr<AppNotificationTargets> program;
  std::atomic<int> archived{0};
  bool hasAccount(qint64 rowid) override { return rowid == 1; }
  Message LightMessageForRowId(qint64, qint64 rowid) override { return rowid == answered->rowid() ? answered : nullptr; }
  QString messageIdOf(const Message& m) override { return m ? m->messageId() : QString(); }
  qint64 PrefNotificationAction() override { return 4; }  // Reply and Archive
  bool PrefUseBodyView() override { return true; }
  void Show(std::function<void()>) override {}
  Selection selection(qint64) override { return {}; }
  void setToSelect(const Message&) override {}
  void removeFilters() override {}
  void FinalSelection() override {}
  void SelectInbox() override {}
  void selectOnlyAccount(qint64) override {}
  void ReadWindowMessageFromMessage(const Message&) override {}
  void ReplyMessages(const Message&) override {}
  void ArchiveMessages(const Message&) override { ++archived; }
  void TrashMessages(const Message&) override {}
  void MarkAsReadMessagesOneWay(const Message&) override {}
  void QuickReplyMessageSendFast(const Message& m, const QString& text, std::function<void(bool)> done) override {
    program->QuickReplyMessageSendFast(m, text, std::move(done));
  }
  void XRemoveUserNotification(uint) override {}
};

// An identity that keeps no copy in Sent: the row goes in the answer's own commit, and the message
// is told sent all the same, once (the mark of what it answers follows that).
TEST(AppOutboxCommands, AMessageWithNoCopyToMakeIsToldSentOnceAsItsRowGoes) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  OpenOutbox o(95, 200);  // the row stays a while in the gate's windows, so its id is read before it goes
  o.copies->wanted = false;
  const QString to = accountstest::recipient(QStringLiteral("app-no-copy"));
  const qint64 id = o.send(to);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.state(id) == -1 && o.sentCount(id) == 1 && !o.outbox->isSending(); }));
  EXPECT_EQ(received(to), 1);
  EXPECT_EQ(o.sentCount(id), 1);
}

// The answer typed into a new-mail notification goes out as the pane's quick reply does: the
// same recipients, subject, references and text, once; Reply and Archive archives once it is sent.
TEST(AppOutboxCommands, ANotificationsAnswerIsSentAsThePanesQuickReplyIs) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  OpenOutbox o(92);
  const QString from = accountstest::recipient(QStringLiteral("notified-friend"));
  LightModelPtr answered = LightModel::initVoidExtended();
  answered->setAcc(o.account);
  answered->setRowid(41);
  const DetailPtr d = answered->extReal();
  d->addr.set(address(from.toLatin1().constData()));
  d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(o.account->mail(), QString())});
  d->bcc.set(QList<AddressPtr>{address("hidden@example.com")});
  d->_subject.set(QStringLiteral("Lunch"));
  d->messageId.set(QStringLiteral("lunch-92@example.org"));

  auto targets = std::make_shared<AnswerTargets>();
  targets->answered = answered;
  targets->program = std::make_shared<AppNotificationTargets>(std::weak_ptr<AppLogic>(), [&o] { return o.outbox; });
  auto actions = std::make_shared<NotificationActions>(targets);
  const QVariantMap info{{QStringLiteral("idx"), 41}, {QStringLiteral("accid"), 1}, {UserNotification::kMessageIdKey, answered->messageId()}};
  actions->didActivate(7, info, NotificationActions::Kind::Replied, QStringLiteral("See you there"));
  ASSERT_TRUE(OpenOutbox::pump([&] { return targets->archived.load() == 1; })) << "archived once the answer was sent";
  EXPECT_EQ(received(from), 1);

  // The pane's quick reply of the same text.
  std::optional<Error> queued;
  o.outbox->makeQuickReplySending()->send({answered, 1, QStringLiteral("See you there"), QStringLiteral("See you there")},
                                          [&](Error e) { queued = e; });
  ASSERT_TRUE(OpenOutbox::pump([&] { return queued && received(from) == 2; }));
  const QList<QByteArray> both = spooled(from);
  ASSERT_EQ(both.size(), 2);
  for (const char* name : {"To", "Subject", "In-Reply-To", "References"})
    EXPECT_EQ(field(both[0], name), field(both[1], name)) << name;
  EXPECT_EQ(field(both[0], "Subject"), QByteArray("Re: Lunch"));
  EXPECT_NE(field(both[0], "Message-ID"), field(both[1], "Message-ID")) << "two messages";
  for (const QByteArray& m : both) {
    EXPECT_TRUE(m.contains("See you there"));
    EXPECT_FALSE(m.contains("hidden@example.com")) << "the answered message's Bcc list stays its own";
  }
  EXPECT_EQ(targets->archived.load(), 1);
  // The server has both; their answers' records and copies end before the outbox goes.
  ASSERT_TRUE(OpenOutbox::pump([&] { return o.outbox->store()->rowsIn({kSent}).isEmpty() && o.outbox->scheduler()->running() == 0; }));
}

// Copies in Sent that fail while `failing` holds, so that the row stays "sent" (17) as the
// server's answer left it; else made at once.
class HeldCopies final : public OutboxCopies {
 public:
  std::atomic<bool> failing{true};
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override {
    if (failing) return Result::failure(Error(kSkylarkErrorDomain, 1, QStringLiteral("Sent is not reachable")));
    Result r;
    r.ret = 1;
    return r;
  }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
};

// The scripted copies, each copy made counted.
class CountedCopies final : public OutboxCopies {
 public:
  CountedCopies(std::shared_ptr<ScriptedCopies> inner, std::atomic<int>& made) : inner_(std::move(inner)), made_(made) {}
  bool wantsCopy(const OutboxRow& r, const LightModelPtr& m) override { return inner_->wantsCopy(r, m); }
  Result copyToSent(const OutboxRow& r, const LightModelPtr& m) override {
    ++made_;
    return inner_->copyToSent(r, m);
  }
  std::optional<bool> foundInSent(const OutboxRow& r, const LightModelPtr& m) override { return inner_->foundInSent(r, m); }

 private:
  std::shared_ptr<ScriptedCopies> inner_;
  std::atomic<int>& made_;
};

// A run that ends after the server's answer to a reply and before the mark of the message it
// answers (its "sent" heard by nobody, as a kill there leaves it): the next start, on the same
// Local.db and folders, finds the row "sent" and tells it sent once, with what it answers, so the
// mark is given then; the message is not sent again, and the row goes with its copy in Sent.
TEST(AppOutbox, AStartFindingAReplySentTellsItSentOnceSoItsAnsweredMessageIsMarked) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  const AccountModelPtr account = outboxtest::smtpAccount(94);
  account->setRowid(1);
  auto copies = std::make_shared<HeldCopies>();
  std::mutex mutex;
  QList<std::pair<qint64, qint64>> told;  // (composer type, answered row) of each "sent"
  auto open = [&](bool listening) {
    AppOutbox::Hooks hooks;
    hooks.account = [account](qint64 id) { return id == 1 ? account : nullptr; };
    hooks.copies = copies;
    if (listening)
      hooks.sent = [&](const LightModelPtr& m) {
        const DetailPtr d = m->_realExt();
        std::lock_guard lock(mutex);
        told.append({d ? d->composer_type.load() : -1, d ? d->repliedByRowid.load() : -1});
      };
    auto outbox = AppOutbox::create(std::move(hooks));
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
    return std::make_pair(outbox, db);
  };
  auto toldCount = [&] {
    std::lock_guard lock(mutex);
    return told.size();
  };
  const QString to = accountstest::recipient(QStringLiteral("app-mark-after-kill"));
  {
    auto [outbox, db] = open(false);
    for (const qint64 answered : {42, 43})
      ASSERT_TRUE(handOver(*outbox, quickReply(account, to, QStringLiteral("Re: Lunch"), QStringLiteral("Yes."), answered)));
    // Both sent, and their copies in Sent failed: the rows stay "sent".
    ASSERT_TRUE(OpenOutbox::pump([&] {
      const auto rows = outbox->store()->rowsIn({kSent});
      return rows.size() == 2 && std::all_of(rows.cbegin(), rows.cend(), [](const OutboxRow& r) {
               return r.error.contains(QStringLiteral("could not be saved"));
             }) && outbox->scheduler()->running() == 0;
    }));
    outbox->close();
    (void)db->CloseDb();  // the run's end; the next opening reads what it committed
  }
  ASSERT_EQ(received(to), 2);

  // The next start reaches Sent: each told sent first, then its copy made, and the rows go.
  copies->failing = false;
  auto [outbox, db] = open(true);
  ASSERT_TRUE(OpenOutbox::pump([&] { return toldCount() == 2; }));
  ASSERT_TRUE(OpenOutbox::pump([&] { return outbox->store()->rowsIn({kSent}).isEmpty() && outbox->scheduler()->running() == 0; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(told.size(), 2) << "once each";
    EXPECT_TRUE(told.contains(std::make_pair(qint64(7), qint64(42)))) << "what the reply answers, read back from its row";
    EXPECT_TRUE(told.contains(std::make_pair(qint64(7), qint64(43))));
  }
  EXPECT_EQ(received(to), 2) << "never sent again";
  outbox->close();
  (void)db->CloseDb();  // the test's end
}

// A reply's row outlives the mark of the message it answers, with and without a copy in Sent. A
// run is stopped after the server's answer, either before the mark is recorded or after its
// record and before the reply's row goes (the mark never told recorded, as a kill there leaves
// it); the next start on the same Local.db and folders finds the row "sent" and asks for the
// mark again, once. The mark is given as the program gives it, only where it is not set yet (the
// answered message's flag outlives the run as its account's store keeps it): it is set exactly
// once, the copy in Sent follows its record, and the row goes. The message is never sent again.
TEST(AppOutbox, AReplysRowStaysUntilTheMarkOfWhatItAnswersIsRecordedAcrossAKill) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  struct Case {
    bool copy;
    bool markedBeforeTheKill;
    const char* recipient;
  };
  for (const Case& c : {Case{false, false, "app-kill-alone-unmarked"}, Case{false, true, "app-kill-alone-marked"},
                        Case{true, false, "app-kill-copy-unmarked"}, Case{true, true, "app-kill-copy-marked"}}) {
    SCOPED_TRACE(c.recipient);
    QTemporaryDir dir;
    const AccountModelPtr account = outboxtest::smtpAccount(96);
    account->setRowid(1);
    auto copies = std::make_shared<ScriptedCopies>();
    copies->wanted = c.copy;
    std::mutex mutex;
    QList<qint64> asked;                // the answered row of each mark asked for
    QSet<qint64> flagged;               // the answered messages whose replied flag is set
    int set = 0;                        // the flags set
    QList<std::function<void()>> held;  // the marks never told recorded
    std::atomic<int> copiesAtMark{-1};  // the copies made when the mark was told recorded
    std::atomic<int> made{0};
    auto open = [&](bool killed) {
      AppOutbox::Hooks hooks;
      hooks.account = [account](qint64 id) { return id == 1 ? account : nullptr; };
      hooks.copies = std::make_shared<CountedCopies>(copies, made);
      hooks.markAnswered = [&, killed](const LightModelPtr& reply, std::function<void()> recorded) {
        const DetailPtr d = reply->_realExt();
        const qint64 answered = d ? d->repliedByRowid.load() : -1;
        std::lock_guard lock(mutex);
        asked << answered;
        const bool give = !killed || c.markedBeforeTheKill;
        if (give && !flagged.contains(answered)) {
          flagged.insert(answered);
          ++set;
        }
        if (killed) {
          held << std::move(recorded);
          return;
        }
        copiesAtMark = made.load();
        recorded();
      };
      auto outbox = AppOutbox::create(std::move(hooks));
      auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
      StoreSchema::InitLocalDb(*db);
      outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
      return std::make_pair(outbox, db);
    };
    auto askedCount = [&] {
      std::lock_guard lock(mutex);
      return asked.size();
    };
    const QString to = accountstest::recipient(QString::fromLatin1(c.recipient));
    {
      auto [outbox, db] = open(true);
      ASSERT_TRUE(handOver(*outbox, quickReply(account, to, QStringLiteral("Re: Lunch"), QStringLiteral("Yes."), 42)));
      ASSERT_TRUE(OpenOutbox::pump([&] { return askedCount() == 1 && outbox->scheduler()->running() == 0; }));
      EXPECT_EQ(outbox->store()->rowsIn({kSent}).size(), 1) << "the row waits for the mark's record";
      EXPECT_EQ(made.load(), 0) << "no copy before the mark is recorded";
      outbox->close();
      (void)db->CloseDb();  // the kill: what was committed is all the next start finds
    }
    ASSERT_EQ(received(to), 1);
    {
      std::lock_guard lock(mutex);
      asked.clear();
      held.clear();
    }

    auto [outbox, db] = open(false);
    ASSERT_TRUE(OpenOutbox::pump([&] {
      return askedCount() == 1 && outbox->store()->rowsIn({kSent}).isEmpty() && outbox->scheduler()->running() == 0 &&
             made.load() == (c.copy ? 1 : 0);
    }));
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(asked, QList<qint64>{42}) << "the mark asked for again, once";
      EXPECT_EQ(set, 1) << "the replied flag set exactly once";
    }
    EXPECT_EQ(copiesAtMark.load(), 0) << "the copy follows the mark's record";
    EXPECT_EQ(made.load(), c.copy ? 1 : 0);
    EXPECT_EQ(received(to), 1) << "never sent again";
    outbox->close();
    (void)db->CloseDb();
  }
}

TEST(AppOutbox, AnOutboxThatCannotBeReadIsSaidAndItsRowsStayForTheNextStart) {
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  ASSERT_TRUE(db->Generic(QStringLiteral("INSERT INTO Local (sendingStatus, senderDate, accRowId, uidfolderid, signId, infox, "
                                         "hasEverEdited) VALUES (11, 0, 1, ?, 'waiting', ?, 1)"),
                          {QByteArray(), QByteArray()}));
  for (const char* sql : {"ALTER TABLE Local RENAME TO LocalRows",
                          "CREATE VIEW Local AS SELECT * FROM LocalRows WHERE json('not json') IS NOT NULL"})
    ASSERT_TRUE(db->Generic(QString::fromLatin1(sql))) << sql;
  std::mutex mutex;
  QStringList said;
  AppOutbox::Hooks hooks;
  hooks.unreadable = [&](const QString& text) {
    std::lock_guard lock(mutex);
    said << text;
  };
  auto outbox = AppOutbox::create(std::move(hooks));
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return !said.isEmpty();
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("The outbox could not be read: "))) << said.first().toStdString();
  }
  EXPECT_TRUE(outbox->store()->rowsIn({kQueued}).isEmpty()) << "nothing of it is sent";
  outbox->close();
  const DbRows rows = db->Select(QStringLiteral("SELECT sendingStatus FROM LocalRows"));
  ASSERT_EQ(rows.size(), 1) << "the row stays for the next start";
  EXPECT_EQ(rows.first().value(QStringLiteral("sendingStatus")).toLongLong(), kQueued);
  (void)db->CloseDb();
}

TEST(AppOutbox, TrashInSendingTakesWaitingMessagesOutAndSaysWhatStays) {
  accountstest::AccountEnv env;
  QTemporaryDir dir;
  AppOutbox::Hooks hooks;
  hooks.sendDelay = [] { return 3600.0; };
  auto outbox = AppOutbox::create(hooks);
  const LightModelPtr none = LightModel::initVoidExtended();
  EXPECT_FALSE(outbox->sendingQueue()->EmptySend({none}).ok()) << "not open yet: the stand-in's refusal, for the user";

  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  ASSERT_TRUE(outbox->store() && outbox->scheduler());
  OutgoingMessage m;
  m.accRowId = 1;
  m.identityAddress = QStringLiteral("me@example.org");
  m.to = {MCOAddress::addressWithMailbox(QStringLiteral("you@example.org"))};
  m.subject = QStringLiteral("Trash me");
  // Sent as Send does, after the store's start: then the other rows may be written beside it.
  std::atomic<bool> answered{false};
  Error sendError;
  outbox->send(m, [&](Error e) {
    sendError = e;
    answered = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return answered.load(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(sendError.ok()) << sendError.description.toStdString();
  const QList<OutboxRow> waiting = outbox->store()->rowsIn({OutboxState::kDelayed});
  ASSERT_EQ(waiting.size(), 1);
  const LocalController::Enqueued delayed{waiting.first().rowid, outbox->store()->model(waiting.first().rowid), {}};
  const auto failed = outbox->store()->Enqueue(m, OutboxState::kFailed, 0);
  const auto unknown = outbox->store()->Enqueue(m, OutboxState::kUnknown, 0);
  const auto sent = outbox->store()->Enqueue(m, OutboxState::kSent, 0);
  ASSERT_TRUE(failed.error.ok() && unknown.error.ok() && sent.error.ok());

  EXPECT_TRUE(outbox->sendingQueue()->EmptySend({delayed.model, failed.model, unknown.model}).ok());
  for (const auto* gone : {&delayed, &failed, &unknown}) {
    EXPECT_FALSE(outbox->store()->row(gone->rowid)) << "taken out of the outbox";
    EXPECT_FALSE(QDir(outbox->store()->folderFor(gone->model->extReal()->signId.get().value_or(QString()))).exists());
  }
  // A message the server took is past taking out: said, and kept.
  const Error late = outbox->sendingQueue()->EmptySend({sent.model});
  EXPECT_EQ(late.description, OutboxScheduler::tooLateText());
  EXPECT_TRUE(outbox->store()->row(sent.rowid));
  outbox->close();
}

TEST(AppOutbox, TheAccountsRedoAndIntakeReachTheOutbox) {
  accountstest::AccountEnv env;
  auto outbox = AppOutbox::create({});
  AccountServices services = *AccountServices::shared();
  const auto before = services.redo;
  outbox->joinAccounts(services);
  EXPECT_TRUE(std::dynamic_pointer_cast<OutboxRedoSink>(services.redo)) << "the 120-s timer and the network reach it";
  EXPECT_EQ(services.outbox, outbox->intake()) << "the intake matches Sent copies through it";
  EXPECT_NE(services.redo, before);
}

// A message sent before a restart meets the outgoing rules once, when its copy arrives in the
// server's Sent folder after it: the row kept in Local.db is what the new launch finds.
TEST(AppOutbox, ASentMessagesCopyArrivingAfterARestartMeetsTheOutgoingRulesOnce) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  QTemporaryDir home;
  QString messageId;
  {
    OpenOutbox o(177, 0, home.path());
    o.copies->wanted = false;  // the copy comes by the Sent folder's sync, after the restart
    const QString to = accountstest::recipient(QStringLiteral("app-sent-rules"));
    const qint64 id = o.send(to);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(OpenOutbox::pump([&] { return o.sentCount(id) == 1 && !o.outbox->isSending(); }));
    std::lock_guard lock(o.mutex);
    ASSERT_EQ(o.sentIds.size(), 1);
    messageId = o.sentIds.first();
    ASSERT_FALSE(messageId.isEmpty());
    EXPECT_TRUE(o.ruled.isEmpty()) << "no copy yet, no rules";
  }
  OpenOutbox again(177, 0, home.path());
  ASSERT_TRUE(OpenOutbox::pump([&] { return again.outbox->scheduler() != nullptr; }));
  const FolderPtr sent = FolderModel::init();
  sent->setName(QStringLiteral("Sent"));
  sent->setStandardFolderid(kFolderSentMail);
  auto copyOf = [&](const QString& id) {
    LightModelPtr r = LightModel::initVoidExtended();
    r->extReal()->messageId.set(id);
    return r;
  };
  // As the IMAP Sent folder's intake hands its new records: the copy, and someone else's message.
  again.outbox->intake()->SentCopiesStored({copyOf(QStringLiteral("<%1>").arg(messageId)), copyOf(QStringLiteral("else@example.org"))},
                                           sent, again.account->rowid());
  ASSERT_EQ(again.ruled.size(), 1);
  EXPECT_EQ(again.ruled.first().size(), 1) << "only the message sent from here";
  again.outbox->intake()->SentCopiesStored({copyOf(messageId)}, sent, again.account->rowid());
  EXPECT_EQ(again.ruled.size(), 1) << "a copy seen again meets no rules twice";
}

}  // namespace
}  // namespace skylark
