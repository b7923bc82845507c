// The preference store's setters: the key each writes, the kind, whether it saves and what it calls
// or posts; the zoom limits, the derived getters and the switch of the default mail client.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "PreferenceTestSupport.h"
#include "core/Const.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// One setter with all it is expected to do. A case without a key is a command that stores nothing,
// so the test ends after comparing the calls.
struct SetterCase {
  const char* name;
  std::function<void(PreferenceModel&)> call;
  std::optional<PrefKey> key;
  ArchiveValue stored;  // the value in memory afterwards, of this kind
  QStringList calls;    // in order; "save" is the archive write
};

// Fills the first two fields of a SetterCase, the name and the call. CALL(SaveSendDelay, 30)
// becomes "SaveSendDelay" and a lambda that runs p.SaveSendDelay(30), so the trace of a failure
// names the right setter.
#define CALL(setter, arg) #setter, [](PreferenceModel& p) { p.setter(arg); }
// The same for commands without an argument.
#define CALL0(command) #command, [](PreferenceModel& p) { p.command(); }
using K = PrefKey;
const QStringList kSave{"save"};
const QStringList kSaveLayout{"save", "layout"};
// SaveUseBar and SaveComposerType share this sequence, though they write different keys.
const QStringList kBar{"save", "post:reloadBarview", "barNeedsDisplay", "splitResized"};

