// The program's outbox over a Local.db in a temporary folder, its copies to Sent and Drafts going
// to the loopback Dovecot as one test user, its messages to the loopback SMTP server: what the
// drafts' tests and the composer window's tests against the servers share.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

#include "ImapContentFixture.h"
#include "OutboxTestSupport.h"
#include "app/outbox/AppOutbox.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RecordedFaults.h"
#include "send/ImapOutboxCopies.h"
#include "support/WaitFor.h"

namespace skylark::draftstest {

// Lets a test give the outbox draft commands on the main queue and wait for their answers, then
// read the server's folders to see what came of them. A test calls makeFolders, sets the recipient
// and calls open before its first upload, since the snapshots and the route to the server read
// these fields. The upload, load and answerOf calls each start one command and then turn the event
// loop until its callback has run. The folder contents are read over a separate IMAP session, so
// they do not rest on what the outbox reports.
inline bool pump(const std::function<bool()>& done) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents();
    return done();
  });
}

class OutboxOnServers : public testing::ImapContentTest {
 public:
  // The Dovecot user whose folders the test makes and empties.
  int user = 146;
  std::unique_ptr<accountstest::AccountEnv> env;
  testing::RecordingSendNeighbours sendNeighbours;
  QTemporaryDir dir;
  AccountModelPtr account;
  FolderPtr drafts, sent;
  std::shared_ptr<ImapSentDrafts> copies;
  std::shared_ptr<AppOutbox> outbox;
  // Read again for each session the outbox's copies open, so a test can put a proxy's port here
  // for one upload and set it back to 0 afterwards.
  std::atomic<int> imapPort{0};

  void SetUp() override {
    testing::ImapContentTest::SetUp();
    env = std::make_unique<accountstest::AccountEnv>();
  }
  void TearDown() override {
    // Null when a test ends before open. The hooks hold this fixture and use its account, so the
    // outbox closes before the rest is taken down.
    if (outbox) outbox->close();
    outbox.reset();
    env.reset();
    testing::ImapContentTest::TearDown();
  }
  void open() {
    account = outboxtest::smtpAccount(user);
    // The same number as the snapshots' accRowId and the one the account hook answers to; with
    // another the outbox would find no account.
    account->setRowid(1);
    // Looks at the outbox only when called, because the lambda is made before the outbox exists.
    // Until the store is open it gives no route.
    const ImapOutboxCopies::RouteFor route = [this](const OutboxRow&, const LightModelPtr&) {
      std::optional<ImapOutboxCopies::Route> out;
      const auto o = outbox;
      if (!o || !o->store()) return out;
      // Made on the first route, since it needs the open store's imapOutbox, and then shared by
      // the later ones.
      if (!copies) copies = std::make_shared<ImapSentDrafts>(sync, o->store()->imapOutbox(), sendNeighbours, check);
      ImapOutboxCopies::Route r;
      r.copies = copies;
      r.sent = sent;
      r.identity.copySent = true;
      r.identity.mail = address();
      r.run = [this](const std::function<Result(MCOIMAPSession&)>& work) {
        auto session = testing::imapSession(user, imapPort.load());
        return work(*session);
      };
      out = r;
      return out;
    };
    AppOutbox::Hooks hooks;
    hooks.account = [this](qint64 id) { return id == 1 ? account : nullptr; };
    hooks.copies = std::make_shared<ImapOutboxCopies>(route);
    hooks.drafts = route;
    outbox = AppOutbox::create(std::move(hooks));
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    outbox->open(db, dir.filePath(QStringLiteral("Outbox")));
  }
  QString address() const { return testing::TestServers::userAt(user) + QStringLiteral("@example.org"); }
  // A rowid of 0 stands for a new draft: save with (0, 1), then pass the returned rowid with
  // generation 2 to replace it.
  DraftSnapshot snapshot(qint64 rowid, quint64 generation, const QString& text) const {
    DraftSnapshot s;
    s.rowid = rowid;
    s.generation = generation;
    s.accRowId = 1;
    s.identityAddress = address();
    s.identityName = QStringLiteral("Tester");
    s.to = {MCOAddress::addressWithMailbox(to)};
    s.subject = QStringLiteral("Draft on the server");
    s.text = text;
    return s;
  }
  // Runs the call where the event loop runs a key's command: it must not wait on any queue.
  void onMainQueue(const std::function<void()>& call) {
    testing::RecordedFaults faults;
    EXPECT_TRUE(testing::runOnMainQueue(call));
    EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(QLatin1Char('\n')).toStdString();
  }
  DraftSaved upload(const DraftSnapshot& s) {
    std::optional<DraftSaved> saved;
    onMainQueue([&] {
      outbox->uploadDraft(s, [&](DraftSaved d) {
        EXPECT_TRUE(MainQueue::isMainThread());
        saved = d;
      });
    });
    EXPECT_TRUE(pump([&] { return saved.has_value(); }));
    // A missing answer becomes a failed save, so the caller's check of the error fails too.
    return saved.value_or(DraftSaved{0, 0, Error(kSkylarkErrorDomain, 1, QStringLiteral("no answer")), {}});
  }
  std::optional<DraftSnapshot> load(qint64 rowid) {
    // The outer optional says that an answer came, the inner one whether it held a draft; a
    // discarded row sets the outer and leaves the inner empty.
    std::optional<std::optional<DraftSnapshot>> loaded;
    onMainQueue([&] {
      outbox->loadDraft(rowid, [&](std::optional<DraftSnapshot> d, Error e) {
        EXPECT_TRUE(MainQueue::isMainThread());
        EXPECT_TRUE(e.ok() || !d) << e.description.toStdString();
        loaded = d;
      });
    });
    EXPECT_TRUE(pump([&] { return loaded.has_value(); }));
    return loaded.value_or(std::nullopt);
  }
  Error answerOf(const std::function<void(std::function<void(Error)>)>& call) {
    std::optional<Error> answer;
    onMainQueue([&] {
      call([&](Error e) {
        EXPECT_TRUE(MainQueue::isMainThread());
        answer = e;
      });
    });
    EXPECT_TRUE(pump([&] { return answer.has_value(); }));
    return answer.value_or(Error(kSkylarkErrorDomain, 1, QStringLiteral("no answer")));
  }
  // The messages in the folder, each one's bytes.
  QList<QByteArray> inFolder(const FolderPtr& f) {
    auto s = testing::imapSession(user);
    MCOIMAPMessageList list;
    EXPECT_TRUE(s->fetchMessagesByUID(f->name(), MCOIMAPMessagesRequestKindUid, MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)), &list).ok());
    QList<QByteArray> out;
    for (const auto& m : list) {
      if (!m) continue;
      QByteArray data;
      EXPECT_TRUE(s->fetchMessageByUID(f->name(), m->uid(), &data).ok());
      out << data;
    }
    return out;
  }
  void makeFolders(const QString& prefix) {
    auto admin = testing::imapSession(user);
    drafts = serverFolder(*admin, prefix + QStringLiteral(" Drafts"), kFolderDrafts);
    sent = serverFolder(*admin, prefix + QStringLiteral(" Sent"), kFolderSentMail);
  }
  QString to;
};

}  // namespace skylark::draftstest
