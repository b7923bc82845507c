// The logger's lines, operation-code names, session counter and error alerts.
#include "core/LogController.h"

#include <QCoreApplication>

#include "core/Const.h"
#include "core/Description.h"
#include "core/Localized.h"
#include "core/LogMask.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

// Analytics property identifiers of the store edition and of every other build.
const QString kStoreAnalyticsId = QStringLiteral("UA-00000000-1");
const QString kOtherAnalyticsId = QStringLiteral("UA-00000000-2");
// Placeholder until the product site is known; the application sets the real one.
const QString kDefaultFaqAddress = QStringLiteral("https://skylark.invalid/faq/");

// A function-local static is built on first use, so configureShared and sharedcontroller find a
// ready mutex whatever the order in which the program's static objects are initialised.
std::mutex& sharedSetupMutex() {
  static std::mutex m;
  return m;
}
std::optional<LogController::Setup>& sharedSetup() {
  static std::optional<LogController::Setup> setup;
  return setup;
}

}  // namespace

// With 7 stored, this saves 8 and returns 8. A failed save is only logged and the number is still
// returned, so the run goes on, but a later launch that reads the old 7 gets 8 again.
qint64 NewSessionIn(UserDefaults& defaults) {
  const QString key = QStringLiteral("_max_session_");
  const qint64 session = defaults.integerValue(key, 0) + 1;
  // UserDefaults writes every change through at once.
  if (const Error error = defaults.setValue(key, session)) {
    // SystemLog is used because this can run inside the LogController constructor; calling
    // sharedcontroller() here would re-enter the static that is still being initialised.
    SystemLog(kLogWordError, QStringLiteral("Session counter not saved: ") + error.description);
  }
  return session;
}

qint64 NewSessionFromUserDefaults() { return NewSessionIn(UserDefaults::standard()); }

LogController& LogController::sharedcontroller() {
  // The language runs this initialiser once and makes other threads wait for it. The lock is held
  // while the constructor runs, so nothing the setup's newSession or makeTracker does may call
  // configureShared or sharedcontroller.
  static LogController* instance = [] {
    std::lock_guard lock(sharedSetupMutex());
    return new LogController(sharedSetup().value_or(Setup{}));  // lives until the program ends
  }();
  return *instance;
}

void LogController::configureShared(Setup setup) {
  std::lock_guard lock(sharedSetupMutex());
  sharedSetup() = std::move(setup);
}

LogController::LogController(Setup setup) : setup_(std::move(setup)) {
  // An exception is logged and the object still comes into being with whatever was set by then.
  // The enable flags come before the session counter and the tracker, so if newSession throws,
  // console lines still work, session_ stays 0 and there is no tracker.
  try {
    prefs_ = setup_.preferences ? setup_.preferences : std::make_shared<LogPreferences>();
    dateStart_ = QDateTime::currentDateTime();
    logEnabled_ = true;
    dbLogEnabled_ = false;
    consoleLogEnabled_ = true;
    session_ = NewSession();
    faqAddress_.set(kDefaultFaqAddress);
    // Level 3 selects the store identifier, any other level the second one. This has to precede
    // the tracker, because makeTracker is given the value read back from googleAccId_.
    googleAccId_.set(Const::sharedConst().hockeyAppLevel() == 3 ? kStoreAnalyticsId : kOtherAnalyticsId);
    if (Const::sharedConst().track()) {
      tracker_.set(setup_.makeTracker ? setup_.makeTracker(googleAccId_.get()) : std::make_shared<NullUsageTracker>());
      // StartTracker returns at once while this flag is false and needs tracker_ to be filled, so
      // both are set before the call.
      trackerEnabled_ = true;
      StartTracker();
    } else {
      trackerEnabled_ = false;
      // With the switch off the user's consent is turned off in memory too, so that nothing
      // is ever sent whatever the stored preference says.
      prefs_->setUseLogDataInMemory(false);
    }
    filterLog_ = 0;
  } catch (const std::exception& e) {
    SystemLog(kLogWordError, QStringLiteral("LogController Init %1 %2 ").arg(QStringLiteral("(null)"),
                                                                             QString::fromUtf8(e.what())));
  }
}

// Calling this advances the counter but leaves session_ alone; the constructor does the
// assignment. The result is 0 only when the setup's function was emptied or itself returns 0.
qint64 LogController::NewSession() {
  return setup_.newSession ? setup_.newSession() : 0;
}

void LogController::Start() {
  const QString text = QStringLiteral("Session Started ") + QString(36, QLatin1Char('-'));
  Log(text, LogInfoLevel, OpStart);
  FirstTrackerLog(text);
}