// Each row runs against a freshly loaded store, so the rows do not depend on one another and the
// order is free. Most arguments differ from the first-launch default, so that the stored value
// shows the setter's work.
const std::vector<SetterCase>& setterCases() {
  // The stored kind is not always that of the argument. SaveShowSpamInSearch(true) leaves an
  // integer 1, SaveHidedFolders(7) a true flag, and SaveUseZoom(2.0) a float. Some keys have two
  // setters with different effects: SaveUseQuote and SaveComposerType both write quoteSelection,
  // but the second also redraws the bar. The position of "save" in a list matters too, as
  // SavePrefSpamSieve switches the spam entry before it and activates it after.
  static const std::vector<SetterCase> cases = {
      // Set and save.
      {CALL(SaveMoveInToDo, true), K::moveInToDo, true, kSave},
      {CALL(SavePrefDirectioanlSelection, true), K::directionalSelection, true, kSave},
      {CALL(SavePrefUseWhiteFolderList, true), K::whiteFolderList, true, kSave},
      {CALL(SaveUseRedo, false), K::useRedo, false, kSave},
      {CALL(ShowUseInvertedAddresses, true), K::useInvertedAddresses, true, kSave},
      {CALL(SaveUseVibrancy, false), K::useVibrancy, false, kSave},
      {CALL(SavePrefUseInlineQuote, true), K::useInlineQuote, true, kSave},
      {CALL(SavePrefUseWOT, true), K::showWOT, true, kSave},
      {CALL(SavePrefUseRenderModeHTML, false), K::renderModeHTML, false, kSave},
      {CALL(SaveCreateTodos, false), K::useTodos, false, kSave},
      {CALL(SavePrefGAL, true), K::useGAL, true, kSave},
      {CALL(SavePrefUseGesture, false), K::useGesture, false, kSave},
      {CALL(SavePrefSmartInsert, false), K::useSmartInsert, false, kSave},
      {CALL(SavePrefUseAutoUpdateThreads, true), K::AutoUpdateThreads, true, kSave},
      {CALL(SavePrefExpandedQuote, true), K::useExpandQuote, true, kSave},
      {CALL(SaveUseGmailShortcut, false), K::useGmailShortcut, false, kSave},
      {CALL(SavePrefUseAutoReadSent, false), K::useAutoreadSent, false, kSave},
      {CALL(SaveUseShowStandardFoldersInLabels, true), K::useShowShowStandardFoldersInLabels, true, kSave},
      {CALL(SavePrefUseSingleMessageInSearch, false), K::SingleMessageSearch, false, kSave},
      {CALL(SaveUseTextOnly, true), K::useTextOnly, true, kSave},
      {CALL(SavePrefUseSyncContacts, false), K::syncContacts, false, kSave},
      {CALL(SaveUseReplayAll, true), K::useReplayAll, true, kSave},
      {CALL(SavePrefUseThreads, false), K::useThread, false, kSave},
      {CALL(SavePrefUseSignatureDown, true), K::singaturePositionDown, true, kSave},
      {CALL(SavePrefUseGPU, false), K::usegGpu, false, kSave},
      {CALL(SavePrefUseTotalUnreadCount, false), K::useTotalUnreadCount, false, kSave},
      {CALL(SaveUseExpandedComposer, true), K::useExpandedComposer, true, kSave},
      {CALL(SaveUseSendAndArchive, false), K::useSendAndArchive, false, kSave},
      {CALL(SaveUseInteractionSound, false), K::useInteractionSound, false, kSave},
      {CALL(SaveUseInvertedConversation, true), K::useInvertedConversation, true, kSave},
      {CALL(ShowAllExpanded, true), K::showAllExpanded, true, kSave},
      {CALL(SaveUseAutocorrection, false), K::useAutocorrection, false, kSave},
      {CALL(SavePrefUseCapitalize, false), K::useCapitalize, false, kSave},
      {CALL(SaveUseSenderdate, true), K::useSenderDate, true, kSave},
      {CALL(SaveShowNotificationsImages, false), K::showNotificationsImages, false, kSave},
      {CALL(SaveShowSpamInSearch, true), K::showSpamInSearch, qint64(1), kSave},
      {CALL(SaveShowTrashInSearch, true), K::showTrashInSearch, qint64(1), kSave},
      {CALL(SaveOpenLinkInBackGround, 1), K::openLinkInBackground, qint64(1), kSave},
      {CALL(SaveSendDelay, 30), K::sendDelay, qint64(30), kSave},
      {CALL(SavePrefUseExtendedRecipients, 1), K::extendedRecipients, qint64(1), kSave},
      {CALL(SavePrefRemoveDraft, 2), K::removeDraft, qint64(2), kSave},
      {CALL(SaveUseMarkOnClick, 6), K::useMarkOnClick, qint64(6), kSave},
      {CALL(SavePrefUseNotificationAction, 4), K::useNotificationAction, qint64(4), kSave},
      {CALL(SaveUseQuote, 1), K::quoteSelection, qint64(1), kSave},
      {CALL(SaveFetchResources, 1), K::fetchBunch, qint64(1), kSave},
      {CALL(SaveCustomDownloadPath, "/srv/downloads"), K::customDownloadPath, "/srv/downloads", kSave},
      {CALL(SaveAccount, "ann@example.org"), K::accountSaved, "ann@example.org", kSave},
      {CALL(SaveSender, "s@example.org"), K::defualtSender, "s@example.org", kSave},
      {CALL(SaveReplier, "r@example.org"), K::defualtReplier, "r@example.org", kSave},
      {CALL(SaveSenderLastChance, "sl@example.org"), K::defualtSenderLastChance, "sl@example.org", kSave},
      {CALL(SaveReplierLastChance, "rl@example.org"), K::defualtReplierLastChance, "rl@example.org", kSave},
      {CALL(ChangeSound, "bell.wav"), K::soundName, "bell.wav", kSave},
      {CALL(ChangeExitSound, "whoosh.aif"), K::exitSoundName, "whoosh.aif", kSave},
      {CALL(SavePrefExtendedLog, true), K::useExtendedLog, true, kSave},
      {CALL(SaveUseLogData, false), K::useLogData, false, kSave},
      // Set, save, new layout.
      {CALL(SaveUseInboxCount, true), K::useInboxCount, true, kSaveLayout},
      {CALL(SavePrefUsePriority, true), K::usePriority, true, kSaveLayout},
      {CALL(SavePrefUseArrangeFolder, false), K::useArrangeFolder, false, kSaveLayout},
      {CALL(SavePrefUseImportant, true), K::useImportant, true, kSaveLayout},
      {CALL(SavePrefUseUnreadHighlight, true), K::useUnreadHighlight, true, kSaveLayout},
      {CALL(SavePrefUseFolderIndentation, false), K::useFolderIndentation, false, kSaveLayout},
      {CALL(SavePrefUseReverseOrder, true), K::useReverseOrder, true, kSaveLayout},
      {CALL(SavePrefUseHiContrast, true), K::useHiContrast, true, kSaveLayout},
      {CALL(SavePrefUseFolderSearch, true), K::useFolderSearch, true, kSaveLayout},
      {CALL(SaveHidedFolders, 7), K::showHidedFolders, true, kSaveLayout},
      {CALL(SavePrefUseCountAll, true), K::useCountAll, true, kSaveLayout},
      {CALL(SaveUseShowFoldersInAllInbox, false), K::useShowFoldersInAllInbox, false, kSaveLayout},
      {CALL(SaveUseAllInboxAccount, false), K::useAllInboxAccount, false, kSaveLayout},
      {CALL(SaveUseUseFullWidth, true), K::useFullWidth, true, kSaveLayout},
      {CALL(SavePrefUseProfileColor, false), K::useProfilecolor, false, kSaveLayout},
      {CALL(ShowAvatar, false), K::showImages, false, kSaveLayout},
      {CALL(ShowProfileAvatar, false), K::showProfile, false, kSaveLayout},
      {CALL(ShowColoredFolders, true), K::showColorTags, true, kSaveLayout},
      {CALL(ShowNotifications, false), K::showNotifications, false, kSaveLayout},
      {CALL(ShowAutoLoadImage, false), K::autoLoadImage, false, kSaveLayout},
      {CALL(SaveUseFolderIcons, true), K::useShowFolderIcons, true, kSaveLayout},
      {CALL(SaveUseShowAccountName, true), K::useShowAccountName, true, kSaveLayout},
      {CALL(SaveUseThreadsInSentDraft, 0), K::useThreadInSentAdnDraft, false, kSaveLayout},
      // Other effects.
      {CALL(SaveUseRoundIcons, false), K::useRoundIcons, false, {"save", "cleanCaches", "layout"}},
      {CALL(ShowViewAccountBar, false), K::showAccountBar, false, {"save", "layout", "accountBar:0"}},
      {CALL(SaveUseFolderView, false), K::useFolderView, false, {"save", "folderView"}},
      {CALL(SaveUseBodyView, false), K::useBodyView, false, {"save", "bodyView"}},
      {CALL(SavePrefUseBaloons, false), K::useBaloons, false, {"save", "post:baloonsvisibility"}},
      {CALL(SavePrefUseDownView, false), K::useDownView, false, {"save", "post:downviewvisibility"}},
      {CALL(SavePrefFilterView, true), K::showFilterView, true, {"save", "post:FILTERVIEWVISIBILITY"}},
      {CALL(SavePrefUseDataDetectors, 2), K::dataDetector, qint64(2), {"save", "post:selectedMessage"}},
      {CALL(SaveUseBar, 0), K::barSelection, qint64(0), kBar},
      {CALL(SaveComposerType, 2), K::quoteSelection, qint64(2), kBar},
      {CALL(SaveUseZoom, 2.0), K::zoom, 2.0f, {"save", "post:ZOOMArrived"}},
      {CALL(SaveUseShowDockIconNumber, false), K::showDockIconNumber, false, {"save", "dock"}},
      {CALL(SaveUseInvertArchive, true), K::useInvertArchive, true, {"save", "key:5:backspace", "key:6:cmd+backspace"}},
      {CALL(SavePrefUseComposerLayout, 0), K::useComposerLayout, qint64(0), kSave},
      {CALL(SaveUseInteractionOnly, true), K::interactionOnly, true, {"save", "startUpdate:a@x.org", "startUpdate:b@x.org"}},
      {CALL(SaveUseInteractionOnly, false), K::interactionOnly, false, kSave},
      {CALL(SavePrefUseAllAccounts, false), K::useAllInboxAccount, false, {"save", "all.enabled:0", "selectNotAllInbox"}},
      {CALL(SavePrefSpamSieve, true), K::useSpamSieve, true, {"spam.enabled:1", "save", "spam.activate"}},
      {CALL(SavePrefSpamSieve, false), K::useSpamSieve, false, {"spam.enabled:0", "save", "spam.deactivate"}},
      {CALL(SaveDockIconStatus, 0), K::dockIconStatus, qint64(0), {"transform:fg", "removeStatus", "createStatus", "save"}},
      {CALL(SaveDockIconStatus, 1), K::dockIconStatus, qint64(1), {"transform:fg", "removeStatus", "save"}},
      {CALL(SaveDockIconStatus, 2), K::dockIconStatus, qint64(2), {"transform:ui", "removeStatus", "createStatus", "save"}},
      {CALL(SaveDockIconStatus, 3), K::dockIconStatus, qint64(3), kSave},
      // The grouping for the next start is archived at once: a kill must not lose it.
      {CALL(SaveUseSubjThreadingPreValue, 1), K::subjectThreadingPreValue, true, kSave},
      // No save.
      {CALL(SaveUseImageCompression, 0.5), K::imageCompression, 0.5f, {}},
      {CALL(SaveUseImageCompressionType, 2), K::imageCompressionType, qint64(2), {}},
      {CALL0(IncrementZoom), std::nullopt, {}, {"post:ZOOMWEBVIEWVARIABLE:1"}},
      {CALL0(DecrementZoom), std::nullopt, {}, {"post:ZOOMWEBVIEWVARIABLE:-1"}},
      {CALL0(ResetZoom), std::nullopt, {}, {"post:ZOOMWEBVIEWVARIABLE:0"}},
  };
  return cases;
}

}  // namespace

