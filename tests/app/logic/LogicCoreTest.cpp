// The controller's start-up order, its orderly quit, the data folders and the clean-exit marker.
#include "app/logic/LogicCore.h"

#include <QDir>
#include <QFile>

#include "LogicTestSupport.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

using logictest::Bench;

TEST(LogicCore, StartsInItsOrderAndMakesTheFoldersWithTmpEmptied) {
  Bench bench;
  // What a crashed run left in Tmp.
  const QString tmp = DataFolder::path(DataFolder::Subfolder::Tmp);
  // A nested folder as well as a plain file is left behind, so emptying Tmp has to remove whole
  // trees and not just loose files.
  ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("/left/deeper")));
  QFile leftover(tmp + QStringLiteral("/part.eml"));
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.close();

  ASSERT_TRUE(bench.logic->InitializeLogic().ok());
  EXPECT_EQ(bench.log->lines(), QStringList({"shared", "reachability", "mailTemp", "localDb", "prefs", "logger",
                                             "registry", "views", "startLogger"}));
  EXPECT_TRUE(QDir(tmp).isEmpty());
  for (const QString& folder : {bench.logic->basexInternal(), bench.logic->basexLocal(), bench.logic->basexSounds(),
                                bench.logic->basexPluginData(), bench.logic->basexTmp(), bench.logic->basexGroup()})
    EXPECT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
  EXPECT_EQ(bench.logic->basexGeneric(), DataFolder::path(DataFolder::Subfolder::General));
  EXPECT_TRUE(bench.logic->hasMAS);
  // InitializeLogic alone does not finish the start: the flag turns true in PostInitialize or when
  // the last awaited account has loaded.
  EXPECT_FALSE(bench.logic->startedLogic);
  EXPECT_TRUE(bench.logic->prefs());
  EXPECT_TRUE(bench.logic->accounts());
  // The extension is compared without regard to case and is passed without a dot.
  EXPECT_TRUE(bench.logic->isForbiddenAttachmentExt(QStringLiteral("EXE")));
  EXPECT_FALSE(bench.logic->isForbiddenAttachmentExt(QStringLiteral("pdf")));
}

TEST(LogicCore, AFailingStepStopsStartUpAndIsShown) {
  struct Case {
    const char* name;
    std::function<void(logictest::RecordingParts&)> breakIt;
    QString lastStep;
  };
  // Each case breaks one step through the recording parts, and lastStep is the line that step
  // still logs before it fails.
  const Case cases[] = {
      {"local database", [](auto& p) { p.localDbError = Error(kSkylarkErrorDomain, 3, QStringLiteral("disk full")); },
       QStringLiteral("localDb")},
      {"preferences", [](auto& p) { p.prefsFail = true; }, QStringLiteral("prefs")},
      {"registry", [](auto& p) { p.registryFails = true; }, QStringLiteral("registry")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    c.breakIt(*bench.parts);
    EXPECT_FALSE(bench.logic->InitializeLogic().ok());
    const QStringList lines = bench.log->lines();
    // Guards the index below: at(size - 2) needs at least two lines.
    ASSERT_GE(lines.size(), 2);
    // The error is logged last, so the failed step is the line before it. For the local database
    // the log is shared, reachability, mailTemp, localDb, error: five lines, with index 3 being
    // localDb.
    EXPECT_EQ(lines.at(lines.size() - 2), c.lastStep) << "nothing runs after the failed step";
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("error "))) << qPrintable(lines.join(u','));
    EXPECT_FALSE(lines.contains(QStringLiteral("startLogger")));
  }
}