// The page view has to be reported before StopTracker, which empties tracker_ and so makes
// trackingAllowed() refuse whatever follows.
void LogController::Stop() {
  const QString text = QStringLiteral("Session Closed");
  TrackLog(text, OpStop);
  LogInfo(text, qint64(OpStop));
  StopTracker();
}

// The result is the prefix Log puts before the colon: OpSync with "done" gives "SYNC:done". OpNone
// and unlisted codes give an empty name, so the same text becomes ":done".
QString LogController::NameForOp(qint64 codex) {
  switch (codex) {
    case OpStart: return QStringLiteral("START");
    case OpStop: return QStringLiteral("STOP");
    case OpGuid: return QStringLiteral("GUID");
    case OpUpdate: return QStringLiteral("UPDATE");
    case OpSync: return QStringLiteral("SYNC");
    case OpFetch: return QStringLiteral("FETCH");
    case OpSyncFlags: return QStringLiteral("SYNCFLAGS");
    case OpGetBody: return QStringLiteral("GETBODY");
    case OpGetRfc: return QStringLiteral("GETRFC");
    case OpGetIcon: return QStringLiteral("GETICON");
    case OpFlag: return QStringLiteral("FLAG");
    case OpManageLabel: return QStringLiteral("MANAGE LABEL");
    case OpMoveFolder: return QStringLiteral("MOVE FOLDER");
    case OpGetAttach: return QStringLiteral("GETATTACH");
    case OpEvent: return QStringLiteral("EVENT");
    case OpMailComposer: return QStringLiteral("MAIL COMPOSER");
    case OpDatabase: return QStringLiteral("DATABASE");
    case OpDraw: return QStringLiteral("DRAW");
    case OpExchange: return QStringLiteral("EXCHANGE");
    default: return QString(QLatin1String(""));
  }
}

void LogController::Log(const QString& text, qint64 type, qint64 codex, const std::optional<Error>& info,
                        const std::shared_ptr<const LogAccount>& acc) {
  if (!logEnabled_) return;
  if (text.isEmpty()) {
    // Written through SystemLog, so the notice appears even when consoleLogEnabled_ is off, and
    // there is no second pass through Log.
    SystemLog(kLogWordError, QStringLiteral("Log Nulla"));
    return;
  }
  const QString line = NameForOp(codex) + QLatin1Char(':') + text;
  // Both paths get the unmasked line and each masks it for itself, the console in ConsoleWrite and
  // the store in DbLog. A further output added here would have to call MaskLogLine too.
  ConsoleLog(line, type);
  DbLog(line, type, codex, info, acc);
}

// Warnings and errors print in every build, the two lower levels only in test mode. A type outside
// 1 to 4 prints nothing here, yet DbLog still stores it.
void LogController::ConsoleLog(const QString& line, qint64 typex) {
  if (!consoleLogEnabled_) return;
  const bool test = Const::sharedConst().test();
  switch (typex) {
    case LogDebug:
      if (test) ConsoleWrite(LogPriority::Debug, QStringLiteral("[QUILL_DEBUG] ") + line);
      break;
    case LogInfoLevel:
      if (test) ConsoleWrite(LogPriority::Info, QStringLiteral("[QUILL_INFO]  ") + line);
      break;
    case LogWarning:
      ConsoleWrite(LogPriority::Warning, QStringLiteral("[QUILL_WARNING] ") + line);
      break;
    case LogErrorLevel:
      ConsoleWrite(LogPriority::Error, QStringLiteral("[QUILL_ERROR] ") + line);
      break;
    default:
      break;
  }
}

void LogController::setRowSink(const InstallKey&, std::shared_ptr<LogRowSink> sink) {
  // The flag is worked out first because the move below leaves sink empty. The two steps are not
  // one atomic change: another thread may see the flag on while the slot is still null, which
  // DbLog's own check of the sink covers.
  dbLogEnabled_ = sink != nullptr;
  rowSink_.set(std::move(sink));
}

void LogController::DbLog(const QString& line, qint64 typex, qint64 codex, const std::optional<Error>&,
                          const std::shared_ptr<const LogAccount>& acc) {
  if (!dbLogEnabled_) return;
  // The aggregate account has no log of its own, so the row is dropped with a notice. When the
  // call came through Log, the console line has already been handled.
  if (acc && acc->isAll()) {
    SystemLog(kLogWordError, QStringLiteral("Log Account is All"));
    return;
  }
  // The local copy keeps the sink alive through append even if setRowSink takes it away on another
  // thread meanwhile.
  const std::shared_ptr<LogRowSink> sink = rowSink_.get();
  if (!sink) return;
  LogRow row;
  row.sessionx = session_.load();
  row.typex = typex;
  row.codex = codex;
  row.datex = QDateTime::currentSecsSinceEpoch();
  row.versionx = QCoreApplication::applicationVersion();
  row.logx = MaskLogLine(line);
  sink->append(std::move(row));
}

