// The outbox sending through an Exchange account's own server, the loopback EWS stand-in
// (tests/servers/ews_server.py) with its spool of submissions per Message-ID: one message in the
// recipient's Inbox and one copy in Sent Items; every answer kind to its outbox state; a lost
// answer looked for by Message-ID and never sent a second time by itself; the searches again
// after 30 s, 2 and 10 minutes on the outbox's clock.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <future>

#include "OutboxTestSupport.h"
#include "accounts/AccountReferences.h"
#include "accounts/AliasList.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeSend.h"
#include "send/ExchangeOutbox.h"
#include "support/ExchangeStandIn.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using outboxtest::ClockedOutbox;
using skylark::testing::FakeEws;

class ExchangeOutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
    account = std::make_shared<ExchangeAccount>();
    account->setProvider(standIn.alice());
    ASSERT_TRUE(account->CreateAccount());
    std::promise<void> loaded;
    account->LoadAccount(false, [&loaded] { loaded.set_value(); });
    ASSERT_EQ(loaded.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_FALSE(account->ListFolders().error) << "the stand-in's folders were not listed";
    ASSERT_TRUE(account->GetStandardFolder(kFolderSentMail)) << "no Sent Items";
  }
  void TearDown() override {
    outbox.reset();
    if (account) EXPECT_TRUE(account->CloseDb().ok());
    account.reset();
    standIn.stop();
  }

  // The outbox over the program's Exchange routes and copies, on a manual clock; `atGate` runs
  // just before the last byte.
  void open(std::function<void()> atGate = {}) {
    auto accountFor = [a = std::weak_ptr<ExchangeAccount>(account)](qint64) -> AccountModelPtr { return a.lock(); };
    OutboxScheduler::Ports ports;
    auto exchange = std::make_shared<ExchangeOutboxRoutes>(accountFor);
    auto byKind = std::make_shared<OutboxRoutesByKind>(accountFor, std::make_shared<SmtpOutboxRoutes>(accountFor), exchange);
    ports.routes = std::make_shared<outboxtest::TestRoutes>(byKind, std::move(atGate));
    ports.copies = std::make_shared<ExchangeOutboxCopies>(accountFor, std::make_shared<NoOutboxCopies>(),
                                                          [this](const OutboxRow& row) -> std::optional<QByteArray> {
                                                            return outbox ? outbox->store->readSpool(row.rowid) : std::nullopt;
                                                          });
    outbox = std::make_unique<ClockedOutbox>(ports, [a = std::weak_ptr<ExchangeAccount>(account)](qint64) -> AccountPtr { return a.lock(); });
  }
  qint64 send(const QString& to = QStringLiteral("user07@corp.example")) {
    return outbox->send(account->rowid(), account->mail(), to, 0);
  }
  QString messageIdOf(qint64 rowid) const {
    const auto r = outbox->store->row(rowid);
    return r ? r->messageId : QString();
  }
  // Submissions the stand-in counted for the Message-ID (bare or in brackets).
  int submissions(const QString& messageId) const {
    const QString id = messageId.startsWith(QLatin1Char('<')) ? messageId : QLatin1Char('<') + messageId + QLatin1Char('>');
    return server.control(QStringLiteral("spool")).value(QStringLiteral("spool")).toObject().value(id).toObject()
        .value(QStringLiteral("submissions")).toInt();
  }
  int inSentItems(const QString& messageId) const {
    const QString id = messageId.startsWith(QLatin1Char('<')) ? messageId : QLatin1Char('<') + messageId + QLatin1Char('>');
    int n = 0;
    const QJsonObject items = server.control(QStringLiteral("snapshot")).value(QStringLiteral("folders")).toObject()
                                  .value(QStringLiteral("AAMkSent")).toObject().value(QStringLiteral("items")).toObject();
    for (const QJsonValue& item : items) n += item.toObject().value(QStringLiteral("messageId")).toString() == id ? 1 : 0;
    return n;
  }
  int arrivedFor(const QString& address) const {
    return int(server.control(QStringLiteral("snapshot")).value(QStringLiteral("inboxes")).toObject().value(address).toArray().size());
  }
  qsizetype requests(const QString& op) const { return server.log().filter(QStringLiteral("op=") + op).size(); }
  // The row reached a state its transfer leaves (gone counts as sent), and no transfer runs.
  bool settles(qint64 rowid, std::initializer_list<qint64> states, int seconds = 60) {
    return skylark::testing::waitFor([&] {
      const qint64 s = outbox->state(rowid);
      return outbox->scheduler->transfers() == 0 && std::find(states.begin(), states.end(), s) != states.end();
    }, std::chrono::seconds(seconds));
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  FakeEws& server = standIn.server;
  std::shared_ptr<ExchangeAccount> account;
  std::unique_ptr<ClockedOutbox> outbox;
};

