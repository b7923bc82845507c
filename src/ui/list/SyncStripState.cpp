// The sync and sending strip's states.
#include "ui/list/SyncStripState.h"

#include <QLocale>

#include <algorithm>

namespace skylark {

// A non-server folder leaves the state untouched. During a send only the flag is set: the send
// keeps its text and percentage, and the answer is false because the indicator is already running.
bool SyncStripState::startChecking(bool serverFolderSelected, const QString& lastUpdate) {
  if (!serverFolderSelected) return false;
  checking = true;
  if (sending) return false;
  updateStringSending.clear();
  percent = 0;
  updateString = lastUpdate.isEmpty() ? QStringLiteral("Sync - Messages")
                                      : QStringLiteral("%1 %2").arg(QStringLiteral("Last Update "), lastUpdate);
  return true;
}

bool SyncStripState::stopChecking() {
  checking = false;
  updateString.clear();
  // While followFirstSync still reports a first synchronisation, its names and counts outlive the
  // check, so text() and barPercent() can go on showing them.
  if (!firstSyncing) {
    firstSyncAccount.clear();
    firstSyncFolder.clear();
    firstSyncLocal = firstSyncOnline = 0;
  }
  return !sending && !firstSyncing;
}

bool SyncStripState::startSending(bool hasMessage, const QString& subject) {
  sending = true;
  percent = 0;
  updateStringSending.clear();
  // A running check keeps updateString and no sending text is set, yet barPercent() already
  // follows the send.
  if (checking) return false;
  updateString.clear();
  if (hasMessage) {
    sub = subject.trimmed().isEmpty() ? QStringLiteral("No subject") : subject;
    // Both values go in with one arg call, so a subject containing "%1" is not itself substituted.
    updateStringSending = QStringLiteral("%1: (%2)").arg(QStringLiteral("Sending"), sub);
  }
  return true;
}

void SyncStripState::sendProgress(qint64 value) {
  // Progress that arrives after stopSending is dropped, which keeps percent at 0 until the next
  // send.
  if (sending) percent = std::clamp<qint64>(value, 0, 100);
}

bool SyncStripState::stopSending() {
  sending = false;
  percent = 0;
  updateStringSending.clear();
  return !checking;
}

bool SyncStripState::followFirstSync(const QString& account, const QString& folder, qint64 local, qint64 online,
                                     bool complete) {
  // Taken before firstSyncing changes. During a check Showing() is true before and after, so the
  // answer is false even when the counts moved.
  const bool was = Showing();
  firstSyncing = !complete && online >= kLargeFolder;
  if (firstSyncing) {
    firstSyncAccount = account;
    firstSyncFolder = folder;
    firstSyncLocal = std::clamp<qint64>(local, 0, online);
    firstSyncOnline = online;
  } else if (!checking) {
    firstSyncAccount.clear();
    firstSyncFolder.clear();
    firstSyncLocal = firstSyncOnline = 0;
  }
  return was != Showing();
}

void SyncStripState::firstSync(const QString& account, const QString& folder, qint64 local, qint64 online) {
  if (!checking) return;
  firstSyncAccount = account;
  firstSyncFolder = folder;
  // std::clamp needs its upper bound no lower than 0, so a negative online count is raised first:
  // -1 online stores 0 of 0.
  firstSyncLocal = std::clamp<qint64>(local, 0, std::max<qint64>(online, 0));
  firstSyncOnline = std::max<qint64>(online, 0);
}

bool SyncStripState::followAccountError(const QString& error) {
  const bool was = Showing();
  accountError = error;
  return was != Showing();
}

QString SyncStripState::text() const {
  if (!updateStringSending.isEmpty()) return updateStringSending;
  const QString counts = QStringLiteral("%1 of %2").arg(QLocale().toString(firstSyncLocal), QLocale().toString(firstSyncOnline));
  if (!accountError.isEmpty()) {
    // The older mail is not coming while the server is lost: the strip says why in its place,
    // first, so that a narrow strip cuts the counts rather than the cause.
    if (firstSyncShown() && firstSyncLocal < firstSyncOnline)
      return QStringLiteral("%1 – %2: %3").arg(accountError, firstSyncFolder, counts);
    return accountError;
  }
  if (firstSyncShown()) {
    // While older mail is still coming the strip names the folder only, in words short enough to fit
    // the list at its usual width.
    if (firstSyncLocal < firstSyncOnline)
      return QStringLiteral("Sync - %1: %2 – more to come").arg(firstSyncFolder, counts);
    // Reached only when all messages are stored; the account name then fits in front, and is left
    // out when empty.
    const QString where = firstSyncAccount.isEmpty() ? firstSyncFolder
                                                     : QStringLiteral("%1 – %2").arg(firstSyncAccount, firstSyncFolder);
    return QStringLiteral("Sync - %1: %2").arg(where, counts);
  }
  return updateString;
}

double SyncStripState::barWidth(qint64 value) {
  // Whole-number division: 50 gives 70 and a width of 66, 3 gives 4 and draws nothing, 100 gives
  // 136, the full kTrackWidth.
  const qint64 filled = std::clamp<qint64>(value, 0, 100) * 140 / 100;
  return filled > 4 ? double(filled - 4) : 0.0;
}

qint64 SyncStripState::barPercent() const {
  if (sending) return percent;
  // firstSyncShown() requires at least kLargeFolder online messages, so the divisor is never zero;
  // 750 of 1000 gives 75.
  if (firstSyncShown()) return firstSyncLocal * 100 / firstSyncOnline;
  return 0;
}

}  // namespace skylark
