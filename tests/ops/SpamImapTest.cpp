// The spam filter on new mail of a real IMAP account on the loopback Dovecot, with the real
// bogofilter over a word list trained on a corpus: new INBOX mail is judged once its bodies are
// stored, from the texts the body fetch read, in one call for the batch; what it judges spam
// moves to Junk on the server as one operation of the history, which one undo takes back; a
// message a rule moved already stays where the rule put it.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ImapLiveAccount.h"
#include "OpsServerSupport.h"
#include "RulesTestSupport.h"
#include "accounts/NewMailNotifier.h"
#include "accounts/SpamFiltering.h"
#include "backends/imap/ImapAccountBackend.h"
#include "model/FolderServices.h"
#include "ops/HistorySpamMover.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/MCOIMAPSession.h"
#include "rules/engine/RulesEngine.h"
#include "scripting/BogofilterSpam.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/InstallKeyForTesting.h"
#include "support/RequirePeer.h"
#include "support/SpamCorpus.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kUser = 246;
const QString kInbox = QStringLiteral("INBOX");
const QString kJunk = QStringLiteral("Junk");
const QString kLists = QStringLiteral("Lists");

class SpamPrefs final : public NewMailPreferences {
 public:
  bool PrefUseSpamSieve() const override { return true; }
};

// The sync's neighbours with the rules and the spam filter the program routes them to.
class SpamSync final : public RecordingNeighbours {
 public:
  std::shared_ptr<RulesEngine> engine;
  std::atomic<int> judgedBatches{0};
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return engine ? engine->InOutboundRules(records, inbound, folder) : QList<LightModelPtr>{};
  }
  void RulesCheckBegins(const FolderPtr& folder) override { engine->CheckBegins(folder); }
  void RulesCheckEnds(const FolderPtr& folder) override { engine->CheckEnds(folder); }
  bool JudgesSpam(const FolderPtr& folder) override {
    return folder && SpamFiltering::Judges(std::dynamic_pointer_cast<AccountModel>(folder->acc()));
  }
  QList<LightModelPtr> FilterSpam(const QList<LightModelPtr>& records, const QList<QByteArray>& texts) override {
    ++judgedBatches;
    return SpamFiltering::FilterSpam(std::dynamic_pointer_cast<AccountModel>(records.first()->acc()), records, texts);
  }
};

struct SpamAccount {
  std::unique_ptr<MCOIMAPSession> admin;
  LiveAccount live;
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<UndoStack> undo;
  std::shared_ptr<Operations> history;
  std::shared_ptr<HistoryNeighbours> neighbours = std::make_shared<HistoryNeighbours>();
  std::shared_ptr<SpamSync> sync = std::make_shared<SpamSync>();
  std::shared_ptr<BogofilterSpam> filter;
  std::shared_ptr<AccountFolders> folders = std::make_shared<AccountFolders>();
  QList<RulePtr> rules;
  FolderPtr inbox, junk, lists;
  QRandomGenerator random{20261229};
  std::string why;

  bool start() {
    if (!BogofilterSpam::installed()) return (why = "bogofilter is not installed (scripts/setup-deps)", false);
    admin = freshMailbox(kUser);
    if (!admin->createFolder(kJunk).ok() || !admin->createFolder(kLists).ok()) return (why = "Junk or Lists was not made", false);
    uint32_t uid = 0;
    // A message already there: what comes after it is new mail, not the first look at the Inbox.
    if (!admin->appendMessage(kInbox, corpusMessage(0, false, random), 0, &uid).ok()) return (why = "the Inbox took no message", false);
    BogofilterSpam::Options options;
    options.wordListFolder = dir.filePath(QStringLiteral("General/bogofilter"));
    filter = BogofilterSpam::create(options);
    filter->setEnabled(true);
    QList<QByteArray> spam, good;
    for (int i = 1; i <= 60; ++i) spam << corpusMessage(i, true, random), good << corpusMessage(i, false, random);
    if (filter->train(spam, BogofilterSpam::Kind::Spam) || filter->train(good, BogofilterSpam::Kind::Good))
      return (why = "the word list was not trained", false);
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    undo = UndoStack::create(live.clock);
    history = Operations::create(local, undo, nullptr, live.clock);
    history->Initialize();
    OpModel::setOperationsPort(installKeyForTesting(), history);
    neighbours->history = history;
    live.ops = neighbours;
    RulesEngine::Ports p;
    p.rules = [this] { return rules; };
    p.history = history;
    p.clock = live.clock;
    sync->engine = RulesEngine::create(std::move(p));
    live.sync = sync;
    NewMailServices services;
    services.preferences = std::make_shared<SpamPrefs>();
    services.spam = filter;
    services.mover = std::make_shared<HistorySpamMover>(history);
    NewMailServices::install(installKeyForTesting(), std::move(services));
    if (!live.start(kUser)) return (why = "the account did not open", false);
    if (!live.synced()) return (why = "the first sync did not end", false);
    OpModel::setAccountResolver([this](qint64) { return AccountModelPtr(live.account); });
    folders->account = live.account;
    FolderServices::setShared(installKeyForTesting(), folders);
    inbox = live.folder(kInbox);
    junk = live.folder(kJunk);
    lists = live.folder(kLists);
    if (!inbox || !junk || !lists) return (why = "the Inbox, Junk or Lists is not listed", false);
    if (live.account->GetStandardFolder(kFolderSpam) != junk) return (why = "Junk is not the account's Spam folder", false);
    return true;
  }
  ~SpamAccount() {
    FolderServices::setShared(installKeyForTesting(), nullptr);
    OpModel::setAccountResolver({});
    NewMailServices::reset(installKeyForTesting());
    if (history) history->store().flush();
  }
  bool checkInbox() {
    std::atomic<bool> done{false};
    (void)live.account->backend()->CheckFolder(inbox, kCheckNormal, 0, false, [&done](const Error&) { done = true; });
    return live.waitFor([&] { return done.load(); });
  }
  // Waits running the main thread's queue, the fake clock moving.
  bool waitPumping(const std::function<bool()>& done) {
    return live.waitFor([&] { return MainQueue::shared()->pumpUntil(done, std::chrono::milliseconds(20)); });
  }
  bool undoNow() {
    live.clock->advance(std::chrono::milliseconds(300));
    return undo->undo();
  }
};

}  // namespace