// alice to user07: one message in user07's Inbox and one copy in alice's Sent Items, also with
// "keep a copy" on; the outbox keeps nothing after the server's Success.
TEST_F(ExchangeOutboxTest, AMessageArrivesOnceAndIsFiledOnceInSentItemsEvenWithKeepACopyOn) {
  account->updateSettings([](AccountSettings& s) { s.copySent = true; });
  open();
  const qint64 row = send();
  const QString id = messageIdOf(row);
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(settles(row, {-1})) << "state " << outbox->state(row);
  EXPECT_EQ(submissions(id), 1);
  EXPECT_EQ(arrivedFor(QStringLiteral("user07@corp.example")), 1);
  EXPECT_EQ(inSentItems(id), 1);
  EXPECT_EQ(requests(QStringLiteral("CreateItem")), 1);
  EXPECT_TRUE(server.log().filter(QStringLiteral("op=CreateItem")).first().contains(QStringLiteral("disposition=SendAndSaveCopy")));
}

// The sender: left for the server to put in (its mailbox's own) unless the account's "Include
// sender in message" is on; the Message-ID is the outbox's either way.
TEST_F(ExchangeOutboxTest, TheServerPutsInTheSenderUnlessTheAccountIncludesIt) {
  open();
  for (const bool include : {false, true}) {
    SCOPED_TRACE(include ? "included" : "left to the server");
    account->updateSettings([include](AccountSettings& s) { s.exchangeUseFrom = include; });
    const qint64 row = send();
    const QString id = messageIdOf(row);
    ASSERT_TRUE(settles(row, {-1})) << "state " << outbox->state(row);
    const QString bracketed = id.startsWith(QLatin1Char('<')) ? id : QLatin1Char('<') + id + QLatin1Char('>');
    const QJsonObject entry = server.control(QStringLiteral("spool")).value(QStringLiteral("spool")).toObject().value(bracketed).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("submissions")).toInt(), 1);
    EXPECT_EQ(entry.value(QStringLiteral("fromGiven")).toBool(), include);
    EXPECT_EQ(inSentItems(id), 1);
  }
  const QByteArray folded = "From: Alice\r\n Corp <alice@corp.test>\r\nTo: b@x\r\nSubject: From: here\r\n\r\nFrom: the body\r\n";
  EXPECT_EQ(withoutFromHeader(folded).toStdString(), "To: b@x\r\nSubject: From: here\r\n\r\nFrom: the body\r\n");
}

// Each kind of answer to its outbox state; the Message-ID fixed at the gate is the one every
// attempt carries.
TEST_F(ExchangeOutboxTest, EachKindOfAnswerLeavesItsOutboxState) {
  struct Case {
    const char* name;
    const char* command;
    QJsonObject args;
    std::initializer_list<qint64> states;
    int submitted;
    const char* text;  // in the row's error ("" none)
  };
  const Case cases[] = {
      {"success", nullptr, {}, {-1}, 1, ""},
      {"warning", "warn", {{"op", "CreateItem"}, {"code", "ErrorBatchProcessingStopped"}}, {-1}, 1, ""},
      {"error", "fail", {{"op", "CreateItem"}, {"code", "ErrorMessageSizeExceeded"}, {"text", "The message exceeds the maximum supported size."}},
       {kFailed}, 0, "The message exceeds the maximum supported size."},
      {"a server fault before the send", "fail", {{"op", "CreateItem"}, {"status", 500}}, {kFailed}, 0, "will try again"},
      {"no answer after the last byte", "drop_before", {{"op", "CreateItem"}}, {kUnknown}, 0, ""},
      {"lost answer", "drop_reply", {{"op", "CreateItem"}}, {-1}, 1, ""},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command) ASSERT_FALSE(server.control(QString::fromLatin1(c.command), c.args).isEmpty());
    const qint64 row = send();
    const QString id = messageIdOf(row);
    ASSERT_TRUE(settles(row, c.states)) << "state " << outbox->state(row);
    EXPECT_EQ(submissions(id), c.submitted);
    const auto r = outbox->store->row(row);
    if (*c.text) {
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->error.contains(QString::fromLatin1(c.text))) << r->error.toStdString();
    }
    if (r) EXPECT_EQ(r->messageId, id) << "the Message-ID changed";
    if (r && r->state == kFailed && r->failure == kFailureTemporary) {
      // A try that the server answered before acting goes again under the same Message-ID.
      ASSERT_TRUE(outbox->scheduler->retry(row));
      ASSERT_TRUE(settles(row, {-1})) << "state " << outbox->state(row);
      EXPECT_EQ(submissions(id), 1);
      const QStringList tries = server.log().filter(QStringLiteral("op=CreateItem")).filter(id);
      EXPECT_EQ(tries.size(), 1) << "the first try never reached the mailbox";
    }
    if (r && r->state == kFailed && r->failure == kFailurePermanent) EXPECT_TRUE(outbox->store->row(row)) << "a refused message left the outbox";
  }
}

