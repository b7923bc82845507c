// A new user's first sync, end to end: an account added through the add-account window's
// registration on a loopback Dovecot of 5,000 messages, as shipped (bodies downloaded), its INBOX
// on screen in the message list while the sync runs. Every row drawn, also those drawn before
// their bodies came, ends drawn with its preview and its unread mark.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QHash>

#include "SetupFakes.h"
#include "SetupLoopback.h"
#include "accounts/AccountConnections.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "backends/imap/ImapAccountObject.h"
#include "model/FolderModel.h"
#include "model/ModelFakes.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapTestSupport.h"
#include "platform/mail/TlsVerifier.h"
#include "settings/setup/AddAccountController.h"
#include "support/TestServers.h"
#include "ui/list/MessageListController.h"

namespace skylark {
namespace {

using setuptest::FakeForm;
using setuptest::FakeWindows;
using testing::TestServers;
using testing::imapSession;
using testing::imapTestMessage;

constexpr int kUser = 110;
constexpr int kMessages = 5000;
constexpr qint64 kRowsOnScreen = 12;

// The list's side as the composition root routes the sync's findings.
class ListNeighbours final : public ImapSyncNeighbours {
 public:
  std::weak_ptr<MessageListController> list;
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    if (const auto l = list.lock()) l->AddLayoutMessages(folder, records);
  }
  void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override {
    if (const auto l = list.lock()) l->RemoveLayoutMessages(folder, records);
  }
  void ReloadMessages(const QList<LightModelPtr>& records) override {
    if (const auto l = list.lock()) l->ReloadMessages(records);
  }
  void ReloadMessagesBody(const QList<LightModelPtr>& records) override { ReloadMessages(records); }
};

// The selected folder is the new account's INBOX once it exists.
class OneAccount final : public ListEnvironment {
 public:
  AccountModelPtr account;
  FolderPtr selected;
  std::function<void(const FolderPtr&)> selectionChanged;
  void select(const FolderPtr& folder) {
    selected = folder;
    if (selectionChanged) selectionChanged(folder);
  }
  FolderPtr selectedFolder() const override { return selected; }
  NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)> handler) override {
    selectionChanged = std::move(handler);
    return {};
  }
  NotificationCenter::Token observeNotification(const QString&, std::function<void()>) override { return {}; }
  std::shared_ptr<PreferenceModel> prefs() const override { return nullptr; }
  QList<ListAccount> accountsForFolder(const FolderPtr&) const override {
    return account ? QList<ListAccount>{ListAccount{account, account->store(), true}} : QList<ListAccount>{};
  }
  bool allAccountsLoaded() const override { return true; }
  QList<ListAccount> searchAccounts(bool* aggregate) const override {
    if (aggregate) *aggregate = false;
    return accountsForFolder(nullptr);
  }
  bool machineSleeping() const override { return false; }
  void post(const QString&) override {}
  void refreshFolder(const FolderPtr&) override {}
  void selectStandardFolder(qint64) override {}
  void dockBadge() override {}
  void globalSearchBarChanged() override {}
  QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& messages, bool) const override { return messages; }
};

// The rows on screen, drawn as a cell draws them: what the record says when its row is drawn.
class DrawnRows final : public ListTable {
 public:
  struct Drawn {
    QString subject, preview;
    bool unread = false;
  };
  std::function<LightModelPtr(qint64)> rowMessage;
  std::function<qint64()> count;
  QHash<qint64, Drawn> latest, first;  // by row id
  QList<qint64> selectedRows() const override { return {}; }
  qint64 numberOfRows() const override { return count ? count() : 0; }
  void selectRow(qint64, bool, bool, bool) override {}
  void reloadData() override { drawScreen(); }
  void reloadData(const QList<qint64>&) override { drawScreen(); }
  void rowsChanged(const QList<qint64>&, const QList<qint64>&, const ListRowMotion&) override { drawScreen(); }
  void redrawRows(const QList<qint64>& rows) override {
    for (const qint64 r : rows)
      if (r < kRowsOnScreen) draw(r);
  }
  std::pair<qint64, qint64> visibleRows() const override { return {0, std::min(kRowsOnScreen, numberOfRows())}; }
  void layoutBanners() override {}

 private:
  void drawScreen() {
    for (qint64 r = 0; r < std::min(kRowsOnScreen, numberOfRows()); ++r) draw(r);
  }
  void draw(qint64 row) {
    const LightModelPtr m = rowMessage(row);
    if (!m) return;
    // As the list's cells draw: from what is in memory, the rest read on a worker and redrawn.
    const LightModel::DetailsFromMemory fromMemory;
    const Drawn d{m->subjectString(), m->excerptString(), m->isUnreadThread()};
    latest.insert(m->rowid(), d);
    if (!first.contains(m->rowid())) first.insert(m->rowid(), d);
  }
};

class KeptClock final : public ListClock {
 public:
  void afterOnMain(std::chrono::milliseconds, Block) override {}  // nothing falls due in this test
};

