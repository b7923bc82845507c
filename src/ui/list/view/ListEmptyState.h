// What the list shows when it has no rows: the words chosen by the folder and the list's state,
// drawn engraved over a light gradient under the selected account's picture.
#pragma once

#include <QSizeF>
#include <QString>

#include "platform/ui/KImage.h"

namespace skylark {

class KCanvas;

struct EmptyStateInputs {
  qint64 folderCode = 0;
  bool searching = false, tempSearching = false, filtering = false;
  bool quickFilterOn = false;  // unread, attachment, flagged or conversation filter at 1
  bool started = true;         // every account has loaded
};

QString emptyStateText(const EmptyStateInputs& in);
// `pane` is the pane's size (the words centre on it); `picture` may be null.
void paintEmptyState(KCanvas& canvas, QSizeF table, QSizeF pane, const QString& text, const KImage& picture,
                     qint64 theme);

}  // namespace skylark
