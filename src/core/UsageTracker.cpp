// Escaping, event commands, session minutes and the start-up report's items.
#include "core/UsageTracker.h"

#include <QDate>

#include "core/Description.h"
#include "core/Info.h"
#include "core/LogPreferences.h"

namespace skylark {

// Builds script commands for usage events, measures session minutes and lists the start-up
// report's steps. Event texts go through the tracker's escape, which by default ends here, before
// they are placed between single quotes. The escaping is one pass over the input, so added
// backslashes are not escaped again; a slash changes only after "<", so "</b>" becomes "<\/b>"
// while "a/b" stays. The functions keep no state between calls.
QString UsageTracker::escapeForScript(const QString& value) {
  QString out;
  out.reserve(value.size() + 8);
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '\'': out += QLatin1String("\\'"); break;
      case '"': out += QLatin1String("\\\""); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case 0x2028: out += QLatin1String("\\u2028"); break;
      case 0x2029: out += QLatin1String("\\u2029"); break;
      case '/':
        out += (i > 0 && value.at(i - 1) == QLatin1Char('<')) ? QLatin1String("\\/") : QLatin1String("/");
        break;
      default: out += c;
    }
  }
  return out;
}

QString TrackEventCommand(const UsageTracker& tracker, const QString& category, const QString& action) {
  // The two-argument arg fills both places in one pass, so a "%2" inside the category stays as
  // text instead of being replaced by the action.
  return QStringLiteral("_gaq.push(['_trackEvent', '%1', '%2'])").arg(tracker.escape(category), tracker.escape(action));
}

QString TrackEventCommand(const UsageTracker& tracker, const QString& category, const QString& action,
                          const QString& label) {
  return QStringLiteral("_gaq.push(['_trackEvent', '%1', '%2', '%3'])")
      .arg(tracker.escape(category), tracker.escape(action), tracker.escape(label));
}

// An invalid date or an end not after the start gives 0. From 1 March 10:00 to 3 April 11:05, the
// cursor moves one month and two days to 3 April 10:00, leaving 65. The final division drops spare
// seconds, so a 59-second session gives 0.
qint64 SessionMinutesComponent(const QDateTime& start, const QDateTime& end) {
  if (!start.isValid() || !end.isValid() || end <= start) return 0;
  // Whole years, months and days are taken off first, as the calendar counts them; what is
  // left is below one day and is given in minutes, hours included.
  QDateTime cursor = start;
  while (cursor.addYears(1) <= end) cursor = cursor.addYears(1);
  while (cursor.addMonths(1) <= end) cursor = cursor.addMonths(1);
  while (cursor.addDays(1) <= end) cursor = cursor.addDays(1);
  return cursor.secsTo(end) / 60;
}

// Gives ten fixed steps, then one per account in list order: two accounts make 12 steps.
std::vector<UsageReportStep> StartupReportSteps(const Info& info, const LogPreferences& prefs,
                                                const QList<UsageAccountFacts>& accounts) {
  std::vector<UsageReportStep> steps;
  auto one = [&steps](const QString& action, const QString& label) {
    steps.push_back({{{action, label}}});
  };
  // A skipped item still adds an empty step, so later items keep their positions and the pause
  // after it remains.
  auto skipped = [&steps] { steps.push_back({}); };

  one(QStringLiteral("OS"), info.version());
  one(QStringLiteral("HW"), info.system());
  one(QStringLiteral("RAM"), info.ram());
  if (accounts.isEmpty()) {
    skipped();
  } else {
    one(QStringLiteral("Accounts"), QString::number(accounts.size()));
  }
  const QString theme = prefs.selectedThemeName();
  if (theme.isEmpty()) {
    skipped();
  } else {
    one(QStringLiteral("Theme"), theme);
  }
  one(QStringLiteral("Bar"), QString::number(prefs.bar()));
  one(QStringLiteral("Composer"), QString::number(prefs.composerLayout()));
  one(QStringLiteral("Dock"), QString::number(prefs.dockIconStatus()));
  // The three settings are written as integers with no separator: 1, 0 and 2 give "102".
  one(QStringLiteral("Split"), QStringLiteral("%1%2%3")
                                   .arg(int(prefs.accountBar()))
                                   .arg(int(prefs.folderView()))
                                   .arg(int(prefs.bodyView())));
  one(QStringLiteral("Start"), QStringLiteral("Boot"));
  for (const UsageAccountFacts& account : accounts) {
    UsageReportStep step;
    if (!account.providerName.isEmpty()) {
      step.events.emplace_back(QStringLiteral("Provider"), account.providerName);
    }
    // This test does not depend on the provider name: an account may give both events, either one
    // or none, and its step is added in each case.
    if (account.providerKey == 10 || account.providerKey == 100) {
      step.events.emplace_back(QStringLiteral("ProviderInfo"), quill::describe(account.serverSettings));
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace skylark
