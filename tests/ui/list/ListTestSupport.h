// The message list's test bench: two accounts with real stores in a temporary folder, the All
// Accounts view over them, and recording neighbours (environment, table, local copies, message
// commands) with a manual clock. Lists are read back as "(name name …)".
#pragma once

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/PreferenceKeys.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelFakes.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/AccountStore.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"
#include "ui/list/MessageListController.h"

// Lists read back as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace skylark::listtest {

// The All Accounts aggregate as its folders see it.
inline std::shared_ptr<testing::FakeAccount> allAccounts() {
  auto all = std::make_shared<testing::FakeAccount>(0, QString());
  // Marks the account as the aggregate, which accountsForFolder() looks for through isAll().
  all->all_ = true;
  return all;
}

// One account with its store and its standard folders.
struct TestAccount {
  std::shared_ptr<StandaloneStoreAccount> account;
  AccountStorePtr store;
  MessageStorePtr messages;
  std::map<qint64, FolderPtr> folders;  // by code
  // Passed to the list in ListAccount; a test clears it to have an account that is still loading.
  bool loaded = true;
  // at() throws for a code that open() did not create, where the map's own operator[] would insert
  // a null folder.
  FolderPtr operator[](qint64 code) const { return folders.at(code); }
};

// Answers the list's questions from plain fields that a test changes directly, and records what
// the list asks for. It has to be owned by a shared_ptr: post() reaches its handlers through
// weak_from_this(), which is empty otherwise, and the handlers would not run.
class FakeEnvironment final : public ListEnvironment, public std::enable_shared_from_this<FakeEnvironment> {
 public:
  std::vector<TestAccount*> accounts;
  std::shared_ptr<testing::FakeAccount> all = allAccounts();
  std::shared_ptr<PreferenceModel> preferences = std::make_shared<PreferenceModel>();
  bool started = true;
  bool searchAll = true;  // global searches run over every account
  QStringList posted, refreshed, selectedStandard;

  FakeEnvironment() {
    // Conversations fold by default, in Sent and Drafts too; a test that wants separate rows
    // switches the preference off.
    preferences->setValue(PrefKey::useThread, true);
    preferences->setValue(PrefKey::SingleMessageSearch, true);
    preferences->setValue(PrefKey::useThreadInSentAdnDraft, true);
    preferences->setValue(PrefKey::useMarkOnClick, qint64(3));
  }
  // The folder is stored before the observers run, so one that calls selectedFolder() gets the new
  // value. They run inside this call, and a null folder means no selection.
  void select(const FolderPtr& folder) {
    selected_ = folder;
    for (const auto& h : observers_) h(folder);
  }
  FolderPtr selectedFolder() const override { return selected_; }
  // The returned token is empty, so a handler stays registered for as long as the environment
  // lives.
  NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)> handler) override {
    observers_.push_back(std::move(handler));
    return {};
  }
  NotificationCenter::Token observeNotification(const QString& name, std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    notified_[name].push_back(std::move(handler));
    return {};
  }
  std::shared_ptr<PreferenceModel> prefs() const override { return preferences; }
  // A null folder, or one without an account, gives an empty list. An aggregate folder gives every
  // account, another just the account with the same row id. The loaded flag is read on each call,
  // so a reload sees a change made by the test.
  QList<ListAccount> accountsForFolder(const FolderPtr& folder) const override {
    QList<ListAccount> out;
    const auto owner = folder ? folder->acc() : nullptr;
    for (TestAccount* a : accounts) {
      if (owner && (owner->isAll() || owner->rowid() == a->account->rowid())) out << ListAccount{a->account, a->store, a->loaded};
    }
    return out;
  }
  bool allAccountsLoaded() const override { return started; }
  // Stops after the first account when searchAll is off, so a single-account search covers `one`.
  // `aggregate` may be null.
  QList<ListAccount> searchAccounts(bool* aggregate) const override {
    if (aggregate) *aggregate = searchAll;
    QList<ListAccount> out;
    for (TestAccount* a : accounts) {
      out << ListAccount{a->account, a->store, a->loaded};
      if (!searchAll) break;
    }
    return out;
  }
  // Atomic, so that a test can change it while another thread reads it.
  std::atomic<bool> sleeping{false};
  bool machineSleeping() const override { return sleeping.load(); }
  void post(const QString& name) override {
    {
      // Recorded at once, under a lock held just for this block, so a test can see the name even
      // before the handlers have run.
      std::lock_guard lock(mutex_);
      posted << name;
    }
    // Delivered later on the main thread, as the default centre does.
    MainQueue::shared()->async([weak = weak_from_this(), name] {
      // The environment may be gone by the time the main queue gets here; the notification is then
      // dropped.
      const auto self = weak.lock();
      if (!self) return;
      std::vector<std::function<void()>> handlers;
      {
        std::lock_guard lock(self->mutex_);
        // The handlers are copied and called after the lock is released. One that posts or
        // registers in its turn takes mutex_ again, and a std::mutex locked twice by the same
        // thread would deadlock.
        handlers = self->notified_[name];
      }
      for (const auto& h : handlers) h();
    });
  }
  // Returns the names and empties the list in one step. Calling it before an action and again
  // after gives just what that action posted.
  QStringList takePosted() {
    std::lock_guard lock(mutex_);
    return std::exchange(posted, {});
  }
  void refreshFolder(const FolderPtr& folder) override { refreshed << folder->name(); }
  void selectStandardFolder(qint64 code) override { selectedStandard << QString::number(code); }
  // Goes into the same list as the notifications, so count a notification by its name, not by the
  // length of the list.
  void dockBadge() override { posted << QStringLiteral("dock"); }
  void globalSearchBarChanged() override {}
  // Returns the messages as given, so in these tests no conversation adds further messages to a
  // command.
  QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& messages, bool) const override { return messages; }

 private:
  FolderPtr selected_;
  std::vector<std::function<void(const FolderPtr&)>> observers_;
  std::map<QString, std::vector<std::function<void()>>> notified_;
  std::mutex mutex_;
};