class PreferenceSetterTest : public PreferenceTest {
 protected:
  void SetUp() override {
    // The base class comes first, as it prepares what the tests use; the model is then set to one
    // that leaves graphics on at load.
    PreferenceTest::SetUp();
    Info::sharedInfo().setSystem(QStringLiteral("Standard PC"));
    // The flag belongs to the whole process and SavePrefExtendedLog(true) turns it on, so the
    // earlier state is kept for TearDown.
    savedLoggy_ = Const::sharedConst().loggy();
  }
  void TearDown() override {
    Const::sharedConst().setLoggy(savedLoggy_);
    PreferenceTest::TearDown();
  }
  // A registry with the aggregate selected and two real accounts.
  void resetAccounts() {
    // The fake accounts write to the same log as the store, which makes the order between a save
    // and an account call visible.
    auto& a = *logic->accounts;
    a.all = std::make_shared<FakeAccount>(logic->log, QStringLiteral("all"));
    // The aggregate and the selection are one object, so switching the aggregate off has to move
    // the selection elsewhere.
    a.selected = a.all;
    a.real = {std::make_shared<FakeAccount>(logic->log, QStringLiteral("a@x.org")),
              std::make_shared<FakeAccount>(logic->log, QStringLiteral("b@x.org"))};
  }
  // The logging flag as it was before the test, put back in TearDown.
  bool savedLoggy_ = false;
};