// A gate that says no (the user's cancel just before the last byte): nothing goes out.
TEST_F(ExchangeOutboxTest, ACancelAtTheGateSendsNothing) {
  std::atomic<qint64> row{0};
  open([this, &row] { outbox->scheduler->cancel(row.load()); });
  row = send();
  ASSERT_TRUE(settles(row, {kCancelled})) << "state " << outbox->state(row);
  EXPECT_EQ(submissions(messageIdOf(row)), 0);
  EXPECT_EQ(inSentItems(messageIdOf(row)), 0);
}

// A lost answer: the outcome is unknown, the search by Message-ID finds the copy in Sent Items,
// and the message counts as sent after one submission.
TEST_F(ExchangeOutboxTest, ALostAnswerIsFoundInSentItemsAndSentOnce) {
  ASSERT_FALSE(server.control(QStringLiteral("drop_reply"), {{"op", "CreateItem"}}).isEmpty());
  open();
  const qint64 row = send();
  const QString id = messageIdOf(row);
  ASSERT_TRUE(settles(row, {-1})) << "state " << outbox->state(row);
  EXPECT_EQ(submissions(id), 1);
  EXPECT_EQ(inSentItems(id), 1);
  EXPECT_GE(requests(QStringLiteral("FindItem")), 1);
  EXPECT_EQ(requests(QStringLiteral("CreateItem")), 1);
}

// The link cut before the server did anything: never found, searched again after 30 s, 2 and 10
// minutes on the outbox's clock, then left for the user; never a second submission.
TEST_F(ExchangeOutboxTest, AnAnswerLostBeforeTheServerActedIsSearchedThreeTimesMoreAndLeftForTheUser) {
  ASSERT_FALSE(server.control(QStringLiteral("drop_before"), {{"op", "CreateItem"}}).isEmpty());
  open();
  const qint64 row = send();
  const QString id = messageIdOf(row);
  ASSERT_TRUE(settles(row, {kUnknown}));
  // The first search: Sent Items and the Outbox folder; then the next one waits on the clock.
  auto searchedAndWaiting = [&](qsizetype n) {
    return skylark::testing::waitFor([&] { return requests(QStringLiteral("FindItem")) >= n && outbox->clock->pendingCalls() > 0; },
                                     std::chrono::seconds(30));
  };
  ASSERT_TRUE(searchedAndWaiting(2));
  const int steps[] = {30, 90, 480};  // to 30 s, 2 min and 10 min after the first search
  qsizetype searched = 2;
  for (const int step : steps) {
    // Just before its time nothing is asked; at its time the search comes.
    outbox->clock->advance(std::chrono::seconds(step - 1));
    EXPECT_EQ(requests(QStringLiteral("FindItem")), searched);
    outbox->clock->advance(std::chrono::seconds(1));
    searched += 2;
    if (step != 480) ASSERT_TRUE(searchedAndWaiting(searched)) << "after " << step;
    else ASSERT_TRUE(skylark::testing::waitFor([&] { return requests(QStringLiteral("FindItem")) >= searched; }, std::chrono::seconds(30)));
  }
  // The last search was made: no more, whatever the time.
  outbox->clock->advance(std::chrono::hours(2));
  ASSERT_TRUE(settles(row, {kUnknown}));
  EXPECT_EQ(requests(QStringLiteral("FindItem")), searched);
  EXPECT_EQ(outbox->store->row(row)->error, OutboxScheduler::unknownText());
  EXPECT_EQ(submissions(id), 0);
  EXPECT_EQ(requests(QStringLiteral("CreateItem")), 1) << "sent again by itself";
}