// Holds a selection and writes each request into `log` as text; it draws nothing and does not call
// the list back.
class FakeTable final : public ListTable {
 public:
  QList<qint64> selection;
  QStringList log;
  qint64 rows = -1;  // -1: as many as the list
  std::function<qint64()> listCount;
  QList<qint64> selectedRows() const override { return selection; }
  // A value of 0 or more in `rows` overrides the real count, which lets a test have the table lag
  // behind the list. Without a listCount the answer is 0.
  qint64 numberOfRows() const override { return rows >= 0 ? rows : (listCount ? listCount() : 0); }
  // Without `extend` the old selection is dropped. A row is held once and the rows are kept
  // ascending: with 4 selected, extending by 2 gives {2, 4} and, when scrolling, logs "select 2
  // scroll".
  void selectRow(qint64 row, bool scroll, bool extend, bool firstResponder) override {
    if (!extend) selection.clear();
    if (!selection.contains(row)) selection << row;
    std::sort(selection.begin(), selection.end());
    log << QStringLiteral("select %1%2%3").arg(row).arg(scroll ? " scroll" : "").arg(firstResponder ? " focus" : "");
  }
  void reloadData() override { log << QStringLiteral("reload"); }
  // Sets the selection without a "select" entry; the log shows the same "reload" as for the plain
  // call.
  void reloadData(const QList<qint64>& selected) override {
    selection = selected;
    reloadData();
  }
  ListRowMotion lastMotion;
  // Removed rows come first, then inserted ones: removing 1 and 2 and inserting 0 logs "-1 -2 +0".
  // The selection is not shifted to follow the rows.
  void rowsChanged(const QList<qint64>& removed, const QList<qint64>& inserted, const ListRowMotion& motion) override {
    lastMotion = motion;
    QStringList parts;
    for (qint64 r : removed) parts << QStringLiteral("-%1").arg(r);
    for (qint64 r : inserted) parts << QStringLiteral("+%1").arg(r);
    log << parts.join(QLatin1Char(' '));
  }
  void redrawRows(const QList<qint64>& rowsDrawn) override {
    QStringList parts;
    for (qint64 r : rowsDrawn) parts << QString::number(r);
    log << QStringLiteral("redraw ") + parts.join(QLatin1Char(' '));
  }
  // The same range whatever the number of rows, even for an empty list.
  std::pair<qint64, qint64> visibleRows() const override { return {0, 10}; }
  int bannerLayouts = 0;
  void layoutBanners() override { ++bannerLayouts; }
};