TEST_F(PreferenceSetterTest, EachSetterWritesItsKeyAndMakesItsCalls) {
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.name);
    // Without a file the store starts from the defaults, and a file found afterwards proves that
    // this very setter saved.
    QFile::remove(prefsPath());
    // Setters such as SavePrefUseAllAccounts change the selection, so the registry is rebuilt for
    // every case.
    resetAccounts();
    auto prefs = load();
    QList<PrefKey> announced;
    const quint64 observer = prefs->addChangeObserver([&](PrefKey k) { announced << k; });
    c.call(*prefs);
    // Removed straight after the call: an announcement that came later would be missed, which is
    // what the check below relies on. The lambda also refers to a local list that ends with this
    // round.
    prefs->removeChangeObserver(observer);
    // Compared before settle(), so the exact list covers what the setter does at once. The later
    // redraw by SavePrefUseComposerLayout is not part of its row and has a test of its own.
    EXPECT_EQ(calls(), c.calls);
    if (!c.key) continue;
    // Every setter announces its key, on the main thread at once (controls bound to it follow).
    EXPECT_TRUE(announced.contains(*c.key));
    const ArchiveValue v = prefs->value(*c.key);
    EXPECT_EQ(v.type(), c.stored.type());
    EXPECT_TRUE(v == c.stored);
    // The expected calls decide whether a file must exist, so a row with an empty list also proves
    // that nothing was written.
    const bool saves = c.calls.contains("save");
    // The write is queued, so it is waited for before the file is looked up. Otherwise a missing
    // file would prove nothing.
    settle();
    EXPECT_EQ(QFileInfo::exists(prefsPath()), saves);
    // useLogData causes a save but is not an archived key, so there is a file and no value in it
    // to compare.
    if (saves && isArchivedPref(*c.key)) {
      auto disk = onDisk();
      ASSERT_TRUE(disk);
      EXPECT_EQ(disk->value(*c.key).type(), c.stored.type());
      EXPECT_TRUE(disk->value(*c.key) == c.stored);
    }
  }
}

