// The program's one logger: levelled console lines tagged with an operation code, the shared
// presenter of error alerts, and the owner of the usage-event tracker.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/AlertPresenter.h"
#include "core/LockedValue.h"
#include "core/LogPreferences.h"
#include "core/LogRowSink.h"
#include "core/UsageTracker.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

// Log levels (the `type` argument).
enum LogLevel : qint64 { LogDebug = 1, LogInfoLevel = 2, LogWarning = 3, LogErrorLevel = 4 };

// Operation codes (the `codex` argument): which kind of work wrote the line.
enum LogOp : qint64 {
  OpNone = 0,
  OpStart = 10000,
  OpStop = 10001,
  OpGuid = 10002,
  OpUpdate = 10003,
  OpSync = 10004,
  OpFetch = 10005,
  OpSyncFlags = 10006,
  OpGetBody = 10008,
  OpGetRfc = 10009,
  OpGetIcon = 10010,
  OpFlag = 10011,
  OpManageLabel = 10012,
  OpMoveFolder = 10013,
  OpGetAttach = 10014,
  OpEvent = 20003,
  OpMailComposer = 30000,
  OpDatabase = 40000,
  OpDraw = 60000,
  OpExchange = 80000,
};

// What the logger needs to know of an account; the account classes implement it.
class LogAccount {
 public:
  virtual ~LogAccount() = default;
  // True for the All Accounts aggregate, which has no log of its own.
  virtual bool isAll() const = 0;
};

class UserDefaults;

// The session counter: reads "_max_session_" from the user defaults, adds one, stores it and
// writes it through at once. The first run has session 1.
qint64 NewSessionIn(UserDefaults& defaults);
qint64 NewSessionFromUserDefaults();  // in the program's standard user defaults

// What a logger is made with; tests give their own counter, preferences and tracker.
struct LogControllerSetup {
  std::function<qint64()> newSession = NewSessionFromUserDefaults;
  std::shared_ptr<LogPreferences> preferences;  // in-memory defaults when none is given
  // Makes the tracker for an analytics property when the track switch is on.
  std::function<std::shared_ptr<UsageTracker>(const QString& propertyId)> makeTracker;
  // The accounts the start-up report describes, in the registry's order.
  std::function<QList<UsageAccountFacts>()> accountFacts;
};

class LogController {
 public:
  using Setup = LogControllerSetup;

  // The one instance, made on first call with the setup given to configureShared (or defaults).
  static LogController& sharedcontroller();
  // Must come before the first sharedcontroller(); later calls have no effect.
  static void configureShared(Setup setup);

  explicit LogController(Setup setup = {});
  LogController(const LogController&) = delete;
  LogController& operator=(const LogController&) = delete;

  qint64 NewSession();
  void Start();
  void Stop();

  static QString NameForOp(qint64 codex);

  // The central call. An empty text writes "[***ERROR***] Log Nulla" and nothing else.
  void Log(const QString& text, qint64 type, qint64 codex, const std::optional<Error>& info = std::nullopt,
           const std::shared_ptr<const LogAccount>& acc = nullptr);
  // One console line with the level's prefix; debug and info only while Const.test is on.
  void ConsoleLog(const QString& line, qint64 typex);
  // The storing path: the row, its secrets masked, to the installed store; nothing without one.
  void DbLog(const QString& line, qint64 typex, qint64 codex, const std::optional<Error>& info,
             const std::shared_ptr<const LogAccount>& acc);

  void LogInfo(const QString& text, qint64 codex);
  void LogInfo(const QString& text, const std::shared_ptr<const LogAccount>& acc);
  // For a folder: its account (`acc()`) is the line's account.
  template <typename FolderPtr>
    requires requires(FolderPtr f) { f->acc(); }
  void LogInfo(const QString& text, const FolderPtr& folder) {
    LogInfo(text, folder ? std::shared_ptr<const LogAccount>(folder->acc()) : nullptr);
  }
  void LogError(const Error& error, const std::shared_ptr<const LogAccount>& account);
  void LogError(const QString& text, const std::optional<Error>& err, qint64 codex,
                const std::shared_ptr<const LogAccount>& account);
  void LogException(const QString& text, const std::exception& exception, qint64 codex,
                    const std::shared_ptr<const LogAccount>& account);

  // Alerts. PostError and the two string forms may be called from any thread: they queue the
  // alert on the main thread and return at once. PostErrorStringWithFaq runs on the main thread.
  void PostError(const Error& error);
  void PostErrorString(const QString& message);
  void PostErrorString(const QString& message, const QString& informative);
  void PostErrorStringWithFaq(const QString& message);
  // The user interface installs its presenter; without one the alert is written as a log line.
  void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) { presenter_.set(std::move(presenter)); }
  // The address of the online FAQ page (a setting).
  QString faqAddress() const { return faqAddress_.get(); }
  void setFaqAddress(const QString& address) { faqAddress_.set(address); }

  // Usage events (sent only when the track switch and the user's consent are both on).
  void StartTracker();
  void StopTracker();
  void FirstTrackerLog(const QString& text);
  void TrackLog(const QString& text, qint64 typex);
  void TrackEvent(const QString& category, const QString& action);
  void TrackEvent(const QString& category, const QString& action, const QString& label);
  void TrackEventVersionAction(const QString& action, const QString& label);
  void TrackEventVersionActionInteraction(const QString& name);
  void TrackEventVersionActionPreference(const QString& name);
  void TrackEventVersionActionAccount(const QString& name);
  void TrackEventVersionActionKey(const QString& name);
  void StartAmazon() {}

  // The log store; the composition root sets it and takes it back (null) before the store closes.
  void setRowSink(const InstallKey& key, std::shared_ptr<LogRowSink> sink);
  std::shared_ptr<LogRowSink> rowSink() const { return rowSink_.get(); }

  // Fields.
  qint64 session() const { return session_.load(); }
  bool logEnabled() const { return logEnabled_.load(); }
  bool consoleLogEnabled() const { return consoleLogEnabled_.load(); }
  bool dbLogEnabled() const { return dbLogEnabled_.load(); }
  bool trackerEnabled() const { return trackerEnabled_.load(); }
  void setTrackerEnabled(bool value) { trackerEnabled_.store(value); }
  QString googleAccId() const { return googleAccId_.get(); }
  std::shared_ptr<UsageTracker> tracker() const { return tracker_.get(); }
  QDateTime dateStart() const { return dateStart_; }
  qint64 filterLog() const { return filterLog_.load(); }
  void setFilterLog(qint64 value) { filterLog_.store(value); }
  qint64 codeLog() const { return codeLog_.load(); }
  void setCodeLog(qint64 value) { codeLog_.store(value); }
  std::shared_ptr<LogPreferences> preferences() const { return prefs_; }

 private:
  void presentAlert(const AlertRequest& request);
  void sendEvent(const QString& category, const QString& action, const std::optional<QString>& label);
  bool trackingAllowed() const;

  Setup setup_;
  std::shared_ptr<LogPreferences> prefs_;
  QDateTime dateStart_;
  std::atomic<qint64> session_{0};
  std::atomic<bool> logEnabled_{false}, consoleLogEnabled_{false}, dbLogEnabled_{false}, trackerEnabled_{false};
  std::atomic<qint64> filterLog_{0}, codeLog_{0};
  LockedValue<QString> googleAccId_;
  LockedValue<QString> faqAddress_;
  LockedValue<std::shared_ptr<UsageTracker>> tracker_;
  LockedValue<std::shared_ptr<AlertPresenter>> presenter_;
  LockedValue<std::shared_ptr<LogRowSink>> rowSink_;
};

}  // namespace skylark