// Delays on a manual clock: advance() runs what fell due on the main thread.
class ManualListClock final : public ListClock {
 public:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // When the delay falls due the block is queued on the main queue, not run inside the clock's
  // callback, so it takes its turn behind work already waiting there.
  void afterOnMain(std::chrono::milliseconds delay, Block block) override {
    clock->callAt(clock->now() + delay, [block = std::move(block)] { MainQueue::shared()->async(block); });
  }
  // Both steps are needed: the first moves the blocks that are due into the main queue, the second
  // runs them.
  void advance(std::chrono::milliseconds step) {
    clock->advance(step);
    MainQueue::shared()->pump();
  }
};

class FakeLocalCopies final : public LocalCopies {
 public:
  // An account without an entry gets an empty list.
  QHash<qint64, QList<LightModelPtr>> drafts, sent, sending;  // by account row id
  QList<LightModelPtr> online;  // server copies of the drafts
  // Makes the request for drafts throw, as an outbox that cannot be read; the sent and sending
  // lists still answer.
  bool fail = false;
  QList<LightModelPtr> LocalDraftForAccount(const ModelAccount& a) const override {
    if (fail) throw std::runtime_error("outbox unreadable");
    return drafts.value(a.rowid());
  }
  QList<LightModelPtr> LocalSentForAccount(const ModelAccount& a) const override { return sent.value(a.rowid()); }
  QList<LightModelPtr> LocalSendingForAccount(const ModelAccount& a) const override { return sending.value(a.rowid()); }
  // Gives the whole of `online` whatever drafts are asked about, so a test puts there just the
  // copies it wants replaced.
  QList<LightModelPtr> onlineDraftMessagesForLocalMessages(const QList<LightModelPtr>&) const override { return online; }
};

class RecordingActions final : public ListActions {
 public:
  QStringList log;
  // Must be set before the first command: calling an empty std::function throws. SetUp() points it
  // at nameOf().
  std::function<QString(const LightModelPtr&)> name;
  void MarkAsReadMessagesOneWay(const LightModelPtr& m) override { log << QStringLiteral("read ") + name(m); }
  void EditMessage(const LightModelPtr& m) override { log << QStringLiteral("edit ") + name(m); }
  void ReadWindowMessageFromMessage(const LightModelPtr& m) override { log << QStringLiteral("open ") + name(m); }
  bool done = true;  // what the archive and trash commands answer
  bool ArchiveMessages(const QList<LightModelPtr>& ms) override { return record(QStringLiteral("archive "), ms); }
  bool TrashMessages(const QList<LightModelPtr>& ms) override { return record(QStringLiteral("trash "), ms); }

 private:
  // Writes one entry for the whole command, such as "archive a,b", and answers with `done`, so a
  // test can have the command refused.
  bool record(const QString& what, const QList<LightModelPtr>& ms) {
    QStringList names;
    for (const auto& m : ms) names << name(m);
    log << what + names.join(QLatin1Char(','));
    return done;
  }
};

// Members are destroyed in reverse order, so the temporary folder, declared first, outlives the
// accounts whose databases lie in it. The list is declared after the fakes it works with and goes
// before them.
class ListTest : public ::testing::Test {
 public:
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
  TestAccount one, two;
  std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
  std::shared_ptr<FakeTable> table = std::make_shared<FakeTable>();
  std::shared_ptr<ManualListClock> clock = std::make_shared<ManualListClock>();
  std::shared_ptr<FakeLocalCopies> local = std::make_shared<FakeLocalCopies>();
  std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
  std::shared_ptr<MessageListController> list;
  // Keyed by address. byName keeps a reference to each named message, so an address is not reused
  // while the test runs, provided the names within a test differ.
  QHash<const LightModel*, QString> names;
  QHash<QString, LightModelPtr> byName;
  std::map<qint64, FolderPtr> allFolders;  // the aggregate's folders by code
  int nextId = 0;
  qint64 nextUid = 100;