void LogController::LogInfo(const QString& text, qint64 codex) { Log(text, LogInfoLevel, codex); }

void LogController::LogInfo(const QString& text, const std::shared_ptr<const LogAccount>& acc) {
  Log(text, LogInfoLevel, OpNone, std::nullopt, acc);
}

// The error's own code travels as codex, so code -1 with the description "timeout" gives
// ":timeout". An empty description ends in Log's "Log Nulla" branch.
void LogController::LogError(const Error& error, const std::shared_ptr<const LogAccount>& account) {
  Log(error.description.isNull() ? QString(QLatin1String("")) : error.description, LogErrorLevel, error.code, error,
      account);
}

void LogController::LogError(const QString& text, const std::optional<Error>& err, qint64 codex,
                             const std::shared_ptr<const LogAccount>& account) {
  const QString description = err ? err->description : QString();
  // "Fetch" with the description "timeout" gives "Fetch Err timeout"; without an error the part
  // after "Err " is empty. Both values go into one arg call, so a "%2" inside the text is not
  // taken for a placeholder.
  Log(QStringLiteral("%1 Err %2").arg(text, description), LogErrorLevel, codex, err, account);
}

void LogController::LogException(const QString& text, const std::exception& exception, qint64 codex,
                                 const std::shared_ptr<const LogAccount>& account) {
  // A C++ exception carries no user information; the slot keeps the line's shape.
  Log(QStringLiteral("%1 Exception  %2 %3").arg(text, QStringLiteral("(null)"), QString::fromUtf8(exception.what())),
      LogErrorLevel, codex, std::nullopt, account);
}

// Calls the presenter on the calling thread, so callers must already be on the main one: PostError
// queues its call, PostErrorStringWithFaq relies on its own caller. The local pointer keeps the
// presenter alive until runModal returns.
void LogController::presentAlert(const AlertRequest& request) {
  if (const auto presenter = presenter_.get()) {
    presenter->runModal(request);
    return;
  }
  // No window system yet: the alert still reaches the user's log.
  QString text = QStringLiteral("Alert: ") + request.messageText;
  // Empty parts are left out with their dash, so message A with only accessory text C is logged as
  // "Alert: A - C".
  if (!request.informativeText.isEmpty()) text += QStringLiteral(" - ") + request.informativeText;
  if (!request.accessoryText.isEmpty()) text += QStringLiteral(" - ") + request.accessoryText;
  Log(text, LogErrorLevel, OpNone);
}

void LogController::PostError(const Error& error) {
  AlertRequest request;
  request.error = error;
  request.messageText = error.description;
  request.informativeText = error.userInfo.value(kErrorRecoverySuggestionKey).toString();
  request.defaultButton = L("OK");
  // The request is copied into the block, since the caller's error may be gone when it runs. The
  // logger is held by a bare pointer and must outlive the queue's work; the shared instance does,
  // as it is not deleted.
  MainQueue::shared()->async([this, request] { presentAlert(request); });
}

void LogController::PostErrorString(const QString& message) {
  if (message.isEmpty()) return;
  PostError(Error(kSkylarkErrorDomain, 30000, message));
}

void LogController::PostErrorString(const QString& message, const QString& informative) {
  // Both texts are required: an empty informative text means no alert at all, not one with the
  // message alone. The text travels in the error's userInfo, from which PostError reads it back.
  if (message.isEmpty() || informative.isEmpty()) return;
  PostError(Error(kSkylarkErrorDomain, 30000, message, {{kErrorRecoverySuggestionKey, informative}}));
}

void LogController::PostErrorStringWithFaq(const QString& message) {
  if (message.isEmpty()) return;
  AlertRequest request;
  request.error = Error(kSkylarkErrorDomain, 30000, message);
  request.messageText = L("Connection Error");
  request.defaultButton = L("Ok");
  request.informativeText = message;
  request.accessoryText = QStringLiteral("%1 \n%2").arg(L("Please check our FAQ:"), faqAddress());
  request.detectLinks = true;
  presentAlert(request);
}

}  // namespace skylark