TEST_F(PreferenceSetterTest, ZoomIsKeptWithinItsLimits) {
  // The limits are 1.0 and 3.0, both included. NaN needs attention in any change here: every
  // ordering comparison with it is false, so a plain clamp would let it through, while the
  // expected result is 1.0. Infinity ends at the upper limit like any large number.
  const struct {
    double in;
    float stored;
  } cases[] = {{0.5, 1.0f}, {1.0, 1.0f}, {2.3, 2.3f}, {3.0, 3.0f}, {3.5, 3.0f}, {-7, 1.0f},
               {std::numeric_limits<double>::quiet_NaN(), 1.0f}, {std::numeric_limits<double>::infinity(), 3.0f}};
  auto prefs = load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // One store serves all the cases, so the log is emptied before each.
    logic->log->clear();
    prefs->SaveUseZoom(c.in);
    EXPECT_EQ(prefs->value(PrefKey::zoom).type(), ArchiveValue::Type::Float);
    EXPECT_EQ(prefs->value(PrefKey::zoom).toFloat(), c.stored);
    // The getter widens the stored float, so the comparison is with double(2.3f), which is not the
    // same number as the double 2.3.
    EXPECT_DOUBLE_EQ(prefs->PrefZoom(), double(c.stored));
    EXPECT_EQ(onDisk()->value(PrefKey::zoom).toFloat(), c.stored);
    // The calls follow even when the value stays the same: 3.5 comes after 3.0, is stored as 3.0
    // again, and still saves and posts.
    EXPECT_EQ(calls(), (QStringList{"save", "post:ZOOMArrived"}));
  }
}

TEST_F(PreferenceSetterTest, BodyViewIsLeftAloneInFullScreen) {
  auto prefs = load();
  // Full screen makes the setter do nothing at all: the value in memory, the calls and the file
  // each have their check below.
  logic->shell->fullScreen = true;
  prefs->SaveUseBodyView(false);
  EXPECT_TRUE(prefs->PrefUseBodyView());
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(prefsPath()));
}

TEST_F(PreferenceSetterTest, AllAccountsEntryIsSwitchedAndAnnouncedAtOnce) {
  // Starts with the aggregate selected, which is the case where switching it off has to move the
  // selection.
  resetAccounts();
  auto prefs = load();
  std::shared_ptr<AccountEntry> announced;
  // The null sender accepts the notification from any object, and the handler keeps the account
  // that came with it.
  auto token = NotificationCenter::defaultCenter().addObserver(kUnifiedAccountNotification, nullptr,
                                                               [&](const Notification& n) { announced = n.objectAs<AccountEntry>(); });
  prefs->SavePrefUseAllAccounts(false);
  EXPECT_EQ(announced, logic->accounts->all);  // synchronous, with the aggregate
  // The selection moves to the first real account.
  EXPECT_EQ(logic->accounts->selected, logic->accounts->real.first());

  // With a real account selected it stays selected; with no aggregate nothing follows the save.
  logic->log->clear();
  // A real account is selected by now, so the list has the aggregate's switch but no change of
  // selection.
  prefs->SavePrefUseAllAccounts(true);
  EXPECT_EQ(calls(), (QStringList{"save", "all.enabled:1"}));
  logic->accounts->all = nullptr;
  logic->log->clear();
  // Cleared, or the account from the first announcement would still be there and the last check
  // would fail without cause.
  announced = nullptr;
  prefs->SavePrefUseAllAccounts(false);
  EXPECT_EQ(calls(), QStringList{"save"});
  EXPECT_FALSE(announced);
}