TEST(LogicCore, CleanExitMarker) {
  Bench bench;
  bench.start();
  const QString marker = bench.logic->closedMarkerPath();
  // First run on this machine: nothing is checked, the key is set.
  EXPECT_TRUE(bench.logic->safeStart());
  // The key tells a first run, where a missing marker is normal, from later runs, where a missing
  // marker means the last one did not end in order.
  EXPECT_TRUE(bench.defaults->boolValue(QStringLiteral("_first_closed_check_")));
  // The run that followed crashed: no marker.
  EXPECT_FALSE(bench.logic->safeStart());
  // An orderly quit writes the time as its very last act; the next start deletes the marker.
  bench.logic->Terminate();
  ASSERT_TRUE(QFile::exists(marker));
  QFile file(marker);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  bool number = false;
  const double written = file.readAll().toDouble(&number);
  EXPECT_TRUE(number);
  EXPECT_NEAR(written, QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);
  EXPECT_TRUE(bench.logic->safeStart());
  // The marker serves for one start only. If it stayed, a crash in this run would look like an
  // orderly quit next time.
  EXPECT_FALSE(QFile::exists(marker));
}

TEST(LogicCore, QuitsInItsOrderAndClosesOnlyStartedAccounts) {
  for (const bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "dirty" : "clean");
    Bench bench;
    bench.start();
    const auto all = bench.parts->registry->GetSpecialAllAccount();
    const auto a = accountstest::newAccount(QStringLiteral("a@example.org"));
    const auto idle = accountstest::newAccount(QStringLiteral("idle@example.org"));
    const auto b = accountstest::newAccount(QStringLiteral("b@example.org"));
    // The list mixes the unified account, a null entry and an account that was never started,
    // which the quit has to pass over without a stop or close line.
    bench.parts->toClose = {all, a, nullptr, idle, b};
    // The unified account counts as started here, so its absence from the expected log shows that
    // it is skipped for what it is, not for being idle.
    bench.parts->started = {all.get(), a.get(), b.get()};
    // Stopping makes an account not started, as in the program: the stores of those started
    // before the quit close all the same, after the loads ended and every pool stopped.
    bench.logic->dirtyClose = dirty;
    bench.logic->Terminate();
    const QString close = dirty ? QStringLiteral("dirty") : QStringLiteral("clean");
    // Both accounts stop before either store closes, and "operations" lies between the two phases,
    // so that no work still uses a store when it goes. The local database follows the account
    // stores, and the logger stops last.
    EXPECT_EQ(bench.log->lines(),
              QStringList({"exitPrefs", "saveOrder", "orderSaved", "split", "endLoads", "stop a@example.org", "stop b@example.org",
                           "operations", "close a@example.org " + close, "close b@example.org " + close,
                           "closeLocalDb", "stopLogger"}));
    EXPECT_FALSE(bench.logic->stopTermination);
    // A dirty close changes how the stores are closed but still leaves the marker, since no store
    // reported an error.
    EXPECT_TRUE(QFile::exists(bench.logic->closedMarkerPath()));
  }
}

TEST(LogicCore, AStoreThatDidNotCloseCleanlyLeavesNoMarkerAndItsErrorIsAnswered) {
  Bench bench;
  bench.start();
  const auto a = accountstest::newAccount(QStringLiteral("a@example.org"));
  const auto b = accountstest::newAccount(QStringLiteral("b@example.org"));
  bench.parts->toClose = {a, b};
  bench.parts->started = {a.get(), b.get()};
  // Only the first account's store fails, so the test can tell whether the loop goes on to the
  // second.
  bench.parts->closeErrors.insert(QStringLiteral("a@example.org"), Error(QStringLiteral("store"), 10, QStringLiteral("disk I/O error")));
  const std::vector<Error> closings = bench.logic->Terminate();
  EXPECT_TRUE(bench.log->lines().contains(QStringLiteral("close b@example.org clean"))) << "the other store still closes";
  ASSERT_EQ(closings.size(), 3u);  // two accounts and the local database
  EXPECT_EQ(closings.front().code, 10);
  EXPECT_FALSE(QFile::exists(bench.logic->closedMarkerPath()));
}

