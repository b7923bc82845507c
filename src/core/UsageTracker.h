// The usage-analytics tracker the logger drives, the report it sends once per session, and the
// session length. This build never sends usage data: its only tracker records nothing.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"

namespace skylark {

class Info;
class LogPreferences;

class UsageTracker {
 public:
  virtual ~UsageTracker() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Both answer an error, or one with code 0 when the record was taken.
  virtual Error trackPageView(const QString& page) = 0;
  virtual Error runCommand(const QString& command) = 0;
  // The value made safe inside a single-quoted script string.
  virtual QString escape(const QString& value) const { return escapeForScript(value); }

  // Backslashes, quotes, line breaks and "</" are escaped, so a value can never end the string
  // or the script element it sits in.
  static QString escapeForScript(const QString& value);
};

// The one tracker of this build: it starts and stops but sends and keeps nothing.
class NullUsageTracker final : public UsageTracker {
 public:
  void start() override { running_ = true; }
  void stop() override { running_ = false; }
  bool isRunning() const override { return running_; }
  Error trackPageView(const QString&) override { return {}; }
  Error runCommand(const QString&) override { return {}; }

 private:
  bool running_ = false;
};

// The script commands of an event, values escaped by the tracker.
QString TrackEventCommand(const UsageTracker& tracker, const QString& category, const QString& action);
QString TrackEventCommand(const UsageTracker& tracker, const QString& category, const QString& action,
                          const QString& label);

// The minutes part of a session's length split into years, months, days and minutes (no hours):
// 1 h 5 min gives 65, 1 day 5 min gives 5.
qint64 SessionMinutesComponent(const QDateTime& start, const QDateTime& end);

// What the start-up report says of one account.
struct UsageAccountFacts {
  QString providerName;      // empty when the server settings name no provider
  qint64 providerKey = 0;
  QVariantMap serverSettings;  // described with secrets masked for "ProviderInfo"
};

// One step of the start-up report: its events (none when the item is skipped), then a pause.
struct UsageReportStep {
  std::vector<std::pair<QString, QString>> events;  // action, label
};

std::vector<UsageReportStep> StartupReportSteps(const Info& info, const LogPreferences& prefs,
                                                const QList<UsageAccountFacts>& accounts);

}  // namespace skylark