// A draft saved three times leaves one draft in the server's Drafts, the latest; an upload whose
// answer was lost is found by its Message-ID when the save runs again, not uploaded twice; once
// the message is sent its draft leaves Drafts.
TEST_F(ExchangeOutboxTest, ADraftSavedThreeTimesLeavesOneServerDraftWhichGoesOnceSent) {
  open();
  DraftSnapshot snapshot;
  snapshot.accRowId = account->rowid();
  snapshot.identityAddress = account->mail();
  snapshot.identityName = QStringLiteral("Alice Corp");
  snapshot.to = {MCOAddress::addressWithMailbox(QStringLiteral("user07@corp.example"))};
  snapshot.subject = QStringLiteral("A plan in the making");
  snapshot.text = QStringLiteral("First words.");
  const DraftSaved saved = outbox->store->SaveDraft(snapshot);
  ASSERT_TRUE(saved.error.ok()) << saved.error.description.toStdString();
  const qint64 row = saved.rowid;
  // The items of the server's Drafts.
  const auto drafts = [&] {
    QStringList ids;
    const QJsonObject items = server.control(QStringLiteral("snapshot")).value(QStringLiteral("folders")).toObject()
                                  .value(QStringLiteral("AAMkDrafts")).toObject().value(QStringLiteral("items")).toObject();
    for (const QJsonValue& item : items) ids << item.toObject().value(QStringLiteral("messageId")).toString();
    return ids;
  };
  const auto save = [&](const QString& id) {
    ExchangeSend exchange(account);
    return saveExchangeDraft(exchange, outbox->store->imapOutbox(), outbox->store->model(row), id);
  };
  for (int n = 1; n <= 3; ++n) {
    const QString id = QStringLiteral("draft-%1@corp.test").arg(n);
    const Result r = save(id);
    ASSERT_FALSE(r.hasError()) << n << ": " << (r.err ? r.err->description.toStdString() : "");
    EXPECT_EQ(drafts(), QStringList{QStringLiteral("<%1>").arg(id)}) << "after save " << n;
    EXPECT_EQ(outbox->store->row(row)->draftMessageId, id);
  }
  // The fourth upload's answer is lost: it is on the server, and so is the third.
  ASSERT_FALSE(server.control(QStringLiteral("drop_reply"), {{"op", "CreateItem"}}).isEmpty());
  EXPECT_TRUE(save(QStringLiteral("draft-4@corp.test")).hasError());
  EXPECT_EQ(drafts().size(), 2);
  EXPECT_EQ(outbox->store->row(row)->pendingDraftMessageId, QStringLiteral("draft-4@corp.test"));
  // The rerun under its recorded id finds it, uploads nothing, and the third goes.
  const qsizetype uploads = requests(QStringLiteral("CreateItem"));
  ASSERT_FALSE(save(QStringLiteral("draft-4@corp.test")).hasError());
  EXPECT_EQ(requests(QStringLiteral("CreateItem")), uploads) << "uploaded twice";
  EXPECT_EQ(drafts(), QStringList{QStringLiteral("<draft-4@corp.test>")});

  // Sent: one submission, and Drafts empty.
  const auto queued = outbox->store->EnqueueDraft(row, outboxtest::testMessage(account->rowid(), account->mail(), QStringLiteral("user07@corp.example")),
                                                  kQueued, outbox->scheduler->now());
  ASSERT_TRUE(queued.error.ok()) << queued.error.description.toStdString();
  outbox->scheduler->wake();
  const QString id = messageIdOf(queued.rowid);
  ASSERT_TRUE(settles(queued.rowid, {-1})) << "state " << outbox->state(queued.rowid);
  EXPECT_EQ(submissions(id), 1);
  EXPECT_TRUE(drafts().isEmpty()) << drafts().join(u' ').toStdString();
}