  // The accounts come first, since the environment and the folders build on them; the controller
  // is created last, when its neighbours can already answer.
  void SetUp() override {
    open(one, 1, QStringLiteral("one@example.com"));
    open(two, 2, QStringLiteral("two@example.com"));
    // Pointers to the fixture's own members, so a change such as one.loaded = false takes effect
    // without handing the account over again.
    env->accounts = {&one, &two};
    for (qint64 code : {kFolderInbox, kFolderDrafts, kFolderSentMail, kFolderTrash, kFolderSpam, kFolderSearch,
                        kFolderVirtualAllMail}) {
      allFolders[code] = FolderModel::initVirtualFolderWithAccount(env->all, code);
    }
    actions->name = [this](const LightModelPtr& m) { return nameOf(m); };
    ListNeighbours n{env, clock, table, local, actions};
    list = MessageListController::create(n, 6);
    table->listCount = [this] { return list->DataCount(); };
  }
  // The list is released first so that it no longer uses the stores. Each index is then flushed
  // before its database is closed, so no indexing is left to run against a closed one.
  void TearDown() override {
    list.reset();
    for (TestAccount* a : {&one, &two}) {
      a->store->search().Flush();
      EXPECT_TRUE((a->store->CloseDb()).ok());
    }
  }

  // Builds an account in the order its parts depend on each other: the account, its opened
  // database, the message store on top of that, then the folders. The address names the database
  // file, so the two accounts do not share one.
  void open(TestAccount& a, qint64 rowid, const QString& mail) {
    StandaloneStoreAccount::Settings s;
    s.mail = mail;
    s.rowid = rowid;
    s.defaults = &defaults;
    a.account = StandaloneStoreAccount::create(s);
    a.store = a.account->store();
    const QString path = dir.filePath(mail);
    ASSERT_TRUE(a.store->InitDb(path).ok());
    MessageStoreSetup setup;
    setup.attachDir = path + QStringLiteral("/AttachmentsNg");
    a.messages = MessageStore::create(a.store, setup);
    a.account->setMessages(a.messages);
    const std::pair<qint64, const char*> standard[] = {{kFolderInbox, "INBOX"}, {kFolderDrafts, "Drafts"},
                                                       {kFolderSentMail, "Sent"}, {kFolderTrash, "Trash"},
                                                       {kFolderSpam, "Spam"}, {kFolderStarred, "Starred"},
                                                       {kFolderArchive, "Archive"}};
    for (const auto& [code, name] : standard) {
      FolderPtr f = FolderModel::init();
      f->setAcc(a.account);
      f->setName(QString::fromLatin1(name));
      f->setStandardFolderid(code);
      // The folder that AddFolder() returns replaces the one passed in; the account and the map
      // must both hold that one.
      f = a.store->folders().AddFolder(f);
      a.account->AddAccFolder(f);
      a.folders[code] = f;
    }
    // These folders are not added to the store's folder table; they exist just on the account and
    // in the map.
    for (qint64 code : {kFolderSearch, kFolderVirtualAllMail, kFolderToRead}) {
      a.folders[code] = FolderModel::initVirtualFolderWithAccount(a.account, code);
      a.account->AddAccFolder(a.folders[code]);
    }
  }