TEST_F(PreferenceSetterTest, ComposerWindowsRedrawLaterOnTheMainQueue) {
  auto prefs = load();
  prefs->SavePrefUseComposerLayout(0);
  // Checked before the main queue has run. A redraw made inside the setter would already be in the
  // log here.
  EXPECT_FALSE(calls().contains("composers"));
  // Runs the main queue until the redraw is logged, for at most five seconds; the full list is
  // then compared, so running out of time shows as a failure.
  MainQueue::shared()->pumpUntil([&] { return calls().contains("composers"); }, std::chrono::seconds(5));
  EXPECT_EQ(calls(), (QStringList{"save", "composers"}));
}

TEST_F(PreferenceSetterTest, ExtendedLogTurnsOnAtOnceButOffOnlyAtTheNextLaunch) {
  auto prefs = load();
  // Switched off first, so that the true below can only come from the setter.
  Const::sharedConst().setLoggy(false);
  prefs->SavePrefExtendedLog(true);
  EXPECT_TRUE(Const::sharedConst().loggy());
  prefs->SavePrefExtendedLog(false);
  // The stored setting and the flag in force part here: the setting is off at once, while logging
  // goes on in this process.
  EXPECT_FALSE(prefs->PrefUseExtendedLog());
  EXPECT_TRUE(Const::sharedConst().loggy());
}