TEST(LogicCore, EachAccountStartsWhenItHasLoadedAndAStuckOneHoldsNoOther) {
  Bench bench;
  bench.start();
  const auto stuck = accountstest::newAccount(QStringLiteral("stuck@example.org"));
  const auto quick = accountstest::newAccount(QStringLiteral("quick@example.org"));
  bench.parts->toLoad = {stuck, quick};
  bench.logic->PostInitialize();
  // PostInitialize connects nothing by itself while both accounts are still loading.
  EXPECT_TRUE(bench.log->lines().isEmpty());
  // The load is reported from another thread and joined at once, so the connect line must already
  // be in the log without pumping the main queue.
  std::thread([&] { bench.parts->load(quick); }).join();
  EXPECT_EQ(bench.log->lines(), QStringList({"connect quick@example.org"}));
  EXPECT_FALSE(bench.logic->startedLogic) << "not every account has loaded";
  bench.parts->load(stuck);
  // The extensions wait for the last account to load, whereas connecting does not: quick was
  // connected while stuck was still loading.
  EXPECT_EQ(bench.log->lines(), QStringList({"connect quick@example.org", "connect stuck@example.org", "extensions"}));
  EXPECT_TRUE(bench.logic->startedLogic);
}

TEST(LogicCore, WithNoAccountsStartUpEndsAtOnceAndTheMainWindowStaysHidden) {
  Bench bench;
  bench.start();
  EXPECT_TRUE(bench.logic->isVoidAccounts());
  // True means that there is no account to show, which is also what hides the main window.
  EXPECT_TRUE(bench.logic->InitZeroLogin());
  // With nothing to wait for, the end of the start-up is reached inside this call.
  bench.logic->PostInitialize();
  EXPECT_TRUE(bench.logic->startedLogic);
  EXPECT_EQ(bench.log->lines(), QStringList({"hideMain", "extensions"}));
}

TEST(LogicCore, TheMainWindowComesForwardUnlessHiddenOrStartedForAUrl) {
  struct Case {
    bool hidden, url;
    QStringList expected;
  };
  // The window is shown only when both flags are false; either one alone is enough to keep it
  // back, and then nothing is logged.
  const Case cases[] = {{false, false, {"showMain"}}, {true, false, {}}, {false, true, {}}};
  for (const Case& c : cases) {
    Bench bench;
    bench.start();
    ASSERT_TRUE(bench.parts->registry->AddModel(accountstest::newAccount(QStringLiteral("one@example.org"))));
    bench.windows->hidden = c.hidden;
    bench.logic->launchedWithUrl = c.url;
    EXPECT_FALSE(bench.logic->InitZeroLogin());
    EXPECT_EQ(bench.log->lines(), c.expected);
  }
}

TEST(LogicCore, TheGmailFolderNames) {
  Bench bench;
  bench.start();
  ASSERT_EQ(bench.logic->languages().size(), 8);
  struct Case {
    QString name;
    qint64 code;  // 0: no entry
  };
  // Names match as a whole and without regard to case: "SENT MAIL" is found but "Sent" is not.
  // Accented letters match in both Unicode forms, so "a" followed by the combining U+0301 finds
  // the same entry as the single letter U+00E1.
  const Case cases[] = {
      {QStringLiteral("Gesendet"), 5},          {QStringLiteral("SENT MAIL"), 5},
      {QStringLiteral("Papelera"), 7},          {QStringLiteral("papierkorb"), 7},
      {QStringLiteral("\u30c1\u30e3\u30c3\u30c8"), -1},
      {QStringLiteral("Th\u01b0 nh\u00e1p"), 4},  {QStringLiteral("Th\u01b0 nha\u0301p"), 4},
      {QStringLiteral("Entwu\u0308rfe"), 4},    {QStringLiteral("Sent"), 0},
      {QStringLiteral("Stjernemerket"), 2},
  };
  for (const Case& c : cases) {
    const GmailFolderNames::Entry* entry = GmailFolderNames::entryForName(c.name);
    // A missing entry is mapped to 0 so that one comparison serves both outcomes; -1 is the code
    // of a real entry and must not be taken for a miss.
    EXPECT_EQ(entry ? entry->code : 0, c.code) << qPrintable(c.name);
  }
}

}  // namespace
}  // namespace skylark
