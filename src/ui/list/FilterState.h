// What a load of the list depends on, captured on the main thread in one step when the load is
// asked for and never changed after: the folder, the quick filters, the global search and the
// preferences that shape the list. Loads and merges read only this, so no field of the
// controller is read from the list's queue.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <utility>

#include "model/FolderModel.h"
#include "model/SearchModel.h"

namespace skylark {

class PreferenceModel;

struct FilterState {
  quint64 generation = 0;
  FolderPtr folder;
  bool clean = false;  // empty the list instead of reading the folder

  // Quick filters (1 = on) and the sender and flag-colour filters (0 = off).
  qint64 unreadFilter = 0, flaggedFilter = 0, attachFilter = 0, threadfilter = 0;
  qint64 flagFilter = 0, addrFromIdFilter = 0;

  bool globalSearching = false;
  QList<std::shared_ptr<SearchModel>> globalSearchArray;  // the search tokens

  // Preferences.
  bool useThreads = true, reverseOrder = false, showTrashInSearch = false, showSpamInSearch = false;
  bool singleMessageInSearch = true, threadsInSentDraft = true;

  void readPrefs(const PreferenceModel* prefs);

  qint64 code() const { return folder ? folder->standardFolderid() : 0; }
  bool isFiltering() const;
  bool isMultipleFiltering() const;
  bool isSearching() const { return globalSearching; }
  // The quick filters as one predicate text ("isUnread = 1 AND isFolderStarred = 1"); "" for none.
  QString predicate() const;
  // Conversations fold into one row in this folder.
  bool folds() const;
  // The date tokens as UTC millisecond ranges [from, to) of whole local days, in token order;
  // empty outside global search.
  QList<std::pair<qint64, qint64>> dateRanges() const;
  // The folders of the folder tokens, in token order; empty outside global search.
  QList<FolderPtr> folderTokens() const;
  // The text the full-text cache knows the tokens by.
  QString tokensKey() const;
};

}  // namespace skylark
