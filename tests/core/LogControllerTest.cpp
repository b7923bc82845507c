// The logger: level gating, line shapes, operation-code names, session counter and alerts.
#include <QTemporaryDir>

#include "CoreTestSupport.h"
#include "core/LogController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {
namespace {

// Keeps each request instead of showing it, so a test can check both when an alert arrives and
// what it says.
class RecordingPresenter : public AlertPresenter {
 public:
  void runModal(const AlertRequest& request) override { shown.push_back(request); }
  std::vector<AlertRequest> shown;
};

struct AllAccounts : LogAccount {
  bool isAll() const override { return true; }
};

class LogControllerTest : public testing::CapturedLogTest {
 protected:
  LogController::Setup setup() {
    LogController::Setup s;
    // A fixed session number keeps the loggers under test away from any stored counter and makes
    // session() predictable.
    s.newSession = [] { return qint64(7); };
    s.preferences = prefs_;
    return s;
  }
  // Runs what was queued for the main thread; an alert posted through PostErrorString reaches its
  // presenter, or the log, only after this.
  void pumpMain() { MainQueue::shared()->pump(); }

  std::shared_ptr<LogPreferences> prefs_ = std::make_shared<LogPreferences>();
};

TEST_F(LogControllerTest, LevelsPrintOnlyWhenAllowed) {
  // Levels 1 and 2 need the test flag, 3 and 4 print with or without it, and 0, 5 and -1 print
  // nothing even with it. A null line means that no output is expected.
  const struct { qint64 level; bool test; const char* line; } cases[] = {
      {1, false, nullptr}, {1, true, "[QUILL_DEBUG] SYNC:text"},
      {2, false, nullptr}, {2, true, "[QUILL_INFO]  SYNC:text"},
      {3, false, "[QUILL_WARNING] SYNC:text"}, {3, true, "[QUILL_WARNING] SYNC:text"},
      {4, false, "[QUILL_ERROR] SYNC:text"}, {4, true, "[QUILL_ERROR] SYNC:text"},
      {0, true, nullptr}, {5, true, nullptr}, {-1, true, nullptr},
  };
  LogController log(setup());
  for (const auto& c : cases) {
    // Emptied for each case, as lines() would otherwise still hold the output of the cases before
    // it.
    sink_->clear();
    Const::sharedConst().setTest(c.test);
    log.Log(QStringLiteral("text"), c.level, OpSync);
    if (c.line) {
      EXPECT_EQ(lines(), QStringList{QString::fromLatin1(c.line)}) << c.level << " test=" << c.test;
    } else {
      EXPECT_TRUE(lines().isEmpty()) << c.level << " test=" << c.test;
    }
  }
}

TEST_F(LogControllerTest, OperationCodeNames) {
  // 10007 sits inside the numbered run yet has no name. It gives the same empty string as zero,
  // negative and unknown codes, so a caller cannot tell them apart by name.
  const struct { qint64 code; const char* name; } cases[] = {
      {10000, "START"}, {10001, "STOP"}, {10002, "GUID"}, {10003, "UPDATE"}, {10004, "SYNC"},
      {10005, "FETCH"}, {10006, "SYNCFLAGS"}, {10007, ""}, {10008, "GETBODY"}, {10009, "GETRFC"},
      {10010, "GETICON"}, {10011, "FLAG"}, {10012, "MANAGE LABEL"}, {10013, "MOVE FOLDER"},
      {10014, "GETATTACH"}, {20003, "EVENT"}, {30000, "MAIL COMPOSER"}, {40000, "DATABASE"},
      {60000, "DRAW"}, {80000, "EXCHANGE"}, {0, ""}, {-5, ""}, {99999, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogController::NameForOp(c.code), c.name) << c.code;
}

TEST_F(LogControllerTest, LineShapes) {
  LogController log(setup());
  // A code without a name leaves its place empty, and the colon then follows the level directly.
  log.Log(QStringLiteral("no name"), LogWarning, 10007);
  // A null and an empty text both end in the same marker line, which carries neither the level nor
  // the operation that was passed.
  log.Log(QString(), LogErrorLevel, OpSync);
  log.Log(QStringLiteral(""), LogWarning, OpSync);
  // With no error given, the line stops after "Err " and keeps the trailing space.
  log.LogError(QStringLiteral("Fetch"), std::nullopt, OpFetch, nullptr);
  log.LogError(QStringLiteral("Fetch"), Error(kSkylarkErrorDomain, 5, QStringLiteral("timed out")), OpFetch, nullptr);
  // This form takes no operation: the error's own code, 40000, supplies the name DATABASE, and the
  // domain does not appear in the line.
  log.LogError(Error(QStringLiteral("imap"), 40000, QStringLiteral("disk full")), nullptr);
  // The title's trailing space is kept, which is why two spaces stand before "Exception" in the
  // expected line.
  log.LogException(QStringLiteral("GA JS "), std::runtime_error("bad"), OpDatabase, nullptr);
  EXPECT_EQ(lines(), QStringList({
                         "[QUILL_WARNING] :no name",
                         "[***ERROR***] Log Nulla",
                         "[***ERROR***] Log Nulla",
                         "[QUILL_ERROR] FETCH:Fetch Err ",
                         "[QUILL_ERROR] FETCH:Fetch Err timed out",
                         "[QUILL_ERROR] DATABASE:disk full",
                         "[QUILL_ERROR] DATABASE:GA JS  Exception  (null) bad",
                     }));
}

TEST_F(LogControllerTest, FreshLoggerState) {
  LogController log(setup());
  EXPECT_TRUE(log.logEnabled());
  EXPECT_TRUE(log.consoleLogEnabled());
  EXPECT_FALSE(log.dbLogEnabled());
  // The 7 comes from the newSession function in setup().
  EXPECT_EQ(log.session(), 7);
  EXPECT_EQ(log.filterLog(), 0);
  EXPECT_FALSE(log.dateStart().isNull());
  // The all-accounts aggregate is refused only by the storing path, which is off.
  log.LogInfo(QStringLiteral("x"), std::make_shared<AllAccounts>());
  EXPECT_TRUE(lines().isEmpty());
}

TEST_F(LogControllerTest, StartLogsAtInfoLevel) {
  // Both session lines are at info level, so without the test flag nothing would be printed.
  Const::sharedConst().setTest(true);
  LogController log(setup());
  log.Start();
  log.Stop();
  EXPECT_EQ(lines(), QStringList({"[QUILL_INFO]  START:Session Started ------------------------------------",
                                  "[QUILL_INFO]  STOP:Session Closed"}));
}

TEST_F(LogControllerTest, SessionCounterCountsRuns) {
  QTemporaryDir dir;
  // The counter lives in a temporary file, so the first run counts from 1 and no real settings are
  // touched.
  UserDefaults defaults(dir.filePath(QStringLiteral("UserDefaults.ini")));
  EXPECT_EQ(NewSessionIn(defaults), 1);
  EXPECT_EQ(NewSessionIn(defaults), 2);
  // A second object on the same path must see the 2, which shows that the count is not private to
  // the first object.
  UserDefaults reopened(dir.filePath(QStringLiteral("UserDefaults.ini")));
  EXPECT_EQ(reopened.integerValue(QStringLiteral("_max_session_")), 2);
}

TEST_F(LogControllerTest, ErrorStringAlertsComeLaterOnTheMainThread) {
  auto presenter = std::make_shared<RecordingPresenter>();
  LogController log(setup());
  log.setAlertPresenter(presenter);
  // Of the four calls only two raise an alert: a null message is dropped, and so is a title whose
  // detail text is null.
  log.PostErrorString(QString());
  log.PostErrorString(QStringLiteral("Cannot load password"));
  log.PostErrorString(QStringLiteral("Title"), QString());
  log.PostErrorString(QStringLiteral("Title"), QStringLiteral("Try again"));
  EXPECT_TRUE(presenter->shown.empty()) << "the caller never waits for the alert";
  pumpMain();
  // An assertion rather than an expectation, because the indexing below needs both elements.
  ASSERT_EQ(presenter->shown.size(), 2u);
  const AlertRequest& first = presenter->shown[0];
  EXPECT_EQ(first.error.domain, "com.skylark.error");
  EXPECT_EQ(first.error.code, 30000);
  EXPECT_EQ(first.messageText, "Cannot load password");
  // The one-argument form puts its text in messageText and leaves the informative text empty; the
  // two-argument form fills both.
  EXPECT_TRUE(first.informativeText.isEmpty());
  EXPECT_EQ(presenter->shown[1].informativeText, "Try again");
}

TEST_F(LogControllerTest, FaqAlertRunsAtOnceWithTheHelpLink) {
  auto presenter = std::make_shared<RecordingPresenter>();
  LogController log(setup());
  log.setAlertPresenter(presenter);
  log.setFaqAddress(QStringLiteral("https://example.org/faq/"));
  log.PostErrorStringWithFaq(QString());
  log.PostErrorStringWithFaq(QStringLiteral("Server unreachable"));
  // There is no pumpMain() here: the presenter has already been called when PostErrorStringWithFaq
  // returns. The null message before it raised nothing, so one alert is left.
  ASSERT_EQ(presenter->shown.size(), 1u);
  const AlertRequest& r = presenter->shown[0];
  EXPECT_EQ(r.messageText, "Connection Error");
  EXPECT_EQ(r.defaultButton, "Ok");
  EXPECT_EQ(r.informativeText, "Server unreachable");
  // The address set above is appended on a line of its own, and detectLinks asks for it to be
  // clickable.
  EXPECT_EQ(r.accessoryText, "Please check our FAQ: \nhttps://example.org/faq/");
  EXPECT_TRUE(r.detectLinks);
}

TEST_F(LogControllerTest, WithoutAPresenterTheAlertIsLogged) {
  LogController log(setup());
  log.PostErrorString(QStringLiteral("Enter the Password"));
  // The fallback is checked after the queue has run, as the alert itself is posted to the main
  // thread.
  pumpMain();
  ASSERT_EQ(lines().size(), 1);
  EXPECT_TRUE(lines().first().startsWith("[QUILL_ERROR] "));
  EXPECT_TRUE(lines().first().contains("Enter the Password"));
}

}  // namespace
}  // namespace skylark