// An alias with an SMTP server of its own sends there; its copy goes to Sent Items once, after a
// search found none, marked read and not a draft (an item saved without message flags shows as
// an unsent draft in other clients); a second run files nothing more.
TEST_F(ExchangeOutboxTest, AnAliasWithItsOwnSmtpServerSendsThereAndItsOneCopyInSentItemsIsNoDraft) {
  auto alias = std::make_shared<AliasModel>();
  alias->mail = QStringLiteral("own@corp.test");
  alias->name = QStringLiteral("Own Corp");
  alias->customSmtp = true;
  alias->provider = accountstest::serverAccount(9)->provider();
  ASSERT_TRUE(account->aliascontrollerx().AddModel(alias, account->mail()));
  open();
  const QString to = accountstest::recipient(QStringLiteral("alias"));
  OutgoingMessage m = outboxtest::testMessage(account->rowid(), alias->mail, to);
  m.identityIsAlias = true;
  const auto queued = outbox->scheduler->enqueue(std::move(m), 0);
  ASSERT_TRUE(queued.error.ok()) << queued.error.description.toStdString();
  const QString id = messageIdOf(queued.rowid);
  ASSERT_TRUE(settles(queued.rowid, {-1})) << "state " << outbox->state(queued.rowid) << " "
                                           << (outbox->store->row(queued.rowid) ? outbox->store->row(queued.rowid)->error.toStdString() : "");
  EXPECT_EQ(outboxtest::received(to), 1) << "not sent through the alias's SMTP server";
  EXPECT_EQ(submissions(id), 0) << "sent through Exchange as well";
  EXPECT_EQ(inSentItems(id), 1);
  const QString wanted = QLatin1Char('<') + id + QLatin1Char('>');
  for (const QJsonValue& item : server.control(QStringLiteral("snapshot")).value(QStringLiteral("folders")).toObject()
                                    .value(QStringLiteral("AAMkSent")).toObject().value(QStringLiteral("items")).toObject())
    if (item.toObject().value(QStringLiteral("messageId")).toString() == wanted)
      EXPECT_EQ(item.toObject().value(QStringLiteral("messageFlags")).toInt(), 1) << "the copy shows as an unsent draft";
  // The copy's work again (a rerun after a kill): the search finds it, nothing more is filed.
  OutboxRow row;
  row.accRowId = account->rowid();
  row.identity = IdentityKey(alias->mail, true);
  row.messageId = id;
  auto accountFor = [a = std::weak_ptr<ExchangeAccount>(account)](qint64) -> AccountModelPtr { return a.lock(); };
  ExchangeOutboxCopies again(accountFor, nullptr, [](const OutboxRow&) -> std::optional<QByteArray> { return QByteArray("Subject: x\r\n\r\nx"); });
  EXPECT_TRUE(again.wantsCopy(row, nullptr));
  EXPECT_FALSE(again.copyToSent(row, nullptr).hasError());
  EXPECT_EQ(inSentItems(id), 1);
}

// Copies are wanted by the other accounts' kinds.
class WantsCopies final : public OutboxCopies {
 public:
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override { return Result{}; }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
};

// The account's own identity goes through Exchange, and no copy is made after its send; an
// address that is none of its identities, or another kind of account, keeps the SMTP route.
TEST_F(ExchangeOutboxTest, TheRouterPicksExchangeForTheAccountsOwnIdentityOnly) {
  auto accountFor = [a = std::weak_ptr<ExchangeAccount>(account)](qint64) -> AccountModelPtr { return a.lock(); };
  OutboxRow own;
  own.accRowId = account->rowid();
  own.identity = account->mail();
  EXPECT_TRUE(sendsThroughExchange(accountFor, own));
  const auto route = ExchangeOutboxRoutes(accountFor).routeFor(own, nullptr);
  ASSERT_TRUE(route);
  EXPECT_TRUE(route->server.startsWith(QStringLiteral("exchange:")));
  OutboxRow stranger = own;
  stranger.identity = QStringLiteral("nobody@elsewhere.example");
  EXPECT_FALSE(sendsThroughExchange(accountFor, stranger));
  OutboxRow imap = own;
  EXPECT_FALSE(sendsThroughExchange([](qint64) -> AccountModelPtr { return nullptr; }, imap));
  // No copy is made after SendAndSaveCopy.
  EXPECT_FALSE(ExchangeOutboxCopies(accountFor, std::make_shared<WantsCopies>()).wantsCopy(own, nullptr));
}

}  // namespace
}  // namespace skylark
