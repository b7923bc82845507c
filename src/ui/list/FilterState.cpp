// The captured filter state: its predicate text, its folding rule and its search tokens.
#include "ui/list/FilterState.h"

#include <QStringList>

#include "core/PreferenceModel.h"

namespace skylark {

// Turns captured filter settings into what a load needs. readPrefs() fills the preference fields,
// which folds() then combines with the folder's code; without preferences the defaults stay. The
// quick filters become predicate(), while the search tokens are split into dateRanges() and
// folderTokens() and named as a whole by tokensKey().
void FilterState::readPrefs(const PreferenceModel* prefs) {
  if (!prefs) return;
  useThreads = prefs->PrefUseThreads();
  reverseOrder = prefs->PrefUseReverseOrder();
  showTrashInSearch = prefs->PrefShowTrashInSearch();
  showSpamInSearch = prefs->PrefShowSpamInSearch();
  singleMessageInSearch = prefs->PrefUseSingleMessageInSearch();
  threadsInSentDraft = prefs->PrefUseThreadsInSentDraft();
}

bool FilterState::isFiltering() const {
  return unreadFilter == 1 || flaggedFilter == 1 || attachFilter == 1 || threadfilter == 1 || addrFromIdFilter > 0 ||
         flagFilter > 0;
}

bool FilterState::isMultipleFiltering() const {
  // The four switches count as the numbers they hold.
  return (addrFromIdFilter > 0 ? 1 : 0) + (flagFilter > 0 ? 1 : 0) + unreadFilter + flaggedFilter + attachFilter +
             threadfilter >
         1;
}

QString FilterState::predicate() const {
  QStringList parts;
  if (unreadFilter == 1) parts << QStringLiteral("isUnread = 1");
  if (flaggedFilter == 1) parts << QStringLiteral("isFolderStarred = 1");
  if (attachFilter == 1) parts << QStringLiteral("attachmentCount > 0");
  if (threadfilter == 1) parts << QStringLiteral("isThreaded = 1");
  if (addrFromIdFilter > 0) parts << QStringLiteral("senderMailInt = %1").arg(addrFromIdFilter);
  if (flagFilter > 0) parts << QStringLiteral("localflags = %1").arg(flagFilter);
  return parts.join(QStringLiteral(" AND "));
}

bool FilterState::folds() const {
  if (!useThreads) return false;
  const qint64 c = code();
  if (c == kFolderSearch && !singleMessageInSearch) return false;
  if ((c == kFolderDrafts || c == kFolderSentMail) && !threadsInSentDraft) return false;
  return true;
}

QList<std::pair<qint64, qint64>> FilterState::dateRanges() const {
  QList<std::pair<qint64, qint64>> out;
  if (!globalSearching) return out;
  for (const auto& token : globalSearchArray) {
    // Relies on the date token types being numbered from kSearchToday upwards.
    if (!token || token->type < kSearchToday) continue;
    const auto range = token->GetDateForSearchFilter();
    if (!range || range->size() < 2 || !range->at(0).isValid() || !range->at(1).isValid()) continue;
    // Whole local days, bounds included, as the sender day of a message is read.
    const QDate from = range->at(0).toLocalTime().date(), to = range->at(1).toLocalTime().date();
    // The end is the start of the day after, so a range from 3 to 3 March covers that one day.
    // Going through startOfDay() also keeps days of 23 or 25 hours right, which adding 24 hours
    // would not.
    out.append({from.startOfDay().toMSecsSinceEpoch(), to.addDays(1).startOfDay().toMSecsSinceEpoch()});
  }
  return out;
}

QList<FolderPtr> FilterState::folderTokens() const {
  QList<FolderPtr> out;
  if (!globalSearching) return out;
  for (const auto& token : globalSearchArray) {
    if (token && token->type == kSearchFolder) {
      if (FolderPtr f = token->folder()) out << f;
    }
  }
  return out;
}

QString FilterState::tokensKey() const {
  QStringList parts;
  for (const auto& token : globalSearchArray) {
    if (token) parts << QStringLiteral("%1:%2").arg(token->type).arg(token->valueString());
  }
  // The control character keeps neighbouring tokens apart without using a printable separator.
  // Token order is part of the key.
  return parts.join(QChar(0x1F));
}

}  // namespace skylark
