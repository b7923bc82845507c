// Loading a folder into the list, on real stores: membership of Trash, Spam and Search under both
// preferences, conversations in both orders, local copies of outgoing mail, accounts still
// loading, the quick filters and the global search's text, date and folder stages.
#include "ListTestSupport.h"

namespace skylark::listtest {
namespace {

// Drives a real MessageListController through folders, preferences, quick filters and search
// tokens, and compares the rows shown with a text such as "(a b)". Tests store messages with the
// fixture's add() or addMany(), then call show() or search(), which wait for the list to settle,
// so the comparison reads a finished list. Outgoing copies, loading states and the choice of
// accounts come from the fixture's fakes, whose fields the tests set before the load that should
// see them. Preferences and filters persist between the cases of a table, so each case sets the
// ones it depends on.
std::shared_ptr<SearchModel> token(qint64 type, const QString& value = {}) {
  auto t = std::make_shared<SearchModel>();
  t->type = type;
  t->setValueString(value);
  return t;
}

// Carries the folder object as well as its name: both accounts call their folder "INBOX", so the
// name alone could not tell them apart.
std::shared_ptr<SearchModel> folderToken(const FolderPtr& folder) {
  auto t = token(kSearchFolder, folder->name());
  t->setObj(folder);
  return t;
}

class ListLoadingTest : public ListTest {
 public:
  // The order matters: messages just added must have reached the full-text index before the query,
  // and the aggregate Search folder must be the one shown when the tokens arrive. settle() then
  // waits for the result of these tokens.
  void search(const QList<std::shared_ptr<SearchModel>>& tokens) {
    flushSearch();
    show(allFolders[kFolderSearch]);
    list->GlobalSearchMessageController(tokens);
    settle();
  }
};

TEST_F(ListLoadingTest, TrashSpamAndSearchHoldWhatTheirFolderMapsAndPreferencesSay) {
  // The names give the folders: `it` is in Inbox and Trash, `st` in Spam and Trash.
  add(one, "i1", "2024-05-05T10:00:00Z", {kFolderInbox});
  add(one, "it", "2024-05-04T10:00:00Z", {kFolderInbox, kFolderTrash});
  add(one, "t", "2024-05-03T10:00:00Z", {kFolderTrash});
  add(one, "s", "2024-05-02T10:00:00Z", {kFolderSpam});
  add(one, "st", "2024-05-01T10:00:00Z", {kFolderSpam, kFolderTrash});
  struct Case {
    qint64 code;
    bool trashInSearch, spamInSearch;
    const char* expected;
  };
  // Trash takes precedence over the other folder: `it` is missing from Inbox and `st` from Spam.
  // In Search, each preference admits its own folder, and `st` needs both of them, so it appears
  // in the last case alone.
  for (const Case& c : {Case{kFolderInbox, false, false, "(i1)"}, Case{kFolderTrash, false, false, "(it t st)"},
                        Case{kFolderSpam, false, false, "(s)"}, Case{kFolderSearch, false, false, "(i1)"},
                        Case{kFolderSearch, true, false, "(i1 it t)"}, Case{kFolderSearch, false, true, "(i1 s)"},
                        Case{kFolderSearch, true, true, "(i1 it t s st)"}}) {
    setPref(PrefKey::showTrashInSearch, c.trashInSearch);
    setPref(PrefKey::showSpamInSearch, c.spamInSearch);
    // All five messages match, since add() gives them the subject "Hello" by default; the
    // differences between the Search cases come from the preferences.
    if (c.code == kFolderSearch) search({token(kSearchAny, QStringLiteral("hello"))});
    else show(one[c.code]);
    EXPECT_EQ(rows(), QString::fromLatin1(c.expected)) << c.code << c.trashInSearch << c.spamInSearch;
  }
}

TEST_F(ListLoadingTest, AConversationShowsItsNewestRowOrWithReverseOrderItsOldest) {
  // One conversation, thread 9, with a message at 10:00 on each of five days.
  for (int i = 1; i <= 5; ++i) add(one, QStringLiteral("c%1").arg(i), QStringLiteral("2024-05-0%1T10:00:00Z").arg(i), {kFolderInbox}, 9);
  // Thread 0 means no conversation, so z0 and y0 stay two rows although they share that number.
  // Both fall between c3 and c4.
  add(one, "z0", "2024-05-03T11:00:00Z", {kFolderInbox}, 0);
  add(one, "y0", "2024-05-03T12:00:00Z", {kFolderInbox}, 0);
  struct Case {
    bool threads, reverse;
    const char* expected;
  };
  // Folding keeps the first row in the order shown, and that row's date places the conversation:
  // c5 stands before y0 newest first, and c1 before z0 in reverse.
  for (const Case& c : {Case{true, false, "(c5 y0 z0)"}, Case{true, true, "(c1 z0 y0)"},
                        Case{false, false, "(c5 c4 y0 z0 c3 c2 c1)"}, Case{false, true, "(c1 c2 c3 z0 y0 c4 c5)"}}) {
    setPref(PrefKey::useThread, c.threads);
    setPref(PrefKey::useReverseOrder, c.reverse);
    show(one[kFolderInbox]);
    EXPECT_EQ(rows(), QString::fromLatin1(c.expected)) << c.threads << c.reverse;
    // Each case thus opens Inbox from no selection, after its preferences are set.
    show(nullptr);
  }
}

TEST_F(ListLoadingTest, WithoutConversationsInSentAndDraftsTheyListEveryMessageWhileInboxFolds) {
  add(one, "s1", "2024-05-01T10:00:00Z", {kFolderSentMail}, 4);
  add(one, "s2", "2024-05-02T10:00:00Z", {kFolderSentMail}, 4);
  add(one, "i1", "2024-05-01T10:00:00Z", {kFolderInbox}, 5);
  add(one, "i2", "2024-05-02T10:00:00Z", {kFolderInbox}, 5);
  // useThread stays on, as the environment sets it; this preference takes just Sent and Drafts out
  // of the folding.
  setPref(PrefKey::useThreadInSentAdnDraft, false);
  show(one[kFolderSentMail]);
  EXPECT_EQ(rows(), QStringLiteral("(s2 s1)"));
  show(one[kFolderInbox]);
  EXPECT_EQ(rows(), QStringLiteral("(i2)"));
}

TEST_F(ListLoadingTest, LocalCopiesStandInForServerDraftsAndJoinSentWithOneNoticeALoad) {
  const LightModelPtr d1 = add(one, "d1", "2024-05-01T10:00:00Z", {kFolderDrafts});
  add(one, "d2", "2024-05-02T10:00:00Z", {kFolderDrafts});
  add(one, "s1", "2024-05-02T10:00:00Z", {kFolderSentMail});
  // `online` names d1 as the server's copy of the local draft, so L1 replaces it in Drafts instead
  // of standing beside it. The key 1 is the row id of account `one`.
  local->drafts[1] = {localCopy(one, "L1", "2024-05-01T10:00:00Z", 501)};
  local->online = {d1};
  // L2 has no server copy to replace and is added to s1.
  local->sent[1] = {localCopy(one, "L2", "2024-05-03T10:00:00Z", 502)};
  struct Case {
    qint64 code;
    const char* expected;
  };
  for (const Case& c : {Case{kFolderDrafts, "(d2 L1)"}, Case{kFolderSentMail, "(L2 s1)"}}) {
    // Empties the record, so the count below covers this one load.
    env->takePosted();
    show(one[c.code]);
    EXPECT_EQ(rows(), QString::fromLatin1(c.expected));
    EXPECT_EQ(env->takePosted().count(QStringLiteral("localSendingUpdate")), 1) << c.code;
  }
  env->takePosted();
  show(one[kFolderInbox]);
  EXPECT_EQ(env->takePosted().count(QStringLiteral("localSendingUpdate")), 0);
}

// A draft kept on this computer and uploaded since: the copy that the sync then brings into
// Drafts is the same draft, so the local row goes on standing in for it, whether the copy comes
// as new mail for the list shown, or is there when Drafts is loaded again.
TEST_F(ListLoadingTest, ALocalDraftStandsInForItsServerCopyThatArrivesAfterTheListWasShown) {
  add(one, "d1", "2024-05-01T10:00:00Z", {kFolderDrafts});
  // `online` stays empty in this test; what links L1 to its server copy is the uid kept in the
  // draft's detail.
  const LightModelPtr draft = localCopy(one, "L1", "2024-05-02T10:00:00Z", 501);
  DetailPtr detail = LightModelExtension::initWithLightModel(draft);
  draft->set_realExt(detail);
  local->drafts[1] = {draft};
  show(one[kFolderDrafts]);
  ASSERT_EQ(rows(), QStringLiteral("(L1 d1)"));
  // The upload's answer named the copy's uid; then the sync stores that copy.
  const qint64 uid = nextUid + 1;
  // add() numbers a message with ++nextUid, so the next one stored gets nextUid + 1. The check of
  // entry.uid below makes sure this prediction holds.
  detail->uidDraft.store(uid);
  const LightModelPtr copy = add(one, "C1", "2024-05-02T10:00:00Z", {kFolderDrafts});
  ASSERT_TRUE(copy);
  FolderEntry entry;
  ASSERT_TRUE(copy->FolderEntryFor(one[kFolderDrafts]->rowid(), &entry));
  ASSERT_EQ(entry.uid, uid);
  const LightModelPtr other = add(one, "d2", "2024-05-03T10:00:00Z", {kFolderDrafts});
  // Both arrive as new mail in one call: d2 gets a row, while C1 is recognised as the copy of L1
  // and gets none.
  list->AddLayoutMessages(one[kFolderDrafts], {copy, other});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(d2 L1 d1)"));
  // Updating the hidden copy must not bring it into the list either.
  list->ReloadMessages({copy});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(d2 L1 d1)"));
  // Loads Drafts from the start again, now with the copy already in the store.
  show(nullptr);
  show(one[kFolderDrafts]);
  EXPECT_EQ(rows(), QStringLiteral("(d2 L1 d1)"));
}

TEST_F(ListLoadingTest, AnAccountStillLoadingAndSearchWithoutGlobalSearchShowEmptyListsThatAreReady) {
  add(one, "i1", "2024-05-01T10:00:00Z", {kFolderInbox});
  add(two, "j1", "2024-05-01T10:00:00Z", {kFolderInbox});
  // Reaches the list through accountsForFolder(), which hands on the account's loaded flag with
  // each call.
  one.loaded = false;
  show(one[kFolderInbox]);
  EXPECT_EQ(rows(), QStringLiteral("()"));
  // Empty because of loading still counts as ready, so callers waiting for the list are not held
  // up.
  EXPECT_TRUE(list->isReady());
  EXPECT_FALSE(list->isTempSearching());
  env->started = false;  // the aggregate waits for every account
  show(allFolders[kFolderInbox]);
  EXPECT_EQ(rows(), QStringLiteral("()"));
  one.loaded = true;
  env->started = true;
  // Changing the fake's fields notifies nobody, so the reload is asked for directly.
  list->RefreshMessageTableForSelectedFolder();
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(i1 j1)"));
  show(allFolders[kFolderSearch]);
  EXPECT_EQ(rows(), QStringLiteral("()"));
  search({});  // global search with no tokens
  EXPECT_EQ(rows(), QStringLiteral("()"));
}

TEST_F(ListLoadingTest, QuickFiltersCombineAsOnePredicate) {
  // The flags decide the cases: u is unread, r read, f read and flagged, uf unread and flagged.
  add(one, "u", "2024-05-05T10:00:00Z", {kFolderInbox}, 0, 0, QStringLiteral("budget"));
  add(one, "r", "2024-05-04T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("budget"));
  add(one, "f", "2024-05-03T10:00:00Z", {kFolderInbox}, 0, kFlagSeen | kFlagFlagged);
  add(one, "uf", "2024-05-02T10:00:00Z", {kFolderInbox}, 0, kFlagFlagged);
  struct Case {
    qint64 unread, flagged;
    const char* predicate;
    const char* expected;
  };
  // A filter at 0 adds no term, so with both off the predicate is empty and all four rows show.
  // With both on, the terms are joined by AND and uf alone meets them.
  for (const Case& c : {Case{0, 0, "", "(u r f uf)"}, Case{1, 0, "isUnread = 1", "(u uf)"},
                        Case{0, 1, "isFolderStarred = 1", "(f uf)"},
                        Case{1, 1, "isUnread = 1 AND isFolderStarred = 1", "(uf)"}}) {
    list->unreadFilter = c.unread;
    list->flaggedFilter = c.flagged;
    // The predicate is built from the filter fields at the moment of capture, without a load.
    EXPECT_EQ(list->captureState(nullptr, false)->predicate(), QString::fromLatin1(c.predicate));
    show(one[kFolderInbox]);
    EXPECT_EQ(rows(), QString::fromLatin1(c.expected)) << c.predicate;
  }
  list->unreadFilter = 1;
  list->flaggedFilter = 1;
  // With all the filters on, this fixes the order of the terms as well as their wording.
  list->attachFilter = list->threadfilter = 1;
  list->flagFilter = 3;
  list->setScopeMessage(byName.value(QStringLiteral("u")));
  // The number is set after the message became the scope, yet the predicate shows 5: it is read
  // from the message later, not when the scope is set.
  byName.value(QStringLiteral("u"))->setSenderMailInt(5);
  EXPECT_EQ(list->captureState(nullptr, false)->predicate(),
            QStringLiteral("isUnread = 1 AND isFolderStarred = 1 AND attachmentCount > 0 AND isThreaded = 1 AND "
                           "senderMailInt = 5 AND localflags = 3"));
  // A text token with the unread filter: unread matches only.
  list->removeFiltersWithoutRefresh();
  list->unreadFilter = 1;
  // The text matches u and r; r is read and drops out.
  search({token(kSearchAny, QStringLiteral("budget"))});
  EXPECT_EQ(rows(), QStringLiteral("(u)"));
}

TEST_F(ListLoadingTest, DateTokensLetThroughTheirDaysAndSeveralOfThemAreAlternatives) {
  // The date tokens are relative to the current day, so the messages are dated from the real clock
  // rather than with fixed dates.
  const QDateTime now = QDateTime::currentDateTime();
  add(one, "today", now.toUTC().toString(Qt::ISODate), {kFolderInbox});
  add(one, "yesterday", now.addDays(-1).toUTC().toString(Qt::ISODate), {kFolderInbox});
  add(one, "old", now.addDays(-30).toUTC().toString(Qt::ISODate), {kFolderInbox});
  struct Case {
    QList<qint64> types;
    const char* expected;
  };
  // Two date tokens widen the result instead of narrowing it: a message sent today cannot also be
  // from yesterday, so requiring both would leave nothing. The message of thirty days ago stays
  // out in both cases.
  for (const Case& c : {Case{{kSearchToday}, "(today)"}, Case{{kSearchToday, kSearchYesterday}, "(today yesterday)"}}) {
    QList<std::shared_ptr<SearchModel>> tokens;
    for (qint64 t : c.types) tokens << token(t, QStringLiteral("date"));
    search(tokens);
    EXPECT_EQ(rows(), QString::fromLatin1(c.expected));
  }
}

TEST_F(ListLoadingTest, AnAggregateFolderTokenKeepsMessagesInTheirOwnAccountsFolderOfThatCode) {
  add(one, "a", "2024-05-03T10:00:00Z", {kFolderInbox});
  add(two, "b", "2024-05-02T10:00:00Z", {kFolderInbox});
  add(one, "c", "2024-05-01T10:00:00Z", {kFolderArchive});
  // The aggregate's Inbox stands for the Inbox of whichever account holds the message: a and b
  // pass, c is in Archive.
  search({folderToken(allFolders[kFolderInbox])});
  EXPECT_EQ(rows(), QStringLiteral("(a b)"));
  // A token for one account's real folder excludes a, although its folder has the same code and
  // name.
  search({folderToken(two[kFolderInbox])});
  EXPECT_EQ(rows(), QStringLiteral("(b)"));
}

TEST_F(ListLoadingTest, TheFullTextResultIsReusedUntilTheTokensChange) {
  add(one, "a", "2024-05-03T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("invoice"));
  add(two, "b", "2024-05-02T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("invoice"));
  add(one, "c", "2024-05-01T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("lunch"));
  search({token(kSearchAny, QStringLiteral("invoice"))});
  EXPECT_EQ(rows(), QStringLiteral("(a b)"));
  EXPECT_FALSE(list->searchTruncated());
  // The count of searches so far; the checks below compare against it to show whether a cached
  // result was used.
  const int searches = list->fullTextSearches();
  list->unreadFilter = 0;
  list->RefreshMessageTableForSelectedFolder();  // a quick filter change reloads
  settle();
  // c is offered as new mail although it is already stored; its subject "lunch" is not among the
  // matches held for "invoice".
  list->AddLayoutMessages(one[kFolderInbox], {byName.value(QStringLiteral("c"))});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(a b)"));  // a new message the search did not find stays out
  EXPECT_EQ(list->fullTextSearches(), searches);
  // Nothing has been added since the last flush and Search is still shown, so the tokens can go
  // straight to the controller.
  list->GlobalSearchMessageController({token(kSearchAny, QStringLiteral("lunch"))});
  settle();
  EXPECT_EQ(rows(), QStringLiteral("(c)"));
  EXPECT_EQ(list->fullTextSearches(), searches + 1);
}

TEST_F(ListLoadingTest, AnAllAccountsSearchKeepsAtMostFiveThousandMatchesAnAccountAndSaysSo) {
  // One message more than an account may contribute to an aggregate search.
  addMany(one, int(SearchCache::kAggregateLimit) + 1, QStringLiteral("report"));
  add(two, "b", "2024-05-02T10:00:00Z", {kFolderInbox}, 0, kFlagSeen, QStringLiteral("report"));
  search({token(kSearchAny, QStringLiteral("report"))});
  EXPECT_TRUE(list->searchTruncated());
  EXPECT_EQ(list->DataCount(), SearchCache::kAggregateLimit + 1);  // the cap of one, and the other's match
  // searchAccounts() now returns `one` alone. The count is the same as before but comes about
  // differently: all of its limit + 1 matches, and none from `two`.
  env->searchAll = false;  // one account: no cap
  search({token(kSearchAny, QStringLiteral("report"))});
  EXPECT_FALSE(list->searchTruncated());
  EXPECT_EQ(list->DataCount(), SearchCache::kAggregateLimit + 1);
}

}  // namespace
}  // namespace skylark::listtest