TEST_F(PreferenceSetterTest, UsageConsentLivesOnlyInMemory) {
  auto prefs = load();
  // Gives the test a file to compare with, as a load alone writes none.
  ASSERT_TRUE(prefs->SavePrefs().ok());
  QFile f(prefsPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  prefs->SaveUseLogData(false);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Equal bytes show that the refusal left no trace in the archive, not even under another name.
  EXPECT_EQ(f.readAll(), before);
  EXPECT_FALSE(prefs->PrefUseLogData());
  // The logger reads the setting through its own interface, so that path has to report the refusal
  // as well.
  EXPECT_FALSE(static_cast<LogPreferences&>(*prefs).useLogData());
  // A new store starts from the default again, so a refusal lasts for the life of one store.
  EXPECT_TRUE(load()->PrefUseLogData());
}

TEST_F(PreferenceSetterTest, DerivedGettersIgnoreTheirStoredValues) {
  auto prefs = load();
  // Each of the four is set to the opposite of what its getter reports, so a getter that read the
  // store would fail the checks that follow.
  prefs->ShowColoredFolders(false);
  prefs->SaveUseFolderIcons(true);
  prefs->SavePrefUseComposerLayout(0);
  prefs->SavePrefUseWhiteFolderList(true);
  EXPECT_TRUE(prefs->PrefColorTags());
  EXPECT_FALSE(prefs->PrefShowFolderIcons());
  EXPECT_EQ(prefs->PrefUseComposerLayout(), 1);
  EXPECT_FALSE(prefs->PrefUseWhiteFolderList());
  // The menu is 2 although the stored menuTag is 4 by default.
  EXPECT_EQ(prefs->Menu(), 2);
  // Stored as an integer 1, but the getter answers with a flag.
  prefs->SaveShowSpamInSearch(true);
  EXPECT_TRUE(prefs->PrefShowSpamInSearch());

  // A stored 1 alone gives bunches of 100. The values 0 and 2 and an unset key all give 40, so an
  // unknown number falls back to the smaller bunch.
  const struct {
    std::optional<qint64> fetch;
    qint64 bunch;
  } fetches[] = {{1, 100}, {0, 40}, {2, 40}, {std::nullopt, 40}};
  for (const auto& c : fetches) {
    prefs->setValue(PrefKey::fetchBunch, c.fetch ? ArchiveValue(*c.fetch) : ArchiveValue());
    EXPECT_EQ(prefs->PrefFetchBunchForResources(), c.bunch);
    // The plain getter hands back the stored number unchanged and reads an unset key as 0.
    EXPECT_EQ(prefs->PrefFetchResources(), c.fetch.value_or(0));
  }
}

TEST_F(PreferenceSetterTest, EmptyDownloadFolderIsFilledInWithoutSaving) {
  auto prefs = load();
  prefs->setValue(PrefKey::customDownloadPath, "");
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // Without a download folder from the system, the comparisons below would hold for two empty
  // strings and show nothing.
  ASSERT_FALSE(downloads.isEmpty());
  // This getter changes the store: it finds the empty path and puts the system's folder into
  // memory. The next line reads the raw value and so has to come after it.
  EXPECT_EQ(prefs->PrefCustomDownloadPath(), downloads);
  EXPECT_EQ(prefs->value(PrefKey::customDownloadPath).toString(), downloads);
  EXPECT_FALSE(QFileInfo::exists(prefsPath()));
}

TEST_F(PreferenceSetterTest, StartUpReportReadsTheStoreThroughTheLoggersInterface) {
  // Set before the load; on system 3 the bar would be reported as 0 instead of 1.
  logic->osVersion = 2;
  auto prefs = load();
  prefs->SaveDockIconStatus(2);
  prefs->SaveUseFolderView(false);
  // From here on the store is seen as the logger sees it, so the test also covers how the
  // interface's short names map to the store's getters.
  const LogPreferences& view = *prefs;
  EXPECT_EQ(view.bar(), 1);
  EXPECT_EQ(view.composerLayout(), 1);
  EXPECT_EQ(view.dockIconStatus(), 2);
  EXPECT_TRUE(view.accountBar());
  EXPECT_FALSE(view.folderView());
  EXPECT_TRUE(view.bodyView());
  // The name belongs to the selected theme, which is the default code 6 as nothing else was
  // chosen.
  EXPECT_EQ(view.selectedThemeName(), "Theme 6");
}

TEST_F(PreferenceSetterTest, DefaultClientIsAskedOfTheDesktopAndHandedBackOffTheMainThread) {
  auto prefs = load();
  // The counter goes on across tests, so the start value is kept and compared at the end.
  const int mainRunsBefore = DefaultClientHelper::mainThreadRuns();
  // The answer arrives through the main queue, so the queue is run until the callback has fired,
  // for up to 20 seconds. The callback refers to a local variable, which is why the wait has to
  // end inside this helper.
  auto ask = [&] {
    std::optional<bool> answer;
    prefs->PrefDefaultClient([&](bool is) { answer = is; });
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    return answer.value_or(false);
  };
  // Waits for the completion callback in the same way, so the next question is asked after the
  // switch is done.
  auto save = [&](bool value) {
    std::optional<Error> done;
    prefs->SaveDefaultClient(value, [&](Error e) { done = e; });
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.has_value(); }, std::chrono::seconds(20)));
  };
  // Another mail client is the handler at first, which gives the store something to hand back
  // later.
  xdg.handler = QStringLiteral("thunderbird.desktop");
  EXPECT_FALSE(ask());
  save(true);
  EXPECT_TRUE(ask());
  EXPECT_TRUE(xdg.commands.contains("xdg-mime default skylark.desktop x-scheme-handler/mailto"));
  EXPECT_TRUE(xdg.commands.contains("xdg-mime default skylark.desktop message/rfc822"));
  // Giving up the role restores the handler that was there before the switch, not an empty entry.
  save(false);
  EXPECT_EQ(xdg.handler, "thunderbird.desktop");
  EXPECT_FALSE(ask());
  // No helper run happened on the main thread during the three questions and two switches.
  EXPECT_EQ(DefaultClientHelper::mainThreadRuns(), mainRunsBefore);
  // Nothing is stored and nothing is saved.
  EXPECT_TRUE(calls().isEmpty());
  // The stored flag keeps its default even though the desktop had answered yes in between; the
  // desktop's own setting is what counts.
  EXPECT_FALSE(prefs->value(PrefKey::defaultClient).toBool());
}