// The user's INBOX holds the numbered messages, the odd ones unread.
void fillInbox() {
  auto s = imapSession(kUser);
  uint32_t count = 0;
  ASSERT_TRUE(s->messageCount(QStringLiteral("INBOX"), &count).ok());
  if (count == kMessages) return;
  if (count > 0) {
    ASSERT_TRUE(s->storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                  MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted).ok());
    ASSERT_TRUE(s->expunge(QStringLiteral("INBOX")).ok());
  }
  for (int n = 1; n <= kMessages; ++n) {
    const QByteArray body = QStringLiteral("Preview of message %1.\r\n").arg(n).toUtf8();
    ASSERT_TRUE(s->appendMessage(QStringLiteral("INBOX"), imapTestMessage(QStringLiteral("First %1").arg(n), {}, body),
                                 n % 2 ? 0u : uint32_t(MCOMessageFlagSeen), nullptr)
                    .ok());
  }
}

bool unreadBySubject(const QString& subject) { return subject.section(QLatin1Char(' '), 1).toInt() % 2 == 1; }

TEST(SetupFirstSync, RowsDrawnDuringANewAccountsFirstSyncGainTheirPreviewsAndUnreadMarks) {
  SKYLARK_REQUIRE_SERVERS();
  fillInbox();
  const TestServers& servers = TestServers::get();
  const QString user = TestServers::userAt(kUser);
  const QString password = TestServers::passwordFor(user);
  TlsVerifier::setAdditionalCaFile(servers.caFile);

  accountstest::AccountEnv env;
  // The records read their flags in the folder on screen, as the main window's selection.
  testing::ScopedModelServices model;
  env.install([&](AccountServices& s) { s.connections = std::make_shared<AccountConnections>(nullptr, std::chrono::milliseconds(0)); });
  auto neighbours = std::make_shared<ListNeighbours>();
  ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {neighbours, std::make_shared<ImapOperationNeighbours>()});
  struct Uninstall {
    ~Uninstall() { ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting()); }
  } uninstall;
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);

  auto environment = std::make_shared<OneAccount>();
  auto table = std::make_shared<DrawnRows>();
  skylark::ListNeighbours parts{environment, std::make_shared<KeptClock>(), table};
  const auto list = MessageListController::create(parts, 6);
  table->rowMessage = [&list](qint64 row) { return list->MessageForRow(row); };
  table->count = [&list] { return list->DataCount(); };
  neighbours->list = list;

  auto windows = std::make_shared<FakeWindows>();
  FakeForm form;
  windows->sheet = &form;
  AddAccountController::Services s;
  s.windows = windows;
  s.registry = [registry] { return registry; };
  s.providerType = [](const ProviderModel&) { return kProviderGenericImap; };
  s.shortWait = s.longWait = std::chrono::milliseconds(0);
  auto c = AddAccountController::create(std::move(s));
  c->ShowAddAccountFirstlaunch(true);
  setuptest::fillLoopbackAccount(*c, form, user, password, QStringLiteral("First Sync"));
  c->Add();
  const auto pump = [](const std::function<bool()>& done, int seconds) {
    return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
  };
  AccountModelPtr account;
  ASSERT_TRUE(pump([&] {
    account = registry->GetModelForMail(user + QStringLiteral("@example.org"));
    return account && account->GetStandardFolder(kFolderInbox);
  }, 60));
  EXPECT_TRUE(account->settings().downloadBody) << "the account as shipped";
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  environment->account = account;
  model.app->selected = inbox;
  environment->select(inbox);

  // The sync goes on while the rows are on screen: every row drawn ends with its preview and the
  // unread mark its message has on the server, once the INBOX is complete.
  const auto settled = [&] {
    bool done = false;
    list->whenSettled([&] { done = true; });
    return pump([&] { return done; }, 20);
  };
  const bool complete = pump([&] {
    if (inbox->fetched() != 1 || table->latest.isEmpty()) return false;
    for (const auto& d : std::as_const(table->latest))
      if (d.preview.isEmpty()) return false;
    return true;
  }, 240);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(complete) << "INBOX fetched " << inbox->fetched() << ", rows drawn " << table->latest.size();
  EXPECT_EQ(list->DataCount(), kMessages);
  int drawnBeforeTheirBody = 0;
  for (auto it = table->latest.cbegin(); it != table->latest.cend(); ++it) {
    EXPECT_FALSE(it->preview.isEmpty()) << it->subject.toStdString();
    EXPECT_TRUE(it->preview.startsWith(QStringLiteral("Preview of message"))) << it->preview.toStdString();
    EXPECT_EQ(it->unread, unreadBySubject(it->subject)) << it->subject.toStdString();
    if (table->first.value(it.key()).preview.isEmpty()) ++drawnBeforeTheirBody;
  }
  std::printf("rows drawn %lld, %d of them before their body came\n", (long long)table->latest.size(), drawnBeforeTheirBody);

  if (const auto imap = std::dynamic_pointer_cast<ImapAccountObject>(account)) imap->StopUpdate();
  account->StopConnections();
  EXPECT_TRUE(account->CloseDb().ok());
  env.sharedData->flush();
}

}  // namespace
}  // namespace skylark