TEST(SpamImap, NewMailsSpamMovesToJunkOnTheServerInOneJudgedBatchAndOneUndoBringsItBack) {
  if (!BogofilterSpam::installed()) SKYLARK_MISSING_PEER("bogofilter (scripts/setup-deps)");
  SpamAccount t;
  ASSERT_TRUE(t.start()) << t.why;
  // 20 new messages, spam and good in turn, and one more spam from a list a rule files: the
  // rule's move stands.
  t.rules << moveRule(1, QStringLiteral("Lists"), 1, QStringLiteral("promo-list"), *t.live.account, t.lists);
  const auto subjectOf = [](const QByteArray& text) { return QString::fromUtf8(text.mid(text.indexOf("Subject: ") + 9).split('\r').first()); };
  QStringList spamSubjects;
  for (int i = 0; i <= 20; ++i) {
    const bool spam = i % 2 == 0;
    QByteArray text = corpusMessage(100 + i, spam, t.random, {}, QStringLiteral("new.test"));
    if (i == 20) text.replace("From: promo@", "From: promo-list@");
    else if (spam) spamSubjects << subjectOf(text);
    uint32_t uid = 0;
    ASSERT_TRUE(t.admin->appendMessage(kInbox, text, 0, &uid).ok());
  }
  spamSubjects.sort();
  ASSERT_TRUE(t.checkInbox());
  // The rule's move and the spam move are two server steps of their own: either may end first.
  ASSERT_TRUE(t.live.waitFor([&] { return serverSubjects(*t.admin, kJunk).size() == 10 && serverSubjects(*t.admin, kLists).size() == 1; }))
      << serverSubjects(*t.admin, kJunk).size() << " in Junk, " << serverSubjects(*t.admin, kLists).size() << " in Lists";
  EXPECT_EQ(serverSubjects(*t.admin, kJunk), spamSubjects);
  EXPECT_EQ(serverSubjects(*t.admin, kLists).size(), 1) << "the rule's move stands";
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 11);  // the old one and the ten good
  EXPECT_EQ(t.sync->judgedBatches.load(), 1) << "one call for the batch";
  // The move is the history's, undoable as one entry (filed on the main thread). It is undone once
  // its record has completed: an undo while it still runs cancels it instead, and the account's
  // putting back what it had moved is then a change of its own, with an undo entry of its own.
  ASSERT_TRUE(t.waitPumping([&] {
    for (const OpModelPtr& record : t.history->data())
      if (record->opType() == kOpTypeMove && record->status() != kOpStatusCompleted) return false;
    return t.undo->canUndo();
  }));
  const QString undoTitle = t.undo->undoMenuTitle();
  ASSERT_TRUE(t.undoNow());
  ASSERT_TRUE(t.waitPumping([&] { return serverSubjects(*t.admin, kJunk).isEmpty(); })) << serverSubjects(*t.admin, kJunk).size();
  EXPECT_EQ(serverSubjects(*t.admin, kInbox).size(), 21);
  EXPECT_FALSE(t.undo->canUndo()) << "undone: " << undoTitle.toStdString() << "; left: " << t.undo->undoMenuTitle().toStdString();
}
