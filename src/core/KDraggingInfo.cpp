/*
 * Narrows a drag's URLs to local files; fileNames() builds on fileURLs(), so both are empty
 * without data or URLs.
 */
#include "core/KDraggingInfo.h"

#include <QMimeData>

namespace skylark {

QList<QUrl> KDraggingInfo::fileURLs() const {
  QList<QUrl> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) out << u;
  return out;
}

QStringList KDraggingInfo::fileNames() const {
  QStringList out;
  for (const QUrl& u : fileURLs()) out << u.toLocalFile();
  return out;
}

}  // namespace skylark
