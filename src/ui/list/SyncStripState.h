// What the strip under the message list shows while a folder synchronises and while a message is
// sent: the two flags, the texts, the send percentage and, during the first synchronisation of a
// large folder, how many of its messages have arrived. Plain values, driven by the strip on the
// main thread and tested without a display.
#pragma once

#include <QString>

namespace skylark {

struct SyncStripState {
  // A first synchronisation of at least this many server messages shows its own progress.
  static constexpr qint64 kLargeFolder = 500;
  static constexpr double kTrackWidth = 136;

  bool checking = false;
  bool sending = false;
  qint64 percent = 0;  // send progress, 0 to 100
  QString sub;
  QString updateString;
  QString updateStringSending;
  // The first synchronisation under way: account and folder names, messages stored and on the server.
  QString firstSyncAccount, firstSyncFolder;
  qint64 firstSyncLocal = 0, firstSyncOnline = 0;
  // The selected folder's first synchronisation runs (a new account's older mail still coming),
  // with no refresh asked for.
  bool firstSyncing = false;
  // The selected folder's account is in error: what went wrong, as the account says it.
  QString accountError;

  bool Showing() const { return checking || sending || firstSyncing || !accountError.isEmpty(); }
  // Work is under way (the indicator spins): a lost server stops a first synchronisation.
  bool busy() const { return checking || sending || (firstSyncing && accountError.isEmpty()); }
  bool firstSyncShown() const { return (checking || firstSyncing) && !sending && firstSyncOnline >= kLargeFolder; }

  // Each answers whether the activity indicator must start (true) or, for the ends, stop.
  // `serverFolderSelected`: the selected folder is a server folder; `lastUpdate`: its last
  // update as text, empty when never updated.
  bool startChecking(bool serverFolderSelected, const QString& lastUpdate);
  bool stopChecking();
  bool startSending(bool hasMessage, const QString& subject);
  void sendProgress(qint64 value);
  bool stopSending();
  // The first synchronisation's counts, as the account's folder publishes them.
  void firstSync(const QString& account, const QString& folder, qint64 local, qint64 online);
  // The selected folder as its first synchronisation goes: shown while it is large and not yet
  // complete. Answers whether the strip's showing changed.
  bool followFirstSync(const QString& account, const QString& folder, qint64 local, qint64 online, bool complete);

  // The selected folder's account's error, empty when it is not in error. Answers whether the
  // strip's showing changed.
  bool followAccountError(const QString& error);

  // The text drawn: the sending text when there is one, else the account's error (after the
  // first synchronisation's counts while it is incomplete), else the synchronisation text.
  QString text() const;
  // The filled part of a track of 140 points at a percentage: nothing up to 4 points, else 4 less.
  static double barWidth(qint64 percent);
  // The percentage the bar shows: the send, or the first synchronisation's share.
  qint64 barPercent() const;
};

}  // namespace skylark