  // A message stored in the folders given (the first one first), with these flags in each.
  LightModelPtr add(TestAccount& a, const QString& name, const QString& date, const QList<qint64>& codes,
                    qint64 thread = 0, qint64 flags = kFlagSeen, const QString& subject = QStringLiteral("Hello")) {
    LightModelPtr stored;
    // The same id is used for every folder, which makes the copies one message in several folders.
    // The counter keeps ids apart between messages: the second one added, named "it", gets
    // "<it.2@x>".
    const QString id = QStringLiteral("<%1.%2@x>").arg(name).arg(++nextId);
    for (const qint64 code : codes) {
      // A fresh record for each folder, as if a sync had met the message there.
      LightModelPtr r = LightModel::initWithAccount(a.account);
      DetailPtr d = LightModelExtension::initWithLightModel(r);
      d->fullLoaded.store(true);
      r->set_realExt(d);
      const QDateTime when = QDateTime::fromString(date, Qt::ISODate);
      d->messageId.set(id);
      d->_subject.set(subject);
      d->senderDatey.set(when);
      d->rcvDatey.set(when);
      r->setSenderDate(when);
      d->addr.set(AddressModel::initWithMailName(QStringLiteral("ann@example.org"), QStringLiteral("Ann")));
      d->tempUid.store(++nextUid);  // unique in every folder
      d->flags.store(flags);
      const auto result = a.messages->intake().AddMessagesDb({r}, a[code], true);
      // The first folder's record is the one returned and named. value(0) gives null when nothing
      // was inserted, so a refused message ends in the check below and not in a crash.
      if (!stored) stored = result.inserted.value(0);
    }
    EXPECT_TRUE(stored) << name.toStdString();
    if (!stored) return nullptr;
    // Set on the stored record, replacing what the intake gave it; 0 leaves the thread as it is.
    if (thread) stored->setThreadid(thread);
    names.insert(stored.get(), name);
    byName.insert(name, stored);
    return stored;
  }
  // `count` read messages stored in one batch in the account's Inbox, a second apart.
  void addMany(TestAccount& a, int count, const QString& subject) {
    // One call to the intake for the whole batch, which keeps thousands of messages affordable.
    // They get no names, so rows() would show "?" for them; count them with DataCount().
    QList<LightModelPtr> batch;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
      LightModelPtr r = LightModel::initWithAccount(a.account);
      DetailPtr d = LightModelExtension::initWithLightModel(r);
      d->fullLoaded.store(true);
      r->set_realExt(d);
      d->messageId.set(QStringLiteral("<many%1.%2@x>").arg(i).arg(++nextId));
      d->_subject.set(subject);
      // A second apart, so every message has its own date and the order does not rest on ties.
      d->senderDatey.set(start.addSecs(i));
      d->rcvDatey.set(start.addSecs(i));
      r->setSenderDate(start.addSecs(i));
      d->addr.set(AddressModel::initWithMailName(QStringLiteral("ann@example.org"), QStringLiteral("Ann")));
      d->tempUid.store(++nextUid);
      d->flags.store(kFlagSeen);
      batch << r;
    }
    const auto stored = a.messages->intake().AddMessagesDb(batch, a[kFolderInbox], true);
    // The ids and uids are all different, so none may be taken for a duplicate.
    EXPECT_EQ(stored.inserted.size(), count);
  }
  // A local copy of outgoing mail for the account.
  LightModelPtr localCopy(TestAccount& a, const QString& name, const QString& date, qint64 rowid) {
    LightModelPtr r = LightModel::initWithAccount(a.account);
    // The record is not stored in the database. It reaches the list just when a test puts it into
    // `local`, and the caller picks the row id.
    r->setIsLocal(true);
    r->setRowid(rowid);
    r->setSenderDate(QDateTime::fromString(date, Qt::ISODate));
    names.insert(r.get(), name);
    byName.insert(name, r);
    return r;
  }

  // "?" marks a message that neither add() nor localCopy() made, "nil" a null pointer, so either
  // one stands out in a failed comparison.
  QString nameOf(const LightModelPtr& m) const { return m ? names.value(m.get(), QStringLiteral("?")) : QStringLiteral("nil"); }
  // The list shown, as "(name …)".
  QString rows() const {
    QStringList out;
    for (const auto& m : list->GetArrayMessages()) out << nameOf(m);
    return QLatin1Char('(') + out.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  void flushSearch() {
    for (TestAccount* a : {&one, &two}) a->store->search().Flush();
  }
  // Waits until everything asked of the list so far has been shown.
  void settle() {
    // The main queue is run from this thread, so the list's callbacks happen inside this call. The
    // time limit turns a list that does not settle into a failure instead of a hang; that failure
    // leaves settle() but not the test that called it.
    bool done = false;
    list->whenSettled([&] { done = true; });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(20)));
    MainQueue::shared()->pump();  // what the last swap queued behind itself (the first row's selection)
  }
  // Null clears the selection. The observers run inside select(), so the load has been asked for
  // by the time settle() starts to wait.
  void show(const FolderPtr& folder) {
    env->select(folder);
    settle();
  }
  // Does not wait for the list: follow it with show() or search() before reading rows().
  void setPref(PrefKey key, ArchiveValue value) { env->preferences->setValue(key, std::move(value)); }
};

}  // namespace skylark::listtest
